// Marks the matches of a find in one drawn source cell. A highlighted cell holds its line split
// over token elements, so a match may start in one text node and end in another: each text
// node's share of the match is wrapped on its own, and the wrappers together read as the match.
import type { LineMatch } from './code-find';

export const FIND_HIT_CLASS = 'find-hit';
export const FIND_CURRENT_CLASS = 'current';

/** The text nodes under `cell`, in order. */
function textNodes(cell: Element): Text[] {
  const doc = cell.ownerDocument;
  const walker = doc.createTreeWalker(cell, 4 /* NodeFilter.SHOW_TEXT */);
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);
  return nodes;
}

/** Wraps characters `from` to `to` of `node` (offsets into it) in a mark element. */
function wrap(node: Text, from: number, to: number, current: boolean): void {
  const mark = node.ownerDocument.createElement('mark');
  mark.className = current ? `${FIND_HIT_CLASS} ${FIND_CURRENT_CLASS}` : FIND_HIT_CLASS;
  const middle = from > 0 ? node.splitText(from) : node;
  if (to - from < middle.data.length) middle.splitText(to - from);
  middle.replaceWith(mark);
  mark.append(middle);
}

/**
 * Wraps every match of `matches` (all on the line `cell` shows, offsets into that line) in
 * `mark.find-hit` elements; the pieces of `current` carry `current` too.
 */
export function markMatches(
  cell: Element,
  matches: readonly LineMatch[],
  current: LineMatch | null,
): void {
  if (matches.length === 0) return;
  // Ranges are applied from the end, so that splitting a node leaves earlier offsets valid.
  const nodes = textNodes(cell);
  const starts: number[] = [];
  let offset = 0;
  for (const node of nodes) {
    starts.push(offset);
    offset += node.data.length;
  }
  for (let m = matches.length - 1; m >= 0; m--) {
    const match = matches[m]!;
    const end = match.column + match.length;
    for (let i = nodes.length - 1; i >= 0; i--) {
      const start = starts[i]!;
      const length = nodes[i]!.data.length;
      const from = Math.max(match.column, start);
      const to = Math.min(end, start + length);
      if (from < to) wrap(nodes[i]!, from - start, to - start, match === current);
    }
  }
}
