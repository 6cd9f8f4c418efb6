import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LocaleProvider, useTranslation, type Translation } from './LocaleProvider';
import { LOCALE_STORAGE_KEY } from './locales';

let seen: Translation[] = [];

function Probe() {
  const translation = useTranslation();
  seen.push(translation);
  return <p>{translation.t('tab.general')}</p>;
}

afterEach(() => {
  seen = [];
  vi.restoreAllMocks();
  localStorage.clear();
  document.documentElement.lang = 'en';
});

describe('LocaleProvider', () => {
  it('starts in the stored language and sets the root element language', () => {
    localStorage.setItem(LOCALE_STORAGE_KEY, 'fr');
    render(
      <LocaleProvider>
        <Probe />
      </LocaleProvider>,
    );
    expect(seen.at(-1)?.locale).toBe('fr');
    expect(document.documentElement.lang).toBe('fr');
  });

  it('switches at once, stores the bare code and keeps the value between unrelated renders', () => {
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['en-GB']);
    const { rerender } = render(
      <LocaleProvider>
        <Probe />
      </LocaleProvider>,
    );
    const first = seen.at(-1)!;
    rerender(
      <LocaleProvider>
        <Probe />
      </LocaleProvider>,
    );
    expect(seen.at(-1)).toBe(first);

    act(() => first.setLocale('zh'));
    expect(seen.at(-1)?.locale).toBe('zh');
    expect(seen.at(-1)).not.toBe(first);
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe('zh');
    expect(document.documentElement.lang).toBe('zh');
  });

  it('still switches for the run when storage is unavailable', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['es-ES']);
    render(
      <LocaleProvider>
        <Probe />
      </LocaleProvider>,
    );
    expect(seen.at(-1)?.locale).toBe('es');
    act(() => seen.at(-1)!.setLocale('id'));
    expect(seen.at(-1)?.locale).toBe('id');
    expect(document.documentElement.lang).toBe('id');
  });
});

describe('useTranslation', () => {
  it('fails outside a provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('useTranslation must be used inside a LocaleProvider');
  });

  it('renders the looked-up text', () => {
    render(
      <LocaleProvider>
        <Probe />
      </LocaleProvider>,
    );
    expect(screen.getByText('General')).toBeTruthy();
  });
});
