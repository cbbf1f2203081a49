// Two of the page's figures, run by bench.mjs (printed, never asserted).
//
// A search row's paint after its answer reached the host. 300 modules of
// the simulator answer one search, each after a random 0-3 s (--jitter), on
// loopback. The arrival instant is the simulator's own: its --sent-log gives
// each reply's wall-clock time just before the send, and on loopback the
// send puts the datagram in serve's socket, so the figure is an upper bound
// by the few microseconds of one send. On the page the list draws only the
// rows in sight; a row counts as painted in the frame whose list refresh
// first counts it in the grid's aria-rowcount (the rows in sight are drawn
// by that same refresh). The list refreshes in a requestAnimationFrame
// callback, so a MutationObserver on aria-rowcount fires inside that frame,
// before its paint; the paint's time is the first task after the frame (a
// MessageChannel message; another requestAnimationFrame from there would
// wait a whole frame more). Times are performance.timeOrigin +
// performance.now(), wall clock in ms like the simulator's; the offset of
// that sum from Date.now() is printed as a check. The page lists rows in
// arrival order, so the i-th row counted is the i-th module to answer
// (first answer per MAC); the rows in sight are checked against that order.
// A second event stream opened in the page times each row event's arrival,
// which splits the figure into serve's part and the page's.
//
// Set ALL through the page against the window's. The page: a module opened
// from the list, its name changed, Set ALL, and the time from the click on
// the confirm dialog's Set ALL to the first task after the frame that shows
// the success status. The window (bench_setall_ui, offscreen): from its Set
// ALL click (it asks nothing first) to the paint of the same status. Both
// against one simulator with the same reboot silence, one module.
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { api, fleet, searchByApi, startServer } from './harness.mjs';

export const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
export const median = (xs) => quantile(xs, 0.5);
const figures = (xs) => `median ${median(xs).toFixed(1)} ms, p95 ${quantile(xs, 0.95).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms`;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

const MODULES = 300;
const SPREAD_MS = 3000;

// "02:0E:..." of a search answer logged as hex (command 0x84 at byte 16,
// the module's MAC at 17), or null for any other reply.
function answerMac(hex) {
  if (hex.slice(32, 34) !== '84') return null;
  return hex.slice(34, 46).toUpperCase().match(/../g).join(':');
}

