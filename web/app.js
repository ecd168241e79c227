// The playground. The editor's text goes to a Web Worker (worker.js) on
// every change, which translates it and answers with the output, the
// error's position and, for each output token, the range of the source it
// was printed for. The page draws only what is in view: the line numbers
// and output lines on screen, the marks under the editor's text, and the
// tree of the statement at the cursor, whose tokens it reads with its own
// copy of the module.
//
// Every offset here is an index in a string (the editor's text or the
// output), as the worker gives them. A carriage return, which a textarea
// would turn into a newline, is shown and typed as U+240D (␍).
import createZelk from './lib/index.js';
import { examples } from './examples.js';
import { decodeText, encodeText } from './link.js';
import { renderTrees, statementTrees, treeText } from './tree.js';

const $ = (id) => document.getElementById(id);
const editor = $('editor');
const gutter = $('gutter');
const marks = $('marks');
const errorMark = $('mark');
const tip = $('error-tip');
const output = $('output');
const outputSizer = $('output-sizer');
const outputLines = $('output-lines');
const diagnostics = $('diagnostics');
const tree = $('tree');
const treeLine = $('tree-line');
const status = $('status');
const picker = $('example');
const copyLink = $('copy-link');
const themeButton = $('theme');
const measure = $('measure');

const STORED_TEXT = 'zelk-playground.text';
const STORED_THEME = 'zelk-playground.theme';
const CR_SHOWN = '\u240d';
const MAX_FRAGMENT = 2_000_000 - 1000;

// The text as zelk reads it, and as the editor shows it.
const sourceText = () => (editor.value.includes(CR_SHOWN) ? editor.value.replaceAll(CR_SHOWN, '\r') : editor.value);
const shown = (text) => text.replaceAll('\r', CR_SHOWN);

let z = null;
// The worker's last answer (see worker.js), and the text it was for.
let state = null;
let stateText = '';
// Where each line of stateText starts, made when first needed.
let sourceLines = null;

// ---------------------------------------------------------------------------
// Translation in two workers: one gives the output and the error, painted
// at once; the other the spans that link source and output, several times
// slower to make, drawn when they come (until then the output is drawn
// without them). Each takes one request at a time: a change while one is
// out is sent when it comes back, so that what is drawn is always of the
// latest text. Each keeps the time of the oldest key it has not answered.

let requested = 0;
// The answers of the links' worker: the one drawn, and one for a text whose
// output has not come yet.
let links = null;
let pendingLinks = null;
// The links are of the text drawn.
const fresh = () => state !== null && links !== null && links.id === state.id;

function translator(withLinks, answered) {
  const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  const q = { busy: false, dirty: false, keyAt: null, sentKeyAt: null };
  q.send = () => {
    if (q.busy) {
      q.dirty = true;
      return;
    }
    q.busy = true;
    q.dirty = false;
    q.sentKeyAt = q.keyAt;
    q.keyAt = null;
    worker.postMessage({ id: requested, text: sourceText(), links: withLinks });
  };
  worker.onmessage = (event) => {
    q.busy = false;
    if (q.dirty) {
      // A newer text is waiting: this answer is not drawn, and its keys
      // are counted from when they were pressed.
      if (q.sentKeyAt !== null) q.keyAt = q.keyAt === null ? q.sentKeyAt : Math.min(q.keyAt, q.sentKeyAt);
      q.send();
      return;
    }
    answered(event.data, q.sentKeyAt);
  };
  return q;
}

const sizeOf = (answer) => `${answer.bytes.toLocaleString('en')} bytes`;
let paintedText = '';

const textWorker = translator(false, (answer, keyAt) => {
  show(answer);
  afterPaint(() => {
    const painted = { bytes: answer.bytes, keyToPaint: keyAt === null ? null : performance.now() - keyAt, translation: answer.ms };
    window.zelkPlayground.lastPaint = painted;
    window.zelkPlayground.paints += 1;
    paintedText =
      painted.keyToPaint === null
        ? `${sizeOf(answer)}, translated in ${answer.ms.toFixed(1)} ms`
        : `${sizeOf(answer)}: key to paint ${painted.keyToPaint.toFixed(1)} ms (of which ${answer.ms.toFixed(1)} ms translating, in a worker)`;
    status.textContent = paintedText;
  });
});

