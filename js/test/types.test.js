// index.d.ts under tsc --strict, against a program that uses every part of
// the interface: the uses that must type, and the wrong uses that must
// not, each with the error tsc gives. The token kinds are held to zelk.h's.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { headerTokenKinds, root } from './native.js';

const kinds = headerTokenKinds().filter((k) => k !== undefined);

// Uses that must type.
const right = `
import createZelk, { type Token, type TokenKind, type Translation, type TokenError } from 'zelk';
const z = await createZelk();
const a: Translation<string> = z.translate('x\\n', { firstLine: 2 });
const b: Uint8Array = z.translate(new Uint8Array(3)).output;
const t = new z.Translator();
const piece: string = t.feed('x').output;
const ended: boolean = t.feed(new Uint8Array(1)).ended;
const tb = new z.Translator({ bytes: true });
const q: Uint8Array = tb.finish().diagnostics;
const tokens: Token[] = z.tokens(a.output);
const tok = tokens[0];
const maybe: number | undefined = tok.count;
if (tok.kind === 'EXEC') { const count: number = tok.count; console.log(count); }
if (tok.kind === 'NUM') { const value: number = tok.value; console.log(value); }
if (tok.kind === 'ERROR') { const line: number = tok.line; console.log(line); }
function described(t: Token): string {
  switch (t.kind) {
    case 'NUM': return String(t.value);
    case 'EXEC': return \`\${t.text},\${t.count}\`;
    case 'ERROR': return \`\${t.line}: \${t.text}\`;
    case 'STR': case 'QSTR': case 'VAR': case 'ASSIGN': case 'END': return t.text;
    default: { const none: never = t; return none; }
  }
}
const everyKind: Record<TokenKind, null> = { ${kinds.map((k) => `${k}: null`).join(', ')} };
const raw: Uint8Array = z.tokens(b)[0].text;
const where = z.translate('a +\\n').error;
if (where !== null) { const column: number = where.column; const n: string = where.notes[0]?.kind ?? ''; console.log(column, n); }
const whereBytes: Uint8Array | undefined = tb.error?.text;
const spanAt: number = z.translate('x\\n', { spans: true }).spans?.[0]?.inputOffset ?? 0;
console.log(whereBytes, spanAt);
try { z.tokens('VAR['); } catch (e) { const offset: number = (e as TokenError).offset; console.log(offset); }
console.log(a.exitStatus, a.accepted, piece, ended, q, maybe, raw, z.version, t.accepted, described, everyKind);
t.free();
`;

// Uses that must not, one a line, with the error each gives.
const wrong = [
  ['const c1: number = tok.count;', 'TS2322'],
  ["const e1: number = z.translate('x').error.line;", 'TS2531'],
  ["if (tok.kind === 'NUM') { const c2: number = tok.count; console.log(c2); }", 'TS2322'],
  ["if (tok.kind === 'EXEC') { const v: number = tok.value; console.log(v); }", 'TS2322'],
  ["if (tok.kind === 'NAME') console.log(tok);", 'TS2367'],
  ['const s: Uint8Array = tokens[0].text;', 'TS2322'],
  ["const k: TokenKind = 'NAME';", 'TS2322'],
  ["function partial(t: Token): number { switch (t.kind) { case 'NUM': return 1; default: { const none: never = t; return none; } } }", 'TS2322'],
  ["const notEveryKind: Record<TokenKind, null> = { NUM: null };", 'TS2740'],
];

test('the declarations type what the package does and refuse what it does not', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zelk-types-'));
  try {
    fs.writeFileSync(path.join(dir, 'package.json'), '{"type": "module"}\n');
    fs.mkdirSync(path.join(dir, 'node_modules/zelk'), { recursive: true });
    for (const f of ['package.json', 'index.d.ts']) fs.copyFileSync(path.join(root, 'js', f), path.join(dir, 'node_modules/zelk', f));
    const lines = right.split('\n');
    const expected = wrong.map(([use, code]) => `${lines.push(use)}: ${code}`);
    fs.writeFileSync(path.join(dir, 'main.ts'), `${lines.join('\n')}\n`);
    const tsc = path.join(root, 'js/node_modules/typescript/bin/tsc');
    const args = ['--noEmit', '--pretty', 'false', '--strict', '--module', 'nodenext', '--moduleResolution', 'nodenext', '--target', 'es2022', 'main.ts'];
    const r = spawnSync(process.execPath, [tsc, ...args], { cwd: dir, encoding: 'utf8' });
    const errors = [...r.stdout.matchAll(/^main\.ts\((\d+),\d+\): error (TS\d+)/gm)].map(([, line, code]) => `${line}: ${code}`);
    assert.deepEqual(errors, expected, r.stdout + r.stderr);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
