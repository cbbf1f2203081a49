// The page's shell and list against a few simulated modules: search, sort,
// a Chinese filter, the CSV export, the language switch and axe-core.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { startServer, openPage, rowsInDocument, runCli, api, until } from './harness.mjs';

// Addresses, versions and names whose text order is not their order.
const MODULES = [
  { generation: 'current', mac: '02:0E:00:00:00:01', ip: '10.0.0.9', name: 'Line 9', version: 2 },
  { generation: 'current', mac: '02:0E:00:00:00:02', ip: '10.0.0.10', name: 'line 10', version: 10 },
  { generation: 'current', mac: '02:0E:00:00:00:03', ip: '10.0.0.100', name: 'Alpha', version: 16 },
  { generation: 'current', mac: '02:0E:00:00:00:04', ip: '9.1.1.1', name: '北京-泵站', version: 3 },
  { generation: 'legacy', mac: '02:0E:00:00:01:01', ip: '10.0.0.50', name: 'Old-Gate' },
];

let server;
let texts;
before(async () => {
  server = await startServer(MODULES);
  texts = (await api(server, 'GET', '/api/v1/texts')).body;
});
after(async () => { if (server) await server.stop(); });

async function withPage(options, fn) {
  const p = await openPage(server, options);
  try {
    await fn(p.page);
    assert.deepEqual(p.problems, [], 'no script error on the page');
  } finally {
    await p.stop();
  }
}

async function search(page, lang = 'en') {
  await page.click('#search');
  await page.waitForFunction((done) => document.getElementById('status').textContent.endsWith(done),
    texts.searchFinished[lang], { timeout: 60000 });
  await page.waitForFunction((n) => document.querySelectorAll('#grid .spacer .row:not([hidden])').length === n, MODULES.length);
}

test('search lists every module the simulator has, with the window\'s status texts', async () => {
  await withPage({}, async (page) => {
    await search(page);
    const rows = await rowsInDocument(page);
    const cli = JSON.parse(await runCli(server, ['search', '--json']));
    assert.deepEqual(rows.map((r) => r[2]).sort(), MODULES.map((m) => m.mac).sort());
    assert.deepEqual(rows, cli.map((m) => [m.name, m.ip, m.mac, m.version]), 'as `orbtallix search` lists them');
    assert.equal(await page.textContent('#status'), texts.statusPrefix.en + texts.searchFinished.en);
  });
});

test('a column sorts by its meaning, each click the other way', async () => {
  const cases = [
    // column, clicks, the MACs' last bytes in the order expected
    ['ip', 1, ['04', '01', '02', '01:01', '03']],
    ['ip', 2, ['03', '01:01', '02', '01', '04']],
    ['version', 1, ['01:01', '01', '04', '02', '03']],
    ['name', 1, ['03', '01', '02', '01:01', '04']],
  ];
  await withPage({}, async (page) => {
    await search(page);
    for (const [column, clicks, order] of cases) {
      await page.reload();
      await page.waitForSelector('body[data-ready="true"]');
      for (let i = 0; i < clicks; ++i) await page.click(`#grid .head button[data-col="${column}"]`);
      const macs = (await rowsInDocument(page)).map((r) => r[2]);
      assert.deepEqual(macs.map((m) => (m.endsWith(':01:01') ? '01:01' : m.slice(-2))), order, `${column} x${clicks}`);
      const sort = await page.getAttribute(`#grid [role="columnheader"][data-col="${column}"]`, 'aria-sort');
      assert.equal(sort, clicks === 1 ? 'ascending' : 'descending');
    }
  });
});

test('the filter takes Chinese, any letter case and a MAC with any separators', async () => {
  const cases = [
    ['北京', ['02:0E:00:00:00:04']],
    ['LINE', ['02:0E:00:00:00:01', '02:0E:00:00:00:02']],
    ['020e00000101', ['02:0E:00:00:01:01']],
    ['0e-00-00-00-0', ['02:0E:00:00:00:01', '02:0E:00:00:00:02', '02:0E:00:00:00:03', '02:0E:00:00:00:04']],
    ['10.0.0.1', ['02:0E:00:00:00:02', '02:0E:00:00:00:03']],
    ['nothing-like-it', []],
  ];
  await withPage({}, async (page) => {
    await search(page);
    for (const [text, macs] of cases) {
      await page.fill('#filter', '');
      // Typed key by key, as an input method would commit it.
      await page.locator('#filter').pressSequentially(text);
      await page.waitForFunction((n) => document.querySelectorAll('#grid .spacer .row:not([hidden])').length === n, macs.length);
      const shown = (await rowsInDocument(page)).map((r) => r[2]).sort();
      assert.deepEqual(shown, macs, `filter "${text}"`);
      assert.equal(await page.textContent('#listTitle'),
        texts.listShown.en.replace('%1', macs.length).replace('%2', MODULES.length));
    }
  });
});