const linksWorker = translator(true, (answer, keyAt) => {
  if (state && answer.id < state.id) return;
  if (!state || answer.id > state.id) {
    pendingLinks = { answer, keyAt };
    return;
  }
  showLinks(answer, keyAt);
});

function showLinks(answer, keyAt) {
  links = answer;
  pendingLinks = null;
  shownStatement = -2;
  cursorMoved(true);
  afterPaint(() => {
    const keyToLinks = keyAt === null ? null : performance.now() - keyAt;
    window.zelkPlayground.lastLinks = { keyToLinks, translation: answer.ms };
    if (keyToLinks !== null && paintedText) status.textContent = `${paintedText}; linked ${keyToLinks.toFixed(0)} ms after the key`;
  });
}

// Runs `f` once the frame being drawn is on screen: after the next
// animation frame's paint, by a task queued from it.
function afterPaint(f) {
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = f;
    channel.port2.postMessage(null);
  });
}

function changed(event) {
  ++requested;
  for (const q of [textWorker, linksWorker]) {
    if (event && q.keyAt === null) q.keyAt = event.timeStamp;
    q.send();
  }
  labelPicker();
  remember();
}

// ---------------------------------------------------------------------------
// Positions: an index in the source to its line and column.

function lineStarts() {
  if (!sourceLines) {
    sourceLines = [0];
    for (let i = stateText.indexOf('\n'); i >= 0; i = stateText.indexOf('\n', i + 1)) sourceLines.push(i + 1);
  }
  return sourceLines;
}

// The 0-based line holding index `at` (the last whose start is at or before it).
function lineOf(at, starts = lineStarts()) {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= at) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

const metrics = {};
function measureEditor() {
  const style = getComputedStyle(editor);
  metrics.line = parseFloat(style.lineHeight);
  metrics.top = parseFloat(style.paddingTop);
  metrics.left = parseFloat(style.paddingLeft);
  metrics.outputLine = parseFloat(getComputedStyle(output).lineHeight);
  metrics.outputChar = widthOf('0'.repeat(100), 100) / 100;
}

// The width of a line's first `count` characters as the editor draws them
// (its font, its tab stops, fallback fonts for what is not ASCII).
function widthOf(lineText, count) {
  measure.textContent = lineText.slice(0, count);
  return measure.getBoundingClientRect().width;
}

// Boxes over the source range [from, to), one a line, in the editor's
// content coordinates. An empty range (the end of the input) gets a thin
// box; a newline the width of a space.
function boxesOf(from, to) {
  const starts = lineStarts();
  const first = lineOf(from, starts);
  const last = lineOf(Math.max(from, to - 1), starts);
  const boxes = [];
  for (let l = first; l <= Math.min(last, first + 50); ++l) {
    const start = starts[l];
    const end = l + 1 < starts.length ? starts[l + 1] - 1 : stateText.length;
    const lineText = stateText.slice(start, end);
    const a = Math.max(from, start) - start;
    const b = Math.min(to, end) - start;
    const x = widthOf(lineText, a);
    const space = widthOf(' ', 1);
    // The line's newline, when the range holds it, a space wide.
    const newline = to > end && end < stateText.length ? space : 0;
    const w = b > a || newline ? widthOf(lineText, b) - x + newline : space / 3;
    boxes.push({ x: metrics.left + x, y: metrics.top + l * metrics.line, w, h: metrics.line, line: l });
  }
  return boxes;
}

function placeBox(element, box) {
  element.style.transform = `translate(${box.x}px, ${box.y}px)`;
  element.style.width = `${box.w}px`;
  element.style.height = `${box.h}px`;
}

// ---------------------------------------------------------------------------
// Drawing an answer.

function show(answer) {
  state = answer;
  stateText = sourceText();
  sourceLines = null;
  measureEditor();
  shownStatement = -2;
  activeToken = -1;
  hoverRange = null;
  focusRange = null;
  drawGutter();
  drawDiagnostics();
  drawMarks();
  drawOutput();
  if (pendingLinks?.answer.id === answer.id) showLinks(pendingLinks.answer, pendingLinks.keyAt);
  if (!document.body.dataset.ready && z) document.body.dataset.ready = 'true';
}

