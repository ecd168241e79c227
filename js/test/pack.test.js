// The package as its users get it: npm pack makes a tarball that installs
// with no network; Node imports it and resolves its exported files; esbuild
// bundles a page that uses it for the browser, which translates in
// Debian's chromium with the .wasm named through the package.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import * as esbuild from 'esbuild';
import { chromium } from 'playwright-core';

import { serve } from '../../web/test/serve.js';
import { root } from './native.js';

const want = 'VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n';
let dir;
let app;

before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zelk-pack-'));
  app = path.join(dir, 'app');
  fs.mkdirSync(app);
});

after(() => fs.rmSync(dir, { recursive: true, force: true }));

test('the packed tarball holds the package\'s files and installs offline', () => {
  const npm = (args, cwd) => execFileSync('npm', args, { cwd, encoding: 'utf8', env: { ...process.env, npm_config_update_notifier: 'false' } });
  const packed = JSON.parse(npm(['pack', '--json', '--pack-destination', dir], path.join(root, 'js')));
  const files = packed[0].files.map((f) => f.path).sort();
  assert.deepEqual(files, ['LICENSE', 'README.md', 'dist/zelk.mjs', 'dist/zelk.wasm', 'index.d.ts', 'index.js', 'node.js', 'package.json']);
  fs.writeFileSync(path.join(app, 'package.json'), '{"name": "app", "private": true, "type": "module"}\n');
  npm(['install', '--offline', '--no-audit', '--no-fund', path.join(dir, packed[0].filename)], app);
});

test('Node imports the installed package and resolves its exported files', () => {
  fs.writeFileSync(
    path.join(app, 'main.js'),
    `import { createRequire } from 'node:module';
import createZelk from 'zelk';
const z = await createZelk();
process.stdout.write(z.translate('x = f(a, 2)\\n').output);
console.log(import.meta.resolve('zelk/dist/zelk.wasm'));
console.log(createRequire(import.meta.url).resolve('zelk/package.json'));
`,
  );
  const [output, wasm, pkg] = execFileSync('node', ['main.js'], { cwd: app, encoding: 'utf8' }).split(/(?<=\n)/);
  assert.equal(output, want);
  const installed = path.join(fs.realpathSync(app), 'node_modules/zelk');
  assert.equal(wasm, `${new URL(`file://${installed}/dist/zelk.wasm`)}\n`);
  assert.equal(pkg, `${installed}/package.json\n`);
});

test('bundled for the browser by esbuild, the package translates in chromium', async () => {
  // The page takes the .wasm's URL from the package's export, which
  // esbuild's file loader copies beside the bundle.
  fs.writeFileSync(
    path.join(app, 'page.js'),
    `import createZelk from 'zelk';
import wasm from 'zelk/dist/zelk.wasm';
const z = await createZelk({ locateFile: () => new URL(wasm, import.meta.url).href });
document.body.dataset.output = z.translate('x = f(a, 2)\\n').output;
`,
  );
  const out = path.join(app, 'out');
  await esbuild.build({
    absWorkingDir: app,
    entryPoints: ['page.js'],
    bundle: true,
    platform: 'browser',
    format: 'esm',
    outdir: out,
    loader: { '.wasm': 'file' },
    logLevel: 'silent',
  });
  const bundled = fs.readdirSync(out).sort();
  assert.equal(bundled.length, 2, `esbuild wrote ${bundled}`);
  assert.match(bundled[0], /^page\.js$/);
  assert.match(bundled[1], /^zelk-\w+\.wasm$/);
  fs.writeFileSync(path.join(out, 'index.html'), '<!doctype html><script type="module" src="page.js"></script>\n');

  const server = await serve(out);
  // Debian's chromium; nothing is downloaded. Its sandbox does not start
  // for root, so root runs it without.
  const executablePath =
    process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
  const browser = await chromium.launch({ executablePath, headless: true, chromiumSandbox: process.getuid() !== 0 });
  try {
    const page = await browser.newPage();
    const failed = new Promise((_, reject) => page.on('pageerror', reject));
    await page.goto(server.url);
    await Promise.race([page.waitForFunction(() => document.body.dataset.output !== undefined), failed]);
    assert.equal(await page.evaluate(() => document.body.dataset.output), want);
  } finally {
    await browser.close();
    await server.close();
  }
});
