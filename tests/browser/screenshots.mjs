// The page in both languages, as PNGs for the README: scripts/screenshots.sh
// runs it (ORB_CLI, ORB_MODSIM, ORB_SCREENSHOT_DIR); a dozen simulated modules,
// one search, the list sorted by IP. Their addresses in loopback's network,
// where serve searches: only the one address used twice is marked.
import { join } from 'node:path';
import { startServer, openPage, fleet } from './harness.mjs';

const out = process.env.ORB_SCREENSHOT_DIR || 'docs/screenshots';
const extra = [
  { generation: 'current', mac: '02:0E:00:01:00:01', ip: '127.1.0.3', name: '北京-泵站', version: 9 },
  { generation: 'legacy', mac: '02:0E:00:01:01:01', ip: '127.1.0.40', name: 'Old-Gate' },
];
const modules = fleet(10).map((m) => ({ ...m, ip: m.ip.replace(/^10\./, '127.') }));
const server = await startServer(modules.concat(extra));
try {
  const shots = [['en-US', 'page-en.png', 'light', 1000], ['zh-CN', 'page-zh.png', 'dark', 1000]];
  if (process.env.ORB_SCREENSHOT_NARROW) shots.push(['en-US', 'page-360.png', 'light', 360]);
  for (const [locale, name, scheme, width] of shots) {
    const p = await openPage(server, { locale, width, height: 640, colorScheme: scheme });
    try {
      await p.page.click('#search');
      await p.page.waitForFunction(() => !document.getElementById('search').disabled &&
        document.querySelectorAll('#grid .spacer .row:not([hidden])').length === 12, null, { timeout: 60000 });
      await p.page.click('#grid .head button[data-col="ip"]');
      // The row marked for its address, focused: its finding and fix below the list.
      await p.page.click('#grid .spacer .row.marked');
      await p.page.screenshot({ path: join(out, name) });
      console.log(join(out, name));
    } finally {
      await p.stop();
    }
  }
} finally {
  await server.stop();
}
