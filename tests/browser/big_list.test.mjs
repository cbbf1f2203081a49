// 5,000 modules: the list keeps only the rows in sight in the document,
// filters among all of them and scrolls to the last.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, openPage, rowsInDocument, searchByApi, fleet } from './harness.mjs';

const N = 5000;
const MAX_ROWS = 100;
let server;
before(async () => {
  server = await startServer(fleet(N));
  const job = await searchByApi(server, N);
  assert.equal(job.end.modules, N, 'the search heard every module');
});
after(async () => { if (server) await server.stop(); });

const inDocument = (page) => page.$$eval('#grid .spacer .row', (rows) => rows.length);
const rowCount = (page) => page.getAttribute('#grid', 'aria-rowcount');

test('5,000 rows: the document holds only those in sight; filter, scroll and keys reach every row', async () => {
  const p = await openPage(server);
  try {
    const { page } = p;
    await page.waitForFunction((n) => document.getElementById('grid').getAttribute('aria-rowcount') === String(n + 1), N);
    assert.ok(await inDocument(page) <= MAX_ROWS, `${await inDocument(page)} rows in the document`);

    const cases = [
      // filter, rows it keeps
      ['Line-4999', 1],
      ['line-49', 111],  // 49, 490..499, 4900..4999
      ['02:0E:00:00:13:87', 1],  // Line-4999 by its MAC
      ['', N],
    ];
    for (const [text, count] of cases) {
      await page.fill('#filter', text);
      assert.equal(await rowCount(page), String(count + 1), `filter "${text}"`);
      assert.ok(await inDocument(page) <= MAX_ROWS, `filter "${text}": ${await inDocument(page)} rows in the document`);
    }

    // The end of the list by keyboard, then back by scrolling.
    await page.focus('#grid');
    await page.keyboard.press('End');
    const last = await rowsInDocument(page);
    assert.equal(last.at(-1)[0], `Line-${N - 1}`);
    assert.equal(await page.getAttribute(`#${await page.getAttribute('#grid', 'aria-activedescendant')}`, 'aria-rowindex'), String(N + 1));
    await page.$eval('#grid', (v) => { v.scrollTop = 0; });
    await page.waitForFunction(() => document.querySelector('#grid .spacer .row:not([hidden])').dataset.index === '0');
    assert.equal((await rowsInDocument(page))[0][0], 'Line-0');
    assert.ok(await inDocument(page) <= MAX_ROWS);
    assert.deepEqual(p.problems, []);
  } finally {
    await p.stop();
  }
});