export async function rowsPainted(browser) {
  const dir = mkdtempSync(join(tmpdir(), 'orbbench.'));
  const sentLog = join(dir, 'sent.log');
  const server = await startServer(fleet(MODULES), { simArgs: ['--jitter', String(SPREAD_MS), '--sent-log', sentLog] });
  try {
    const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
    const page = await context.newPage();
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="true"]');
    const offset = await page.evaluate(() => {
      const grid = document.getElementById('grid');
      const epoch = () => performance.timeOrigin + performance.now();
      window.painted = []; // the epoch ms of each row's paint, in row order
      window.inSight = {}; // row index -> the MAC drawn there
      window.eventAt = {}; // MAC -> the epoch ms its first row event reached the page
      new EventSource('/api/v1/events').addEventListener('row', (e) => { window.eventAt[JSON.parse(e.data).row.mac] ??= epoch(); });
      let counted = 0;
      const afterFrame = new MessageChannel();
      afterFrame.port1.onmessage = (e) => {
        const t = epoch();
        while (window.painted.length < e.data) window.painted.push(t);
        for (const r of grid.querySelectorAll('.spacer .row:not([hidden])')) window.inSight[r.dataset.index] ??= r.children[2].textContent;
      };
      new MutationObserver(() => {
        const n = Number(grid.getAttribute('aria-rowcount')) - 1;
        if (n > counted) afterFrame.port2.postMessage((counted = n));
      }).observe(grid, { attributes: true, attributeFilter: ['aria-rowcount'] });
      const offsets = [];
      for (let i = 0; i < 101; ++i) offsets.push(Date.now() - epoch());
      return offsets.sort((a, b) => a - b)[50];
    });
    await page.click('#search');
    await page.waitForFunction((n) => window.painted.length >= n && !document.getElementById('search').disabled, MODULES, { timeout: 60000 });
    const { painted, inSight, eventAt } = await page.evaluate(() => ({ painted: window.painted, inSight: window.inSight, eventAt: window.eventAt }));
    await context.close();

    const first = new Map();
    for (const line of readFileSync(sentLog, 'utf8').split('\n')) {
      const [us, hex] = line.split(' ');
      const mac = hex && answerMac(hex);
      if (mac && !first.has(mac)) first.set(mac, Number(us) / 1000);
    }
    const arrivals = [...first].sort((a, b) => a[1] - b[1]);
    const n = Math.min(arrivals.length, painted.length);
    const lags = arrivals.slice(0, n).map(([, at], i) => painted[i] - at);
    const timed = arrivals.slice(0, n).map(([mac, at], i) => [mac, at, painted[i]]).filter(([mac]) => eventAt[mac] !== undefined);
    const toEvent = timed.map(([mac, at]) => eventAt[mac] - at);
    const toPaint = timed.map(([mac, , p]) => p - eventAt[mac]);
    const checked = Object.keys(inSight).filter((i) => i < n);
    const inOrder = checked.filter((i) => inSight[i] === arrivals[i][0]).length;
    const met = quantile(lags, 1) <= 100 ? 'met' : 'not met';
    console.log(`search row painted after its answer reached the host, ${MODULES} modules answering over ${SPREAD_MS / 1000} s: ${figures(lags)} (${n} rows of ${arrivals.length} answers, ${lags.filter((l) => l <= 100).length} within 100 ms; goal <= 100 ms per row: ${met})`);
    console.log(`  answer to its row event in the page: ${figures(toEvent)}; row event to paint: ${figures(toPaint)}`);
    console.log(`  rows in sight in answer order: ${inOrder} of ${checked.length}; page clock - Date.now(): ${(-offset).toFixed(2)} ms`);
  } finally {
    await server.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

const RUNS = 15;
const REBOOT_MS = 1000;

function runWindow(program, server, mac) {
  return new Promise((resolve, reject) => {
    execFile(program, [server.simPort, mac, String(RUNS), String(REBOOT_MS)], { timeout: 300000 }, (err, stdout) => {
      if (err) return reject(err);
      resolve(stdout.split(':').pop().trim().split(/\s+/).map(Number));
    });
  });
}

export async function setAllPageAndWindow(browser, windowProgram) {
  const modules = fleet(2);
  const mac = modules[0].mac;
  const server = await startServer(modules, { reboot: REBOOT_MS });
  try {
    await searchByApi(server, modules.length);
    const texts = (await api(server, 'GET', '/api/v1/texts')).body;
    const en = (key) => texts[key].en;
    const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1100, height: 760 } });
    const page = await context.newPage();
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="true"]');
    const times = [];
    for (let i = 0; i < RUNS; ++i) {
      await page.locator('#grid .spacer .row', { hasText: mac }).dblclick();
      const host = page.locator('#editorHost');
      await host.locator('.ed-status', { hasText: en('readOk') }).waitFor({ timeout: 20000 });
      await host.locator('[data-field="name"]').fill(`Bench-${i}`);
      await host.getByRole('button', { name: en('setAll'), exact: true }).click();
      const yes = page.getByRole('dialog', { name: en('applyColumnDetails') }).getByRole('button', { name: en('setAll') });
      await yes.waitFor();
      await yes.evaluate((button, ok) => {
        const epoch = () => performance.timeOrigin + performance.now();
        const host = document.getElementById('editorHost');
        let start = null;
        window.setAllMs = null;
        const clicked = (e) => {
          if (e.target !== button) return;
          start = epoch();
          document.removeEventListener('click', clicked, true);
        };
        document.addEventListener('click', clicked, true);
        const watch = new MutationObserver(() => {
          if (start === null || !host.querySelector('.ed-status')?.textContent.includes(ok)) return;
          watch.disconnect();
          // Set from a network task: its frame comes next, the paint after it.
          requestAnimationFrame(() => {
            const after = new MessageChannel();
            after.port1.onmessage = () => { window.setAllMs = epoch() - start; };
            after.port2.postMessage(0);
          });
        });
        watch.observe(host, { subtree: true, childList: true, characterData: true });
      }, en('writeAllOk'));
      await yes.click();
      await page.waitForFunction(() => window.setAllMs !== null, null, { timeout: 20000 });
      times.push(await page.evaluate(() => window.setAllMs));
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.getElementById('editor').open);
      await pause(REBOOT_MS + 200);  // the module's restart ends before the next read
    }
    await context.close();
    console.log(`Set ALL in the page, confirm to the success status painted: ${figures(times)} (${RUNS} runs, reboot ${REBOOT_MS} ms)`);
    if (!windowProgram) return;
    const win = await runWindow(windowProgram, server, mac);
    const ratio = median(times) / median(win);
    console.log(`Set ALL in the window, click to the success status painted: ${figures(win)} (${win.length} runs)`);
    console.log(`page / window, medians: ${ratio.toFixed(2)} x (goal <= 1.1 x: ${ratio <= 1.1 ? 'met' : 'not met'}); p95: ${(quantile(times, 0.95) / quantile(win, 0.95)).toFixed(2)} x`);
  } finally {
    await server.stop();
  }
}
