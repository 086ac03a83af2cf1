// The plan preview's Markdown renderer: headings, lists, paragraphs, bold,
// inline code and fenced code, and nothing more. The whole text is escaped
// before any rule runs, so typed markup always shows as text.
import { escapeHtml } from './html-escape';

const FENCE = '```';
const STRONG = /\*\*([\s\S]+?)\*\*/g;
const INLINE_CODE = /`([^`]+?)`/g;
const HEADING = /^(#{1,4})\s+([\s\S]*)$/;
const LIST_ITEM = /^\s*(?:[-*]|\d+\.)\s+([\s\S]*)$/;
const BLANK = /^\s*$/;

/** Renders plan Markdown to the preview's markup, one output line per source line. */
export function renderMarkdown(text: string): string {
  const out: string[] = [];
  let inCode = false;
  let inList = false;
  const closeList = () => {
    if (inList) out.push('</ul>');
    inList = false;
  };

  for (const raw of escapeHtml(text).split(/\r?\n/)) {
    if (raw.startsWith(FENCE)) {
      out.push(inCode ? '</code></pre>' : '<pre><code>');
      inCode = !inCode;
      continue;
    }
    if (inCode) {
      out.push(raw);
      continue;
    }
    const line = raw.replace(STRONG, '<strong>$1</strong>').replace(INLINE_CODE, '<code>$1</code>');
    const heading = HEADING.exec(line);
    const item = heading ? null : LIST_ITEM.exec(line);
    if (heading) {
      closeList();
      const level = heading[1]!.length;
      out.push(`<h${level}>${heading[2]}</h${level}>`);
    } else if (item) {
      if (!inList) out.push('<ul>');
      inList = true;
      out.push(`<li>${item[1]}</li>`);
    } else {
      closeList();
      out.push(BLANK.test(line) ? '' : `<p>${line}</p>`);
    }
  }

  closeList();
  if (inCode) out.push('</code></pre>');
  return out.join('\n');
}
