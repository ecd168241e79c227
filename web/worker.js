// The playground's translations, off the page's thread. The page runs two
// of these workers: one for the text, whose answer it paints at once, and
// one for the links between source and output, whose translation with
// spans takes several times longer and is drawn when it comes. Each
// message is {id, text, links}; every offset of an answer is an index in
// a string (the editor's text or the output), not a byte of UTF-8, so that
// the page never counts bytes.
//
// The text's answer: {id, ms, bytes, output, diagnostics, exitStatus,
// lines, outputLines, longest, error}.
// - outputLines: the index of each output line's start, and the output's
//   length last; longest: the longest output line's length.
// - error: null, or the error with offset and length as indices, and its
//   notes likewise.
//
// The links' answer: {id, ms, links: true, spans, ends, statementEnds}.
// - spans: four numbers a token, in output order: its output range
//   [from, to) and the range of the input token it was printed for.
// - ends: the index in spans of each statement's last token (its END, or
//   the ERROR that cut it off); statementEnds: where each statement's
//   output ends in the output.
import createZelk from './lib/index.js';

const encoder = new TextEncoder();
const decoder = new TextDecoder();
const ready = createZelk();

self.onmessage = async (event) => {
  const z = await ready;
  const { id, text, links } = event.data;
  const started = performance.now();
  const answer = links ? translateLinks(z, text) : translateText(z, text);
  answer.id = id;
  answer.ms = performance.now() - started;
  self.postMessage(
    answer,
    [answer.outputLines, answer.spans, answer.ends, answer.statementEnds].filter(Boolean).map((a) => a.buffer),
  );
};

function translateText(z, text) {
  const bytes = encoder.encode(text);
  const r = z.translate(bytes);
  const output = decoder.decode(r.output);
  const lineStarts = [0];
  let longest = 0;
  for (let i = output.indexOf('\n'); i >= 0; i = output.indexOf('\n', i + 1)) {
    longest = Math.max(longest, i + 1 - lineStarts[lineStarts.length - 1]);
    lineStarts.push(i + 1);
  }
  if (lineStarts[lineStarts.length - 1] !== output.length) {
    longest = Math.max(longest, output.length - lineStarts[lineStarts.length - 1]);
    lineStarts.push(output.length);
  }
  let error = null;
  if (r.error) {
    const inAt = indexer(bytes, text);
    const range = (offset, length) => {
      const from = inAt(offset, false);
      return { offset: from, length: inAt(offset + length, true) - from };
    };
    const e = r.error;
    error = {
      kind: e.kind,
      line: e.line,
      column: e.column,
      text: e.text,
      message: e.message,
      ...range(e.offset, e.length),
      notes: e.notes.map((n) => ({ kind: n.kind, ...range(n.offset, n.length) })),
    };
  }
  return {
    bytes: bytes.length,
    output,
    diagnostics: decoder.decode(r.diagnostics),
    exitStatus: r.exitStatus,
    lines: countLines(text),
    outputLines: Uint32Array.from(lineStarts),
    longest,
    error,
  };
}

function translateLinks(z, text) {
  const bytes = encoder.encode(text);
  const r = z.translate(bytes, { spans: true });
  const output = decoder.decode(r.output);
  const outAt = indexer(r.output, output);
  const inAt = indexer(bytes, text);
  const spans = new Int32Array(r.spans.length * 4);
  const ends = [];
  r.spans.forEach((s, k) => {
    const from = outAt(s.outputOffset, false);
    const to = outAt(s.outputOffset + s.outputLength, true);
    spans[4 * k] = from;
    spans[4 * k + 1] = to;
    spans[4 * k + 2] = inAt(s.inputOffset, false);
    spans[4 * k + 3] = inAt(s.inputOffset + s.inputLength, true);
    // A statement ends at its END (the output's only token that is a
    // newline alone) or at an ERROR.
    if ((to - from === 1 && output.charCodeAt(from) === 10) || output.startsWith('ERROR[', from)) ends.push(k);
  });
  return {
    links: true,
    spans,
    ends: Uint32Array.from(ends),
    statementEnds: Uint32Array.from(ends, (k) => spans[4 * k + 1]),
  };
}

function countLines(text) {
  let lines = 1;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) ++lines;
  return lines;
}

// A function from a byte offset in `bytes` (the UTF-8 of `text`) to the
// index in `text` of the character that holds it; a byte inside a
// character (a scanner skips the bytes of one that is not a letter one at a
// time) gives that character's index, or with `after` the next one's.
function indexer(bytes, text) {
  if (bytes.length === text.length) return (offset) => offset;
  const at = new Uint32Array(bytes.length + 1);
  // The index of the character that holds byte i; one that takes four
  // bytes takes two indices (a surrogate pair).
  let index = 0;
  let width = 0;
  for (let i = 0; i < bytes.length; ++i) {
    const b = bytes[i];
    if ((b & 0xc0) !== 0x80) {
      index += width;
      width = b >= 0xf0 ? 2 : 1;
    }
    at[i] = index;
  }
  at[bytes.length] = text.length;
  return (offset, after) => {
    if (offset >= bytes.length) return text.length;
    if (!after || (bytes[offset] & 0xc0) !== 0x80) return at[offset];
    let i = offset;
    while (i < bytes.length && (bytes[i] & 0xc0) === 0x80) ++i;
    return at[i];
  };
}