test('the export is the CSV `orbtallix search --csv` writes, of the rows shown in their order', async () => {
  await withPage({}, async (page) => {
    await search(page);
    const all = await runCli(server, ['search', '--csv']);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export')]);
    assert.equal(readFileSync(await download.path(), 'utf8'), all);
    // Filtered and sorted: those lines, in that order.
    await page.fill('#filter', '10.0.0');
    await page.click('#grid .head button[data-col="ip"]');
    await page.click('#grid .head button[data-col="ip"]');
    const [again] = await Promise.all([page.waitForEvent('download'), page.click('#export')]);
    const lines = all.trim().split('\n');
    const expected = [lines[0], ...['10.0.0.100', '10.0.0.50', '10.0.0.10', '10.0.0.9'].map((ip) => lines.find((l) => l.includes(`,${ip},`)))];
    assert.equal(readFileSync(await again.path(), 'utf8'), `${expected.join('\n')}\n`);
  });
});

test('the language follows the browser and switches; every text from the core\'s table', async () => {
  const cases = [
    // browser locale, language shown first
    ['en-US', 'en'],
    ['zh-CN', 'zh'],
    ['zh-TW', 'en'],
  ];
  for (const [locale, first] of cases) {
    await withPage({ locale }, async (page) => {
      const shows = async (lang) => {
        assert.equal(await page.textContent('#search'), texts.search[lang], `${locale}: Search in ${lang}`);
        assert.equal(await page.textContent('#listTitle'), texts.moduleListGroup[lang]);
        assert.equal(await page.textContent('#grid .head button[data-col="ip"]'), texts.columnIp[lang]);
        assert.equal(await page.title(), texts.windowTitle[lang]);
        assert.equal(await page.getAttribute('html', 'lang'), lang === 'zh' ? 'zh-CN' : 'en');
      };
      await shows(first);
      const other = first === 'en' ? 'zh' : 'en';
      await page.selectOption('#lang', other);
      await shows(other);
      // Kept for the next visit.
      await page.reload();
      await page.waitForSelector('body[data-ready="true"]');
      await shows(other);
    });
  }
});

test('axe-core finds no serious or critical violation, in either language and scheme, at 360 px too', async () => {
  const require = createRequire(import.meta.url);
  const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  for (const [locale, colorScheme, width] of [['en-US', 'light', 1100], ['zh-CN', 'dark', 360]]) {
    await withPage({ locale, colorScheme, width }, async (page) => {
      await search(page, locale === 'zh-CN' ? 'zh' : 'en');
      await page.click('#grid .spacer .row');
      // Injected through the driver, which the page's CSP does not govern.
      await page.evaluate(axeSource);
      const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
      const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      assert.deepEqual(bad, [], `${locale} ${colorScheme} ${width}px`);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.ok(overflow <= 0, `the page fits ${width} px (${overflow} px more)`);
      // Every column's caption whole, the list without sideways scrolling.
      const clipped = await page.$$eval('#grid .head button', (bs) => bs.filter((b) => b.scrollWidth > b.clientWidth).map((b) => b.textContent));
      assert.deepEqual(clipped, [], `${locale} ${width}px`);
      assert.ok(await page.$eval('#grid', (g) => g.scrollWidth <= g.clientWidth), `the list fits ${width} px`);
    });
  }
});

test('the keyboard selects, extends and opens; the editor gets the row', async () => {
  await withPage({}, async (page) => {
    await search(page);
    const rows = await rowsInDocument(page);
    await page.focus('#grid');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Shift+ArrowDown');
    await page.keyboard.press('Shift+ArrowDown');
    assert.equal(await page.locator('#grid .row[aria-selected="true"]').count(), 3);
    await page.keyboard.press('Control+ArrowDown');
    await page.keyboard.press('Space');
    assert.equal(await page.locator('#grid .row[aria-selected="true"]').count(), 4);
    assert.equal(await page.isDisabled('#apply'), false);
    await page.keyboard.press('Enter');
    await until(() => page.evaluate(() => document.getElementById('editor').open), 5000, 'the editor');
    const label = await page.getAttribute('#editor', 'aria-label');
    assert.ok(label.includes(rows[3][2]), label);
  });
});
