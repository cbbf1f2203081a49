// A module's pages in the browser against the simulator: read, Set ALL
// (only the edited field reaches the module, checked in the simulator's own
// log byte for byte), a refusal and a stale read shown in either language,
// the reboot lock, reset with the legacy notice, and .cfg save and load
// byte for byte.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, searchByApi, api } from './harness.mjs';
import { editorSteps } from './editor_steps.mjs';

const MAC_A = '02:0E:00:00:00:01';
const MAC_B = '02:0E:00:00:00:02';
const MAC_L = '02:0E:00:00:01:01';
const MODULES = [
  { generation: 'current', mac: MAC_A, ip: '10.0.0.9', name: 'Line-A', version: 9, set: { port2Enabled: true } },
  { generation: 'current', mac: MAC_B, ip: '10.0.0.10', name: 'Line-B', version: 9 },
  { generation: 'legacy', mac: MAC_L, ip: '10.0.0.50', name: 'Old-Gate' },
];

let server;
let texts, field, frames, changesSince, cfgOf, withModule, control, button, setAllChecked;
let work;
before(async () => {
  server = await startServer(MODULES, { simLog: true });
  await searchByApi(server, MODULES.length);
  ({ texts, field, frames, changesSince, cfgOf, withModule, control, button, setAllChecked } = await editorSteps(server));
  work = mkdtempSync(join(tmpdir(), 'orbeditor.'));
});
after(async () => {
  if (server) await server.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

const say = (words, lang) => words[lang];

test('the pages show the module as `read` gives it; a legacy module has one port; every control is named', async () => {
  const require = createRequire(import.meta.url);
  const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  const cases = [
    // module, locale, the tabs shown
    [MAC_A, 'en-US', ['basicGroup', 'port1', 'port2']],
    [MAC_L, 'zh-CN', ['basicGroup', 'port1']],
  ];
  for (const [mac, locale, tabs] of cases) {
    await withModule(mac, { locale }, async ({ page, host, lang }) => {
      const read = (await api(server, 'GET', `/api/v1/modules/${mac}/config`)).body;
      assert.deepEqual(await host.getByRole('tab').allTextContents(), tabs.map((k) => texts[k][lang]), mac);
      assert.equal(await control(host, 'name').inputValue(), read.name);
      await host.getByRole('tab', { name: texts.port1[lang] }).click();
      const port = read.generation === 'legacy' ? '' : 'port1.';
      const at = (n) => (port ? read.port1[n] : read[n]);
      assert.equal(await control(host, `${port}localPort`).inputValue(), String(at('localPort')));
      assert.equal(await control(host, `${port}baudRate`).inputValue(), String(at('baudRate')));
      // The help of a field as the window shows it: its text in a box.
      await host.locator(`[data-help="${port}dataBits"]`).click();
      const box = page.getByRole('dialog', { name: texts.windowTitle[lang] });
      assert.equal(await box.locator('.ed-message').textContent(), say(field(`${port}dataBits`, read.generation).help, lang));
      await box.getByRole('button', { name: texts.ok[lang] }).click();
      await page.evaluate(axeSource);
      const result = await page.evaluate(() => window.axe.run(document.getElementById('editorHost'),
        { runOnly: ['label', 'button-name', 'select-name', 'aria-valid-attr-value', 'aria-required-children'] }));
      assert.deepEqual(result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' '))}`), [], mac);
    });
  }
});

test('Set ALL previews the diff, writes only the edited field, shows the echo and locks for the reboot', async () => {
  const cases = [
    // page, field, value typed or chosen, how the pages show it read back
    ['basicGroup', 'name', '北京-泵站3', '北京-泵站3'],
    ['port1', 'port1.baudRate', '9600', '9600'],
  ];
  for (const c of cases) await setAllChecked(MAC_A, c);
});

test('a refused value shows the API\'s refusal in the page\'s language; nothing is written', async () => {
  for (const locale of ['en-US', 'zh-CN']) {
    const mark = frames().length;
    await withModule(MAC_B, { locale }, async ({ page, host, lang }) => {
      await control(host, 'gateway').fill('0.0.0.0');
      await button(host, 'setAll', lang).click();
      const refusal = (await api(server, 'PATCH', `/api/v1/modules/${MAC_B}/config?dry_run=1`, { gateway: '0.0.0.0' })).body.error;
      const box = page.getByRole('dialog', { name: texts.windowTitle[lang] });
      const shown = await box.locator('.ed-message').textContent({ timeout: 20000 });
      assert.equal(shown, lang === 'zh' ? refusal.text_zh : refusal.text);
      if (lang === 'zh') assert.ok(shown.includes(texts.badParameters.zh), shown);
    });
    assert.equal(changesSince(mark).length, 0, locale);
  }
});

test('a module changed since the pages read it: 412 shows what changed there, and nothing is written', async () => {
  await withModule(MAC_B, {}, async ({ page, host, lang }) => {
    // Behind the page's back, as another operator would.
    const other = await api(server, 'PATCH', `/api/v1/modules/${MAC_B}/config`, { port1: { dataBits: 7 } });
    assert.equal(other.status, 200);
    const mark = frames().length;
    await control(host, 'name').fill('Line-B2');
    await button(host, 'setAll', lang).click();
    const box = page.getByRole('dialog', { name: texts.staleConfig[lang] });
    await box.locator('.ed-changes li').first().waitFor();
    const moved = await box.locator('.ed-changes li').allTextContents();
    assert.equal(moved.length, 1, moved.join('; '));
    assert.ok(moved[0].includes('8') && moved[0].includes('7'), moved[0]);
    assert.equal(changesSince(mark).length, 0);
    // Read again: the module's values now, the operator's edit kept.
    await box.getByRole('button', { name: texts.readAgain[lang] }).click();
    await host.getByRole('tab', { name: texts.port1[lang] }).click();
    assert.equal(await control(host, 'port1.dataBits').inputValue(), '7');
    assert.equal(await control(host, 'name').inputValue(), 'Line-B2');
  });
});

test('reset: a legacy module is announced first, then sent the current reset; the status says the acknowledgement', async () => {
  const cases = [
    // module, the notice first, answered (the simulated legacy module does not take the current signature)
    [MAC_L, true, false],
    [MAC_B, false, true],
  ];
  for (const [mac, notice, answered] of cases) {
    const mark = frames().length;
    await withModule(mac, {}, async ({ page, host, lang }) => {
      await button(host, 'reset', lang).click();
      const box = page.getByRole('dialog', { name: texts.windowTitle[lang] });
      if (notice) {
        assert.equal(await box.locator('.ed-message').textContent(), texts.isOld[lang]);
        assert.equal(changesSince(mark).length, 0, 'nothing sent while the notice is up');
        await box.getByRole('button', { name: texts.ok[lang] }).click();
      }
      if (answered) {
        await host.locator('.ed-status', { hasText: texts.resetOk[lang] }).waitFor();
      } else {
        // No acknowledgement: the API's error, and no success on the status line.
        await box.locator('.ed-message', { hasText: 'no answer' }).waitFor({ timeout: 30000 });
        await box.getByRole('button', { name: texts.ok[lang] }).click();
        assert.ok(!(await host.locator('.ed-status').textContent()).includes(texts.resetOk[lang]));
      }
    });
    const sent = changesSince(mark).filter((f) => f[16] === 3);
    assert.ok(sent.length >= 1, mac);
    assert.equal(sent[0].subarray(0, 15).toString('latin1'), 'VQ5580_CFG_FLAG', 'the current signature, also to a legacy module');
    assert.equal(sent[0].subarray(17, 23).toString('hex'), mac.replace(/:/g, '').toLowerCase(), 'to that module');
  }
});

test('save gives the module\'s .cfg; a loaded .cfg shows in the pages and saves back byte for byte', async () => {
  await withModule(MAC_A, {}, async ({ page, host, lang }) => {
    const save = async (withPassword) => {
      const box = host.getByRole('checkbox', { name: texts.savePassword[lang] });
      if ((await box.isChecked()) !== withPassword) await box.click();
      const [file] = await Promise.all([page.waitForEvent('download'), button(host, 'saveConfig', lang).click()]);
      const ok = page.getByRole('dialog', { name: texts.windowTitle[lang] });
      assert.equal(await ok.locator('.ed-message').textContent(), texts.saveOk[lang]);
      await ok.getByRole('button', { name: texts.ok[lang] }).click();
      return readFileSync(await file.path());
    };
    const module = await cfgOf(MAC_A);
    assert.deepEqual(await save(true), module, 'with the password: the module\'s bytes');
    const without = await save(false);
    const pw = field('login.password');
    assert.deepEqual(without.subarray(pw.offset, pw.offset + pw.width), Buffer.alloc(pw.width), 'no password unless asked');

    // A file unlike the module: other values, reserved bytes no page shows, a password.
    const file = Buffer.from(module);
    for (const i of [45, 46, 64, 66, 73]) file[i] = 0x5a;
    file.write('secret7\0', pw.offset, 'latin1');
    const baud = field('port1.baudRate');
    file.writeUInt32LE(4800, baud.offset);
    const path = join(work, 'other.cfg');
    writeFileSync(path, file);
    await host.locator('input[type="file"]').setInputFiles(path);
    const loaded = page.getByRole('dialog', { name: texts.windowTitle[lang] });
    assert.equal(await loaded.locator('.ed-message').textContent(), texts.loadOk[lang]);
    await loaded.getByRole('button', { name: texts.ok[lang] }).click();
    await host.getByRole('tab', { name: texts.port1[lang] }).click();
    assert.equal(await control(host, 'port1.baudRate').inputValue(), '4800');
    assert.deepEqual(await save(true), file, 'the loaded file saved back byte for byte');
  });
});

test('a legacy module saves its 55-byte record; a current module\'s file is refused, its own loads and saves back', async () => {
  await withModule(MAC_L, { locale: 'zh-CN' }, async ({ page, host, lang }) => {
    const dialog = page.getByRole('dialog', { name: texts.windowTitle[lang] });
    const answered = async () => {
      const text = await dialog.locator('.ed-message').textContent();
      await dialog.getByRole('button', { name: texts.ok[lang] }).click();
      return text;
    };
    const save = async () => {
      const [file] = await Promise.all([page.waitForEvent('download'), button(host, 'saveConfig', lang).click()]);
      assert.equal(await answered(), texts.saveOk[lang]);
      return readFileSync(await file.path());
    };
    const module = await cfgOf(MAC_L);
    assert.equal(module.length, 55);
    assert.deepEqual(await save(), module, 'the module\'s own record');

    const load = async (bytes, name) => {
      const path = join(work, name);
      writeFileSync(path, bytes);
      await host.locator('input[type="file"]').setInputFiles(path);
      return answered();
    };
    assert.match(await load(await cfgOf(MAC_A), 'current.cfg'), /current module's configuration, not a legacy one/);
    assert.equal(await control(host, 'name').inputValue(), 'Old-Gate', 'a refused file leaves the pages as they were');

    const other = Buffer.from(module);
    const name = field('name', 'legacy');
    other.fill(0, name.offset, name.offset + name.width);
    other.write('New-Gate', name.offset, 'latin1');
    assert.equal(await load(other, 'legacy.cfg'), texts.loadOk[lang]);
    assert.equal(await control(host, 'name').inputValue(), 'New-Gate');
    assert.deepEqual(await save(), other, 'the loaded record saved back byte for byte');
  });
});
