// The playground: the editor's text is translated on every change, pushed
// to a zelk Translator a line at a time, which gives at once the output, the
// line whose bytes ended the translation (the one the error mark goes on:
// zelk's own line count skips the newlines inside literals) and, for each
// line, how many statements were complete before it (which statement the
// cursor is in).
import createZelk from './lib/index.js';
import { examples } from './examples.js';
import { renderTrees, statementTrees, treeText } from './tree.js';

const $ = (id) => document.getElementById(id);
const editor = $('editor');
const gutter = $('gutter');
const mark = $('mark');
const output = $('output');
const diagnostics = $('diagnostics');
const tree = $('tree');
const treeLine = $('tree-line');
const status = $('status');
const picker = $('example');

const encoder = new TextEncoder();
const decoder = new TextDecoder();

let z = null;
// What the last translation found: see analyse().
let state = null;

// Translates `text`: {output, diagnostics, exitStatus, errorLine,
// endsBefore, statements}. errorLine is the 1-based line whose bytes ended
// the translation (0 when it reached the end without error); endsBefore[L]
// is the number of statements complete before line L + 1.
function analyse(text) {
  const bytes = encoder.encode(text);
  const t = new z.Translator({ bytes: true });
  const out = [];
  const err = [];
  let outSize = 0;
  const outAt = [0];
  let errorLine = 0;
  let line = 0;
  try {
    for (let from = 0; from < bytes.length; ) {
      let to = bytes.indexOf(10, from);
      to = to < 0 ? bytes.length : to + 1;
      ++line;
      const piece = t.feed(bytes.subarray(from, to));
      out.push(piece.output);
      err.push(piece.diagnostics);
      outSize += piece.output.length;
      outAt.push(outSize);
      from = to;
      if (piece.ended) {
        errorLine = line;
        break;
      }
    }
    const end = t.finish();
    out.push(end.output);
    err.push(end.diagnostics);
    if (!end.accepted && errorLine === 0) errorLine = Math.max(line, 1);
    const outputText = decoder.decode(concat(out));
    const tokens = z.tokens(outputText);
    // Statements complete before each line: ENDs before the output it made.
    const endOffsets = tokens.filter((k) => k.kind === 'END').map((k) => k.offset);
    const endsBefore = [];
    let e = 0;
    for (let l = 0; l < outAt.length; ++l) {
      while (e < endOffsets.length && endOffsets[e] < outAt[l]) ++e;
      endsBefore.push(e);
    }
    return {
      output: outputText,
      outputBytes: concat(out),
      endOffsets,
      diagnostics: decoder.decode(concat(err)),
      exitStatus: end.exitStatus,
      errorLine,
      endsBefore,
      statements: statementTrees(tokens),
      lines: line,
    };
  } finally {
    t.free();
  }
}

function concat(parts) {
  let size = 0;
  for (const p of parts) size += p.length;
  const all = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return all;
}

function lineHeight() {
  return parseFloat(getComputedStyle(editor).lineHeight);
}

function placeMark() {
  if (!state || state.errorLine === 0) {
    mark.hidden = true;
    return;
  }
  const style = getComputedStyle(editor);
  mark.hidden = false;
  mark.style.top = `${parseFloat(style.paddingTop) + (state.errorLine - 1) * lineHeight() - editor.scrollTop}px`;
  mark.style.height = `${lineHeight()}px`;
}

