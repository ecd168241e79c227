// Debian's chromium (the one on PATH, or $CHROMIUM), headless, through
// playwright-core; nothing is downloaded. Its sandbox needs an unprivileged
// user: as root it runs without one.
import { execFileSync } from 'node:child_process';

import { chromium } from 'playwright-core';

export const executablePath =
  process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();

export function launchChromium() {
  return chromium.launch({ executablePath, headless: true, chromiumSandbox: process.getuid?.() !== 0 });
}
