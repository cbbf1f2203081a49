// A search that finds nothing: the status line says so, then the doctor's
// first finding and its fix, as the window shows them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, openPage, api, until } from './harness.mjs';

let server;
before(async () => { server = await startServer([]); });
after(async () => { if (server) await server.stop(); });

test('an empty search shows the doctor\'s finding and its fix, in the page\'s language', async () => {
  const texts = (await api(server, 'GET', '/api/v1/texts')).body;
  for (const [locale, lang] of [['en-US', 'en'], ['zh-CN', 'zh']]) {
    const p = await openPage(server, { locale });
    try {
      await p.page.click('#search');
      const text = await until(async () => {
        const t = await p.page.textContent('#status');
        return t.split('\n').length >= 3 && t;
      }, 60000, 'the finding');
      const [first, finding, fix] = text.split('\n');
      assert.equal(first, texts.statusPrefix[lang] + texts.searchFinished[lang]);
      assert.ok(finding.length > 0, text);
      assert.ok(fix.startsWith(texts.diagnosisFix[lang]) && fix.length > texts.diagnosisFix[lang].length, text);
      assert.equal(await p.page.getAttribute('#grid', 'aria-rowcount'), '1');
      assert.deepEqual(p.problems, []);
    } finally {
      await p.stop();
    }
  }
});
