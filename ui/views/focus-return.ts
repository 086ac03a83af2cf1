// Where the keyboard focus goes when what held it goes away: back to where it was before a
// dialog or overlay opened, or to a sensible place of the page; never left on the page body.

function isFocusable(element: Element | null): element is HTMLElement {
  return (
    !!element &&
    element.isConnected &&
    element !== element.ownerDocument.body &&
    typeof (element as HTMLElement).focus === 'function' &&
    !element.closest('[hidden]')
  );
}

/** Gives the focus back to `element` if it is still there, else runs `fallback`. */
export function returnFocus(element: Element | null, fallback: () => void): void {
  if (isFocusable(element)) {
    element.focus({ preventScroll: true });
    if (element.ownerDocument.activeElement === element) return;
  }
  fallback();
}

/**
 * Watches `doc` for a focused element taken out of the page (a row drawn again, a closed
 * composer), which leaves the focus on the body; `fallback` then puts it somewhere useful.
 * Returns the watch's removal.
 */
export function keepFocusOffBody(doc: Document, fallback: () => void): () => void {
  const onFocusOut = (event: FocusEvent) => {
    const left = event.target as Element;
    if (event.relatedTarget) return;
    setTimeout(() => {
      const now = doc.activeElement;
      if (!left.isConnected && (now === null || now === doc.body)) fallback();
    }, 0);
  };
  doc.addEventListener('focusout', onFocusOut);
  return () => doc.removeEventListener('focusout', onFocusOut);
}
