// The package against the native program, byte for byte: whole inputs,
// pushed in pieces, errors, and a large input.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import createZelk from 'zelk';
import { corpusInputs, hardInputs, headerTokenKinds, native, root } from './native.js';

const z = await createZelk();
const inputs = [...hardInputs, ...corpusInputs];

const concat = (parts) => Buffer.concat(parts.map((p) => Buffer.from(p)));

// Feeds `input` to a Translator in pieces whose sizes cycle through `sizes`.
function pushed(input, sizes, firstLine = 1) {
  const t = new z.Translator({ firstLine, bytes: true });
  const out = [];
  const err = [];
  for (let at = 0, k = 0; at < input.length; at += sizes[k++ % sizes.length]) {
    const piece = t.feed(input.subarray(at, at + sizes[k % sizes.length]));
    out.push(piece.output);
    err.push(piece.diagnostics);
  }
  const end = t.finish();
  assert.deepEqual(t.error, end.error);
  t.free();
  out.push(end.output);
  err.push(end.diagnostics);
  return {
    output: new Uint8Array(concat(out)),
    diagnostics: new Uint8Array(concat(err)),
    exitStatus: end.exitStatus,
    accepted: end.accepted,
    error: end.error,
  };
}

function assertSame(got, want, what) {
  assert.deepEqual(Buffer.from(got.output), Buffer.from(want.output), `${what}: output`);
  assert.deepEqual(Buffer.from(got.diagnostics), Buffer.from(want.diagnostics), `${what}: diagnostics`);
  assert.equal(got.exitStatus, want.exitStatus, `${what}: exit status`);
}

test('translate equals the program on every input, as bytes and as text', () => {
  for (const [i, input] of inputs.entries()) {
    const want = native(input);
    const got = z.translate(input);
    assertSame(got, want, `input ${i}`);
    assert.equal(got.accepted, want.diagnostics.length === 0, `input ${i}: accepted`);
    const text = new TextDecoder().decode(input);
    if (Buffer.from(new TextEncoder().encode(text)).equals(Buffer.from(input))) {
      const asText = z.translate(text);
      assert.equal(asText.output, new TextDecoder().decode(want.output), `input ${i} as text`);
      assert.equal(asText.diagnostics, new TextDecoder().decode(want.diagnostics), `input ${i} as text`);
    }
  }
});

test('the error lies on the token the diagnostic shows, whole and pushed a byte at a time', () => {
  for (const [i, input] of inputs.entries()) {
    const whole = z.translate(input);
    assert.deepEqual(pushed(input, [1]).error, whole.error, `input ${i}`);
    if (whole.accepted) {
      assert.equal(whole.error, null, `input ${i}`);
      continue;
    }
    const e = whole.error;
    const token = Buffer.from(input.subarray(e.offset, e.offset + e.length));
    // A double-quoted literal's text lacks its opening quote.
    const shown = token[0] === 0x22 ? token.subarray(1) : token;
    assert.deepEqual(Buffer.from(e.text), shown, `input ${i}: the text at the offset`);
    assert.equal(e.length === 0, e.offset === input.length, `input ${i}: length 0 at the end only`);
    assert.equal(e.column, e.offset - (input.lastIndexOf(10, e.offset - 1) + 1) + 1, `input ${i}: column`);
    assert.ok(Buffer.from(whole.diagnostics).includes(Buffer.from(`: ${e.line}: ${e.message} at `)), `input ${i}`);
  }
  // Offsets in bytes of the UTF-8: the é is two.
  assert.deepEqual(z.translate('a é "x]\n#"\n').error, {
    kind: 'syntax error', line: 1, offset: 5, length: 6, column: 6, text: 'x]\n#"', message: 'syntax error',
    notes: [{ kind: 'skipped', offset: 2, length: 2 }],
  });
});

