// A text field that takes the focus from the keyboard shows whole. WebKit scrolls only the field's caret
// into view, so a field reached with Tab at the foot of the page area stays half under the footer.

// The input types that take typed text, and so have a caret the engine reveals instead of the field.
const TYPED_INPUTS = new Set(['text', 'search', 'number', 'email', 'password', 'tel', 'url']);

/** Whether element is a field the user types into. */
export function takesText(element: Element): boolean {
  if (element instanceof HTMLTextAreaElement) return true;
  return element instanceof HTMLInputElement && TYPED_INPUTS.has(element.type);
}

/** What the user sees of the field: the box drawn around a borderless field (marked data-field-box), else
 * the field itself. */
export function fieldBox(field: Element): Element {
  return field.closest('[data-field-box]') ?? field;
}

/** Scrolls each text field focused other than by a pointer fully into view; answers the undo. A click lands
 * on what the user already sees, and the page does not move under the pointer. */
export function revealFocusedFields(root: HTMLElement = document.documentElement): () => void {
  const target = root.ownerDocument;
  const reveal = (event: FocusEvent) => {
    const field = event.target;
    if (root.dataset.focusSource === 'pointer' || !(field instanceof Element) || !takesText(field)) return;
    fieldBox(field).scrollIntoView({ block: 'nearest', inline: 'nearest' });
  };
  target.addEventListener('focusin', reveal);
  return () => target.removeEventListener('focusin', reveal);
}
