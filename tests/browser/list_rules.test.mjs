// The page's list model against the table of filter and sort cases that the
// window's proxy model passes too (tests/data/list_rules.json): no browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { entryOf, shownEntries } from '../../server/web/list_model.js';

const table = JSON.parse(readFileSync(new URL('../data/list_rules.json', import.meta.url), 'utf8'));
const indexed = (indices) => indices.map((i) => entryOf({ ...table.rows[i], adapter: 'lo', index: i }));
const all = table.rows.map((_, i) => i);

test('the filter keeps the rows the table names', () => {
  for (const c of table.filters) {
    const shown = shownEntries(indexed(all), c.text, null, 'en').map((e) => e.row.index);
    assert.deepEqual(shown, c.shown, `filter ${JSON.stringify(c.text)}`);
  }
});

test('each column sorts in the table\'s order', () => {
  for (const c of table.sorts) {
    const shown = shownEntries(indexed(c.rows ?? all), '', { column: c.column, descending: false }, 'en');
    assert.deepEqual(shown.map((e) => e.row.index), c.order, `sort by ${c.column}`);
  }
});
