import { describe, expect, it } from 'vitest';
import { containedMarkdown } from './markdown-contained';
import { codeFence, codeSpan, inlineLines, inlineText } from './markdown-text';

describe('codeFence', () => {
  it.each<[string, string, string, string]>([
    ['ordinary code keeps three backticks', 'x = 1\ny = 2', 'python', '```python'],
    ['a backtick run opening a line is outrun', '```\n````\nx', 'py', '`````py'],
    ['indentation does not hide a run', '  ```\n\t````', '', '`````'],
    ['a run inside a line does not count', 'a ```` b', '', '```'],
    ['an info string with a backtick takes tildes', '~~~~\n```', 'py`x', '~~~~~py`x'],
    ['an info string starting with the fence character is set apart', 'x', '~~`', '~~~ ~~`'],
    ['a line end in the info string becomes a space', 'x', 'py\nthon', '```py thon'],
    ['escapes and entities in the info string stay literal', 'x', 'a\\b&amp;', '```a\\\\b\\&amp;'],
    ['a pipe in the info string is a character reference', '---', 'a|&#124;', '```a&#124;\\&#124;'],
  ])('%s', (_, content, info, open) => {
    const fence = codeFence(content, info);
    expect(fence.open).toBe(open);
    expect(fence.close).toBe(open.match(/^(`+|~+)/)![1]);
  });
});

describe('codeSpan', () => {
  it.each([
    ['src/app.py', '`src/app.py`'],
    ['a`b', '``a`b``'],
    ['a``b`', '``` a``b` ```'],
    ['`x', '`` `x ``'],
    [' padded', '`  padded `'],
    ['   ', '`   `'],
    ['', '` `'],
    ['two\nlines\r\nhere\rnow', '`two lines here now`'],
  ])('%j → %j', (value, span) => expect(codeSpan(value)).toBe(span));
});

describe('inlineText', () => {
  it.each([
    ['shop-api', 'shop-api'],
    ['demo-quarn-python', 'demo-quarn-python'],
    ['docs/orm/query_builder.md', 'docs/orm/query_builder.md'],
    ['R&D C# app', 'R&D C# app'],
    ['a < b', 'a < b'],
    ['a\n# b', 'a # b'],
    ['**x** _y_ `z` [l](u) ~s~ \\', '\\*\\*x\\*\\* \\_y\\_ \\`z\\` \\[l\\](u) \\~s\\~ \\\\'],
    ['<details> &amp; &#35;', '\\<details> \\&amp; \\&#35;'],
    ['title ##', 'title \\##'],
    ['#', '\\#'],
  ])('%j → %j', (value, text) => expect(inlineText(value)).toBe(text));
});

describe('inlineLines keeps line ends but lets no line open a block', () => {
  it.each([
    ['0001 applied\n0002 pending', '0001 applied\n0002 pending'],
    [
      'a\n# h\n> q\n- i\n+ j\n1. k\n2) l\n===\n---',
      'a\n\\# h\n\\> q\n\\- i\n\\+ j\n1\\. k\n2\\) l\n\\===\n\\---',
    ],
    ['a\n```\n~~~\n<div>\n* x', 'a\n\\`\\`\\`\n\\~\\~\\~\n\\<div>\n\\* x'],
    ['a\n\n  \nb\r\n', 'a\nb'],
  ])('%j', (value, text) => expect(inlineLines(value)).toBe(text));
});

describe('containedMarkdown', () => {
  it('leaves ordinary Markdown as it is', () => {
    const text =
      'Use the ORM:\n\n- first *this*\n- then `that`\n\n> quoted\n\n```py\n# a comment\n<details>\n```\n\n    # indented code\n\n---\n\n1. done';
    expect(containedMarkdown(text)).toBe(text);
  });

  it.each([
    ['an ATX heading', '# Fake\ntext', '\\# Fake\ntext'],
    ['a setext underline', 'Fake\n===', 'Fake\n\\==='],
    ['a heading in a quote and a list item', '> ## q\n- ### l', '> \\## q\n- \\### l'],
    ['a link definition over lines', '[Must\nfix]: /x', '\\[Must\nfix]: /x'],
    [
      'an HTML block and inline swallowing tags',
      '<div>\na <details> b <!-- c',
      '\\<div>\na \\<details> b \\<!-- c',
    ],
    ['an already escaped tag', 'a \\<details>', 'a \\<details>'],
    ['an open fence', 'x\n````py\ncode', 'x\n````py\ncode\n````'],
    ['an open fence with CR line ends', 'x\r~~~\rcode', 'x\r~~~\rcode\n~~~'],
    ['a fence that ends with its list item', '- a\n\n  ```\n# Fake', '- a\n\n  ```\n\\# Fake'],
    ['a fence in a quote (closed by the quote)', '> ```\n> # code', '> ```\n> # code'],
  ])('escapes %s', (_, text, escaped) => expect(containedMarkdown(text)).toBe(escaped));
});
