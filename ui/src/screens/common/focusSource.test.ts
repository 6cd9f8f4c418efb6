import { afterEach, expect, it } from 'vitest';
import { followFocusSource } from './focusSource';

let stop = () => {};
afterEach(() => stop());

const source = () => document.documentElement.dataset.focusSource;
const press = (init: KeyboardEventInit) => document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init }));
const point = () => document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));

it('marks a pointer press until a key moves through the page; a shortcut with a modifier keeps the mark', () => {
  stop = followFocusSource();
  expect(source()).toBeUndefined();
  point();
  expect(source()).toBe('pointer');
  for (const modifier of ['ctrlKey', 'metaKey', 'altKey']) {
    press({ key: 'c', [modifier]: true });
    expect(source(), modifier).toBe('pointer');
  }
  press({ key: 'Tab' });
  expect(source()).toBeUndefined();
  point();
  press({ key: 'ArrowDown' });
  expect(source()).toBeUndefined();
});

it('lets go of the page when undone', () => {
  followFocusSource()();
  point();
  expect(source()).toBeUndefined();
});