function drawGutter() {
  if (!state) return;
  const first = Math.max(0, Math.floor((editor.scrollTop - metrics.top) / metrics.line));
  const count = Math.ceil(editor.clientHeight / metrics.line) + 2;
  const last = Math.min(state.lines, first + count);
  const errorLine = errorLineOf();
  const parts = [];
  let text = '';
  for (let l = first + 1; l <= last; ++l) {
    if (l === errorLine) {
      parts.push(text);
      const marked = document.createElement('span');
      marked.className = 'error-number';
      marked.textContent = `${l}\n`;
      parts.push(marked);
      text = '';
    } else {
      text += `${l}\n`;
    }
  }
  parts.push(text);
  gutter.replaceChildren(...parts);
  gutter.style.transform = `translateY(${first * metrics.line - editor.scrollTop}px)`;
}

// The 1-based line of the error in the editor, 0 for none.
function errorLineOf() {
  if (!state) return 0;
  return state.error ? lineOf(state.error.offset) + 1 : 0;
}

// The error's range in the source.
function errorRange() {
  if (!state) return null;
  return state.error && { from: state.error.offset, to: state.error.offset + state.error.length };
}

const NOTE_WORDS = {
  'comment-join': (n) => `The comment on line ${n.line} took its newline: line ${n.line + 1} goes on the same statement.`,
  continuation: (n) => `The backslash at the end of line ${n.line} joins line ${n.line + 1} to it: one statement.`,
  skipped: (n) => `${describeSkipped(n.text)} at line ${n.line}, column ${n.column} was skipped: it belongs to no token.`,
};

function describeSkipped(text) {
  const code = text.codePointAt(0);
  if (code === 13) return 'A carriage return';
  if (code < 32 || code === 127) return `The control byte 0x${code.toString(16).padStart(2, '0')}`;
  return `“${text}”${code > 127 ? ' (each of its bytes)' : ''}`;
}

// The notes of the error, each with its line, column and text; notes on
// the same characters (the bytes of one skipped character) once.
function errorNotes() {
  if (!state?.error) return [];
  const starts = lineStarts();
  const seen = new Set();
  const notes = [];
  for (const n of state.error.notes) {
    const key = `${n.kind}:${n.offset}:${n.length}`;
    if (seen.has(key)) continue;
    seen.add(key);
    const line = lineOf(n.offset, starts);
    notes.push({ ...n, line: line + 1, column: n.offset - starts[line] + 1, text: stateText.slice(n.offset, n.offset + n.length) });
  }
  return notes;
}

function drawDiagnostics() {
  diagnostics.replaceChildren();
  if (!state.diagnostics) {
    const p = document.createElement('p');
    p.className = 'ok';
    p.textContent = 'No errors.';
    diagnostics.append(p);
    editor.removeAttribute('aria-invalid');
    tip.hidden = true;
    return;
  }
  const pre = document.createElement('pre');
  pre.className = 'error';
  pre.textContent = state.diagnostics;
  const where = document.createElement('p');
  where.id = 'error-line';
  const range = errorRange();
  if (range) {
    const line = lineOf(range.from);
    const token = stateText.slice(range.from, range.to);
    const at = token === '\n' ? ' (at the end of that line)' : token === '' ? ' (at the end of the input)' : '';
    const column = `, column ${range.from - lineStarts()[line] + 1}`;
    where.append(`Marked in the editor: line ${line + 1}${column}, where the translation stopped${at}. `);
    const go = document.createElement('button');
    go.type = 'button';
    go.id = 'error-goto';
    go.textContent = 'Show it';
    go.addEventListener('click', () => goToSource(range.from, range.to));
    go.addEventListener('focus', () => showTip(true));
    go.addEventListener('blur', () => showTip(false));
    where.append(go);
  }
  diagnostics.append(pre, where);
  const notes = errorNotes();
  if (notes.length > 0) {
    const list = document.createElement('ul');
    list.id = 'error-notes';
    for (const n of notes) {
      const item = document.createElement('li');
      item.textContent = NOTE_WORDS[n.kind]?.(n) ?? `${n.kind} at line ${n.line}, column ${n.column}.`;
      list.append(item);
    }
    diagnostics.append(list);
  }
  editor.setAttribute('aria-invalid', 'true');
  tip.replaceChildren();
  const message = document.createElement('strong');
  message.textContent = state.diagnostics.trimEnd();
  tip.append(message);
  for (const n of notes) {
    const p = document.createElement('p');
    p.textContent = NOTE_WORDS[n.kind]?.(n) ?? n.kind;
    tip.append(p);
  }
}

