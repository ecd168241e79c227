// A text through a link's fragment and back, in Node (which has the
// browser's CompressionStream): exactly the same text, whatever it holds.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { decodeText, encodeText } from '../link.js';

test('a text comes back from its fragment exactly', async () => {
  const texts = [
    '',
    'x = f(a, 2)\n',
    'größe = "naïve 日本語 😀"\r\nx\t=\t1\r\n\r',
    '\u0000\u0001\u007f\u00a0\u2028\ufeff',
    `${'a + '.repeat(100000)}b\n`,
  ];
  for (const text of texts) {
    const fragment = await encodeText(text);
    assert.match(fragment, /^z=[A-Za-z0-9_-]*$/);
    assert.equal(await decodeText(fragment), text);
    assert.equal(await decodeText(`#${fragment}`), text);
  }
});

test('a fragment that holds no text gives null; a damaged one throws', async () => {
  for (const fragment of ['', '#', '#top', '#x=abc']) assert.equal(await decodeText(fragment), null, fragment);
  const good = await encodeText('x = 1\n');
  await assert.rejects(decodeText(good.slice(0, -4)));
  await assert.rejects(decodeText('#z=AAAA'));
});
