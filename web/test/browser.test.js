// The playground in a real browser: Debian's chromium, headless, driven by
// playwright-core over the page served from 127.0.0.1. Types statements and
// checks the output, the diagnostic and the token it marks, the notes on
// joined lines and skipped bytes, the tree, source and output linked both
// ways, links, the text kept over a reload, the dark scheme, every control
// by keyboard, and the line numbers and output drawn where they are
// scrolled to; reports the key-to-paint time of a 1 MB text (reported, not
// asserted: bench/playground_paint.mjs measures it), and that nothing is
// fetched after load.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import createZelk from '../lib/node.js';
import { launchChromium } from './chromium.js';
import { serve } from './serve.js';

const z = await createZelk();
const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const results = process.env.ZELK_WEB_RESULTS ?? path.join(web, '../build/web-test');

let server;
let browser;
let context;
let page;
const fetchedAfterLoad = [];
const failed = [];

async function open(url) {
  const p = await context.newPage();
  p.on("pageerror", (e) => assert.fail(`page error: ${e.stack}`));
  p.on('response', (r) => r.status() >= 400 && failed.push(`${r.status()} ${r.url()}`));
  await p.goto(url);
  await p.waitForSelector('body[data-ready="true"]');
  await settle(p);
  return p;
}

before(async () => {
  assert.ok(fs.existsSync(path.join(web, 'lib/dist/zelk.wasm')), 'web/lib is missing: run js/build.sh');
  fs.mkdirSync(results, { recursive: true });
  server = await serve(web);
  browser = await launchChromium();
  context = await browser.newContext({ viewport: { width: 1280, height: 1000 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
  const started = Date.now();
  page = await open(server.url);
  console.log(`# interactive after ${Date.now() - started} ms`);
  page.on('request', (r) => fetchedAfterLoad.push(r.url()));
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const settle = (p = page) => p.evaluate(() => window.zelkPlayground.settled());

async function typeInto(text) {
  await page.focus('#editor');
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type(text);
  await page.waitForFunction((want) => document.getElementById('editor').value === want, text);
  await settle();
}

// Sets the editor's text at once, as a paste would.
async function paste(text, p = page) {
  await p.evaluate((t) => window.zelkPlayground.setText(t), text);
  await settle(p);
}

// Puts the cursor at index `at` of the text (a number), or at the start of
// line `line` ({line}).
async function cursorTo(where) {
  await page.evaluate((w) => {
    const e = document.getElementById('editor');
    let at = w.at ?? 0;
    for (let k = 1; k < (w.line ?? 1); ++k) at = e.value.indexOf('\n', at) + 1;
    e.focus();
    e.setSelectionRange(at, at);
    e.dispatchEvent(new KeyboardEvent('keyup'));
  }, where);
  await settle();
}

// Where the editor draws the characters [from, to) of line `line` (0-based)
// of an ASCII text: its font is monospace.
async function textBox(line, from, to) {
  const m = await page.evaluate(() => {
    const e = document.getElementById('editor');
    const s = getComputedStyle(e);
    const probe = document.getElementById('measure');
    probe.textContent = 'x'.repeat(100);
    const r = e.getBoundingClientRect();
    return {
      x: r.x + parseFloat(s.paddingLeft) - e.scrollLeft,
      y: r.y + parseFloat(s.paddingTop) - e.scrollTop,
      line: parseFloat(s.lineHeight),
      char: probe.getBoundingClientRect().width / 100,
    };
  });
  return { x: m.x + from * m.char, y: m.y + line * m.line, width: (to - from) * m.char, height: m.line };
}

function assertNear(box, want, what) {
  for (const k of ['x', 'y', 'width']) assert.ok(Math.abs(box[k] - want[k]) < 2, `${what}: ${k} is ${box[k]}, not ${want[k]}`);
}

test('typed statements are translated as they are typed', async () => {
  await typeInto('x = a + b.f\ny = a == b.f\nz = a < b < c\n');
  assert.equal(
    await page.textContent('#output'),
    'VAR[a]VAR[b]EXEC[:add,2]EXEC[f,1]=>x\nVAR[a]VAR[b]EXEC[f,1]EXEC[:eq,2]=>y\nVAR[a]VAR[b]VAR[c]EXEC[:lt,2]EXEC[:lt,2]=>z\n',
  );
  assert.equal(await page.textContent('#diagnostics'), 'No errors.');
  assert.equal(await page.isHidden('#mark'), true);
  assert.match(
    await page.textContent('#status'),
    /^\d+ bytes: key to paint [\d.]+ ms \(of which [\d.]+ ms translating, in a worker\)(; linked \d+ ms after the key)?$/,
  );
});

test('the tree of the statement at the cursor shows the precedence', async () => {
  await cursorTo({ line: 1 });
  assert.equal(await page.getAttribute('#tree', 'data-text'), 'x = f(+(a, b))');
  assert.equal(await page.textContent('#tree-line'), '(line 1, statement 1)');
  await cursorTo({ line: 2 });
  assert.equal(await page.getAttribute('#tree', 'data-text'), 'y = ==(a, f(b))');
  assert.equal(await page.textContent('#current-output'), 'VAR[a]VAR[b]EXEC[f,1]EXEC[:eq,2]=>y\n');
  await cursorTo({ line: 3 });
  assert.equal(await page.getAttribute('#tree', 'data-text'), 'z = <(a, <(b, c))');
  assert.equal(await page.textContent('#current-output'), 'VAR[a]VAR[b]VAR[c]EXEC[:lt,2]EXEC[:lt,2]=>z\n');
  // Drawn as nested lists: the root, then its operands one level down.
  const root = page.locator('#tree > ul > li');
  assert.equal(await root.locator('> .node').textContent(), 'z =');
  assert.equal(await root.locator('> ul > li > .node').textContent(), '<');
  assert.deepEqual(await root.locator('> ul > li > ul > li > .node').allTextContents(), ['a', '<']);
  await page.screenshot({ path: path.join(results, 'tree.png'), fullPage: true });
});

test('a syntax error: the diagnostic, and the token it marks', async () => {
  await typeInto('x = 1\ny = (1\nz = 2\n');
  assert.equal(await page.textContent('#output'), 'NUM[1.000000e+00]=>x\nNUM[1.000000e+00]ERROR[3: syntax error]');
  assert.equal(await page.textContent('#diagnostics pre'), 'ZELK: 3: syntax error at \n\n');
  // The newline of line 2 is where it stopped; zelk counts the next line.
  assert.match(await page.textContent('#error-line'), /line 2,/);
  assert.equal(await page.getAttribute('#editor', 'aria-invalid'), 'true');
  const mark = await page.locator('#mark').boundingBox();
  const want = await textBox(1, 6, 7);
  assertNear(mark, want, 'the mark on the newline');
  await page.screenshot({ path: path.join(results, 'error.png'), fullPage: true });
});

test("across a literal's lines, the mark is on the line in the editor, not on zelk's count", async () => {
  // zelk counts no newline inside a literal: its 3 is the editor's line 3's
  // end, and the statement of line 2 is the one the literal began on line 1.
  await typeInto('note = "a\nb" + x\nc +\nd\n');
  assert.equal(await page.textContent('#diagnostics pre'), 'ZELK: 3: syntax error at \n\n');
  assert.match(await page.textContent('#error-line'), /line 3,/);
  await cursorTo({ line: 2 });
  assert.equal(await page.getAttribute('#tree', 'data-text'), 'note = +("a\nb", x)');
  assert.equal(await page.textContent('#current-output'), 'STR[a\nb]VAR[x]EXEC[:add,2]=>note\n');
});

test('joined lines and a skipped byte: the mark on the token, the note beside it, the message on hover and focus', async () => {
  // [text, the error's line, column and length (0-based), the note's line,
  // column and length, and words of the note]
  const cases = [
    ['x = 1 # one\ny = 2\n', [1, 0, 1], [0, 6, 6], /comment on line 1 took its newline/],
    ['x = 1 \\\ny = 2\n', [1, 0, 1], [0, 6, 2], /backslash at the end of line 1/],
    ['x = 1 @ 2\n', [0, 8, 1], [0, 6, 1], /“@” at line 1, column 7 was skipped/],
  ];
  for (const [text, [line, column, length], [noteLine, noteColumn, noteLength], words] of cases) {
    await paste(text);
    assertNear(await page.locator('#mark').boundingBox(), await textBox(line, column, column + length), `${text}: the error`);
    const note = await page.locator('.note-mark').boundingBox();
    // A note on a newline is drawn a space wide past the line's end.
    assertNear({ ...note, width: note.width }, await textBox(noteLine, noteColumn, noteColumn + noteLength), `${text}: the note`);
    assert.match(await page.textContent('#error-notes'), words);
    // Hover over the mark shows the message and the note; so does the
    // keyboard, the cursor on the error's token.
    assert.equal(await page.isHidden('#error-tip'), true);
    const box = await page.locator('#mark').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.waitForSelector('#error-tip', { state: 'visible' });
    assert.match(await page.textContent('#error-tip'), words);
    assert.match(await page.textContent('#error-tip'), /syntax error at/);
    await page.mouse.move(0, 0);
    await page.waitForSelector('#error-tip', { state: 'hidden' });
    const starts = text.split('\n').map((l) => l.length + 1);
    const at = starts.slice(0, line).reduce((a, b) => a + b, 0) + column;
    await cursorTo({ at });
    await page.waitForSelector('#error-tip', { state: 'visible' });
    await cursorTo({ at: 0 });
    await page.waitForSelector('#error-tip', { state: 'hidden' });
  }
});

test('source and output linked both ways', async () => {
  await paste('x = a + b.f\ny = a == bc.f\n');
  // Hover over an output token: its source marked ([output token, line,
  // column, length]).
  for (const [token, line, column, length] of [
    ['EXEC[:add,2]', 0, 6, 1],
    ['EXEC[f,1]', 0, 10, 1],
    ['EXEC[:eq,2]', 1, 6, 2],
    ['VAR[bc]', 1, 9, 2],
    ['=>y', 1, 0, 1],
  ]) {
    await page.hover(`#output .t >> text="${token}"`);
    assertNear(await page.locator('.link-mark').boundingBox(), await textBox(line, column, column + length), token);
  }
  await page.mouse.move(0, 0);
  assert.equal(await page.locator('.link-mark').count(), 0);
  // The cursor in the source marks its output tokens and its tree node.
  for (const [at, token, node] of [
    [12 + 9, 'VAR[bc]', 'bc'],
    [12 + 10, 'VAR[bc]', 'bc'],
    [12 + 6, 'EXEC[:eq,2]', '=='],
    [6, 'EXEC[:add,2]', '+'],
  ]) {
    await cursorTo({ at });
    assert.deepEqual(await page.locator('#output .t.linked').allTextContents(), [token], `cursor at ${at}`);
    assert.deepEqual(await page.locator('#tree .node.linked').allTextContents(), [node], `cursor at ${at}`);
  }
  // Hover over a tree node: its source marked.
  await page.hover('#tree .node >> text="+"');
  assertNear(await page.locator('.link-mark').boundingBox(), await textBox(0, 6, 7), 'the node +');
  await page.mouse.move(0, 0);
});

test('every control by keyboard', async () => {
  await paste('a = 1\nb = (2\n');
  // The tab order: picker, copy link, theme, editor, output, the error's
  // "Show it", the tree.
  await page.focus('#example');
  const order = ['example'];
  for (let k = 0; k < 6; ++k) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.id || document.activeElement.classList[0]));
  }
  assert.deepEqual(order, ['example', 'copy-link', 'theme', 'editor', 'output', 'error-goto', 'node']);
  const focusRing = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  assert.equal(focusRing, 'solid');
  const labels = await page.evaluate(() =>
    [...document.querySelectorAll('select, textarea')].map((e) => e.labels?.length > 0 || e.hasAttribute('aria-label')),
  );
  assert.deepEqual(labels, [true, true]);

  // "Show it" puts the cursor on the error, which shows its message.
  await page.focus('#error-goto');
  await page.waitForSelector('#error-tip', { state: 'visible' });
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'editor');
  assert.deepEqual(await page.evaluate(() => [editor.selectionStart, editor.selectionEnd]), [12, 13]);
  await page.waitForSelector('#error-tip', { state: 'visible' });

  // The picker: its label is "Your own text" once the text is not an
  // example's; the arrow keys pick the examples.
  assert.equal(await page.$eval('#example', (e) => e.selectedOptions[0].text), 'Your own text');
  await page.focus('#example');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction(() => document.getElementById('editor').value.includes('a == b.f'));
  await settle();
  assert.match(await page.textContent('#output'), /EXEC\[f,1\]EXEC\[:eq,2\]=>y/);
  assert.match(await page.$eval('#example', (e) => e.selectedOptions[0].text), /A call with a dot/);
  await page.focus('#editor');
  await page.keyboard.press('End');
  await page.keyboard.type(' ');
  await settle();
  assert.equal(await page.$eval('#example', (e) => e.selectedOptions[0].text), 'Your own text');

  // The theme button, by Space.
  const before = await page.getAttribute('#theme', 'aria-pressed');
  await page.focus('#theme');
  await page.keyboard.press('Space');
  assert.notEqual(await page.getAttribute('#theme', 'aria-pressed'), before);
  await page.keyboard.press('Space');
  assert.equal(await page.getAttribute('#theme', 'aria-pressed'), before);

  // Copy link, by Enter: the clipboard holds the page's link.
  await page.focus('#copy-link');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => /^Link copied/.test(document.getElementById('status').textContent));
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(copied, /#z=[\w-]+$/);
  assert.equal(copied, page.url());

  // The output: focus takes the statement's first token; the arrows step;
  // each token's source is marked. Enter selects it in the editor.
  await paste('x = a + b\n');
  await cursorTo({ at: 0 });
  await page.focus('#output');
  const active = () => page.textContent('#active-token');
  assert.equal(await active(), 'VAR[a]');
  assertNear(await page.locator('.link-mark').boundingBox(), await textBox(0, 4, 5), 'VAR[a]');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.equal(await active(), 'EXEC[:add,2]');
  assertNear(await page.locator('.link-mark').boundingBox(), await textBox(0, 6, 7), 'EXEC[:add,2]');
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => [editor.selectionStart, editor.selectionEnd, document.activeElement.id]), [6, 7, 'editor']);
  // The tree: the arrows move from node to node, its source marked.
  await page.focus('#tree .node');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'x =');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '+');
  assertNear(await page.locator('.link-mark').boundingBox(), await textBox(0, 6, 7), 'the node +');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'a');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '+');
});