// The marks under the editor's text: the error's token, the places its
// notes name, and the source of what is hovered or selected in the output
// or the tree. Drawn in the text's own coordinates; the scroll moves them.
let hoverRange = null;
let focusRange = null;
let errorBoxes = [];
function drawMarks() {
  for (const old of marks.querySelectorAll('.note-mark, .link-mark')) old.remove();
  const range = errorRange();
  errorBoxes = range ? boxesOf(range.from, range.to) : [];
  errorMark.hidden = errorBoxes.length === 0;
  if (errorBoxes.length > 0) {
    placeBox(errorMark, errorBoxes[0]);
  }
  for (const n of errorNotes()) {
    for (const box of boxesOf(n.offset, n.offset + n.length)) {
      const note = document.createElement('div');
      note.className = 'note-mark';
      placeBox(note, box);
      marks.append(note);
    }
  }
  const link = hoverRange ?? focusRange;
  if (link) {
    for (const box of boxesOf(link.from, link.to)) {
      const mark = document.createElement('div');
      mark.className = 'link-mark';
      placeBox(mark, box);
      marks.append(mark);
    }
  }
  scrolled();
}

function scrolled() {
  marks.style.transform = `translate(${-editor.scrollLeft}px, ${-editor.scrollTop}px)`;
  if (!tip.hidden) placeTip();
}

// The error's message by its mark: on hover over the mark, while the
// cursor is on the error's token, and while "Show it" has the focus.
let tipReasons = { hover: false, cursor: false, button: false };
function showTip(on, reason = 'button') {
  tipReasons[reason] = on;
  const visible = errorBoxes.length > 0 && (tipReasons.hover || tipReasons.cursor || tipReasons.button);
  tip.hidden = !visible;
  if (visible) placeTip();
  if (visible) editor.setAttribute('aria-describedby', 'error-tip diagnostics');
  else editor.setAttribute('aria-describedby', 'diagnostics');
}

function placeTip() {
  const box = errorBoxes[errorBoxes.length - 1];
  const area = $('area');
  const x = Math.max(0, Math.min(box.x - editor.scrollLeft, area.clientWidth - tip.offsetWidth - 4));
  let y = box.y + box.h - editor.scrollTop + 4;
  if (y + tip.offsetHeight > area.clientHeight) y = Math.max(0, box.y - editor.scrollTop - tip.offsetHeight - 4);
  tip.style.transform = `translate(${x}px, ${y}px)`;
}

editor.addEventListener('mousemove', (event) => {
  if (errorBoxes.length === 0) return;
  const rect = editor.getBoundingClientRect();
  const x = event.clientX - rect.left + editor.scrollLeft;
  const y = event.clientY - rect.top + editor.scrollTop;
  const over = errorBoxes.some((b) => x >= b.x - 2 && x <= b.x + b.w + 2 && y >= b.y && y <= b.y + b.h);
  if (over !== tipReasons.hover) showTip(over, 'hover');
});
editor.addEventListener('mouseleave', () => showTip(false, 'hover'));

// ---------------------------------------------------------------------------
// The output, drawn a screenful at a time: a sizer as tall and wide as the
// whole output, and the lines in view (with a few around) over it. Each
// token is a span whose data-token is its index in links.spans.

let activeToken = -1;
let cursorTokens = new Set();
const OVERSCAN = 8;
const LONG_LINE = 2000;

