// The playground's time from a key to its paint, in Debian's headless
// chromium (playwright-core from web/node_modules): a text of each size is
// loaded, then keys are typed in its middle one at a time, each once the
// last is painted, and the page's own figure (from the key event's time to
// a task after the frame that shows the new output) is collected. Prints
// the median, the 90th percentile and the largest, and the worker's share.
//
//   (cd web && npm ci) && bash js/build.sh
//   node bench/playground_paint.mjs [keys]
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../web');
const { launchChromium } = await import(path.join(web, 'test/chromium.js'));
const { serve } = await import(path.join(web, 'test/serve.js'));

const keys = Number(process.argv[2] ?? 30);
const line = 'total = price * (1 + rate) - discount.round + f(a, "x", 2.5)\n';
const sizes = [100 << 10, 1 << 20];

const server = await serve(web);
const browser = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
await page.goto(server.url);
await page.waitForSelector('body[data-ready="true"]');

const at = (values, q) => values[Math.min(values.length - 1, Math.floor(q * values.length))];
for (const size of sizes) {
  const text = line.repeat(Math.ceil(size / line.length));
  await page.evaluate((t) => window.zelkPlayground.setText(t), text);
  await page.evaluate(() => window.zelkPlayground.settled());
  await page.evaluate((middle) => {
    const e = document.getElementById('editor');
    e.focus();
    e.setSelectionRange(middle, middle);
  }, text.length >> 1);
  const paints = [];
  const translations = [];
  // A few keys first, not counted: the JIT's warm-up.
  for (let k = -5; k < keys; ++k) {
    await page.keyboard.press(k % 2 === 0 ? 'x' : 'Backspace');
    await page.evaluate(() => window.zelkPlayground.settled());
    const p = await page.evaluate(() => window.zelkPlayground.lastPaint);
    if (k >= 0) {
      paints.push(p.keyToPaint);
      translations.push(p.translation);
    }
  }
  paints.sort((a, b) => a - b);
  translations.sort((a, b) => a - b);
  console.log(
    `${text.length} bytes: key to paint median ${at(paints, 0.5).toFixed(0)} ms, 90% ${at(paints, 0.9).toFixed(0)} ms, ` +
      `largest ${paints[paints.length - 1].toFixed(0)} ms (translation in the worker median ${at(translations, 0.5).toFixed(0)} ms), ${keys} keys`,
  );
}
await browser.close();
await server.close();
