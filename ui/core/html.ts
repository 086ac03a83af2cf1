// Declarative view binding: `html` turns a tagged template into a fresh document
// fragment whose holes are bound to their values. Each list of static pieces is parsed
// once (weakly cached by identity) and cloned for every call.
//
// A hole outside a tag becomes a comment marker "qn:{i}"; a hole inside a tag becomes
// the attribute placeholder `__qn_{i}__`. Content markers are bound first, then every
// element's attributes; bindings that follow signals or functions are effects, so a
// fragment built inside a view's effect is torn down with that view's next run.
// Values always reach the document as text nodes, attribute text or properties, never
// as parsed markup.
import { batch, currentOwner, effect, isSignal, setCurrentOwner } from './signals';
import type { ReadonlySignal } from './signals';

type Dispose = () => void;

const MARKER_PREFIX = 'qn:';
const PLACEHOLDER = /__qn_(?<index>\d+)__/;
const ALL_PLACEHOLDERS = /__qn_(?<index>\d+)__/g;
// Node types, by number so the module does not depend on a global `Node`.
const DOCUMENT_FRAGMENT_NODE = 11;

const templateCache = new WeakMap<readonly string[], HTMLTemplateElement>();

/** True when the markup ends inside a tag; quotes count only inside tags. */
function isInsideTag(markup: string): boolean {
  let inTag = false;
  let inSingle = false;
  let inDouble = false;
  for (const ch of markup) {
    const quoted = inSingle || inDouble;
    if (ch === '<' && !quoted) inTag = true;
    else if (ch === '>' && !quoted) inTag = false;
    if (!inTag) continue;
    if (ch === '"' && !inSingle) inDouble = !inDouble;
    else if (ch === "'" && !inDouble) inSingle = !inSingle;
  }
  return inTag;
}

function parseTemplate(strings: readonly string[]): HTMLTemplateElement {
  let markup = '';
  for (let i = 0; i < strings.length; i++) {
    markup += strings[i];
    if (i < strings.length - 1) {
      markup += isInsideTag(markup) ? `__qn_${i}__` : `<!--${MARKER_PREFIX}${i}-->`;
    }
  }
  const template = document.createElement('template');
  template.innerHTML = markup;
  return template;
}

function cachedTemplate(strings: readonly string[]): HTMLTemplateElement {
  let template = templateCache.get(strings);
  if (!template) {
    template = parseTemplate(strings);
    templateCache.set(strings, template);
  }
  return template;
}

// Both walks go depth first in document order (a node before its children, children
// before the next sibling), through the engine's own traversal rather than a script walk.
const SHOW_COMMENT = 0x80;

function contentMarkers(fragment: DocumentFragment): Comment[] {
  const markers: Comment[] = [];
  const walker = document.createTreeWalker(fragment, SHOW_COMMENT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if ((node as Comment).data.startsWith(MARKER_PREFIX)) markers.push(node as Comment);
  }
  return markers;
}

function html(
  strings: TemplateStringsArray | readonly string[],
  ...values: unknown[]
): DocumentFragment {
  const fragment = cachedTemplate(strings).content.cloneNode(true) as DocumentFragment;
  // Only the template's own elements carry this call's placeholders. Elements that the
  // content values insert were bound by their own call; their attribute text is data,
  // and a file name such as "__qn_0__.py" must not be read as a placeholder of this
  // template (which would show the wrong text or call a handler).
  const ownElements = Array.from(fragment.querySelectorAll('*'));

  for (const marker of contentMarkers(fragment)) {
    const index = Number(marker.data.slice(MARKER_PREFIX.length));
    bindContent(marker, values[index]);
  }
  for (const element of ownElements) bindAttributes(element, values);
  return fragment;
}

// --- Content ------------------------------------------------------------------------

function isNode(value: unknown): value is Node {
  return (
    typeof value === 'object' && value !== null && typeof (value as Node).nodeType === 'number'
  );
}

function isFragment(value: Node): value is DocumentFragment {
  return value.nodeType === DOCUMENT_FRAGMENT_NODE;
}

function asText(value: unknown): string {
  return value === null || value === undefined ? '' : String(value);
}

/** Null, absent and false give nothing; lists flatten; other values become text. */
function toNodes(value: unknown): Node[] {
  if (value === null || value === undefined || value === false) return [];
  if (isNode(value)) return isFragment(value) ? Array.from(value.childNodes) : [value];
  if (Array.isArray(value)) return value.flatMap(toNodes);
  return [document.createTextNode(String(value))];
}

