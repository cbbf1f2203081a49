// The browser page's test bed: the module simulator on loopback, `orbtallix
// serve` in front of it with its token, and Debian's Chromium driven by
// playwright-core; everything started here is ended here, by its own PID.
//   ORB_CLI=build/default/cli/orbtallix ORB_MODSIM=build/default/sim/orbtallix-modsim node --test tests/browser/
// ORB_WRAPPER runs orbtallix through a program, e.g. scripts/wine-run.sh for
// orbtallix.exe (scripts/windows-test.sh).
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, readdirSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const CHROMIUM = process.env.ORB_CHROMIUM || '/usr/bin/chromium';

export function paths() {
  const cli = process.env.ORB_CLI;
  const modsim = process.env.ORB_MODSIM;
  if (!cli || !modsim) throw new Error('ORB_CLI and ORB_MODSIM name the built orbtallix and orbtallix-modsim');
  return { cli, modsim, wrapper: process.env.ORB_WRAPPER || null };
}

// The program and arguments that run `orbtallix args`, through the wrapper if any.
function command({ cli, wrapper }, args) {
  return wrapper ? [wrapper, [cli, ...args]] : [cli, args];
}

// Through a wrapper, orbtallix may leave processes outside its own tree (Wine
// starts its server and services in sessions of their own). Each run marks
// the environment it gives orbtallix, and its stop looks for that mark.
const MARK = 'ORB_HARNESS_RUN';
function marked(tag) {
  const want = `${MARK}=${tag}`;
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0').includes(want)) pids.push(Number(entry));
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return pids;
}
const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

// After serve through a wrapper has ended: its process group empty, and no
// process left with the run's mark (Wine's server leaves about a second
// after its last program); what is still there at the deadline is killed by
// its PID and named on stderr.
async function reapWrapped(serve, tag) {
  const left = () => [...(alive(-serve.pid) ? [-serve.pid] : []), ...marked(tag)];
  try {
    await until(() => left().length === 0, 20000, 'the wrapped processes');
  } catch {
    const pids = left();
    console.error(`still running 20 s after serve ended, killed: ${pids.join(' ')}`);
    for (const pid of pids) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // ended meanwhile
      }
    }
  }
}

