// The page's figures (printed, never asserted): how long the page takes to
// be ready with 1,000 modules listed, against a static page of the same rows
// as a plain table; the filter's keystroke-to-paint time over 5,000 rows;
// each search row's paint after its answer reached the host; Set ALL in the
// page against the window's (bench_setall_ui, when ORB_SETALL_UI names it).
//   ORB_CLI=... ORB_MODSIM=... [ORB_SETALL_UI=...] node tests/browser/bench.mjs [ready|filter|rows|setall]...
import { createServer } from 'node:http';
import { chromium } from 'playwright-core';
import { startServer, searchByApi, fleet, api } from './harness.mjs';
import { median, quantile, rowsPainted, setAllPageAndWindow } from './bench_live.mjs';

const RUNS = 15;
const CHROMIUM = process.env.ORB_CHROMIUM || '/usr/bin/chromium';
const parts = process.argv.slice(2);
const want = (part) => parts.length === 0 || parts.includes(part);

async function withServer(n, fn) {
  const server = await startServer(fleet(n));
  try {
    await searchByApi(server, n);
    return await fn(server);
  } finally {
    await server.stop();
  }
}

// A page of the same rows, served as one HTML file from loopback.
function staticPage(rows) {
  const esc = (t) => String(t).replace(/[&<>]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;' })[c]);
  const body = rows.map((r) => `<tr><td>${esc(r.name)}</td><td>${esc(r.ip)}</td><td>${esc(r.mac)}</td><td>${esc(r.version)}</td></tr>`).join('\n');
  return `<!doctype html><html><head><meta charset="utf-8"><title>static</title></head><body><table>${body}</table></body></html>`;
}

async function pageReady(browser, url, readySelector) {
  const times = [];
  for (let i = 0; i < RUNS; ++i) {
    const context = await browser.newContext();
    const page = await context.newPage();
    const t0 = Date.now();
    await page.goto(url);
    await page.waitForSelector(readySelector);
    // Painted: the next frame after the page says it is ready.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    times.push(Date.now() - t0);
    await context.close();
  }
  return times;
}

const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'], headless: true });
try {
  if (want('ready')) await withServer(1000, async (server) => {
    const rows = (await api(server, 'GET', '/api/v1/modules')).body;
    const html = staticPage(rows);
    const http = createServer((req, res) => { res.setHeader('Content-Type', 'text/html; charset=utf-8'); res.end(html); });
    await new Promise((r) => http.listen(0, '127.0.0.1', r));
    try {
      // Signed in once; every run opens the page on that session.
      const context = await browser.newContext();
      const page = await context.newPage();
      await page.goto(server.url);
      const cookies = await context.cookies();
      await context.close();
      const served = [];
      for (let i = 0; i < RUNS; ++i) {
        const c = await browser.newContext();
        await c.addCookies(cookies);
        const p = await c.newPage();
        const t0 = Date.now();
        await p.goto(server.base + '/');
        await p.waitForSelector('body[data-ready="true"]');
        await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
        served.push(Date.now() - t0);
        await c.close();
      }
      const plain = await pageReady(browser, `http://127.0.0.1:${http.address().port}/`, 'table');
      console.log(`page ready, 1,000 modules: median ${median(served)} ms, p95 ${quantile(served, 0.95)} ms (${RUNS} loads)`);
      console.log(`static table of the same 1,000 rows: median ${median(plain)} ms, p95 ${quantile(plain, 0.95)} ms`);
    } finally {
      http.close();
    }
  });
  if (want('filter')) await withServer(5000, async (server) => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="true"]');
    await page.waitForFunction(() => document.getElementById('grid').getAttribute('aria-rowcount') === '5001');
    // Each key's time from its keydown to the frame painted after the list
    // took the new filter text.
    await page.evaluate(() => {
      window.lags = [];
      const input = document.getElementById('filter');
      input.addEventListener('keydown', () => {
        const t0 = performance.now();
        requestAnimationFrame(() => setTimeout(() => window.lags.push(performance.now() - t0), 0));
      });
    });
    await page.focus('#filter');
    for (let round = 0; round < 5; ++round) {
      await page.keyboard.type('line-4', { delay: 30 });
      for (let i = 0; i < 6; ++i) await page.keyboard.press('Backspace', { delay: 30 });
    }
    await page.waitForFunction(() => window.lags.length >= 60);
    const lags = await page.evaluate(() => window.lags);
    console.log(`filter over 5,000 rows, keystroke to paint: median ${median(lags).toFixed(1)} ms, p95 ${quantile(lags, 0.95).toFixed(1)} ms (${lags.length} keys)`);
    await context.close();
  });
  if (want('rows')) await rowsPainted(browser);
  if (want('setall')) await setAllPageAndWindow(browser, process.env.ORB_SETALL_UI);
} finally {
  await browser.close();
}
