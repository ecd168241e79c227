// The trees the playground draws, rebuilt from the tokens of real
// translations: precedence, calls of every count, assignments, lists left
// on the stack, and a statement cut off by an error.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import createZelk from '../lib/node.js';
import { statementTrees, treeText } from '../tree.js';

const z = await createZelk();
const trees = (text) => statementTrees(z.tokens(z.translate(text).output)).map((s) => s.nodes.map(treeText).join('; '));

test('each statement becomes its tree', () => {
  const cases = [
    ['a + b * c - d / e\n', '-(+(a, *(b, c)), /(d, e))'],
    ['p = (a + b) * c\n', 'p = *(+(a, b), c)'],
    ['a || b && !c\n', '&&(||(a, b), !(c))'],
    ['f(a, g(b, c), d)\n', 'f(a, g(b, c), d)'],
    // A top-level list leaves its operands on the stack; the assignment
    // takes the last.
    ['msg = say("hi", \'x\'), now()\n', 'say("hi", \'x\'); msg = now()'],
    ['a + b.f\n', 'f(+(a, b))'],
    ['a == b.f\n', '==(a, f(b))'],
    ['a < b < c\n', '<(a, <(b, c))'],
    ['-a\n', '*(a, -1.000000e+00)'],
    ['g()\n', 'g()'],
    ['x = a, b\n', 'a; x = b'],
  ];
  for (const [text, want] of cases) assert.deepEqual(trees(text), [want], text);
  assert.deepEqual(trees('x = 1\ny = 2\n'), ['x = 1.000000e+00', 'y = 2.000000e+00']);
});

test('a statement cut off by an error keeps what it had, and says so', () => {
  const statements = statementTrees(z.tokens(z.translate('a = 1\nb = f(a, \nc = 3\n').output));
  assert.equal(statements.length, 2);
  assert.equal(statements[0].error, null);
  assert.equal(statements[1].nodes.map(treeText).join('; '), 'a');
  assert.equal(statements[1].error, '3: syntax error');
});

test('a tree thousands of levels deep is told as text', () => {
  const deep = `x = ${'a + '.repeat(20000)}b\n`;
  const [statement] = statementTrees(z.tokens(z.translate(deep).output));
  const text = treeText(statement.nodes[0]);
  assert.ok(text.startsWith('x = +(+(+('));
  assert.ok(text.endsWith('a), a), b)'));
  assert.equal(text.split('+(').length - 1, 20000);
});
