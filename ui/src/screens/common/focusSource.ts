// Whether the last input was a pointer or the keyboard, kept on the root element for the style sheet.
// A drop-down counts as a control that takes keys, so WebKit (and Chromium) ring it as keyboard focus even
// when it was clicked open: the sheet hides that ring while the last input was a pointer.

/** Marks `root` with data-focus-source="pointer" from a pointer press until the next key; answers the undo. */
export function followFocusSource(root: HTMLElement = document.documentElement): () => void {
  const target = root.ownerDocument;
  const pointer = () => {
    root.dataset.focusSource = 'pointer';
  };
  const key = (event: KeyboardEvent) => {
    // A shortcut held with a modifier is no move through the page.
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    delete root.dataset.focusSource;
  };
  target.addEventListener('pointerdown', pointer, true);
  target.addEventListener('keydown', key, true);
  return () => {
    target.removeEventListener('pointerdown', pointer, true);
    target.removeEventListener('keydown', key, true);
    delete root.dataset.focusSource;
  };
}
