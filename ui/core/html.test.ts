// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { html, isInsideTag, toNodes } from './html';
import { effect, signal } from './signals';

/** Serialises a fragment the way a view's container would show it. */
function markup(fragment: DocumentFragment): string {
  const host = document.createElement('div');
  host.append(fragment);
  return host.innerHTML;
}

function render(fragment: DocumentFragment): HTMLDivElement {
  const host = document.createElement('div');
  host.append(fragment);
  return host;
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('isInsideTag', () => {
  it.each([
    ['<div>', false],
    ['<div>text', false],
    ['<div class=', true],
    ['<div class="a ', true],
    ["<div title='x", true],
    ['<div title="a>b', true],
    ['<div title="a>b">', false],
    ["<p>it's ", false],
    ["<p>it's <b", true],
    ['<a title="it\'s" href=', true],
    ['', false],
  ])('%j -> %s', (text, expected) => {
    expect(isInsideTag(text)).toBe(expected);
  });
});

describe('html: template parsing', () => {
  it('places content markers between tags and placeholders in attribute values', () => {
    const view = render(
      html`<p title="${'quoted'}" data-n=${7}>${'between'}</p><i title="a>${'after gt'}">x</i>`,
    );
    const p = view.querySelector('p')!;
    expect(p.getAttribute('title')).toBe('quoted');
    expect(p.getAttribute('data-n')).toBe('7');
    expect(p.textContent).toBe('between');
    expect(view.querySelector('i')!.getAttribute('title')).toBe('a>after gt');
  });

  it('is not misled by an apostrophe in text before a hole', () => {
    const view = render(html`<p>it's ${'here'}</p><b class=${'x'}>don't</b>`);
    expect(view.innerHTML).toBe('<p>it\'s here</p><b class="x">don\'t</b>');
  });

  it('parses a template once and yields independent fragments', () => {
    const create = vi.spyOn(document, 'createElement');
    const row = (text: string) => html`<li class="row">${text}</li>`;
    const first = render(row('one'));
    const second = render(row('two'));
    const templates = create.mock.calls.filter(([tag]) => tag === 'template');
    expect(templates).toHaveLength(1);
    expect(first.innerHTML).toBe('<li class="row">one</li>');
    expect(second.innerHTML).toBe('<li class="row">two</li>');
    first.querySelector('li')!.textContent = 'changed';
    expect(render(row('three')).innerHTML).toBe('<li class="row">three</li>');
  });
});

describe('html: content values', () => {
  it.each([
    ['text', 'a < b', 'a &lt; b'],
    ['markup-looking text', '<b>x</b>', '&lt;b&gt;x&lt;/b&gt;'],
    ['zero', 0, '0'],
    ['a number', 1.5, '1.5'],
    ['false', false, 'false'],
    ['true', true, 'true'],
    ['null', null, ''],
    ['absent', undefined, ''],
    ['empty text', '', ''],
  ])('%s is inserted as text', (_label, value, expected) => {
    expect(markup(html`<span>${value}</span>`)).toBe(`<span>${expected}</span>`);
  });

  it('inserts a list of fragments, null, false and text in order', () => {
    const item = html`<b>frag</b><i>ment</i>`;
    expect(markup(html`<p>${[item, null, false, 'text', [['nested']]]}</p>`)).toBe(
      '<p><b>frag</b><i>ment</i>textnested</p>',
    );
  });

  it('moves a node given as a value from wherever it was', () => {
    const elsewhere = document.createElement('div');
    const node = document.createElement('em');
    elsewhere.append(node);
    expect(markup(html`<p>${node}</p>`)).toBe('<p><em></em></p>');
    expect(elsewhere.childNodes).toHaveLength(0);
  });

  it('shows a signal as text that follows its value', () => {
    const count = signal<number | null>(1);
    const view = render(html`<span>${count}</span>`);
    count.value = 2;
    expect(view.textContent).toBe('2');
    count.value = null;
    expect(view.textContent).toBe('');
  });

  it('binds attributes of nodes inserted by content holes', () => {
    const inner = html`<b class=${'inner'}>${'x'}</b>`;
    expect(markup(html`<p class=${'outer'}>${inner}</p>`)).toBe(
      '<p class="outer"><b class="inner">x</b></p>',
    );
  });

  it('leaves placeholder-like data in an inserted element alone', () => {
    const handler = vi.fn(() => 'called');
    const row = html`<span title=${'__qn_0__.py'} class="hit">${'__qn_0__'}</span>`;
    const view = render(html`<div @click=${handler}>${row}</div>`);
    const span = view.querySelector('span')!;
    expect(span.getAttribute('title')).toBe('__qn_0__.py');
    expect(span.textContent).toBe('__qn_0__');
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('html: reactive regions', () => {
  it('replaces only its own nodes before its anchor', () => {
    const two = signal(true);
    const view = render(
      html`<ul><li>before</li>${() =>
        two.value ? [html`<li>a</li>`, html`<li>b</li>`] : html`<li>c</li>`}<li>after</li></ul>`,
    );
    const texts = () => Array.from(view.querySelectorAll('li'), (li) => li.textContent);
    expect(texts()).toEqual(['before', 'a', 'b', 'after']);
    two.value = false;
    expect(texts()).toEqual(['before', 'c', 'after']);
    two.value = true;
    expect(texts()).toEqual(['before', 'a', 'b', 'after']);
  });

  it('shows nothing for false, null or absent results', () => {
    const value = signal<unknown>(false);
    const view = render(html`<p>${() => value.value}</p>`);
    expect(view.textContent).toBe('');
    value.value = 'x';
    expect(view.textContent).toBe('x');
    value.value = undefined;
    expect(view.textContent).toBe('');
  });

  it('disposes the bindings of its previous run before the next one', () => {
    const round = signal(0);
    const label = signal('a');
    const labelReads = vi.fn();
    render(
      html`<div>${() => {
        round.value;
        return html`<span>${() => {
          labelReads();
          return label.value;
        }}</span>`;
      }}</div>`,
    );
    round.value = 1;
    round.value = 2;
    labelReads.mockClear();
    label.value = 'b';
    // Only the inner region of the latest outer run is still alive.
    expect(labelReads).toHaveBeenCalledTimes(1);
  });

  it('is torn down with the effect that built it', () => {
    const text = signal('one');
    const host = document.createElement('div');
    const dispose = effect(() => {
      host.replaceChildren(html`<p>${() => text.value}</p>`);
    });
    dispose();
    text.value = 'two';
    expect(host.textContent).toBe('one');
  });
});

describe('html: attribute bindings', () => {
  it('keeps the text around a placeholder', () => {
    const view = render(html`<div class="comment sev-${'should'}"></div>`);
    expect(Array.from(view.firstElementChild!.classList)).toEqual(['comment', 'sev-should']);
  });

  it('follows a signal or a function in a plain attribute', () => {
    const severity = signal('note');
    const view = render(
      html`<div class="badge ${severity}" title=${() => `is ${severity.value}`}></div>`,
    );
    const div = view.firstElementChild!;
    severity.value = 'must';
    expect(div.getAttribute('class')).toBe('badge must');
    expect(div.getAttribute('title')).toBe('is must');
  });

  it('fills an attribute holding two placeholders', () => {
    const view = render(html`<a href="/${'a'}/${'b'}"></a>`);
    expect(view.firstElementChild!.getAttribute('href')).toBe('/a/b');
  });

  it('runs an event handler inside a batch and removes the sigil attribute', () => {
    const a = signal(0);
    const b = signal(0);
    const body = vi.fn(() => a.value + b.value);
    effect(body);
    const events: string[] = [];
    const view = render(
      html`<button @click=${(event: Event) => {
        events.push(event.type);
        a.value += 1;
        b.value += 1;
        return 'dropped';
      }}>go</button>`,
    );
    const button = view.querySelector('button')!;
    expect(button.hasAttribute('@click')).toBe(false);
    button.click();
    expect(events).toEqual(['click']);
    expect(body).toHaveBeenCalledTimes(2);
  });

  it.each([['not a function'], [null], [42]])(
    'adds no listener for an "@" value of %j and drops the attribute',
    (value) => {
      const view = render(html`<button @click=${value}>go</button>`);
      const button = view.querySelector('button')!;
      expect(button.attributes).toHaveLength(0);
      expect(() => button.click()).not.toThrow();
    },
  );

  it.each([
    [true, true],
    ['yes', true],
    [1, true],
    [false, false],
    [0, false],
    [NaN, false],
    ['', false],
    [null, false],
    [undefined, false],
  ])('sets a static "?" attribute for %j: %s', (value, present) => {
    const view = render(html`<button ?disabled=${value}>go</button>`);
    const button = view.querySelector('button')!;
    expect(button.hasAttribute('disabled')).toBe(present);
    expect(button.hasAttribute('?disabled')).toBe(false);
  });

  it('sets and removes a "?" attribute as a signal or function turns truthy and falsy', () => {
    const busy = signal(false);
    const view = render(
      html`<button ?disabled=${busy}>a</button><button ?hidden=${() => !busy.value}>b</button>`,
    );
    const [a, b] = Array.from(view.querySelectorAll('button'));
    expect([a!.hasAttribute('disabled'), b!.hasAttribute('hidden')]).toEqual([false, true]);
    busy.value = true;
    expect([a!.getAttribute('disabled'), b!.hasAttribute('hidden')]).toEqual(['', false]);
    busy.value = false;
    expect([a!.hasAttribute('disabled'), b!.hasAttribute('hidden')]).toEqual([false, true]);
  });

  it('assigns "." properties from static values, signals and functions', () => {
    const text = signal('draft');
    const maybe = signal<string | null>('x');
    const view = render(
      html`<input .value=${text} /><textarea .value=${() => maybe.value}></textarea><input type="checkbox" .checked=${true} />`,
    );
    const [input, checkbox] = Array.from(view.querySelectorAll('input'));
    const area = view.querySelector('textarea')!;
    expect(input!.value).toBe('draft');
    expect(checkbox!.checked).toBe(true);
    text.value = 'edited';
    maybe.value = null;
    expect(input!.value).toBe('edited');
    expect(area.value).toBe('');
    expect(input!.hasAttribute('.value')).toBe(false);
  });
});

describe('toNodes', () => {
  it('flattens lists, takes fragment children and drops null, absent and false', () => {
    const fragment = document.createDocumentFragment();
    fragment.append(document.createElement('a'), document.createElement('b'));
    const node = document.createElement('c');
    const nodes = toNodes([fragment, null, [undefined, false, node], 0, 'x']);
    expect(nodes.map((n) => n.nodeName.toLowerCase())).toEqual(['a', 'b', 'c', '#text', '#text']);
    expect(nodes.slice(3).map((n) => n.textContent)).toEqual(['0', 'x']);
    expect(toNodes(false)).toEqual([]);
  });
});
