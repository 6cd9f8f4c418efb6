// The frame around a page that throws while rendering, the way a corrupt stored value once made the
// driving page throw: the page area says so, the rest of the window goes on working.
import { StrictMode } from 'react';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { LocaleProvider, LOCALE_STORAGE_KEY } from '../../app/i18n';
import { AppFrame } from './AppFrame';
import { failureText } from './FailureBoundary';

const FAILURE = 'Value need to be finite number for Intl.RelativeTimeFormat';

vi.mock('../driving/DrivingPage', async (original) => ({
  ...(await original<typeof import('../driving/DrivingPage')>()),
  DrivingPage: () => {
    throw new RangeError(`${FAILURE}\n    at relativeDay`);
  },
}));

// jsdom lays nothing out and has no scrolling; the frame scrolls the page area to the top.
beforeAll(() => {
  HTMLElement.prototype.scrollTo ??= () => undefined;
});

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

function openFrame() {
  // React reports what a boundary caught on the console as well; keep the test output readable.
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  render(
    <StrictMode>
      <LocaleProvider>
        <AppFrame />
      </LocaleProvider>
    </StrictMode>,
  );
}

const rail = (name: string) => fireEvent.click(screen.getByRole('button', { name }));
const title = () => screen.getByRole('heading', { level: 1 }).textContent;

describe('a page that throws while rendering', () => {
  it('shows the message in its place while the rail and the other pages keep working', async () => {
    openFrame();
    rail('Your driving');
    expect(title()).toBe('Your driving');
    expect(screen.getByRole('alert').textContent).toContain('This page could not be shown.');

    rail('Help & guides');
    expect(title()).toBe('Help & guides');
    expect(screen.queryByRole('alert')).toBeNull();
    screen.getByRole('heading', { name: 'Getting started' });

    // The failure is in the diagnostics report, once per failed showing, on its first line only.
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy diagnostics' })));
    const report = (screen.getByLabelText('Show what was copied') as HTMLTextAreaElement).value;
    const logged = report.split('\n').filter((line) => line.includes('Page driving failed'));
    expect(logged).toEqual([`  Page driving failed: RangeError: ${FAILURE}`]);

    rail('Your driving');
    fireEvent.click(screen.getByRole('button', { name: 'Back to the garage' }));
    expect(title()).toBe('My garage');
    expect(screen.queryByRole('alert')).toBeNull();
    rail('Your driving');
    screen.getByRole('alert');
  });

  it('says so in the language of the interface', () => {
    localStorage.setItem(LOCALE_STORAGE_KEY, 'fr');
    openFrame();
    rail('Votre conduite');
    expect(screen.getByRole('alert').textContent).toContain('Impossible d’afficher cette page.');
    fireEvent.click(screen.getByRole('button', { name: 'Retour au garage' }));
    expect(title()).toBe('Mon garage');
  });
});

describe('the log line of a failure', () => {
  const hostile = Object.create(null) as object;
  it.each<[string, unknown, string]>([
    ['an error, first line only', new TypeError('x is undefined\n  at Page'), 'TypeError: x is undefined'],
    ['a thrown text', 'plain', 'plain'],
    ['an object with no way to be a text', hostile, '[object Object]'],
    ['a very long message, cut', new Error('m'.repeat(1000)), `Error: ${'m'.repeat(293)}`],
  ])('%s', (_name, error, expected) => {
    expect(failureText(error)).toBe(expected);
  });
});