function drawOutput() {
  if (!state) return;
  const lines = state.outputLines.length - 1;
  const h = metrics.outputLine;
  outputSizer.style.height = `calc(${lines * h}px + 1rem)`;
  outputSizer.style.width = `calc(${state.longest}ch + 1rem)`;
  const first = Math.max(0, Math.floor(output.scrollTop / h) - OVERSCAN);
  const last = Math.min(lines, Math.ceil((output.scrollTop + output.clientHeight) / h) + OVERSCAN);
  outputLines.style.transform = `translateY(${first * h}px)`;
  const [sFrom, sTo] = statementOutput(shownStatement);
  const parts = document.createDocumentFragment();
  let current = null;
  // The statement's lines go in its mark, the others around it.
  const into = (at) => {
    if (at < sFrom || at >= sTo) return parts;
    if (!current) {
      current = document.createElement('mark');
      current.id = 'current-output';
      parts.append(current);
    }
    return current;
  };
  const put = (a, b) => {
    if (a >= b) return;
    const split = [a, Math.max(a, Math.min(b, sFrom)), Math.max(a, Math.min(b, sTo)), b];
    for (let k = 0; k < 3; ++k) if (split[k] < split[k + 1]) appendOutput(into(split[k]), split[k], split[k + 1]);
  };
  // A line too long to draw whole is drawn about as far as is in view,
  // after a blank as wide as what is left out.
  const char = metrics.outputChar;
  const left = Math.max(0, Math.floor(output.scrollLeft / char) - LONG_LINE / 4);
  const right = Math.ceil((output.scrollLeft + output.clientWidth) / char) + LONG_LINE / 4;
  for (let l = first; l < last; ++l) {
    const start = state.outputLines[l];
    const end = state.outputLines[l + 1];
    if (end - start <= LONG_LINE) {
      put(start, end);
      continue;
    }
    const a = Math.min(end, start + left);
    const b = Math.min(end, start + right);
    if (a > start) {
      const blank = document.createElement('span');
      blank.className = 'left-out';
      blank.style.width = `${a - start}ch`;
      into(start).append(blank);
    }
    put(a, b);
    if (b < end && state.output.charCodeAt(end - 1) === 10) into(end - 1).append('\n');
  }
  outputLines.replaceChildren(parts);
  if (activeToken >= 0) output.setAttribute('aria-activedescendant', 'active-token');
  else output.removeAttribute('aria-activedescendant');
}

// The output's range [from, to) into `parent`, a span a token.
function appendOutput(parent, from, to) {
  if (from >= to) return;
  const spans = fresh() ? links.spans : null;
  if (!spans) {
    parent.append(state.output.slice(from, to));
    return;
  }
  let k = firstTokenEndingAfter(from);
  let at = from;
  const count = spans.length / 4;
  while (at < to && k < count) {
    const a = Math.max(spans[4 * k], at);
    const b = Math.min(spans[4 * k + 1], to);
    if (a >= to) break;
    if (a > at) parent.append(state.output.slice(at, a));
    const t = document.createElement('span');
    t.className = 't';
    t.dataset.token = String(k);
    t.setAttribute('role', 'option');
    if (cursorTokens.has(k)) t.classList.add('linked');
    if (k === activeToken) {
      t.id = 'active-token';
      t.classList.add('active');
      t.setAttribute('aria-selected', 'true');
    }
    t.textContent = state.output.slice(a, b);
    parent.append(t);
    at = b;
    ++k;
  }
  if (at < to) parent.append(state.output.slice(at, to));
}