test("a link's round trip: the text exactly, a few hundred kilobytes too, over the stored one", async () => {
  const texts = [
    'größe = "naïve 日本語 😀"\r\nx\t=\t1\r\nlone = "\r"\n',
    `long = ${'a + '.repeat(50000)}b\n`,
  ];
  // A text that compresses poorly, for a link of some hundred kilobytes.
  let seed = 1;
  let noisy = '';
  while (noisy.length < 500000) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    noisy += `v${seed.toString(36)} = ${seed % 997} * w${(seed >> 7).toString(36)}\n`;
  }
  texts.push(noisy);
  for (const text of texts) {
    await paste(text);
    await page.evaluate(() => document.getElementById('copy-link').click());
    await page.waitForFunction(() => /^Link copied/.test(document.getElementById('status').textContent));
    const link = await page.evaluate(() => navigator.clipboard.readText());
    // Something else stored meanwhile: the link wins.
    await paste('stored = 1\n');
    await page.waitForFunction(() => localStorage.getItem('zelk-playground.text') === 'stored = 1\n');
    const other = await open(link);
    assert.equal(await other.evaluate(() => window.zelkPlayground.sourceText()), text, `${text.slice(0, 30)}: restored`);
    if (text.length > 200000) console.log(`# a ${text.length}-character text in a link of ${link.length} characters`);
    if (text === texts[0]) assert.match(await other.inputValue('#editor'), /\u240d\n/);
    await other.close();
  }
});

