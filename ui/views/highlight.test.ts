import { describe, expect, it } from 'vitest';
import { escapeHtml, highlightJsonLine, highlightLine, type HighlightState } from './highlight';
import { highlightJsonBySubstitution } from './highlight-json';

type Run = [text: string, cls?: string];

/** Expected markup for runs: classed runs as spans, all text escaped. */
function markup(runs: Run[]): string {
  return runs
    .map(([text, cls]) =>
      cls ? `<span class="${cls}">${escapeHtml(text)}</span>` : escapeHtml(text),
    )
    .join('');
}

/** Highlights lines in order, passing the state along; returns each line's markup and the final state. */
function highlightAll(
  lines: string[],
  language: string,
): { html: string[]; state: HighlightState } {
  let state: HighlightState = {};
  const html: string[] = [];
  for (const line of lines) {
    const result = highlightLine(line, language, state);
    html.push(result.html);
    state = result.state;
  }
  return { html, state };
}

const comment = (close: string, cls = 'tok-comment') => ({ block: { close, cls } });

describe('highlightLine: worked python lines', () => {
  it.each<[string, Run[]]>([
    [
      '    users = User().select()   # unbounded: no limit, no pagination',
      [
        ['    users = '],
        ['User', 'tok-fn'],
        ['().'],
        ['select', 'tok-fn'],
        ['()   '],
        ['# unbounded: no limit, no pagination', 'tok-comment'],
      ],
    ],
    [
      '    id = IntegerField(primary_key=True, auto_increment=True)',
      [
        ['    id = '],
        ['IntegerField', 'tok-fn'],
        ['(primary_key='],
        ['True', 'tok-keyword'],
        [', auto_increment='],
        ['True', 'tok-keyword'],
        [')'],
      ],
    ],
    [
      'async def list_users(request, response):',
      [
        ['async', 'tok-keyword'],
        [' '],
        ['def', 'tok-keyword'],
        [' '],
        ['list_users', 'tok-fn'],
        ['(request, response):'],
      ],
    ],
    [
      '    name = StringField(max_length=255)',
      [['    name = '], ['StringField', 'tok-fn'], ['(max_length='], ['255', 'tok-number'], [')']],
    ],
  ])('%s', (line, runs) => {
    const { html, state } = highlightLine(line, 'python', {});
    expect(html).toBe(markup(runs));
    expect(state.block ?? null).toBeNull();
  });
});

describe('highlightLine: blocks across lines', () => {
  it('carries a python docstring to the line holding its delimiter, then scans normally', () => {
    const { html, state } = highlightAll(
      ['    """Lists users.', '', '    Paginated.', '    """ + f(1)'],
      'python',
    );
    expect(html).toEqual([
      markup([['    '], ['"""Lists users.', 'tok-string']]),
      '<span class="tok-string">&nbsp;</span>',
      markup([['    Paginated.', 'tok-string']]),
      markup([
        ['    """', 'tok-string'],
        [' + '],
        ['f', 'tok-fn'],
        ['('],
        ['1', 'tok-number'],
        [')'],
      ]),
    ]);
    expect(state.block).toBeNull();
  });

  it('keeps the delimiter kind: apostrophes do not close a double-quote docstring', () => {
    const first = highlightLine("x = '''a", 'python');
    expect(first.state.block).toEqual({ close: "'''", cls: 'tok-string' });
    expect(highlightLine('"""', 'python', first.state).state).toBe(first.state);
  });

  it.each([
    ['"""doc"""', true],
    ['""""""', true],
    ["''''''", true],
    ['"""doc', false],
  ])('python %s closes on its line: %s', (line, closed) => {
    const { state } = highlightLine(line, 'python', {});
    expect(state.block ?? null).toEqual(closed ? null : { close: '"""', cls: 'tok-string' });
  });

  it.each(['php', 'javascript', 'js', 'typescript', 'ts', 'nodejs', 'css', 'scss', 'sql'])(
    '"/*" opens a comment in %s that runs until "*/" and scanning resumes after it',
    (language) => {
      const { html, state } = highlightAll(['a /* one', 'two', 'end */ 42'], language);
      expect(html).toEqual([
        markup([['a '], ['/* one', 'tok-comment']]),
        markup([['two', 'tok-comment']]),
        markup([['end */', 'tok-comment'], [' '], ['42', 'tok-number']]),
      ]);
      expect(state.block).toBeNull();
    },
  );

  it.each(['python', 'ruby', 'bash', 'yaml', 'text'])('"/*" is ordinary text in %s', (language) => {
    const { html, state } = highlightLine('a /* b', language, {});
    expect(html).toBe('a /* b');
    expect(state.block ?? null).toBeNull();
  });

  it('does not let "/*/" close itself, and closes a comment on the same line', () => {
    expect(highlightLine('/*/ x', 'js').state).toEqual(comment('*/'));
    expect(highlightLine('a/**/b', 'js').html).toBe(
      markup([['a'], ['/**/', 'tok-comment'], ['b']]),
    );
  });

  it('opens a back-tick string whose escaped back-tick does not close it, and closes it on a later line even after a backslash', () => {
    const { html, state } = highlightAll(['const s = `a \\` b', 'c \\` d'], 'ts');
    expect(html).toEqual([
      markup([['const', 'tok-keyword'], [' s = '], ['`a \\` b', 'tok-string']]),
      markup([['c \\`', 'tok-string'], [' d']]),
    ]);
    expect(state.block).toBeNull();
  });

  it('keeps a back-tick string open through a final backslash, and only in the javascript family', () => {
    expect(highlightLine('x = `a\\', 'js').state).toEqual(comment('`', 'tok-string'));
    expect(highlightLine('x = `a` + `b`', 'js').state.block ?? null).toBeNull();
    expect(highlightLine('x = `a', 'php').html).toBe('x = `a');
  });

  it('never modifies the given state and carries its other fields', () => {
    const given = Object.freeze({
      block: Object.freeze({ close: '*/', cls: 'tok-comment' }),
      extra: 7,
    });
    const closed = highlightLine('x */ y /* z', 'js', given);
    expect(closed.state).toEqual({ block: { close: '*/', cls: 'tok-comment' }, extra: 7 });
    expect(closed.state).not.toBe(given);
    expect(highlightLine('x */ y /* z', 'js', given)).toEqual(closed);
    expect(highlightLine('still open', 'js', given).state).toBe(given);
    const plain = { extra: 1 };
    expect(highlightLine('let a = 1', 'js', plain).state).toBe(plain);
    expect(highlightLine('{"a": 1}', 'json', given).state).toBe(given);
  });
});