function firstTokenEndingAfter(at) {
  const spans = links.spans;
  let lo = 0;
  let hi = spans.length / 4;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (spans[4 * mid + 1] > at) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// The output range [from, to) of statement `index`.
function statementOutput(index) {
  if (index < 0 || !fresh()) return [0, 0];
  const ends = links.statementEnds;
  const from = index === 0 ? 0 : (ends[index - 1] ?? state.output.length);
  const to = index < ends.length ? ends[index] : state.output.length;
  return [from, to];
}

function scrollOutputTo(at) {
  const line = lineOf(at, state.outputLines);
  const top = line * metrics.outputLine;
  if (top < output.scrollTop || top > output.scrollTop + output.clientHeight - 2 * metrics.outputLine) {
    output.scrollTop = Math.max(0, top - 2 * metrics.outputLine);
  }
}

let outputFrame = 0;
output.addEventListener('scroll', () => {
  if (outputFrame) return;
  outputFrame = requestAnimationFrame(() => {
    outputFrame = 0;
    drawOutput();
  });
});

const tokenRange = (k) => ({ from: links.spans[4 * k + 2], to: links.spans[4 * k + 3] });

function hover(range) {
  hoverRange = range;
  drawMarks();
}

output.addEventListener('mouseover', (event) => {
  const t = event.target.closest?.('.t');
  if (t) hover(tokenRange(Number(t.dataset.token)));
});
output.addEventListener('mouseleave', () => hover(null));
output.addEventListener('click', (event) => {
  const t = event.target.closest?.('.t');
  if (t) selectToken(Number(t.dataset.token));
});
output.addEventListener('focus', () => {
  if (fresh() && activeToken < 0 && links.spans.length > 0) {
    const [from] = statementOutput(Math.max(0, shownStatement));
    selectToken(Math.min(firstTokenEndingAfter(from), links.spans.length / 4 - 1));
  }
});
output.addEventListener('blur', () => {
  focusRange = null;
  drawMarks();
});
output.addEventListener('keydown', (event) => {
  if (!fresh() || links.spans.length === 0) return;
  const count = links.spans.length / 4;
  const at = Math.max(0, activeToken);
  const onLine = (delta) => {
    const line = lineOf(links.spans[4 * at], state.outputLines) + delta;
    if (line < 0 || line >= state.outputLines.length - 1) return at;
    return Math.min(firstTokenEndingAfter(state.outputLines[line]), count - 1);
  };
  const moves = {
    ArrowRight: () => Math.min(at + 1, count - 1),
    ArrowLeft: () => Math.max(at - 1, 0),
    ArrowDown: () => onLine(1),
    ArrowUp: () => onLine(-1),
    Home: () => 0,
    End: () => count - 1,
  };
  if (moves[event.key]) {
    event.preventDefault();
    selectToken(moves[event.key]());
  } else if (event.key === 'Enter' && activeToken >= 0) {
    event.preventDefault();
    const r = tokenRange(activeToken);
    goToSource(r.from, r.to);
  }
});

// Token k made the active one: its source marked and in view.
function selectToken(k) {
  activeToken = k;
  focusRange = tokenRange(k);
  scrollOutputTo(links.spans[4 * k]);
  drawOutput();
  revealSource(focusRange.from);
  drawMarks();
}

// The editor scrolled (not focused) so that index `at` is in view.
function revealSource(at) {
  const line = lineOf(at);
  const y = metrics.top + line * metrics.line;
  if (y < editor.scrollTop || y + metrics.line > editor.scrollTop + editor.clientHeight) {
    editor.scrollTop = Math.max(0, y - editor.clientHeight / 2);
  }
  const starts = lineStarts();
  const x = metrics.left + widthOf(stateText.slice(starts[line], at), at - starts[line]);
  if (x < editor.scrollLeft || x > editor.scrollLeft + editor.clientWidth - 20) editor.scrollLeft = Math.max(0, x - editor.clientWidth / 2);
}

// Selects [from, to) in the editor and gives it the focus.
function goToSource(from, to) {
  editor.focus();
  editor.setSelectionRange(from, to);
  revealSource(from);
  cursorMoved();
}

// ---------------------------------------------------------------------------
// The cursor: its statement marked in the output and drawn as a tree, the
// output tokens printed for the source token it is on marked too.

let shownStatement = -2;

function statementAtCursor(at) {
  const ends = links.ends;
  if (ends.length === 0) return -1;
  // The statements whose END's newline is before the cursor are behind it.
  let lo = 0;
  let hi = ends.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (links.spans[4 * ends[mid] + 2] < at) lo = mid + 1;
    else hi = mid;
  }
  return Math.min(lo, ends.length - 1);
}

function cursorMoved(redraw = false) {
  // Until the links of the text drawn come, the tree and marks stay.
  if (!fresh()) return;
  const at = editor.selectionStart;
  const index = statementAtCursor(at);
  const line = lineOf(at) + 1;
  treeLine.textContent = `(line ${line}, statement ${index + 1})`;
  // The tokens whose source holds the cursor, else those that end at it.
  const linked = new Set();
  if (index >= 0) {
    const first = index === 0 ? 0 : links.ends[index - 1] + 1;
    const last = links.ends[index];
    const around = [];
    for (let k = first; k <= last; ++k) {
      const a = links.spans[4 * k + 2];
      const b = links.spans[4 * k + 3];
      if (a <= at && at < b) linked.add(k);
      else if (b === at && a < b) around.push(k);
    }
    if (linked.size === 0) for (const k of around) linked.add(k);
  }
  const same = linked.size === cursorTokens.size && [...linked].every((k) => cursorTokens.has(k));
  cursorTokens = linked;
  if (index !== shownStatement) {
    shownStatement = index;
    drawTree(index);
    const [from] = statementOutput(index);
    scrollOutputTo(from);
    drawOutput();
  } else if (redraw || !same) {
    drawOutput();
  }
  for (const node of tree.querySelectorAll('.node')) node.classList.toggle('linked', linked.has(Number(node.dataset.token)));
  const onError = errorBoxes.length > 0 && document.activeElement === editor && isOnError(at);
  if (onError !== tipReasons.cursor) showTip(onError, 'cursor');
}