test('a reload restores the text, and the theme chosen', async () => {
  await paste('kept = "über"\n');
  await page.waitForFunction(() => localStorage.getItem('zelk-playground.text') === 'kept = "über"\n');
  const other = await open(server.url);
  assert.equal(await other.inputValue('#editor'), 'kept = "über"\n');
  assert.equal(await other.textContent('#output'), 'STR[über]=>kept\n');
  await other.click('#theme');
  const chosen = await other.getAttribute('#theme', 'aria-pressed');
  await other.reload();
  await other.waitForSelector('body[data-ready="true"]');
  assert.equal(await other.getAttribute('#theme', 'aria-pressed'), chosen);
  // Back to the system's scheme for the other tests.
  await other.evaluate(() => localStorage.removeItem('zelk-playground.theme'));
  await other.close();
});

test('the dark scheme, emulated: dark colours, with their contrast', async () => {
  const dark = await open(server.url);
  await dark.emulateMedia({ colorScheme: 'dark' });
  await paste('y = f(a)\nx = 1 # one\nz = 2\n', dark);
  await dark.focus('#output');
  await settle(dark);
  assert.equal(await dark.getAttribute('#theme', 'aria-pressed'), 'true');
  const pairs = await dark.evaluate(() => {
    const rgb = (s) => s.match(/[\d.]+/g).slice(0, 3).map(Number);
    const luminance = (c) =>
      c.map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)).reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
    const ratio = (a, b) => {
      const [hi, lo] = [luminance(rgb(a)), luminance(rgb(b))].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    const css = (selector, property) => getComputedStyle(document.querySelector(selector))[property];
    const body = css('body', 'backgroundColor');
    return [
      // Dark: nearer black than white.
      ['the page against white', ratio(body, 'rgb(255, 255, 255)'), body, 10],
      ['text', ratio(css('body', 'color'), body), body, 4.5],
      ['the output', ratio(css('#output', 'color'), css('#output', 'backgroundColor')), body, 4.5],
      ['the statement marked', ratio(css('#current-output', 'color'), css('#current-output', 'backgroundColor')), body, 4.5],
      ['the diagnostic', ratio(css('#diagnostics pre', 'color'), body), body, 4.5],
      ['a call in the tree', ratio(css('#tree .node.exec', 'color'), css('#tree .node.exec', 'backgroundColor')), body, 4.5],
      ['the error mark', ratio(css('#mark', 'borderBottomColor'), css('#mark', 'backgroundColor')), body, 3],
      ['the note mark', ratio(css('.note-mark', 'outlineColor'), body), body, 3],
      ['the focus ring', ratio(css('#output', 'outlineColor'), body), body, 3],
    ];
  });
  for (const [what, ratio, , least] of pairs) {
    console.log(`# dark: ${what}: ${ratio.toFixed(2)}:1`);
    assert.ok(ratio >= least, `dark: ${what}: ${ratio.toFixed(2)}:1 is below ${least}:1`);
  }
  await dark.screenshot({ path: path.join(results, 'dark.png'), fullPage: true });
  await dark.close();
});

