// zelk for JavaScript: the translator compiled to WebAssembly from the
// library's own sources (dist/zelk.mjs and dist/zelk.wasm, made by
// build.sh), for browsers and bundlers; node.js is the same for Node.
// Nothing here imports a module of Node's.
//
//   import createZelk from 'zelk';
//   const z = await createZelk();
//   z.translate('x = f(a, 2)\n').output   // 'VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n'
//
// Text goes in as UTF-8. A string in gives strings out, decoded as UTF-8
// with U+FFFD for bytes that are not (zelk copies a literal's bytes and
// the byte it stopped at as they are, so its output is UTF-8 exactly when
// its input is, but for a diagnostic that names one byte of a character);
// a Uint8Array in gives Uint8Arrays out, the bytes as the program writes
// them.
import createZelkModule from './dist/zelk.mjs';

const encoder = new TextEncoder();

// The module's own loader fetches zelk.wasm from beside zelk.mjs (a URL
// that bundlers which follow `new URL(..., import.meta.url)` carry along);
// a page or bundler that moves it says where with locateFile, or hands over
// the bytes. Under Node, node.js reads the file and hands it over.
function loadModule(options) {
  const moduleOptions = {};
  if (options.wasmBinary) moduleOptions.wasmBinary = options.wasmBinary;
  else if (options.locateFile) moduleOptions.locateFile = options.locateFile;
  return createZelkModule(moduleOptions);
}

function toBytes(input) {
  if (typeof input === 'string') return encoder.encode(input);
  if (input instanceof Uint8Array) return input;
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  throw new TypeError('zelk: the input must be a string or a Uint8Array');
}

function firstLineOf(options) {
  const line = options?.firstLine ?? 1;
  if (!Number.isInteger(line) || line < -2147483648 || line > 2147483647) {
    throw new RangeError('zelk: firstLine must be a 32-bit integer');
  }
  return line;
}