describe('highlightLine: scanning rules', () => {
  it.each<[string, string, Run[]]>([
    [
      'php',
      '$a = 1; # not a comment',
      [['$a'], [' = '], ['1', 'tok-number'], ['; # not a comment']],
    ],
    ['php', '$x // note', [['$x '], ['// note', 'tok-comment']]],
    ['css', 'a { b: url(//x) }', [['a { b: '], ['url', 'tok-fn'], ['(//x) }']]],
    [
      'sql',
      'SELECT 1 -- all',
      [['SELECT '], ['1', 'tok-number'], [' '], ['-- all', 'tok-comment']],
    ],
    ['yaml', 'key: 3 # why', [['key: '], ['3', 'tok-number'], [' '], ['# why', 'tok-comment']]],
    [
      'markdown',
      '# for each item in list',
      [['# '], ['for', 'tok-keyword'], [' each item '], ['in', 'tok-keyword'], [' list']],
    ],
    ['text', 'it\'s 2 "x"', [['it'], ['\'s 2 "x"', 'tok-string']]],
    [
      'python',
      "s = 'a\\'b' + \"c",
      [['s = '], ["'a\\'b'", 'tok-string'], [' + '], ['"c', 'tok-string']],
    ],
    [
      'python',
      'print (x) or print(y)',
      [['print (x) '], ['or', 'tok-keyword'], [' '], ['print', 'tok-fn'], ['(y)']],
    ],
    [
      'python',
      'if(None, none)',
      [['if', 'tok-keyword'], ['('], ['None', 'tok-keyword'], [', none)']],
    ],
    ['php', '$this->go($that)', [['$this', 'tok-keyword'], ['->'], ['go', 'tok-fn'], ['($that)']]],
    ['js', '$this', [['$this']]],
    [
      'python',
      '@app.route("/")',
      [['@app'], ['.'], ['route', 'tok-fn'], ['('], ['"/"', 'tok-string'], [')']],
    ],
    [
      'python',
      '@cached(1) @plain',
      [['@cached', 'tok-fn'], ['('], ['1', 'tok-number'], [') @plain']],
    ],
    [
      'css',
      'margin: 12px 0.5em',
      [['margin: '], ['12', 'tok-number'], ['px '], ['0.5e', 'tok-number'], ['m']],
    ],
    [
      'ts',
      '0xFF 1_000 0b101 1.5e3 0o17',
      [
        ['0xFF', 'tok-number'],
        [' '],
        ['1_000', 'tok-number'],
        [' '],
        ['0b101', 'tok-number'],
        [' '],
        ['1.5e3', 'tok-number'],
        [' '],
        ['0', 'tok-number'],
        ['o17'],
      ],
    ],
    ['ts', 'v2 x_1 é3', [['v2 x_1 é'], ['3', 'tok-number']]],
    ['html', '<a href="x">&', [['<a href='], ['"x"', 'tok-string'], ['>&']]],
  ])('%s: %s', (language, line, runs) => {
    expect(highlightLine(line, language, {}).html).toBe(markup(runs));
  });

  it('ends an unclosed quoted string with its line', () => {
    const { html } = highlightAll(['x = "open', 'y = 1'], 'python');
    expect(html[1]).toBe(markup([['y = '], ['1', 'tok-number']]));
  });

  it('gives a no-break space for an empty line and accepts the defaults', () => {
    expect(highlightLine('', 'python', {}).html).toBe('&nbsp;');
    expect(highlightLine('')).toEqual({ html: '&nbsp;', state: {} });
    expect(highlightLine('for x', 'no-such-language').html).toBe(
      markup([['for', 'tok-keyword'], [' x']]),
    );
  });
});

