// A render failure outside the page area, in the rail: the window says so in its language and offers a
// reload, and the frame after the reload carries the failure in its diagnostics log.
import { StrictMode } from 'react';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { LOCALE_STORAGE_KEY } from '../../app/i18n';
import type { RailButtonProps } from '../common/RailButton';
import { App } from './App';

const FAILURE = 'Cannot read properties of undefined (reading "online")';
let railBreaks = true;

// The driving button throws once it is the active one: the rail fails on the render after a click.
vi.mock('../common/RailButton', async (original) => {
  const real = await original<typeof import('../common/RailButton')>();
  return {
    ...real,
    RailButton: (props: RailButtonProps) => {
      if (railBreaks && props.icon === 'flag' && props.active) throw new TypeError(`${FAILURE}\n    at RailButton`);
      return real.RailButton(props);
    },
  };
});

beforeAll(() => {
  HTMLElement.prototype.scrollTo ??= () => undefined;
});

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
  railBreaks = true;
});

function openWindow(reload = vi.fn()) {
  // React reports what a boundary caught on the console as well; keep the test output readable.
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  render(
    <StrictMode>
      <App reload={reload} />
    </StrictMode>,
  );
  return reload;
}

const click = (name: string) => fireEvent.click(screen.getByRole('button', { name }));

describe('a frame that throws while rendering', () => {
  it('leaves a message and a reload in place of the window, and the failure in the next log', async () => {
    const reload = openWindow();
    click('Your driving');
    expect(screen.queryByRole('navigation')).toBeNull();
    expect(screen.getByRole('alert').textContent).toContain('The window could not be shown.');
    click('Reload the window');
    expect(reload).toHaveBeenCalledOnce();

    // The page loaded again: its log names the failure once, on its first line only.
    cleanup();
    railBreaks = false;
    openWindow();
    click('Help & guides');
    await act(async () => click('Copy diagnostics'));
    const report = (screen.getByLabelText('Show what was copied') as HTMLTextAreaElement).value;
    expect(report.split('\n').filter((line) => line.includes('Window failed'))).toEqual([
      `  Window failed: TypeError: ${FAILURE}`,
    ]);

    // Handed out once: a further load starts with a clean log.
    cleanup();
    openWindow();
    click('Help & guides');
    await act(async () => click('Copy diagnostics'));
    expect((screen.getByLabelText('Show what was copied') as HTMLTextAreaElement).value).not.toContain('Window failed');
  }, 30_000); // three whole windows: generous on a busy machine

  it.each([
    ['fr', 'Votre conduite', 'Impossible d’afficher la fenêtre.', 'Recharger la fenêtre'],
    ['zh', '我的驾驶', '无法显示窗口。', '重新加载窗口'],
  ])('says so in the language of the interface (%s)', (locale, driving, message, reloadLabel) => {
    localStorage.setItem(LOCALE_STORAGE_KEY, locale);
    const reload = openWindow();
    click(driving);
    expect(screen.getByRole('alert').textContent).toContain(message);
    expect(screen.getByRole('main').lang).toBe(locale);
    click(reloadLabel);
    expect(reload).toHaveBeenCalledOnce();
  });
});
