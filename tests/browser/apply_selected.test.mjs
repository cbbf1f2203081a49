// Apply to selected in the browser: one module's Basic and Port 1 copied to three, a
// preview per module first, then the job with a result per module as its
// events come; one module never comes back from its restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startServer, openPage, searchByApi, api } from './harness.mjs';

const SOURCE = '02:0E:00:00:00:01';
const TARGETS = ['02:0E:00:00:00:02', '02:0E:00:00:00:03', '02:0E:00:00:00:04'];
const GONE = TARGETS[2];
const MODULES = [
  { generation: 'current', mac: SOURCE, ip: '10.0.0.9', name: 'Source', version: 9,
    set: { 'port1.baudRate': 9600, 'port1.dataBits': 7 } },
  { generation: 'current', mac: TARGETS[0], ip: '10.0.0.10', name: 'T-1', version: 9 },
  { generation: 'current', mac: TARGETS[1], ip: '10.0.0.11', name: 'T-2', version: 9, set: { 'port1.baudRate': 9600, 'port1.dataBits': 7 } },
  // Silent for good after a write: it never comes back from its restart.
  { generation: 'current', mac: GONE, ip: '10.0.0.12', name: 'T-gone', version: 9, rebootMs: 86400000 },
];

let server;
let texts;
before(async () => {
  server = await startServer(MODULES, { simLog: true });
  await searchByApi(server, MODULES.length);
  texts = (await api(server, 'GET', '/api/v1/texts')).body;
});
after(async () => { if (server) await server.stop(); });

function writesSince(mark) {
  return readFileSync(server.simLog, 'utf8').split('\n').filter(Boolean).slice(mark)
    .map((l) => Buffer.from(l.trim(), 'hex')).filter((f) => f.length > 16 && [1, 5, 6, 7].includes(f[16]));
}
const logLength = () => readFileSync(server.simLog, 'utf8').split('\n').filter(Boolean).length;

// The dialog in a host of its own, as the list opens it: SOURCE's parts to
// the modules named; its locator.
async function openDialog(page, targetMacs) {
  const rows = (await api(server, 'GET', '/api/v1/modules')).body;
  const byMac = (mac) => rows.find((r) => r.mac === mac);
  await page.evaluate(async ([source, targets]) => {
    const { openApply } = await import('/web/editor/editor.js');
    const host = document.createElement('div');
    host.id = 'applyHost';
    document.body.append(host);
    openApply(host, source, targets, {});
  }, [byMac(SOURCE), targetMacs.map(byMac)]);
  return page.locator('#applyHost');
}

test('Basic and Port 1 of one module to three: a preview per module, then each module\'s result as it comes', async () => {
  const p = await openPage(server);
  try {
    const { page } = p;
    const dialog = await openDialog(page, TARGETS);
    const result = (mac) => dialog.locator(`tr[data-mac="${mac}"] .ap-result`);
    // Basic with Port 1: the whole block (command 1), after which a module restarts.
    await dialog.getByRole('checkbox', { name: texts.basicGroup.en }).check();
    await dialog.getByRole('checkbox', { name: texts.port1.en }).check();
    const mark = logLength();

    await dialog.getByRole('button', { name: texts.applyPreview.en }).click();
    await dialog.locator('.ap-status', { hasText: texts.applySummary.en.split('%')[0].trim() }).waitFor({ timeout: 60000 });
    const preview = [];
    for (const mac of TARGETS) preview.push(await result(mac).textContent());
    assert.deepEqual(preview, [texts.outcomeWouldChange.en, texts.outcomeUnchanged.en, texts.outcomeWouldChange.en]);
    assert.match(await dialog.locator(`tr[data-mac="${TARGETS[0]}"] .ap-details`).textContent(), /port1\.baudRate/);
    assert.equal(writesSince(mark).length, 0, 'a preview writes nothing');

    await dialog.getByRole('button', { name: texts.applyRun.en, exact: true }).click();
    // Each row gets its end; the one that never comes back does not read "changed".
    for (const mac of TARGETS) await dialog.locator(`tr[data-mac="${mac}"][data-final="true"]`).waitFor({ timeout: 120000 });
    await dialog.getByRole('button', { name: texts.applyClose.en }).waitFor({ timeout: 120000 });
    assert.equal(await result(TARGETS[0]).textContent(), texts.outcomeChanged.en);
    assert.equal(await result(TARGETS[1]).textContent(), texts.outcomeUnchanged.en);
    assert.notEqual(await result(GONE).textContent(), texts.outcomeChanged.en);
    assert.notEqual(await result(GONE).textContent(), '');

    // The whole block (command 1) to the two that differed; the name stays each module's own.
    const writes = writesSince(mark);
    assert.deepEqual(writes.map((f) => f[16]), [1, 1]);
    const t1 = (await api(server, 'GET', `/api/v1/modules/${TARGETS[0]}/config`)).body;
    assert.equal(t1.port1.baudRate, 9600);
    assert.equal(t1.port1.dataBits, 7);
    assert.equal(t1.name, 'T-1');
    assert.deepEqual(p.problems, []);
  } finally {
    await p.stop();
  }
});

test('a preview cancelled at once, before its job is known: it stops, nothing written, each row says so', async () => {
  const p = await openPage(server);
  try {
    const { page } = p;
    const dialog = await openDialog(page, [TARGETS[1], GONE]);
    await dialog.getByRole('checkbox', { name: texts.port1.en }).check();
    const mark = logLength();
    await dialog.getByRole('button', { name: texts.applyPreview.en }).click();
    // At once: the server may not have named the job yet; the silent module keeps its search going.
    await dialog.getByRole('button', { name: texts.applyCancel.en }).click();
    await dialog.getByRole('button', { name: texts.applyClose.en }).waitFor({ timeout: 60000 });
    const shown = [];
    for (const mac of [TARGETS[1], GONE]) shown.push(await dialog.locator(`tr[data-mac="${mac}"] .ap-result`).textContent());
    assert.deepEqual(shown, [texts.outcomeInterrupted.en, texts.outcomeInterrupted.en]);
    assert.equal(writesSince(mark).length, 0, 'a preview writes nothing');
    assert.deepEqual(p.problems, []);
  } finally {
    await p.stop();
  }
});