test('spans: one for each output token, from the input token it was printed for', () => {
  for (const [i, input] of inputs.entries()) {
    const plain = z.translate(input);
    const t = z.translate(input, { spans: true });
    assert.deepEqual(Buffer.from(t.output), Buffer.from(plain.output), `input ${i}`);
    assert.equal(plain.spans, undefined);
    const tokens = z.tokens(t.output);
    assert.equal(t.spans.length, tokens.length, `input ${i}`);
    tokens.forEach((token, k) => assert.equal(t.spans[k].outputOffset, token.offset, `input ${i}, token ${k}`));
  }
  const input = 'x = -f(a) # c\n.g\n';
  const t = z.translate(input, { spans: true });
  const pairs = t.spans.map((s) => [
    t.output.slice(s.outputOffset, s.outputOffset + s.outputLength),
    input.slice(s.inputOffset, s.inputOffset + s.inputLength),
  ]);
  assert.deepEqual(pairs, [
    ['VAR[a]', 'a'], ['EXEC[f,1]', 'f'], ['NUM[-1.000000e+00]', '-'], ['EXEC[:mul,2]', '-'], ['EXEC[g,1]', 'g'],
    ['=>x', 'x'], ['\n', '\n'],
  ]);
});

test('firstLine numbers the diagnostics as -l does', () => {
  const input = hardInputs[11];
  for (const line of [0, 7, -3, 2147483000]) assertSame(z.translate(input, { firstLine: line }), native(input, line), `-l ${line}`);
});

test('pushed in pieces of every size the hard inputs allow, the output is the same', () => {
  for (const [i, input] of hardInputs.entries()) {
    const want = native(input);
    for (let size = 1; size <= input.length + 1; ++size) assertSame(pushed(input, [size]), want, `input ${i} in pieces of ${size}`);
    assertSame(pushed(input, [1, 3, 2, 7], 5), native(input, 5), `input ${i} in mixed pieces`);
  }
  for (const [i, input] of corpusInputs.entries()) {
    assertSame(pushed(input, [1 + (i % 13), 1, 31]), native(input), `corpus input ${i} in pieces`);
  }
});

test('a string pushed in pieces gives the same text, a character cut or not', () => {
  const input = 'x = "\u00e9\u20ac\u{1f600}" + f(a)\ny = \'\u00e9\'\nz +\n';
  const want = z.translate(input);
  const t = new z.Translator();
  let output = '';
  let diagnostics = '';
  const bytes = new TextEncoder().encode(input);
  for (let at = 0; at < bytes.length; ++at) {
    const piece = t.feed(bytes.subarray(at, at + 1));
    output += piece.output;
    diagnostics += piece.diagnostics;
  }
  const end = t.finish();
  assert.equal(output + end.output, want.output);
  assert.equal(diagnostics + end.diagnostics, want.diagnostics);
  t.free();
});

test('errors: the translation stops at a syntax error; wrong arguments throw', () => {
  const r = z.translate('a = 1\nb +\nc = 2\n');
  assert.deepEqual(r, {
    output: 'NUM[1.000000e+00]=>a\nVAR[b]ERROR[3: syntax error]',
    diagnostics: 'ZELK: 3: syntax error at \n\n',
    exitStatus: 1,
    accepted: false,
    error: { kind: 'syntax error', line: 3, offset: 9, length: 1, column: 4, text: '\n', message: 'syntax error', notes: [] },
  });
  const t = new z.Translator();
  assert.equal(t.feed('a +\n').ended, true);
  assert.deepEqual(t.feed('b = 2\n'), { output: '', diagnostics: '', ended: true });
  assert.equal(t.finish().exitStatus, 1);
  assert.equal(t.accepted, false);
  t.free();
  t.free();
  assert.throws(() => t.feed('x\n'), /freed/);
  assert.throws(() => z.translate(42), TypeError);
  assert.throws(() => z.translate('x\n', { firstLine: 1.5 }), RangeError);
  assert.throws(() => new z.Translator({ firstLine: 2 ** 31 }), RangeError);
  // An empty input is no statement, which the grammar does not allow.
  assert.deepEqual(z.translate(''), {
    output: 'ERROR[1: syntax error]',
    diagnostics: 'ZELK: 1: syntax error at \n',
    exitStatus: 1,
    accepted: false,
    error: { kind: 'syntax error', line: 1, offset: 0, length: 0, column: 1, text: '', message: 'syntax error', notes: [] },
  });
  assert.equal(z.translate('x\n').accepted, true);
});

