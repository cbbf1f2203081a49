// A module's marks on the page: two modules on one address are marked, and
// the focused one shows the doctor's finding with the fix in the window's
// sentence, in the language shown, switching with it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, openPage, searchByApi, api } from './harness.mjs';

// On loopback's network, so that only the shared address marks them.
const MODULES = [
  { generation: 'current', mac: '02:0E:00:00:00:01', ip: '127.1.0.9', name: 'A', version: 9 },
  { generation: 'current', mac: '02:0E:00:00:00:02', ip: '127.1.0.9', name: 'B', version: 9 },
  { generation: 'current', mac: '02:0E:00:00:00:03', ip: '127.1.0.10', name: 'C', version: 9 },
];

let server;
before(async () => {
  server = await startServer(MODULES);
  await searchByApi(server, MODULES.length);
});
after(async () => { if (server) await server.stop(); });

test('the focused row\'s mark: the finding and the window\'s fix, in the language shown', async () => {
  const texts = (await api(server, 'GET', '/api/v1/texts')).body;
  const p = await openPage(server);
  try {
    const { page } = p;
    await page.waitForFunction(() => document.getElementById('grid').getAttribute('aria-rowcount') === '4');
    const marked = page.locator('#grid .row', { hasText: '02:0E:00:00:00:02' });
    await marked.click();
    for (const lang of ['en', 'zh']) {
      await page.selectOption('#lang', lang);
      const shown = await page.textContent('#mark');
      const heading = shown.split('\n').find((l) => l.startsWith(texts.markDuplicateIp[lang]));
      const fix = shown.split('\n').find((l) => l.startsWith(texts.diagnosisFix[lang]));
      assert.ok(heading, `${lang}: the mark's heading`);
      // The window's sentence: the module to open and the button that writes.
      assert.ok(fix && fix.includes(texts.setAll[lang]) && fix.includes('02:0E:00:00:00:0'), `${lang}: ${fix}`);
    }
    await page.locator('#grid .row', { hasText: '02:0E:00:00:00:03' }).click();
    assert.equal(await page.isHidden('#mark'), true, 'an unmarked row shows no mark');
    assert.deepEqual(p.problems, []);
  } finally {
    await p.stop();
  }
});