describe('escapeHtml', () => {
  it('escapes &, <, > and double quotes in one pass and keeps apostrophes', () => {
    expect(escapeHtml(`<a title="x">&amp;'</a>`)).toBe(
      "&lt;a title=&quot;x&quot;&gt;&amp;amp;'&lt;/a&gt;",
    );
    expect(escapeHtml('plain')).toBe('plain');
  });
});

describe('highlightJsonLine', () => {
  const key = (k: string) => `<span class="tok-key">${k}</span>`;
  const str = (s: string) => `<span class="tok-string">${s}</span>`;
  const kw = (w: string) => `<span class="tok-keyword">${w}</span>`;
  const num = (n: string) => `<span class="tok-number">${n}</span>`;

  it.each<[string, string]>([
    ['  "name": "quarn",', `  ${key('&quot;name&quot;')}: ${str('&quot;quarn&quot;')},`],
    [
      '"a" : -12.5, "b":true',
      `${key('&quot;a&quot;')} : ${num('-12.5')}, ${key('&quot;b&quot;')}:${kw('true')}`,
    ],
    ['"tag": "<b>"', `${key('&quot;tag&quot;')}: &quot;&lt;b&gt;&quot;`],
    ['["x", "y"]', '[&quot;x&quot;, &quot;y&quot;]'],
    [
      '"v": "1.5e3 -4 null"',
      `${key('&quot;v&quot;')}: ${str(`&quot;${num('1')}.5e3 ${num('-4')} ${kw('null')}&quot;`)}`,
    ],
    ['"n": 1e5', `${key('&quot;n&quot;')}: 1e5`],
    ['"true": 1', `${key(`&quot;${kw('true')}&quot;`)}: ${num('1')}`],
    ['"s": "a\\": b"', `${key('&quot;s&quot;')}: ${key('&quot;a\\&quot;')}: b&quot;`],
    [
      '"q": "say \\"hi\\""',
      `${key('&quot;q&quot;')}: ${str('&quot;say \\&quot;hi\\&quot;&quot;')}`,
    ],
    ['', '&nbsp;'],
  ])('%s', (line, html) => {
    expect(highlightJsonLine(line)).toBe(html);
    expect(highlightLine(line, 'json').html).toBe(html);
  });
});

describe('highlightJsonLine without backslashes', () => {
  // Such lines take a one-scan path; it must give exactly the markup of the
  // four substitutions, including their odd nestings.
  it('matches the substitutions on generated lines', () => {
    const pieces = [
      '"',
      '"',
      '"',
      ':',
      ':',
      ' ',
      '\t',
      '-',
      '.',
      '1',
      '23',
      'true',
      'null',
      'false',
      'x',
      'e5',
      '_',
      '&',
      '<',
      '>',
      ',',
      '{',
      '[',
      ']',
      '\u00a0',
      'é',
    ];
    let seed = 12345;
    const next = () => (seed = (seed * 1664525 + 1013904223) >>> 0) / 2 ** 32;
    const lines = ['{ ' + '"k": "v", '.repeat(60) + '"n": -1.5 }'];
    for (let n = 0; n < 20000; n++) {
      let line = '';
      for (let i = Math.floor(next() * 14); i > 0; i--)
        line += pieces[Math.floor(next() * pieces.length)];
      lines.push(line);
    }
    const differing = lines.filter(
      (line) => highlightJsonLine(line) !== highlightJsonBySubstitution(line),
    );
    expect(differing).toEqual([]);
  });

  it.each<[string, string]>([
    [
      '"a:": "b"',
      '<span class="tok-key">&quot;a:<span class="tok-string">&quot;</span>: &quot;</span>b&quot;',
    ],
    [
      ': "x "k": 1',
      ': <span class="tok-string">&quot;x <span class="tok-key">&quot;</span>k&quot;</span>: <span class="tok-number">1</span>',
    ],
  ])('reproduces odd nestings: %s', (line, html) => {
    expect(highlightJsonLine(line)).toBe(html);
    expect(highlightJsonBySubstitution(line)).toBe(html);
  });
});