function isOnError(at) {
  const r = errorRange();
  return r && r.from <= at && at <= Math.max(r.to, r.from);
}

function drawTree(index) {
  const [from, to] = statementOutput(index);
  const tokens = z && to > from ? z.tokens(state.output.slice(from, to)) : [];
  const statement = statementTrees(tokens)[0];
  const base = index > 0 ? links.ends[index - 1] + 1 : 0;
  renderTrees(tree, statement, base);
  tree.dataset.text = statement ? statement.nodes.map(treeText).join('; ') : '';
}

let cursorFrame = 0;
function cursorSoon() {
  if (cursorFrame) return;
  cursorFrame = requestAnimationFrame(() => {
    cursorFrame = 0;
    cursorMoved();
  });
}
document.addEventListener('selectionchange', () => {
  if (document.activeElement === editor) cursorSoon();
});
editor.addEventListener('keyup', cursorSoon);
editor.addEventListener('click', cursorSoon);
editor.addEventListener('blur', () => showTip(false, 'cursor'));

// The tree: hover or focus a node to mark its token's source; the arrow
// keys move the focus from node to node, Enter goes to the source.
const treeNodes = () => [...tree.querySelectorAll('.node')];
function nodeRange(node) {
  return fresh() && node?.dataset.token !== undefined ? tokenRange(Number(node.dataset.token)) : null;
}
tree.addEventListener('mouseover', (event) => {
  const node = event.target.closest?.('.node');
  if (node) hover(nodeRange(node));
});
tree.addEventListener('mouseleave', () => hover(null));
tree.addEventListener('focusin', (event) => {
  const node = event.target.closest?.('.node');
  if (!node) return;
  for (const n of treeNodes()) n.tabIndex = n === node ? 0 : -1;
  focusRange = nodeRange(node);
  if (focusRange) revealSource(focusRange.from);
  drawMarks();
});
tree.addEventListener('focusout', () => {
  focusRange = null;
  drawMarks();
});
tree.addEventListener('click', (event) => event.target.closest?.('.node')?.focus());
tree.addEventListener('keydown', (event) => {
  const nodes = treeNodes();
  const at = nodes.indexOf(document.activeElement);
  if (at < 0) return;
  const item = nodes[at].parentElement;
  const moves = {
    ArrowDown: () => nodes[Math.min(at + 1, nodes.length - 1)],
    ArrowUp: () => nodes[Math.max(at - 1, 0)],
    ArrowRight: () => item.querySelector(':scope > ul > li > .node') ?? nodes[at],
    ArrowLeft: () => item.parentElement.closest('li')?.querySelector(':scope > .node') ?? nodes[at],
    Home: () => nodes[0],
    End: () => nodes[nodes.length - 1],
  };
  if (moves[event.key]) {
    event.preventDefault();
    moves[event.key]().focus();
  } else if (event.key === 'Enter') {
    const r = nodeRange(nodes[at]);
    if (r) {
      event.preventDefault();
      goToSource(r.from, r.to);
    }
  }
});

// ---------------------------------------------------------------------------
// The editor's scroll, the text's link and its copy in this browser.

let scrollFrame = 0;
editor.addEventListener('scroll', () => {
  scrolled();
  if (scrollFrame) return;
  scrollFrame = requestAnimationFrame(() => {
    scrollFrame = 0;
    drawGutter();
  });
});
editor.addEventListener('input', changed);
// A pasted carriage return is kept (as ␍), not made a newline.
editor.addEventListener('paste', (event) => {
  const text = event.clipboardData?.getData('text/plain');
  if (text?.includes('\r')) {
    event.preventDefault();
    document.execCommand('insertText', false, shown(text));
  }
});

// The link and the stored copy follow the text a moment after typing stops.
let rememberTimer = 0;
let linkedFragment = '';
function remember() {
  clearTimeout(rememberTimer);
  rememberTimer = setTimeout(saveNow, 300);
}

