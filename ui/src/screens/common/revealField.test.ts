import { afterEach, expect, it } from 'vitest';
import { followFocusSource } from './focusSource';
import { fieldBox, revealFocusedFields, takesText } from './revealField';

const undo: (() => void)[] = [];
afterEach(() => {
  while (undo.length) undo.pop()!();
  document.body.replaceChildren();
});

/** Records each scrollIntoView call (jsdom has none) as [element, options]. */
function watchScrolls() {
  const calls: [Element, unknown][] = [];
  Element.prototype.scrollIntoView = function (this: Element, options?: boolean | ScrollIntoViewOptions) {
    calls.push([this, options]);
  };
  undo.push(() => delete (Element.prototype as Partial<Element>).scrollIntoView);
  return calls;
}

const make = (html: string) => {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  document.body.append(holder);
  return holder.firstElementChild!;
};

it.each([
  ['<input>', true],
  ['<input type="search">', true],
  ['<input type="number">', true],
  ['<input type="email">', true],
  ['<input type="password">', true],
  ['<textarea readonly></textarea>', true],
  ['<input type="checkbox">', false],
  ['<input type="range">', false],
  ['<input type="submit">', false],
  ['<select><option>a</option></select>', false],
  ['<button>b</button>', false],
  ['<div tabindex="0">d</div>', false],
])('%s takes text: %s', (html, expected) => {
  expect(takesText(make(html))).toBe(expected);
});

it.each([
  ['a borderless field in a drawn box', '<div class="box" data-field-box><input></div>', 'box'],
  ['a field with its own box', '<label class="row"><input class="own"></label>', 'own'],
])('the box of %s', (_, html, className) => {
  const field = make(html).querySelector('input')!;
  expect(fieldBox(field).className).toBe(className);
});

it('scrolls a text field focused from the keyboard fully into view, by its box; not after a pointer press', () => {
  undo.push(followFocusSource(), revealFocusedFields());
  const box = make('<div data-field-box><input type="search"></div>');
  const button = make('<button>b</button>') as HTMLButtonElement;
  const field = box.querySelector('input')!;
  const scrolled = watchScrolls();
  const once = [[box, { block: 'nearest', inline: 'nearest' }]];

  document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', bubbles: true }));
  field.focus();
  expect(scrolled).toEqual(once);

  button.focus();
  expect(scrolled).toEqual(once);

  document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
  field.focus();
  expect(scrolled).toEqual(once);
});

it('lets go of the page when undone', () => {
  revealFocusedFields()();
  const field = make('<input>') as HTMLInputElement;
  const scrolled = watchScrolls();
  field.focus();
  expect(scrolled).toEqual([]);
});
