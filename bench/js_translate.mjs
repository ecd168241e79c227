// The npm package's translate on a corpus, in Node: the time of each run,
// for text (a string in, a string out: UTF-8 encoded and decoded) and for
// bytes (a Uint8Array in and out). Compare with the program's
// `ZELK_THREADS=1 build/zelk < corpus > /dev/null`, interleaved.
//
//   node bench/js_translate.mjs CORPUS [runs]
//
// CORPUS: for the README's figures, the 100 MiB corpus,
// build/bench/gen_corpus --bytes 100M --names 200 (doc/performance.md).
import fs from 'node:fs';

import createZelk from '../js/index.js';

const [file, runs = '5'] = process.argv.slice(2);
const z = await createZelk();
const bytes = new Uint8Array(fs.readFileSync(file));
const text = fs.readFileSync(file, 'utf8');
for (let i = 0; i < Number(runs); ++i) {
  let t0 = performance.now();
  const a = z.translate(text);
  let t1 = performance.now();
  const b = z.translate(bytes);
  let t2 = performance.now();
  console.log(`text ${((t1 - t0) / 1000).toFixed(3)} s  bytes ${((t2 - t1) / 1000).toFixed(3)} s  (${b.output.length} bytes out, ${a.exitStatus})`);
}
