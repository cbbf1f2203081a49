// serve --watch: the page follows each round in place. A module that stops
// answering stays listed, marked as such, and the operator's selection stays.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, openPage, api, until } from './harness.mjs';

const MODULES = [
  { generation: 'current', mac: '02:0E:00:00:02:01', ip: '127.1.0.21', name: 'Stays', version: 16 },
  { generation: 'current', mac: '02:0E:00:00:02:02', ip: '127.1.0.22', name: 'Goes-Silent', version: 16 },
];

let server;
before(async () => { server = await startServer(MODULES, { serveArgs: ['--watch', '0.5'] }); });
after(async () => { if (server) await server.stop(); });

const rowOf = (page, name) => page.locator('#grid .spacer .row:not([hidden])', { hasText: name });

test('a module that stops answering is marked down in place, its selection kept', async () => {
  const texts = (await api(server, 'GET', '/api/v1/texts')).body;
  const p = await openPage(server);
  try {
    // No Search pressed: the watch's rounds fill the list.
    await until(async () => (await rowOf(p.page, 'Goes-Silent').count()) === 1, 30000, 'the watched rows');
    await rowOf(p.page, 'Goes-Silent').click();
    assert.equal(await rowOf(p.page, 'Goes-Silent').getAttribute('aria-selected'), 'true');

    await server.restartSimulator([MODULES[0]]);
    const silent = rowOf(p.page, 'Goes-Silent');
    await until(async () => (await silent.getAttribute('class')).split(' ').includes('down'), 30000, 'the row marked down');
    assert.equal(await silent.locator('.marks').getAttribute('aria-label'), texts.moduleDown.en);
    assert.equal(await silent.getAttribute('aria-selected'), 'true');
    assert.ok(!(await rowOf(p.page, 'Stays').getAttribute('class')).split(' ').includes('down'));
    assert.deepEqual(p.problems, []);
  } finally {
    await p.stop();
  }
});
