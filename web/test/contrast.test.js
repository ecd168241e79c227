// The playground's colours against their backgrounds, by WCAG 2's contrast
// ratio: 4.5:1 for text, 3:1 for the focus ring, the borders and the mark.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const css = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), '../style.css'), 'utf8');
const vars = Object.fromEntries([...css.matchAll(/--([\w-]+):\s*(#[0-9a-f]{6})/gi)].map((m) => [m[1], m[2]]));
// The colours written in place, by the rule that holds them.
const rule = (selector, property) => new RegExp(`${selector.replace('.', '\\.')}\\s*{[^}]*${property}:\\s*(#[0-9a-f]{6})`, 'i').exec(css)[1];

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

test('text has at least 4.5:1, marks and the focus ring 3:1', () => {
  const pairs = [
    ['text', vars.fg, vars.bg, 4.5],
    ['text on a panel', vars.fg, vars.panel, 4.5],
    ['text on the error line', vars.fg, vars['error-bg'], 4.5],
    ['muted text', vars.muted, vars.bg, 4.5],
    ['line numbers', vars.muted, vars.panel, 4.5],
    ['the diagnostic', vars.error, vars.bg, 4.5],
    ['the marked line number', vars.error, vars.panel, 4.5],
    ['no errors', vars.ok, vars.bg, 4.5],
    ['a call in the tree', rule('.node.exec', 'color'), rule('.node.exec', 'background'), 4.5],
    ['an assignment in the tree', vars.ok, rule('.node.assign', 'background'), 4.5],
    ['a literal in the tree', rule('.node.str, .node.qstr', 'color'), vars.panel, 4.5],
    ['the statement marked in the output', vars.fg, rule('.output mark', 'background'), 4.5],
    ['the focus ring', vars.accent, vars.bg, 3],
    ['borders', vars.border, vars.bg, 3],
    ['the error mark', vars.error, vars['error-bg'], 3],
  ];
  for (const [what, fg, bg, least] of pairs) {
    const ratio = contrast(fg, bg);
    console.log(`# ${what}: ${fg} on ${bg} ${ratio.toFixed(2)}:1`);
    assert.ok(ratio >= least, `${what}: ${ratio.toFixed(2)}:1 is below ${least}:1`);
  }
});
