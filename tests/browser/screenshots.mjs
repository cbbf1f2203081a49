// The page in both languages, as PNGs for the README: scripts/screenshots.sh
// runs it (ORB_CLI, ORB_MODSIM, ORB_SCREENSHOT_DIR); a dozen simulated modules,
// one search, the list sorted by IP.
import { join } from 'node:path';
import { startServer, openPage, fleet } from './harness.mjs';

const out = process.env.ORB_SCREENSHOT_DIR || 'docs/screenshots';
const extra = [
  { generation: 'current', mac: '02:0E:00:01:00:01', ip: '10.1.0.3', name: '北京-泵站', version: 9 },
  { generation: 'legacy', mac: '02:0E:00:01:01:01', ip: '10.1.0.40', name: 'Old-Gate' },
];
const server = await startServer(fleet(10, extra));
try {
  for (const [locale, name, scheme] of [['en-US', 'page-en.png', 'light'], ['zh-CN', 'page-zh.png', 'dark']]) {
    const p = await openPage(server, { locale, width: 1000, height: 640, colorScheme: scheme });
    try {
      await p.page.click('#search');
      await p.page.waitForFunction(() => !document.getElementById('search').disabled &&
        document.querySelectorAll('#grid .spacer .row:not([hidden])').length === 12, null, { timeout: 60000 });
      await p.page.click('#grid .head button[data-col="ip"]');
      await p.page.click('#grid .spacer .row');
      await p.page.screenshot({ path: join(out, name) });
      console.log(join(out, name));
    } finally {
      await p.stop();
    }
  }
} finally {
  await server.stop();
}
