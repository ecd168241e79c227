// The playground's time from a key to its paint, in Debian's headless
// chromium (playwright-core from web/node_modules): a text of each size is
// loaded, then keys are typed in its middle one at a time, each once the
// last is painted, and the page's own figure (from the key event's time to
// a task after the frame that shows the new output) is collected. Prints
// the median, the 90th percentile and the largest, and the worker's share;
// then the same for the time until the source and the output are linked
// (the second worker's translation with spans, drawn when it comes).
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
  const linked = [];
  const linking = [];
  // A few keys first, not counted: the JIT's warm-up.
  for (let k = -5; k < keys; ++k) {
    await page.keyboard.press(k % 2 === 0 ? 'x' : 'Backspace');
    await page.evaluate(() => window.zelkPlayground.settled());
    const [p, l] = await page.evaluate(() => [window.zelkPlayground.lastPaint, window.zelkPlayground.lastLinks]);
    if (k >= 0) {
      paints.push(p.keyToPaint);
      translations.push(p.translation);
      linked.push(l.keyToLinks);
      linking.push(l.translation);
    }
  }
  const figures = (what, times, worker) => {
    times.sort((a, b) => a - b);
    worker.sort((a, b) => a - b);
    return (
      `${what} median ${at(times, 0.5).toFixed(0)} ms, 90% ${at(times, 0.9).toFixed(0)} ms, ` +
      `largest ${times[times.length - 1].toFixed(0)} ms (its worker's translation median ${at(worker, 0.5).toFixed(0)} ms)`
    );
  };
  console.log(`${text.length} bytes, ${keys} keys: ${figures('key to paint', paints, translations)}`);
  console.log(`${text.length} bytes, ${keys} keys: ${figures('key to linked', linked, linking)}`);
}
await browser.close();
await server.close();