// Waits for `condition()` to be truthy, up to `ms`; its value.
export async function until(condition, ms, what) {
  const deadline = Date.now() + ms;
  for (;;) {
    const v = await condition();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// N current modules: MACs 02:0E:00:00:HH:LL, addresses 10.1.H.L + 1, names
// "Line-i"; `extra` modules (objects as the simulator reads them) after them.
export function fleet(n, extra = []) {
  const modules = [];
  for (let i = 0; i < n; ++i) {
    const hi = (i >> 8) & 0xff;
    const lo = i & 0xff;
    const hex = (v) => v.toString(16).toUpperCase().padStart(2, '0');
    modules.push({
      generation: 'current',
      mac: `02:0E:00:00:${hex(hi)}:${hex(lo)}`,
      ip: `10.1.${hi}.${lo + 1 > 254 ? 254 : lo + 1}`,
      name: `Line-${i}`,
      version: 1 + (i % 20),
    });
  }
  return modules.concat(extra);
}

// The simulator and serve; `stop()` ends both. `cliEnv` is the environment
// that points `orbtallix` at the simulator (for the command line's answers).
// `simLog`: the simulator appends every datagram it receives to
// `server.simLog` (hex, one a line), so a journey can check what a module got.
// `reboot`: the simulator's silence after a write (ms); `simArgs`: more of
// its options (benchmarks spread the answers).
export async function startServer(modules, { simLog = false, serveArgs = [], reboot = 0, simArgs = [] } = {}) {
  const where = paths();
  const { modsim } = where;
  const dir = mkdtempSync(join(tmpdir(), 'orbweb.'));
  const file = join(dir, 'modules.json');
  writeFileSync(file, JSON.stringify({ modules }));
  const ready = join(dir, 'ready');
  const procs = [];
  let serve = null;
  const stop = async () => {
    for (const p of procs.reverse()) {
      if (p.exitCode === null && p.signalCode === null) {
        const gone = new Promise((r) => p.once('exit', r));
        p.kill('SIGTERM');
        await Promise.race([gone, new Promise((r) => setTimeout(r, 10000))]);
        if (p.exitCode === null && p.signalCode === null) p.kill('SIGKILL');
      }
    }
    if (serve && where.wrapper) await reapWrapped(serve, dir);
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const log = simLog ? ['--log', join(dir, 'sim.log')] : [];
    const startSim = async (port) => {
      rmSync(ready, { force: true });
      const sim = spawn(modsim, ['--bind', '127.0.0.1', '--port', port, '--modules', file, '--reboot', String(reboot), '--ready-file', ready, ...log, ...simArgs],
        { stdio: 'ignore' });
      procs.push(sim);
      await until(() => existsSync(ready) && readFileSync(ready, 'utf8').trim(), 10000, 'the simulator');
      return sim;
    };
    let sim = await startSim('0');
    const simPort = readFileSync(ready, 'utf8').trim();
    // Only loopback: every request goes to the simulator, never to a real network.
    const cliEnv = { ...process.env, ORBTALLIX_TEST_DESTINATION: `127.0.0.1:${simPort}`, ORBTALLIX_TEST_LOCAL_PORT: '0', ORBTALLIX_ADAPTER: '127.0.0.1' };
    if (where.wrapper) cliEnv[MARK] = dir;
    const [program, args] = command(where, ['serve', '--listen', '127.0.0.1:0', ...serveArgs]);
    // Through a wrapper in a process group of its own, so its stop can wait for all of it.
    serve = spawn(program, args, { env: cliEnv, stdio: ['ignore', 'pipe', 'ignore'], detached: Boolean(where.wrapper) });
    procs.push(serve);
    const lines = createInterface({ input: serve.stdout });
    const url = await new Promise((resolve, reject) => {
      lines.once('line', resolve);
      serve.once('exit', () => reject(new Error('serve ended before printing its address')));
    });
    const m = /^http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)$/.exec(url.trim());
    if (!m) throw new Error(`serve printed ${url}`);
    const base = `http://127.0.0.1:${m[1]}`;
    // The simulator again on its port with other modules: those left out
    // answer no more.
    const restartSimulator = async (others) => {
      const gone = new Promise((r) => sim.once('exit', r));
      sim.kill('SIGTERM');
      await gone;
      writeFileSync(file, JSON.stringify({ modules: others }));
      sim = await startSim(simPort);
    };
    return { url: url.trim(), base, token: m[2], cli: where.cli, wrapper: where.wrapper, cliEnv, simPort, stop, restartSimulator, simLog: simLog ? join(dir, 'sim.log') : null };
  } catch (err) {
    await stop();
    throw err;
  }
}

// A request with the token, as a script sends it.
export async function api(server, method, path, json) {
  const res = await fetch(server.base + path, {
    method,
    headers: { Authorization: `Bearer ${server.token}`, 'Content-Type': 'application/json' },
    body: json === undefined ? (method === 'GET' ? undefined : '') : JSON.stringify(json),
  });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : null };
}

// A search through the API, waited for: the page then lists its rows.
export async function searchByApi(server, expect) {
  const started = await api(server, 'POST', '/api/v1/search', { expect });
  if (started.status !== 202) throw new Error(`search: ${started.status} ${JSON.stringify(started.body)}`);
  return until(async () => {
    const job = await api(server, 'GET', `/api/v1/jobs/${started.body.job}`);
    return job.body.state !== 'running' && job.body;
  }, 120000, 'the search');
}

export function runCli(server, args) {
  const [program, argv] = command(server, args);
  return new Promise((resolve, reject) => {
    execFile(program, argv, { env: server.cliEnv, maxBuffer: 64 << 20 }, (err, stdout) => (err ? reject(err) : resolve(stdout)));
  });
}

// Chromium on the page, signed in through the printed address; `stop()`
// ends the browser.
export async function openPage(server, { locale = 'en-US', width = 1100, height = 760, colorScheme = 'light' } = {}) {
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'], headless: true });
  try {
    const context = await browser.newContext({ locale, viewport: { width, height }, colorScheme, acceptDownloads: true });
    // The page has no icon; Chromium asks for one at times, and its 404 is no page fault.
    await context.route('**/favicon.ico', (r) => r.fulfill({ status: 204 }));
    const page = await context.newPage();
    const problems = [];
    page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="true"]', { timeout: 20000 });
    return { browser, context, page, problems, stop: () => browser.close() };
  } catch (err) {
    await browser.close();
    throw err;
  }
}

// The texts of the rows in the document, as [name, ip, mac, version].
export async function rowsInDocument(page) {
  return page.$$eval('#grid .spacer .row:not([hidden])', (rows) => rows
    .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index))
    .map((r) => [...r.children].map((c) => c.lastChild ? c.lastChild.textContent : c.textContent)));
}
