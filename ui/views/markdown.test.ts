import { describe, expect, it } from 'vitest';
import { renderMarkdown } from './markdown';

const lines = (...output: string[]) => output.join('\n');

describe('renderMarkdown', () => {
  it.each<[string, string, string]>([
    [
      'the new-plan template',
      '# new-plan\n\n## Goal\n\n## Steps\n\n1. \n',
      lines(
        '<h1>new-plan</h1>',
        '',
        '<h2>Goal</h2>',
        '',
        '<h2>Steps</h2>',
        '',
        '<ul>',
        '<li></li>',
        '</ul>',
        '',
      ),
    ],
    ['a number sign directly followed by text', '#text', '<p>#text</p>'],
    ['five number signs', '##### five', '<p>##### five</p>'],
    ['four number signs', '#### four', '<h4>four</h4>'],
    [
      'a list item holding bold text',
      '* **bold**',
      lines('<ul>', '<li><strong>bold</strong></li>', '</ul>'),
    ],
    ['a line starting with bold text', '**bold** line', '<p><strong>bold</strong> line</p>'],
    [
      'adjacent list lines, numbered ones included, in one list',
      '- a\n  2. b\n* c',
      lines('<ul>', '<li>a</li>', '<li>b</li>', '<li>c</li>', '</ul>'),
    ],
    [
      'a blank line splitting lists',
      '- a\n\n- b',
      lines('<ul>', '<li>a</li>', '</ul>', '', '<ul>', '<li>b</li>', '</ul>'),
    ],
    [
      'a paragraph line splitting lists, each line its own paragraph',
      '- a\ntext\nmore\n- b',
      lines(
        '<ul>',
        '<li>a</li>',
        '</ul>',
        '<p>text</p>',
        '<p>more</p>',
        '<ul>',
        '<li>b</li>',
        '</ul>',
      ),
    ],
    ['a heading closing a list', '- a\n## H', lines('<ul>', '<li>a</li>', '</ul>', '<h2>H</h2>')],
    [
      'a fence inside a list keeping the list open',
      '- a\n```ts\nconst x = **1**;\n```\n- b',
      lines(
        '<ul>',
        '<li>a</li>',
        '<pre><code>',
        'const x = **1**;',
        '</code></pre>',
        '<li>b</li>',
        '</ul>',
      ),
    ],
    [
      'an unclosed fence closed at the end, after the list',
      '- a\n```\n- not an item',
      lines('<ul>', '<li>a</li>', '<pre><code>', '- not an item', '</ul>', '</code></pre>'),
    ],
    [
      'markup characters shown literally',
      '<script>alert("x")</script> & `<b>`\n```\n<img src=x onerror=alert(1)>\n```',
      lines(
        '<p>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; <code>&lt;b&gt;</code></p>',
        '<pre><code>',
        '&lt;img src=x onerror=alert(1)&gt;',
        '</code></pre>',
      ),
    ],
    [
      'bold before code, shortest matches, carriage returns dropped',
      'use `a` and **b** then `**c**`\r\n**x** **y**',
      lines(
        '<p>use <code>a</code> and <strong>b</strong> then <code><strong>c</strong></code></p>',
        '<p><strong>x</strong> <strong>y</strong></p>',
      ),
    ],
    ['unpaired markers left alone', '** x and `y', '<p>** x and `y</p>'],
  ])('%s', (_name, source, html) => {
    expect(renderMarkdown(source)).toBe(html);
  });
});