export default async function createZelk(options = {}) {
  const m = await loadModule(options);

  // Copies `bytes` into the module's memory: the pointer, which the caller
  // frees. (One byte at least, so that an empty input has a pointer too.)
  function copyIn(bytes) {
    const at = m._malloc(Math.max(bytes.length, 1));
    if (at === 0) throw new RangeError('zelk: no memory for the input');
    m.HEAPU8.set(bytes, at >>> 0);
    return at;
  }

  // A view of `size` bytes at `at` in the module's memory. Memory may grow
  // at any call into the module, which replaces HEAPU8: views are made
  // after the call and used before the next.
  function view(at, size) {
    const from = at >>> 0;
    return m.HEAPU8.subarray(from, from + (size >>> 0));
  }

  function translate(input, options) {
    const line = firstLineOf(options);
    const asText = typeof input === 'string';
    const bytes = toBytes(input);
    const at = copyIn(bytes);
    const t = m._zelk_js_translate(at, bytes.length, line, options?.spans === true ? 1 : 0);
    m._free(at);
    if (t === 0) throw new RangeError('zelk: no memory for the translation');
    try {
      // First: making it may grow the memory, which the views below would not see.
      const error = readError(m, m._zelk_js_translation_error(t), asText);
      const output = view(m._zelk_js_translation_bytes(t, 0), m._zelk_js_translation_size(t, 0));
      const diagnostics = view(m._zelk_js_translation_bytes(t, 1), m._zelk_js_translation_size(t, 1));
      const result = {
        output: asText ? new TextDecoder().decode(output) : output.slice(),
        diagnostics: asText ? new TextDecoder().decode(diagnostics) : diagnostics.slice(),
        exitStatus: m._zelk_js_translation_status(t),
        accepted: m._zelk_js_translation_accepted(t) !== 0,
        error,
      };
      if (options?.spans === true) result.spans = readSpans(m, t);
      return result;
    } finally {
      m._zelk_js_translation_free(t);
    }
  }

  // A translator that is the module's memory until free() or, failing
  // that, until it is collected.
  const registry = new FinalizationRegistry((t) => m._zelk_js_translator_free(t));

  class Translator {
    #t;
    #bytes;
    #outText = new TextDecoder();
    #errText = new TextDecoder();
    #status = 0;

    constructor(options = {}) {
      const line = firstLineOf(options);
      this.#bytes = options.bytes === true;
      this.#t = m._zelk_js_translator_new(line);
      if (this.#t === 0) throw new RangeError('zelk: no memory for a translator');
      registry.register(this, this.#t, this);
    }

    #live() {
      if (this.#t === 0) throw new Error('zelk: the translator has been freed');
      return this.#t;
    }

    // What the translator wrote since the last call; `last` ends the text
    // decoders' pending bytes.
    #take(last) {
      const t = this.#t;
      const out = view(m._zelk_js_translator_bytes(t, 0), m._zelk_js_translator_size(t, 0));
      const err = view(m._zelk_js_translator_bytes(t, 1), m._zelk_js_translator_size(t, 1));
      const taken = this.#bytes
        ? { output: out.slice(), diagnostics: err.slice() }
        : {
            output: this.#outText.decode(out, { stream: !last }),
            diagnostics: this.#errText.decode(err, { stream: !last }),
          };
      m._zelk_js_translator_take(t);
      return taken;
    }

    feed(piece) {
      const t = this.#live();
      const bytes = toBytes(piece);
      const at = copyIn(bytes);
      const ended = m._zelk_js_translator_feed(t, at, bytes.length) !== 0;
      m._free(at);
      return { ...this.#take(false), ended };
    }

    finish() {
      const t = this.#live();
      this.#status = m._zelk_js_translator_finish(t);
      return { ...this.#take(true), exitStatus: this.#status, accepted: this.accepted, error: this.error };
    }

    get accepted() {
      return m._zelk_js_translator_accepted(this.#live()) !== 0;
    }

    // Where the translation stopped, once it has ended at an error; else null.
    get error() {
      return readError(m, m._zelk_js_translator_error(this.#live()), !this.#bytes);
    }

    free() {
      if (this.#t === 0) return;
      registry.unregister(this);
      m._zelk_js_translator_free(this.#t);
      this.#t = 0;
    }
  }

  return {
    version: readCString(m, m._zelk_version()),
    translate,
    Translator,
    tokens: (output) => readTokens(m, toBytes(output), typeof output === 'string'),
  };
}

function readCString(m, at) {
  const heap = m.HEAPU8;
  let end = at >>> 0;
  while (heap[end] !== 0) ++end;
  return new TextDecoder().decode(heap.subarray(at >>> 0, end));
}

export { createZelk };

// The spans of a translation: zelk_span's four 64-bit numbers each, as
// two 32-bit halves (exact to 2^53).
function readSpans(m, t) {
  const at = m._zelk_js_translation_spans(t) >>> 0;
  const count = m._zelk_js_translation_span_count(t) >>> 0;
  const u32 = m.HEAPU32;
  const number = (p) => u32[p >>> 2] + u32[(p + 4) >>> 2] * 4294967296;
  const spans = new Array(count);
  for (let k = 0; k < count; ++k) {
    const p = at + k * 32;
    spans[k] = { outputOffset: number(p), outputLength: number(p + 8), inputOffset: number(p + 16), inputLength: number(p + 24) };
  }
  return spans;
}

const ERROR_KINDS = [undefined, 'syntax error', 'stack overflow', 'fatal'];
const NOTE_KINDS = [undefined, 'comment-join', 'continuation', 'skipped'];

// The error that zelk_js_*_error made at `j` (0: none) as an object, and
// frees it. Offsets and lengths are in bytes of the input's UTF-8.
function readError(m, j, asText) {
  if (j === 0) return null;
  try {
    const r = m._zelk_js_error_record(j) >>> 0;
    const i32 = m.HEAP32;
    const u32 = m.HEAPU32;
    const f64 = m.HEAPF64;
    const textLength = u32[(r + 32) >>> 2];
    const messageLength = u32[(r + 36) >>> 2];
    const noteCount = u32[(r + 40) >>> 2];
    const textsAt = m._zelk_js_error_texts(j) >>> 0;
    const text = m.HEAPU8.subarray(textsAt, textsAt + textLength);
    const message = m.HEAPU8.subarray(textsAt + textLength, textsAt + textLength + messageLength);
    const notesAt = m._zelk_js_error_notes(j) >>> 0;
    const notes = [];
    for (let k = 0; k < noteCount; ++k) {
      const n = notesAt + k * 24;
      notes.push({ kind: NOTE_KINDS[i32[n >>> 2]], offset: f64[(n + 8) >>> 3], length: f64[(n + 16) >>> 3] });
    }
    const decoder = new TextDecoder();
    return {
      kind: ERROR_KINDS[i32[r >>> 2]],
      line: i32[(r + 4) >>> 2],
      offset: f64[(r + 8) >>> 3],
      length: f64[(r + 16) >>> 3],
      column: f64[(r + 24) >>> 3],
      text: asText ? decoder.decode(text) : text.slice(),
      message: decoder.decode(message),
      notes,
    };
  } finally {
    m._zelk_js_error_free(j);
  }
}

// The token kinds of zelk.h's zelk_token_kind, by their numbers.
const KINDS = [undefined, 'NUM', 'STR', 'QSTR', 'VAR', 'EXEC', 'ASSIGN', 'END', 'ERROR'];

// Reads the postfix stream `bytes` back into tokens with the library's
// reader (zelk_reader_*, through zelk_js_read): the records it leaves in
// the module's memory become objects (see index.d.ts).
function readTokens(m, bytes, asText) {
  const at = m._malloc(Math.max(bytes.length, 1));
  if (at === 0) throw new RangeError('zelk: no memory for the stream');
  m.HEAPU8.set(bytes, at >>> 0);
  const j = m._zelk_js_read(at, bytes.length);
  m._free(at);
  if (j === 0) throw new RangeError('zelk: no memory for the tokens');
  try {
    const count = m._zelk_js_tokens_count(j) >>> 0;
    const records = m._zelk_js_tokens_records(j) >>> 0;
    const textsAt = m._zelk_js_tokens_texts(j) >>> 0;
    const texts = m.HEAPU8.subarray(textsAt, textsAt + (m._zelk_js_tokens_texts_size(j) >>> 0));
    // Texts of ASCII only are decoded once and cut, as their byte offsets
    // are their character offsets.
    const decoder = new TextDecoder();
    const all = asText && m._zelk_js_tokens_ascii(j) !== 0 ? decoder.decode(texts) : null;
    const i32 = m.HEAP32;
    const u32 = m.HEAPU32;
    const f64 = m.HEAPF64;
    const tokens = new Array(count);
    for (let k = 0; k < count; ++k) {
      const r = records + k * 40;
      const kind = KINDS[i32[r >>> 2]];
      const from = u32[(r + 4) >>> 2];
      const to = from + u32[(r + 8) >>> 2];
      const text = all !== null ? all.slice(from, to) : asText ? decoder.decode(texts.subarray(from, to)) : texts.slice(from, to);
      const token = { kind, text, offset: f64[(r + 32) >>> 3] };
      if (kind === 'NUM') token.value = f64[(r + 24) >>> 3];
      else if (kind === 'EXEC') token.count = i32[(r + 12) >>> 2];
      else if (kind === 'ERROR') token.line = i32[(r + 16) >>> 2];
      tokens[k] = token;
    }
    const error = m._zelk_js_tokens_error(j);
    if (error !== 0) {
      const offset = m._zelk_js_tokens_error_offset(j);
      const e = new SyntaxError(`zelk: ${readCString(m, error)} at byte ${offset}`);
      e.offset = offset;
      e.tokens = tokens;
      throw e;
    }
    return tokens;
  } finally {
    m._zelk_js_tokens_free(j);
  }
}