function update() {
  if (!z) return;
  const started = performance.now();
  state = analyse(editor.value);
  const took = performance.now() - started;
  output.textContent = state.output;
  shownStatement = -1;
  const lines = Math.max(1, editor.value.split('\n').length);
  const numbers = (from, to) => {
    let text = '';
    for (let l = from; l <= to; ++l) text += `${l}\n`;
    return text;
  };
  if (state.errorLine > 0) {
    const marked = document.createElement('span');
    marked.className = 'error-number';
    marked.textContent = `${state.errorLine}\n`;
    gutter.replaceChildren(numbers(1, state.errorLine - 1), marked, numbers(state.errorLine + 1, lines));
  } else {
    gutter.textContent = numbers(1, lines);
  }
  diagnostics.replaceChildren();
  if (state.diagnostics) {
    const pre = document.createElement('pre');
    pre.className = 'error';
    pre.textContent = state.diagnostics;
    const where = document.createElement('p');
    where.id = 'error-line';
    const token = /syntax error at ([^]*)\n$/.exec(state.diagnostics)?.[1];
    const at = token === '\n' ? ' (at the end of that line)' : token === '' ? ' (at the end of the input)' : '';
    where.textContent = `Marked in the editor: line ${state.errorLine}, where the translation stopped${at}.`;
    diagnostics.append(pre, where);
    editor.setAttribute('aria-invalid', 'true');
  } else {
    const p = document.createElement('p');
    p.className = 'ok';
    p.textContent = 'No errors.';
    diagnostics.append(p);
    editor.removeAttribute('aria-invalid');
  }
  placeMark();
  gutter.scrollTop = editor.scrollTop;
  status.textContent = `${encoder.encode(editor.value).length} bytes translated in ${took.toFixed(1)} ms`;
  showTree();
}

// The statement whose lines hold the cursor.
function showTree() {
  if (!state) return;
  const before = editor.value.slice(0, editor.selectionStart);
  let line = 1;
  for (let i = before.indexOf('\n'); i >= 0; i = before.indexOf('\n', i + 1)) ++line;
  const index = state.endsBefore[Math.min(line - 1, state.endsBefore.length - 1)] ?? 0;
  const statement = state.statements[index];
  treeLine.textContent = `(line ${line}, statement ${index + 1})`;
  markOutput(index);
  renderTrees(tree, statement);
  tree.dataset.text = statement ? statement.nodes.map(treeText).join('; ') : '';
}

// The output of statement `index` marked in the output pane: from the byte
// after the END before it to its own END (or the end of the output).
let shownStatement = -1;
function markOutput(index) {
  if (index === shownStatement) return;
  shownStatement = index;
  const ends = state.endOffsets;
  const fromByte = index === 0 ? 0 : (ends[index - 1] ?? state.outputBytes.length) + 1;
  const toByte = index < ends.length ? ends[index] + 1 : state.outputBytes.length;
  // Byte offsets are character offsets for ASCII; else the bytes before
  // each end are decoded to count the characters.
  const chars = (b) =>
    state.outputBytes.length === state.output.length ? b : decoder.decode(state.outputBytes.subarray(0, b)).length;
  const from = chars(Math.min(fromByte, state.outputBytes.length));
  const to = chars(toByte);
  if (from >= to) {
    output.textContent = state.output;
    return;
  }
  const current = document.createElement('mark');
  current.id = 'current-output';
  current.textContent = state.output.slice(from, to);
  output.replaceChildren(state.output.slice(0, from), current, state.output.slice(to));
  // Into view within the pane, not by scrolling the page.
  const top = current.offsetTop - output.offsetTop;
  if (top < output.scrollTop || top > output.scrollTop + output.clientHeight - 20) output.scrollTop = Math.max(0, top - 20);
}

let pending = 0;
function schedule() {
  if (pending) return;
  pending = requestAnimationFrame(() => {
    pending = 0;
    update();
  });
}

function pick(index) {
  editor.value = examples[index].text;
  editor.setSelectionRange(0, 0);
  update();
}

for (const [i, e] of examples.entries()) picker.add(new Option(e.title, String(i)));
picker.addEventListener('change', () => pick(Number(picker.value)));
editor.addEventListener('input', schedule);
editor.addEventListener('scroll', () => {
  gutter.scrollTop = editor.scrollTop;
  placeMark();
});
document.addEventListener('selectionchange', () => {
  if (document.activeElement === editor) showTree();
});
editor.addEventListener('keyup', showTree);
editor.addEventListener('click', showTree);

createZelk().then(
  (loaded) => {
    z = loaded;
    document.body.dataset.ready = 'true';
    if (editor.value === '') pick(0);
    else update();
    status.textContent = `Ready (zelk ${z.version}).`;
  },
  (error) => {
    status.textContent = `The WebAssembly module could not be loaded: ${error}`;
  },
);

// For the tests and the console: the translation of a text, timed.
window.zelkPlayground = {
  translate(text) {
    const started = performance.now();
    const r = analyse(text);
    return { ms: performance.now() - started, output: r.output.length, errorLine: r.errorLine };
  },
};
