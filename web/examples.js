// The examples of the picker: the README's table, the precedence that
// surprises, an error and literals across lines.
export const examples = [
  {
    title: 'The README\'s examples',
    text: 'a + b * c - d / e\np = (a + b) * c\na || b && !c\nf(a, g(b, c), d)\nmsg = say("hi", \'x\'), now()\n',
  },
  {
    title: 'A call with a dot: a + b.f against a == b.f',
    text: '# . binds looser than + but tighter than ==\nx = a + b.f\ny = a == b.f\n',
  },
  {
    title: 'Comparisons group to the right: a < b < c',
    text: 'a < b < c\n(a < b) < c\na == b != c\n',
  },
  {
    title: '&& and || share one level, from the left',
    text: 'a || b && c\na && b || c\na || (b && c)\n',
  },
  {
    title: 'Prefix minus and not',
    text: 'y = -a.f + 0.5\nz = !a == b\nw = -2 * -x\n',
  },
  {
    title: 'A syntax error',
    text: 'a = 1\nb = f(a, \nc = 3\n',
  },
  {
    title: 'A literal across lines',
    text: 'note = "first line\nsecond line" + \'and\na third\'\nnext = 1\n',
  },
];