function bindContent(marker: Comment, value: unknown): void {
  if (isSignal(value)) {
    const text = document.createTextNode('');
    marker.replaceWith(text);
    effect(() => {
      text.data = asText(value.value);
    });
  } else if (typeof value === 'function') {
    const anchor = document.createComment('');
    marker.replaceWith(anchor);
    bindRegion(anchor, value as () => unknown);
  } else if (isNode(value)) {
    marker.replaceWith(value);
  } else if (Array.isArray(value)) {
    const list = document.createDocumentFragment();
    list.append(...toNodes(value));
    marker.replaceWith(list);
  } else {
    marker.replaceWith(document.createTextNode(asText(value)));
  }
}

/**
 * A live region before `anchor`: each run disposes the effects the previous run made,
 * removes the nodes it inserted and inserts the function's new result.
 */
function bindRegion(anchor: Comment, render: () => unknown): void {
  let owned: Dispose[] = [];
  let inserted: Node[] = [];
  effect(() => {
    const previous = owned;
    owned = [];
    for (const dispose of previous) dispose();

    const savedOwner = currentOwner();
    const runOwned: Dispose[] = [];
    setCurrentOwner(runOwned);
    let result: unknown;
    try {
      result = render();
    } finally {
      setCurrentOwner(savedOwner);
      owned = runOwned;
    }

    for (const node of inserted) node.parentNode?.removeChild(node);
    inserted = [];
    const nodes = toNodes(result);
    const parent = anchor.parentNode;
    if (parent) {
      for (const node of nodes) parent.insertBefore(node, anchor);
      inserted = nodes;
    }
  });
}

// --- Attributes ---------------------------------------------------------------------

function placeholderIndex(text: string): number | undefined {
  const match = PLACEHOLDER.exec(text);
  return match?.groups ? Number(match.groups.index) : undefined;
}

/** Reads a signal's value or calls a function; any other value is itself. */
function current(value: unknown): unknown {
  if (isSignal(value)) return value.value;
  if (typeof value === 'function') return (value as () => unknown)();
  return value;
}

function isDynamic(value: unknown): value is ReadonlySignal<unknown> | (() => unknown) {
  return isSignal(value) || typeof value === 'function';
}

function isSigil(char: string | undefined): boolean {
  return char === '@' || char === '?' || char === '.';
}

function bindAttributes(element: Element, values: readonly unknown[]): void {
  // The attributes as they are at the start, read by name: this runs for every element
  // of every fragment, and going through `attributes` would create an Attr node each.
  const names = element.getAttributeNames();
  const count = names.length;
  if (count === 0) return;
  const texts = names.map((name) => element.getAttribute(name) ?? '');
  let sigils = false;
  for (let i = 0; i < count; i++) {
    const name = names[i]!;
    const text = texts[i]!;
    const sigil = isSigil(name[0]);
    sigils ||= sigil;
    if (!text.includes('__qn_')) continue;
    if (sigil) {
      const index = placeholderIndex(text);
      if (index !== undefined) bindSigil(element, name[0]!, name.slice(1), values[index]);
    } else {
      bindPlainAttribute(element, name, text, values);
    }
  }
  if (!sigils) return;
  for (const name of names) if (isSigil(name[0])) element.removeAttribute(name);
}

function bindSigil(element: Element, sigil: string, name: string, value: unknown): void {
  if (sigil === '@') {
    if (typeof value !== 'function') return;
    const handler = value as (event: Event) => unknown;
    element.addEventListener(name, (event) => {
      batch(() => {
        handler(event);
      });
    });
  } else if (sigil === '?') {
    const apply = (on: unknown) => {
      if (on) element.setAttribute(name, '');
      else element.removeAttribute(name);
    };
    if (isDynamic(value)) effect(() => apply(current(value)));
    else if (value) element.setAttribute(name, '');
  } else {
    const target = element as unknown as Record<string, unknown>;
    if (isSignal(value)) {
      effect(() => {
        target[name] = value.value;
      });
    } else if (typeof value === 'function') {
      effect(() => {
        target[name] = (value as () => unknown)() ?? '';
      });
    } else {
      target[name] = value;
    }
  }
}

/**
 * The attribute keeps its parsed text with each placeholder replaced by its value as
 * text; it follows any signal or function among those values.
 */
function bindPlainAttribute(
  element: Element,
  name: string,
  text: string,
  values: readonly unknown[],
): void {
  const compose = () =>
    text.replace(ALL_PLACEHOLDERS, (_match, index: string) =>
      asText(current(values[Number(index)])),
    );
  const used = Array.from(text.matchAll(ALL_PLACEHOLDERS), (m) => values[Number(m[1])]);
  if (used.some(isDynamic)) {
    effect(() => {
      element.setAttribute(name, compose());
    });
  } else {
    element.setAttribute(name, compose());
  }
}

export { html, toNodes, isInsideTag };
