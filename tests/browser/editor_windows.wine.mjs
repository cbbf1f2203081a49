// The page against orbtallix.exe serve under Wine, run by
// scripts/windows-test.sh (ORB_CLI=build/windows/cli/orbtallix.exe
// ORB_WRAPPER=scripts/wine-run.sh, the Linux simulator): the list's search
// as `orbtallix.exe search` lists it, a module's pages as `orbtallix.exe read`
// gives it, and Set ALL of one field checked at the simulator byte for byte.
// Not a *.test.mjs: the default build's journeys run the Linux program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, openPage, rowsInDocument, runCli } from './harness.mjs';
import { editorSteps } from './editor_steps.mjs';

const MAC_A = '02:0E:00:00:00:01';
const MODULES = [
  { generation: 'current', mac: MAC_A, ip: '10.0.0.9', name: 'Line-A', version: 9, set: { port2Enabled: true } },
  { generation: 'current', mac: '02:0E:00:00:00:02', ip: '10.0.0.10', name: '北京-1', version: 5 },
  { generation: 'legacy', mac: '02:0E:00:00:01:01', ip: '10.0.0.50', name: 'Old-Gate' },
];

let server;
let steps;
before(async () => {
  server = await startServer(MODULES, { simLog: true });
  steps = await editorSteps(server);
});
after(async () => { if (server) await server.stop(); });

test('orbtallix.exe serve: the page searches, reads a module and writes one field of it', async () => {
  const { texts, field, cfgOf, withModule, control, setAllChecked } = steps;
  const p = await openPage(server);
  try {
    await p.page.click('#search');
    await p.page.waitForFunction((done) => document.getElementById('status').textContent.endsWith(done),
      texts.searchFinished.en, { timeout: 60000 });
    await p.page.waitForFunction((n) => document.querySelectorAll('#grid .spacer .row:not([hidden])').length === n,
      MODULES.length);
    const cli = JSON.parse(await runCli(server, ['search', '--json']));
    assert.deepEqual(cli.map((m) => m.mac).sort(), MODULES.map((m) => m.mac).sort());
    assert.deepEqual(await rowsInDocument(p.page), cli.map((m) => [m.name, m.ip, m.mac, m.version]),
      'as `orbtallix.exe search` lists them');
    assert.deepEqual(p.problems, [], 'no script error on the page');
  } finally {
    await p.stop();
  }

  const read = JSON.parse(await runCli(server, ['read', MAC_A, '--json']));
  await withModule(MAC_A, {}, async ({ host, lang }) => {
    assert.equal(await control(host, 'name').inputValue(), read.name);
    await host.getByRole('tab', { name: texts.port1[lang] }).click();
    assert.equal(await control(host, 'port1.baudRate').inputValue(), String(read.port1.baudRate));
  });

  // A Chinese name: the Windows build's own codec writes the module's bytes.
  const name = '北京-泵站3';
  await setAllChecked(MAC_A, ['basicGroup', 'name', name, name]);
  const f = field('name');
  const stored = (await cfgOf(MAC_A)).subarray(f.offset, f.offset + f.width);
  const end = stored.indexOf(0);
  assert.equal(new TextDecoder('gb18030').decode(stored.subarray(0, end < 0 ? stored.length : end)), name,
    'the name in GB18030 at the module');
});
