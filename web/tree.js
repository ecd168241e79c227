// Expression trees rebuilt from the postfix tokens of z.tokens(): each
// operand token is a leaf pushed on a stack, each EXEC takes its count of
// operands off the stack and pushes the call, ASSIGN takes the top, and END
// closes the statement. No grammar is needed: the postfix order is the
// tree, so the drawing shows zelk's own precedence.

// The built-in operations by the symbol they are written with.
const SYMBOLS = {
  ':add': '+', ':sub': '-', ':mul': '*', ':div': '/',
  ':eq': '==', ':ne': '!=', ':lt': '<', ':le': '<=', ':gt': '>', ':ge': '>=',
  ':and': '&&', ':or': '||', ':not': '!',
};

// One entry per statement of `tokens`: {nodes, assign, error, incomplete}.
// `nodes` are the trees left on the stack (one for a statement, more for a
// top-level list); a statement cut off by an ERROR token keeps what it had.
export function statementTrees(tokens) {
  const statements = [];
  let stack = [];
  let assign = null;
  const close = (extra) => {
    statements.push({ nodes: stack, assign, ...extra });
    stack = [];
    assign = null;
  };
  for (const t of tokens) {
    switch (t.kind) {
      case 'NUM':
        stack.push({ kind: 'NUM', label: t.text, children: [] });
        break;
      case 'STR':
        stack.push({ kind: 'STR', label: `"${t.text}"`, children: [] });
        break;
      case 'QSTR':
        stack.push({ kind: 'QSTR', label: `'${t.text}'`, children: [] });
        break;
      case 'VAR':
        stack.push({ kind: 'VAR', label: t.text, children: [] });
        break;
      case 'EXEC': {
        const children = t.count > 0 ? stack.splice(Math.max(0, stack.length - t.count)) : [];
        const symbol = SYMBOLS[t.text];
        // A call of no operands keeps its parentheses, not to look like a name.
        const label = symbol ?? (children.length === 0 ? `${t.text}()` : t.text);
        stack.push({ kind: 'EXEC', label, name: t.text, children });
        break;
      }
      case 'ASSIGN': {
        const value = stack.pop();
        stack.push({ kind: 'ASSIGN', label: `${t.text} =`, children: value ? [value] : [] });
        assign = t.text;
        break;
      }
      case 'END':
        close({ error: null });
        break;
      case 'ERROR':
        close({ error: `${t.line}: ${t.text}` });
        return statements;
    }
  }
  if (stack.length > 0) close({ error: null, incomplete: true });
  return statements;
}

// The trees as nested lists (an ARIA tree), into `container`.
export function renderTrees(container, statement) {
  container.replaceChildren();
  if (!statement || statement.nodes.length === 0) {
    const p = document.createElement('p');
    p.className = 'hint';
    p.textContent = statement?.error ? 'The translation stopped before an operand of this statement.' : 'No statement here.';
    container.append(p);
    return;
  }
  const list = document.createElement('ul');
  list.className = 'tree';
  list.setAttribute('role', 'tree');
  list.setAttribute('aria-label', 'Expression tree of the statement at the cursor');
  for (const node of statement.nodes) list.append(renderNode(node, 1));
  container.append(list);
  if (statement.error) {
    const p = document.createElement('p');
    p.className = 'hint';
    p.textContent = `Cut off by the error (${statement.error}).`;
    container.append(p);
  }
}

function renderNode(node, level) {
  const item = document.createElement('li');
  item.setAttribute('role', 'treeitem');
  item.setAttribute('aria-level', String(level));
  item.setAttribute('aria-expanded', node.children.length > 0 ? 'true' : 'false');
  const label = document.createElement('span');
  label.className = `node ${node.kind.toLowerCase()}`;
  label.textContent = node.label;
  if (node.name && SYMBOLS[node.name]) label.title = `EXEC[${node.name},${node.children.length}]`;
  item.append(label);
  if (node.children.length > 0) {
    const group = document.createElement('ul');
    group.setAttribute('role', 'group');
    for (const child of node.children) group.append(renderNode(child, level + 1));
    item.append(group);
  }
  return item;
}

// The tree as one line of text, for tests and for screen readers:
// `+(a, f(b))`.
export function treeText(node) {
  if (node.children.length === 0) return node.label;
  if (node.kind === 'ASSIGN') return `${node.label} ${treeText(node.children[0])}`;
  return `${node.label}(${node.children.map(treeText).join(', ')})`;
}
