// index.d.ts against a program that uses every part of the interface, under
// tsc --strict: the types say what index.js does.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { root } from './native.js';

const program = `
import createZelk, { type Token, type Translation, type TokenError } from 'zelk';
const z = await createZelk();
const a: Translation<string> = z.translate('x\\n', { firstLine: 2 });
const b: Uint8Array = z.translate(new Uint8Array(3)).output;
const t = new z.Translator();
const piece: string = t.feed('x').output;
const ended: boolean = t.feed(new Uint8Array(1)).ended;
const tb = new z.Translator({ bytes: true });
const q: Uint8Array = tb.finish().diagnostics;
const tokens: Token[] = z.tokens(a.output);
const n: number | undefined = tokens[0]?.count;
const raw: Uint8Array = z.tokens(b)[0].text;
try { z.tokens('VAR['); } catch (e) { const offset: number = (e as TokenError).offset; console.log(offset); }
console.log(a.exitStatus, a.accepted, piece, ended, q, n, raw, z.version, t.accepted);
t.free();
// @ts-expect-error: the texts of a string's tokens are strings
const wrong: Uint8Array = tokens[0].text;
console.log(wrong);
`;

test('the declarations type a program that uses the whole interface', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zelk-types-'));
  try {
    fs.writeFileSync(path.join(dir, 'package.json'), '{"type": "module"}\n');
    fs.mkdirSync(path.join(dir, 'node_modules/zelk'), { recursive: true });
    for (const f of ['package.json', 'index.d.ts']) fs.copyFileSync(path.join(root, 'js', f), path.join(dir, 'node_modules/zelk', f));
    fs.writeFileSync(path.join(dir, 'main.ts'), program);
    const tsc = path.join(root, 'js/node_modules/typescript/bin/tsc');
    const args = ['--noEmit', '--strict', '--module', 'nodenext', '--moduleResolution', 'nodenext', '--target', 'es2022', 'main.ts'];
    try {
      execFileSync(process.execPath, [tsc, ...args], { cwd: dir, encoding: 'utf8' });
    } catch (e) {
      assert.fail(`tsc: ${e.stdout}${e.stderr}`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
