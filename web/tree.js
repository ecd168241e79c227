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
// Each node's `token` is the index in `tokens` of the token it was made of.
export function statementTrees(tokens) {
  const statements = [];
  let stack = [];
  let assign = null;
  const close = (extra) => {
    statements.push({ nodes: stack, assign, ...extra });
    stack = [];
    assign = null;
  };
  for (const [token, t] of tokens.entries()) {
    switch (t.kind) {
      case 'NUM':
        stack.push({ kind: 'NUM', label: t.text, token, children: [] });
        break;
      case 'STR':
        stack.push({ kind: 'STR', label: `"${t.text}"`, token, children: [] });
        break;
      case 'QSTR':
        stack.push({ kind: 'QSTR', label: `'${t.text}'`, token, children: [] });
        break;
      case 'VAR':
        stack.push({ kind: 'VAR', label: t.text, token, children: [] });
        break;
      case 'EXEC': {
        const children = t.count > 0 ? stack.splice(Math.max(0, stack.length - t.count)) : [];
        const symbol = SYMBOLS[t.text];
        // A call of no operands keeps its parentheses, not to look like a name.
        const label = symbol ?? (children.length === 0 ? `${t.text}()` : t.text);
        stack.push({ kind: 'EXEC', label, name: t.text, token, children });
        break;
      }
      case 'ASSIGN': {
        const value = stack.pop();
        stack.push({ kind: 'ASSIGN', label: `${t.text} =`, token, children: value ? [value] : [] });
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

// The most nodes drawn, and the deepest level: a statement of thousands of
// operators would make a page of lists too deep to lay out. What is left
// out is said.
export const MAX_NODES = 2000;
export const MAX_LEVEL = 64;

// The trees as nested lists (an ARIA tree), into `container`; each node's
// label carries data-token: its token's index plus `base`. One node at a
// time is in the tab order (the first; the page moves it with the arrow
// keys). Built without recursion, for trees of any depth.
export function renderTrees(container, statement, base = 0) {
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
  let drawn = 0;
  let left = 0;
  const pending = statement.nodes.map((node) => ({ node, level: 1, parent: list })).reverse();
  while (pending.length > 0) {
    const { node, level, parent } = pending.pop();
    if (drawn === MAX_NODES || level > MAX_LEVEL) {
      ++left;
      continue;
    }
    ++drawn;
    const item = renderNode(node, level, base);
    parent.append(item);
    if (node.children.length > 0) {
      const group = document.createElement('ul');
      group.setAttribute('role', 'group');
      item.append(group);
      for (let c = node.children.length - 1; c >= 0; --c) pending.push({ node: node.children[c], level: level + 1, parent: group });
    }
  }
  list.querySelector('.node').tabIndex = 0;
  container.append(list);
  const hint = (text) => {
    const p = document.createElement('p');
    p.className = 'hint';
    p.textContent = text;
    container.append(p);
  };
  if (left > 0) hint(`${drawn} nodes drawn; ${left} more branches, deeper than ${MAX_LEVEL} levels or past ${MAX_NODES} nodes, are left out.`);
  if (statement.error) hint(`Cut off by the error (${statement.error}).`);
}

function renderNode(node, level, base) {
  const item = document.createElement('li');
  item.setAttribute('role', 'treeitem');
  item.setAttribute('aria-level', String(level));
  item.setAttribute('aria-expanded', node.children.length > 0 ? 'true' : 'false');
  const label = document.createElement('span');
  label.className = `node ${node.kind.toLowerCase()}`;
  label.textContent = node.label;
  label.tabIndex = -1;
  label.dataset.token = String(base + node.token);
  if (node.name && SYMBOLS[node.name]) label.title = `EXEC[${node.name},${node.children.length}]`;
  item.append(label);
  return item;
}

// The tree as one line of text, for tests and for screen readers:
// `+(a, f(b))`. Without recursion, for trees of any depth.
export function treeText(root) {
  const parts = [];
  const pending = [root];
  while (pending.length > 0) {
    const node = pending.pop();
    if (typeof node === 'string') {
      parts.push(node);
    } else if (node.children.length === 0) {
      parts.push(node.label);
    } else if (node.kind === 'ASSIGN') {
      parts.push(`${node.label} `);
      pending.push(node.children[0]);
    } else {
      parts.push(`${node.label}(`);
      pending.push(')');
      for (let c = node.children.length - 1; c >= 0; --c) {
        pending.push(node.children[c]);
        if (c > 0) pending.push(', ');
      }
    }
  }
  return parts.join('');
}
