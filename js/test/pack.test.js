// npm pack makes a package that installs from its tarball with no network
// and translates.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { root } from './native.js';

test('the packed tarball installs offline and translates', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zelk-pack-'));
  try {
    const npm = (args, cwd) => execFileSync('npm', args, { cwd, encoding: 'utf8', env: { ...process.env, npm_config_update_notifier: 'false' } });
    const packed = JSON.parse(npm(['pack', '--json', '--pack-destination', dir], path.join(root, 'js')));
    const files = packed[0].files.map((f) => f.path).sort();
    assert.deepEqual(files, ['LICENSE', 'README.md', 'dist/zelk.mjs', 'dist/zelk.wasm', 'index.d.ts', 'index.js', 'package.json']);
    const app = path.join(dir, 'app');
    fs.mkdirSync(app);
    fs.writeFileSync(path.join(app, 'package.json'), '{"name": "app", "private": true, "type": "module"}\n');
    npm(['install', '--offline', '--no-audit', '--no-fund', path.join(dir, packed[0].filename)], app);
    fs.writeFileSync(
      path.join(app, 'main.js'),
      "import createZelk from 'zelk';\nconst z = await createZelk();\nprocess.stdout.write(z.translate('x = f(a, 2)\\n').output);\n",
    );
    assert.equal(execFileSync('node', ['main.js'], { cwd: app, encoding: 'utf8' }), 'VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