test('a large input: whole, and pushed in pieces of 1 MiB', () => {
  const gen = path.join(path.dirname(process.env.ZELK_BIN ?? path.join(root, 'build/zelk')), 'bench/gen_corpus');
  const r = spawnSync(gen, ['--bytes', '16M', '--names', '200'], { maxBuffer: 1 << 30 });
  assert.equal(r.status, 0, `${gen} failed`);
  const input = new Uint8Array(r.stdout);
  const want = native(input);
  assertSame(z.translate(input), want, 'whole');
  assertSame(pushed(input, [1 << 20, 4093]), want, 'in pieces');
  const asText = z.translate(new TextDecoder().decode(input));
  assert.equal(asText.output.length, want.output.length);
});

test('tokens read the output back, and written back give it byte for byte', () => {
  const write = (t) => {
    const text = typeof t.text === 'string' ? t.text : new TextDecoder('latin1').decode(t.text);
    switch (t.kind) {
      case 'NUM': return `NUM[${text}]`;
      case 'STR': return `STR[${text.replaceAll(']', ']]')}]`;
      case 'QSTR': return `QSTR[${text.replaceAll(']', ']]')}]`;
      case 'VAR': return `VAR[${text}]`;
      case 'EXEC': return `EXEC[${text},${t.count}]`;
      case 'ASSIGN': return `=>${text}`;
      case 'ERROR': return `ERROR[${t.line}: ${text}]`;
      default: return text;
    }
  };
  for (const [i, input] of inputs.entries()) {
    const output = z.translate(input).output;
    const tokens = z.tokens(output);
    assert.equal(tokens.map(write).join(''), Buffer.from(output).toString('latin1'), `input ${i}`);
    for (const t of tokens) assert.equal(Buffer.from(output).toString('latin1', t.offset).startsWith(write(t)), true);
  }
  const tokens = z.tokens(z.translate('x = f(a, 2.5)\n').output);
  assert.deepEqual(
    tokens.map((t) => [t.kind, t.text, t.value ?? t.count ?? null]),
    [['VAR', 'a', null], ['NUM', '2.500000e+00', 2.5], ['EXEC', 'f', 2], ['ASSIGN', 'x', null], ['END', '\n', null]],
  );
  assert.equal(z.tokens('NUM[Inf]')[0].value, Infinity);
  // Bytes zelk could not have written: where reading stopped, and the
  // tokens before.
  assert.throws(() => z.tokens('VAR[a]VAR[b'), (e) => e instanceof SyntaxError && e.offset === 11 && e.tokens.length === 1);
  assert.throws(() => z.tokens('VAR[a]\nNUM[x]'), (e) => e instanceof SyntaxError && e.offset > 7 && e.tokens.length === 2);
  // A literal's text up to its backslash, which zelk never writes apart
  // from the STR: no token, at once.
  assert.throws(() => z.tokens('VAR[a]x\\STR[\ny]\n'), (e) => e instanceof SyntaxError && e.offset === 6 &&
    e.message === 'zelk: expected a token at byte 6' && e.tokens.length === 1);
  assert.deepEqual(z.tokens(new Uint8Array([0x53, 0x54, 0x52, 0x5b, 0xff, 0x5d, 0x5d, 0x5d]))[0].text, new Uint8Array([0xff, 0x5d]));
});

test('the token kinds are zelk.h\'s: one token of each is read back with its name', () => {
  const samples = {
    NUM: 'NUM[1.000000e+00]',
    STR: 'STR[a]',
    QSTR: 'QSTR[a]',
    VAR: 'VAR[a]',
    EXEC: 'EXEC[f,1]',
    ASSIGN: '=>a',
    END: '\n',
    ERROR: 'ERROR[1: syntax error]',
  };
  const kinds = headerTokenKinds().filter((k) => k !== undefined);
  assert.deepEqual(Object.keys(samples).sort(), [...kinds].sort());
  for (const kind of kinds) assert.equal(z.tokens(samples[kind])[0].kind, kind, samples[kind]);
});

test('the version and the homepage are the library\'s and the package\'s', () => {
  const pkg = JSON.parse(fs.readFileSync(path.join(root, 'js/package.json'), 'utf8'));
  assert.equal(z.version, pkg.version);
  const project = fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8').match(/project\(zelk VERSION (\S+) .*HOMEPAGE_URL "([^"]+)"/);
  assert.deepEqual([project[1], project[2]], [pkg.version, pkg.homepage]);
});
