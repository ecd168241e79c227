// The playground's colours against their backgrounds, by WCAG 2's contrast
// ratio, in the light and the dark scheme: 4.5:1 for text, 3:1 for the
// focus ring, the borders and the marks.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const css = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), '../style.css'), 'utf8');
// Each colour is light-dark(light, dark): both schemes from one table.
const colours = [...css.matchAll(/--([\w-]+):\s*light-dark\((#[0-9a-f]{6}),\s*(#[0-9a-f]{6})\)/gi)];
const schemes = {
  light: Object.fromEntries(colours.map((m) => [m[1], m[2]])),
  dark: Object.fromEntries(colours.map((m) => [m[1], m[3]])),
};

function luminance(hex) {
  const [r, g, b] = [1, 3, 5].map((i) => {
    const c = parseInt(hex.slice(i, i + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('text has at least 4.5:1, marks and the focus ring 3:1, in both schemes', () => {
  for (const [scheme, c] of Object.entries(schemes)) {
    const pairs = [
      ['text', c.fg, c.bg, 4.5],
      ['text on a panel', c.fg, c.panel, 4.5],
      ['text on the error line', c.fg, c['error-bg'], 4.5],
      ['text on a linked mark', c.fg, c['link-bg'], 4.5],
      ['muted text', c.muted, c.bg, 4.5],
      ['line numbers', c.muted, c.panel, 4.5],
      ['the diagnostic', c.error, c.bg, 4.5],
      ['the error message on its panel', c.error, c.panel, 4.5],
      ['the marked line number', c.error, c.panel, 4.5],
      ['no errors', c.ok, c.bg, 4.5],
      ['a call in the tree', c.exec, c['exec-bg'], 4.5],
      ['an assignment in the tree', c.ok, c['assign-bg'], 4.5],
      ['a literal in the tree', c.literal, c.panel, 4.5],
      ['the statement marked in the output', c.fg, c['current-bg'], 4.5],
      ['the focus ring', c.accent, c.bg, 3],
      ['the focus ring on a panel', c.accent, c.panel, 3],
      ['borders', c.border, c.bg, 3],
      ['the error mark', c.error, c['error-bg'], 3],
      ['the edge of the statement marked', c['current-edge'], c['current-bg'], 3],
      ['the edge of a linked mark', c['link-edge'], c.bg, 3],
      ['a note mark', c.note, c.bg, 3],
    ];
    for (const [what, fg, bg, least] of pairs) {
      const ratio = contrast(fg, bg);
      console.log(`# ${scheme}: ${what}: ${fg} on ${bg} ${ratio.toFixed(2)}:1`);
      assert.ok(ratio >= least, `${scheme}: ${what}: ${ratio.toFixed(2)}:1 is below ${least}:1`);
    }
  }
});
