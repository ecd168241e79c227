// The playground in a real browser: Debian's chromium, headless, driven by
// playwright-core over the page served from 127.0.0.1. Types statements and
// checks the output, a diagnostic and the line it marks, and the tree of a
// statement; reports the time to interactive and to translate a 1 MB paste
// (reported, not asserted), and that nothing is fetched after load.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { serve } from './serve.js';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const results = process.env.ZELK_WEB_RESULTS ?? path.join(web, '../build/web-test');
// The browser on PATH (Debian: /usr/bin/chromium); none is downloaded.
const executablePath =
  process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();

let server;
let browser;
let page;
const fetchedAfterLoad = [];

before(async () => {
  assert.ok(fs.existsSync(path.join(web, 'lib/dist/zelk.wasm')), 'web/lib is missing: run js/build.sh');
  fs.mkdirSync(results, { recursive: true });
  server = await serve(web);
  browser = await chromium.launch({ executablePath, headless: true });
  page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
  page.on('pageerror', (e) => assert.fail(`page error: ${e}`));
  const started = Date.now();
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready="true"]');
  const interactive = Date.now() - started;
  const nav = await page.evaluate(() => performance.now());
  console.log(`# interactive after ${interactive} ms (page clock ${nav.toFixed(0)} ms)`);
  page.on('request', (r) => fetchedAfterLoad.push(r.url()));
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function typeInto(text) {
  await page.focus('#editor');
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type(text);
  await page.waitForFunction((want) => document.getElementById('editor').value === want, text);
  await page.waitForTimeout(50);
}

// Puts the cursor at the start of line `line` (1-based).
async function cursorTo(line) {
  await page.evaluate((l) => {
    const e = document.getElementById('editor');
    let at = 0;
    for (let k = 1; k < l; ++k) at = e.value.indexOf('\n', at) + 1;
    e.focus();
    e.setSelectionRange(at, at);
    e.dispatchEvent(new KeyboardEvent('keyup'));
  }, line);
}

test('typed statements are translated as they are typed', async () => {
  await typeInto('x = a + b.f\ny = a == b.f\nz = a < b < c\n');
  assert.equal(
    await page.textContent('#output'),
    'VAR[a]VAR[b]EXEC[:add,2]EXEC[f,1]=>x\nVAR[a]VAR[b]EXEC[f,1]EXEC[:eq,2]=>y\nVAR[a]VAR[b]VAR[c]EXEC[:lt,2]EXEC[:lt,2]=>z\n',
  );
  assert.equal(await page.textContent('#diagnostics'), 'No errors.');
  assert.equal(await page.isHidden('#mark'), true);
});

test('the tree of the statement at the cursor shows the precedence', async () => {
  await cursorTo(1);
  assert.equal(await page.getAttribute('#tree', 'data-text'), 'x = f(+(a, b))');
  assert.equal(await page.textContent('#tree-line'), '(line 1, statement 1)');
  await cursorTo(2);
  assert.equal(await page.getAttribute('#tree', 'data-text'), 'y = ==(a, f(b))');
  assert.equal(await page.textContent('#current-output'), 'VAR[a]VAR[b]EXEC[f,1]EXEC[:eq,2]=>y\n');
  await cursorTo(3);
  assert.equal(await page.getAttribute('#tree', 'data-text'), 'z = <(a, <(b, c))');
  assert.equal(await page.textContent('#current-output'), 'VAR[a]VAR[b]VAR[c]EXEC[:lt,2]EXEC[:lt,2]=>z\n');
  // Drawn as nested lists: the root, then its operands one level down.
  const root = page.locator('#tree > ul > li');
  assert.equal(await root.locator('> .node').textContent(), 'z =');
  assert.equal(await root.locator('> ul > li > .node').textContent(), '<');
  assert.deepEqual(await root.locator('> ul > li > ul > li > .node').allTextContents(), ['a', '<']);
  await page.screenshot({ path: path.join(results, 'tree.png'), fullPage: true });
});

test('a syntax error: the diagnostic, and the line it marks', async () => {
  await typeInto('x = 1\ny = (1\nz = 2\n');
  assert.equal(await page.textContent('#output'), 'NUM[1.000000e+00]=>x\nNUM[1.000000e+00]ERROR[3: syntax error]');
  assert.equal(await page.textContent('#diagnostics pre'), 'ZELK: 3: syntax error at \n\n');
  // The newline of line 2 is where it stopped; zelk counts the next line.
  assert.match(await page.textContent('#error-line'), /line 2,/);
  assert.equal(await page.getAttribute('#editor', 'aria-invalid'), 'true');
  const markBox = await page.locator('#mark').boundingBox();
  const editorBox = await page.locator('#editor').boundingBox();
  const lineHeight = await page.evaluate(() => parseFloat(getComputedStyle(document.getElementById('editor')).lineHeight));
  const padding = await page.evaluate(() => parseFloat(getComputedStyle(document.getElementById('editor')).paddingTop));
  assert.ok(Math.abs(markBox.y - (editorBox.y + padding + lineHeight)) < 2, `the mark is at y ${markBox.y}, not on line 2`);
  await page.screenshot({ path: path.join(results, 'error.png'), fullPage: true });
});

test('across a literal\'s lines, the mark is on the line in the editor, not on zelk\'s count', async () => {
  // zelk counts no newline inside a literal: its 3 is the editor's line 3's
  // end, and the statement of line 2 is the one the literal began on line 1.
  await typeInto('note = "a\nb" + x\nc +\nd\n');
  assert.equal(await page.textContent('#diagnostics pre'), 'ZELK: 3: syntax error at \n\n');
  assert.match(await page.textContent('#error-line'), /line 3,/);
  await cursorTo(2);
  assert.equal(await page.getAttribute('#tree', 'data-text'), 'note = +("a\nb", x)');
  assert.equal(await page.textContent('#current-output'), 'STR[a\nb]VAR[x]EXEC[:add,2]=>note\n');
});

test('the examples are picked with the keyboard', async () => {
  await page.focus('#example');
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction(() => document.getElementById('editor').value.includes('a == b.f'));
  assert.match(await page.textContent('#output'), /EXEC\[f,1\]EXEC\[:eq,2\]=>y/);
  const focusRing = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  assert.equal(focusRing, 'solid');
  const labels = await page.evaluate(() =>
    [...document.querySelectorAll('select, textarea')].map((e) => e.labels?.length > 0 || e.hasAttribute('aria-label')),
  );
  assert.deepEqual(labels, [true, true]);
});

test('a 1 MB paste is translated (its time is reported), and nothing is fetched after load', async () => {
  const line = 'total = price * (1 + rate) - discount.round + f(a, "x", 2.5)\n';
  const big = line.repeat(Math.ceil((1 << 20) / line.length));
  const r = await page.evaluate((text) => window.zelkPlayground.translate(text), big);
  console.log(`# a ${big.length}-byte paste translated in ${r.ms.toFixed(0)} ms (${r.output} bytes of output)`);
  assert.equal(r.errorLine, 0);
  const typed = await page.evaluate(async (text) => {
    const e = document.getElementById('editor');
    const started = performance.now();
    e.value = text;
    e.dispatchEvent(new Event('input'));
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return performance.now() - started;
  }, big);
  console.log(`# the paste in the editor, translated and shown, in ${typed.toFixed(0)} ms`);
  assert.equal(fetchedAfterLoad.length, 0, `fetched after load: ${fetchedAfterLoad.join(' ')}`);
});
