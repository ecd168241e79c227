// A text in a link: its UTF-8 compressed by deflate (CompressionStream, in
// the browser; nothing is sent anywhere) and written in base64url, after
// "#z=" in the URL's fragment. Browsers take URLs of up to 2 MB, so texts
// that compress to about 1.5 MB fit.
const encoder = new TextEncoder();

async function through(stream, bytes) {
  const out = new Response(new Blob([bytes]).stream().pipeThrough(stream));
  return new Uint8Array(await out.arrayBuffer());
}

// The fragment ("z=...") for `text`.
export async function encodeText(text) {
  const packed = await through(new CompressionStream('deflate'), encoder.encode(text));
  let binary = '';
  // In pieces: String.fromCharCode takes its arguments on the stack.
  for (let i = 0; i < packed.length; i += 0x1000) binary += String.fromCharCode(...packed.subarray(i, i + 0x1000));
  return `z=${btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')}`;
}

// The text of a fragment made by encodeText (with or without its "#"), or
// null when it holds none; throws when it is damaged.
export async function decodeText(fragment) {
  const m = /^#?z=([A-Za-z0-9_-]*)$/.exec(fragment);
  if (!m) return null;
  const binary = atob(m[1].replace(/-/g, '+').replace(/_/g, '/'));
  const packed = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  const bytes = await through(new DecompressionStream('deflate'), packed);
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}