async function saveNow() {
  clearTimeout(rememberTimer);
  const text = sourceText();
  try {
    localStorage.setItem(STORED_TEXT, text);
  } catch {
    // Over the browser's quota: the link still holds it.
  }
  const fragment = await encodeText(text);
  // Changed while it was compressed: the newer text.
  if (text !== sourceText()) return saveNow();
  // Browsers take a URL of up to 2 MB; a longer one keeps no text.
  if (fragment.length > MAX_FRAGMENT) {
    linkedFragment = '';
    history.replaceState(null, '', location.pathname + location.search);
    return '';
  }
  linkedFragment = fragment;
  history.replaceState(null, '', `#${fragment}`);
  return fragment;
}

copyLink.addEventListener('click', async () => {
  try {
    if ((await saveNow()) === '') {
      status.textContent = 'The text is too large for a link, even compressed (browsers take 2 MB).';
      return;
    }
    await navigator.clipboard.writeText(location.href);
    status.textContent = `Link copied (${location.href.length.toLocaleString('en')} characters).`;
  } catch (error) {
    status.textContent = `The link could not be copied (${error.message}); it is in the address bar.`;
  }
});

window.addEventListener('hashchange', async () => {
  if (location.hash.slice(1) === linkedFragment) return;
  const text = await textOfLink();
  if (text !== null) setText(text);
});

async function textOfLink() {
  try {
    return await decodeText(location.hash);
  } catch {
    status.textContent = 'The link is damaged: its text could not be read.';
    return null;
  }
}

function setText(text) {
  editor.value = shown(text);
  editor.setSelectionRange(0, 0);
  editor.scrollTop = 0;
  changed(null);
}

// The example picker names the example only while the text is that
// example's; otherwise it reads "Your own text".
function labelPicker() {
  const text = sourceText();
  const index = examples.findIndex((e) => e.text === text);
  picker.value = index < 0 ? '' : String(index);
}

for (const [i, e] of examples.entries()) picker.add(new Option(e.title, String(i)));
picker.addEventListener('change', () => {
  if (picker.value !== '') setText(examples[Number(picker.value)].text);
});

// Dark or light: the system's choice until the button makes one, which is
// remembered.
const darkQuery = matchMedia('(prefers-color-scheme: dark)');
let chosenTheme = null;
try {
  chosenTheme = localStorage.getItem(STORED_THEME);
} catch {
  // Storage refused: follow the system.
}
function applyTheme() {
  if (chosenTheme === 'dark' || chosenTheme === 'light') document.documentElement.dataset.theme = chosenTheme;
  else delete document.documentElement.dataset.theme;
  const dark = chosenTheme ? chosenTheme === 'dark' : darkQuery.matches;
  themeButton.setAttribute('aria-pressed', String(dark));
}
themeButton.addEventListener('click', () => {
  chosenTheme = themeButton.getAttribute('aria-pressed') === 'true' ? 'light' : 'dark';
  try {
    localStorage.setItem(STORED_THEME, chosenTheme);
  } catch {
    // Applied, not remembered.
  }
  applyTheme();
});
darkQuery.addEventListener('change', applyTheme);
applyTheme();

// For the tests and the benchmark: the last paint's figures, and a promise
// of the moment the text in the editor is translated and drawn.
window.zelkPlayground = {
  lastPaint: null,
  lastLinks: null,
  paints: 0,
  settled() {
    return new Promise((resolve) => {
      const check = () => {
        const busy = [textWorker, linksWorker].some((q) => q.busy || q.dirty);
        const idle = fresh() && !busy && stateText === sourceText() && !cursorFrame && !outputFrame;
        if (idle) afterPaint(resolve);
        else requestAnimationFrame(check);
      };
      check();
    });
  },
  sourceText,
  setText,
};

// The text: a link's first, else the stored one, else the first example.
(async () => {
  const fromLink = await textOfLink();
  let stored = null;
  try {
    stored = localStorage.getItem(STORED_TEXT);
  } catch {
    // No storage: nothing to restore.
  }
  linkedFragment = location.hash.slice(1);
  editor.value = shown(fromLink ?? stored ?? examples[0].text);
  labelPicker();
  try {
    z = await createZelk();
  } catch (error) {
    status.textContent = `The WebAssembly module could not be loaded: ${error}`;
    return;
  }
  changed(null);
})();
