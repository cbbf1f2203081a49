// Runs one journey file under node's test runner, or exits 77 (ctest's
// "skipped") saying what is missing: the npm packages or Chromium.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const chromium = process.env.ORB_CHROMIUM || '/usr/bin/chromium';
for (const [what, path, how] of [
  ['playwright-core', join(here, 'node_modules/playwright-core/package.json'), 'scripts/install-deps.sh (npm ci in tests/browser)'],
  ['axe-core', join(here, 'node_modules/axe-core/package.json'), 'scripts/install-deps.sh (npm ci in tests/browser)'],
  ['Chromium', chromium, 'scripts/install-deps.sh (Debian package chromium)'],
]) {
  if (!existsSync(path)) {
    console.log(`skipped: ${what} is missing (${path}); install it with ${how}`);
    process.exit(77);
  }
}
const run = spawnSync(process.execPath, ['--test', process.argv[2]], { stdio: 'inherit' });
process.exit(run.status ?? 1);
