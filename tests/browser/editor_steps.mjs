// The module editor's steps shared by the journeys that write: a module's
// pages opened from the list, and Set ALL of one edited field checked at the
// simulator byte for byte (its --log: startServer(..., { simLog: true })).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { openPage, api } from './harness.mjs';

export async function editorSteps(server) {
  const texts = (await api(server, 'GET', '/api/v1/texts')).body;
  const table = (await api(server, 'GET', '/api/v1/fields')).body;
  const field = (name, generation = 'current') => table[generation].find((f) => f.name === name);

  // The datagrams the simulator received, as its --log writes them.
  const frames = () => readFileSync(server.simLog, 'utf8').split('\n').filter(Boolean).map((l) => Buffer.from(l.trim(), 'hex'));
  // Writes (1, 5, 6, 7) and resets (3) since mark, as serve_cases.py reads them.
  const changesSince = (mark) => frames().slice(mark).filter((f) => f.length > 16 && [1, 3, 5, 6, 7].includes(f[16]));

  async function cfgOf(mac) {
    const res = await fetch(`${server.base}/api/v1/modules/${mac}/config?format=cfg&with_secrets=1`,
      { headers: { Authorization: `Bearer ${server.token}` } });
    assert.equal(res.status, 200);
    return Buffer.from(await res.arrayBuffer());
  }

  // The page with one module's pages open, as the list opens it (double-click).
  async function withModule(mac, { locale = 'en-US' } = {}, fn) {
    const p = await openPage(server, { locale });
    try {
      const row = p.page.locator('#grid .spacer .row', { hasText: mac });
      await row.dblclick();
      const lang = locale.startsWith('zh') ? 'zh' : 'en';
      const host = p.page.locator('#editorHost');
      await host.locator('.ed-status', { hasText: texts.readOk[lang] }).waitFor({ timeout: 20000 });
      await fn({ page: p.page, host, lang });
      assert.deepEqual(p.problems.filter((t) => !/status of (400|412|504)/.test(t)), [], 'no script error on the page');
    } finally {
      await p.stop();
    }
  }

  const control = (host, name) => host.locator(`[data-field="${name}"]`);
  const button = (host, key, lang) => host.getByRole('button', { name: texts[key][lang], exact: true });

  // One field edited on its page and Set ALL: the preview lists only it and
  // writes nothing; after the write the reboot lock; at the simulator one
  // Set ALL whose block is what the module now holds, differing from before
  // in that field's bytes only; a new page reads the value back as `shown`.
  async function setAllChecked(mac, [tab, name, value, shown]) {
    const before = await cfgOf(mac);
    const mark = frames().length;
    await withModule(mac, {}, async ({ page, host, lang }) => {
      await host.getByRole('tab', { name: texts[tab][lang] }).click();
      const c = control(host, name);
      if ((await c.evaluate((e) => e.tagName)) === 'SELECT') await c.selectOption(value);
      else await c.fill(value);
      await button(host, 'setAll', lang).click();
      const confirm = page.getByRole('dialog', { name: texts.applyColumnDetails[lang] });
      await confirm.locator('.ed-changes li').first().waitFor();
      const listed = await confirm.locator('.ed-changes li').allTextContents();
      assert.equal(listed.length, 1, listed.join('; '));
      assert.ok(listed[0].includes(shown), listed[0]);
      assert.equal(changesSince(mark).length, 0, 'the preview writes nothing');
      await confirm.getByRole('button', { name: texts.setAll[lang] }).click();
      await host.locator('.ed-status', { hasText: texts.writeAllOk[lang] }).waitFor();
      // The reboot lock: Set ALL and Reset wait, Save stays usable.
      assert.equal(await button(host, 'setAll', lang).isDisabled(), true);
      assert.equal(await button(host, 'reset', lang).isDisabled(), true);
      assert.equal(await button(host, 'saveConfig', lang).isDisabled(), false);
      await host.locator('.ed-status', { hasText: texts.rebootDone[lang] }).waitFor({ timeout: 15000 });
      assert.equal(await button(host, 'setAll', lang).isDisabled(), false);
    });
    const writes = changesSince(mark);
    assert.equal(writes.length, 1, `${name}: one write`);
    assert.equal(writes[0][16], 1, 'command 1, Set ALL');
    const after = await cfgOf(mac);
    assert.deepEqual(writes[0].subarray(30, 30 + 204), after, 'the module stores what was sent');
    const f = field(name);
    for (let i = 0; i < 204; ++i) {
      if (i >= f.offset && i < f.offset + f.width) continue;
      assert.equal(after[i], before[i], `${name}: byte ${i} outside the field kept`);
    }
    assert.notDeepEqual(after.subarray(f.offset, f.offset + f.width), before.subarray(f.offset, f.offset + f.width));
    // Read back in a new page: the value as typed.
    await withModule(mac, {}, async ({ host, lang }) => {
      await host.getByRole('tab', { name: texts[tab][lang] }).click();
      assert.equal(await control(host, name).inputValue(), shown);
    });
  }

  return { texts, table, field, frames, changesSince, cfgOf, withModule, control, button, setAllChecked };
}
