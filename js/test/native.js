// The native program and the inputs the package is held against.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const zelkBin = process.env.ZELK_BIN ?? path.join(root, 'build/zelk');

// What build/zelk writes for `input` (bytes), and its exit status.
export function native(input, firstLine = 1) {
  const r = spawnSync(zelkBin, ['-l', String(firstLine)], { input, maxBuffer: 1 << 30, env: { ...process.env, ZELK_THREADS: '1' } });
  if (r.error) throw r.error;
  return { output: new Uint8Array(r.stdout), diagnostics: new Uint8Array(r.stderr), exitStatus: r.status };
}

const b = (s) => Buffer.from(s, 'latin1');

// Inputs whose scanning is hard: literals and comments across lines,
// continuations, unclosed quotes, bytes of no token, errors at the start,
// middle and end, numbers that back up, lists, and the README's examples.
export const hardInputs = [
  '',
  '\n',
  'x = f(a, 2)\ny = -a.f + 0.5\n',
  'a = "one\ntwo # not\\\n\'three"\nb = \'x\n"y\n# z\n\'\nc = 1\n',
  's = "a\\"b\\\nc\\\\"\nt = 2\n',
  'a + # note "x\n b\nc \\\n+ d\n# whole line\ne\n',
  "a = 1\nb = 'x\nc = 2\nd +\ne\n",
  "p = 'closed'\nq = 'open\nr = 3\ns = \"t\"\n",
  'a = 1\nb = "abc\ndef\n',
  'a = 1\nb #abc',
  'a\0b = 1\r\nc = "x\0y"\r\n\xe9z = 2\nw + v',
  'a = 1\n)\nb = 2\n',
  'a = 1\nb = 2\nc = (3\nd = 4\n',
  'a = 1\nb = 2\nc = 3 +',
  'a = 1.x\nb = 1.5e\nc = 1.5e+\nd = 1.5e+"s"\n',
  'f((a, b), c)\n(a, b).f\nx = a, b\ng()\n',
  'a + "x\\\ny"\n',
  // Numbers past the scanner's exact shortcut (more than 15 digits, or a
  // scale past 10^22), which take the library's full conversion, and
  // numbers out of a float's range.
  'n = 1.0e400 + 123456789012345678901234567890.5 + 0.0000000000000000000000000001e-30 + 1.5e+38 + 3.4028235e+38\n' +
    'm = 3.5e+38 + 0.000000000000000000000000000000000000000000001401298464 + 1.0e-50 + 9007199254740993.0 + 0.1e-400\n' +
    'k = 1e400\n',
  "m = \"a]]b]\" + 'q]' + \"\xc3\xa9\xe2\x82\xac\"\n",
  'a + b * c - d / e\np = (a + b) * c\na || b && !c\nf(a, g(b, c), d)\nmsg = say("hi", \'x\'), now()\n',
  'a + b.f\na == b.f\na < b < c\n-a\n!a.f\n',
].map(b);

// The fuzzers' corpus: inputs found to reach every corner of the scanner
// and the parser.
export const corpusInputs = fs
  .readdirSync(path.join(root, 'fuzz/corpus'))
  .sort()
  .map((name) => new Uint8Array(fs.readFileSync(path.join(root, 'fuzz/corpus', name))));

// The token kinds as include/zelk/zelk.h declares them, in the order of
// their numbers (ZELK_TOKEN_NUM = 1, then one more each): the one list the
// package's names are held to.
export function headerTokenKinds() {
  const header = fs.readFileSync(path.join(root, 'include/zelk/zelk.h'), 'utf8');
  const body = header.match(/typedef enum zelk_token_kind \{([^}]*)\} zelk_token_kind;/)[1].replace(/\/\*.*?\*\//gs, '');
  const kinds = [];
  for (const [, name, number] of body.matchAll(/ZELK_TOKEN_(\w+)(?:\s*=\s*(\d+))?/g)) {
    if (number !== undefined) kinds.length = Number(number);
    kinds.push(name);
  }
  return kinds;
}
