// zelk for Node: index.js with dist/zelk.wasm read from beside this file
// and handed to the module, as Node's fetch reads no file: URL. The
// package's "node" condition points here, so `import createZelk from
// 'zelk'` is the same under Node as in a browser.
import { readFile } from 'node:fs/promises';

import createZelkAnywhere from './index.js';

export default async function createZelk(options = {}) {
  if (options.wasmBinary || options.locateFile) return createZelkAnywhere(options);
  return createZelkAnywhere({ ...options, wasmBinary: await readFile(new URL('./dist/zelk.wasm', import.meta.url)) });
}

export { createZelk };