test('drawn as far as in view: the line numbers, the output lines, and a long line in part, where they are scrolled to', async () => {
  // Line 1 is a statement of 20,000 operands; then 3,000 short ones.
  const long = `long = ${Array.from({ length: 20000 }, (_, i) => `a${i}`).join(' + ')}\n`;
  let text = long;
  for (let i = 0; i < 3000; ++i) text += `v${i} = b${i}\n`;
  await paste(text);
  const top = await page.evaluate(() => {
    const e = document.getElementById('editor');
    e.scrollTop = 2000 * parseFloat(getComputedStyle(e).lineHeight);
    const o = document.getElementById('output');
    o.scrollTop = 1500 * parseFloat(getComputedStyle(o).lineHeight);
    return { editorTop: e.getBoundingClientRect().y + parseFloat(getComputedStyle(e).paddingTop) };
  });
  await settle();
  // The number beside the editor's top line is that line's.
  const number = await page.evaluate((y) => {
    const r = document.getElementById('gutter').getBoundingClientRect();
    const at = document.caretRangeFromPoint(r.x + r.width - 4, y + 2);
    const lines = at.startContainer.textContent.slice(0, at.startOffset).split('\n');
    return Number(at.startContainer.textContent.split('\n')[lines.length - 1]);
  }, top.editorTop);
  assert.equal(number, 2001);
  // The output's line at the pane's top is the one 1,500 lines down: the
  // statement of v1499 (the long one is line 0).
  const outputTop = await page.evaluate(() => {
    const r = document.getElementById('output').getBoundingClientRect();
    const at = document.caretRangeFromPoint(r.x + 12, r.y + 12);
    return at.startContainer.parentElement.closest('.t').textContent;
  });
  assert.equal(outputTop, 'VAR[b1499]');
  // Far into the long line: the first name token in view is drawn at the
  // column the output has it at (each name is there once).
  await page.evaluate(() => {
    const o = document.getElementById('output');
    o.scrollTop = 0;
    o.scrollLeft = 100000;
  });
  await settle();
  const [shown, column] = await page.evaluate(() => {
    const o = document.getElementById('output');
    const lines = document.getElementById('output-lines');
    const probe = document.getElementById('measure');
    probe.textContent = '0'.repeat(100);
    const char = probe.getBoundingClientRect().width / 100;
    const left = lines.getBoundingClientRect().x + parseFloat(getComputedStyle(lines).paddingLeft);
    const paneLeft = o.getBoundingClientRect().x;
    const t = [...lines.querySelectorAll('.t')].find((e) => e.textContent.startsWith('VAR[') && e.getBoundingClientRect().x > paneLeft);
    return [t.textContent, (t.getBoundingClientRect().x - left) / char];
  });
  const line = z.translate(long).output.split('\n')[0];
  assert.ok(Math.abs(line.indexOf(shown) - column) < 0.5, `${shown} is drawn at column ${column}, not ${line.indexOf(shown)}`);
});

test('a 1 MB text: a key painted (its time reported), and nothing fetched after load', async () => {
  const line = 'total = price * (1 + rate) - discount.round + f(a, "x", 2.5)\n';
  const big = line.repeat(Math.ceil((1 << 20) / line.length));
  await paste(big);
  await cursorTo({ at: big.length >> 1 });
  await page.keyboard.type('y');
  await settle();
  const painted = await page.evaluate(() => window.zelkPlayground.lastPaint);
  console.log(`# a key in ${painted.bytes} bytes painted after ${painted.keyToPaint.toFixed(0)} ms (${painted.translation.toFixed(0)} ms translating)`);
  assert.equal(painted.bytes, big.length + 1);
  assert.ok((await page.locator('#output .t, #output-lines').count()) > 0);
  assert.deepEqual(fetchedAfterLoad, []);
  assert.deepEqual(failed, []);
});
