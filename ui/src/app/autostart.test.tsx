import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../testing/fakeHost';
import { AUTOSTART_ASKED_KEY, AutostartPreference, type AutostartPreferenceResult } from './autostart';
import { AutostartCard } from './AutostartCard';
import { LocaleProvider } from './i18n';
import { trackEvent } from './analytics';

vi.mock('./analytics', () => ({ trackEvent: vi.fn() }));

/** The autostart plugin as the shell keeps it: one entry that exists or not, with failures on demand. */
function pluginHost({ entry = false, failEnable = false, failQuery = false } = {}) {
  const plugin = { entry };
  const host = new FakeHost((cmd) => {
    switch (cmd) {
      case 'plugin:autostart|is_enabled':
        if (failQuery) throw 'autostart entry unreadable';
        return plugin.entry;
      case 'plugin:autostart|enable':
        if (failEnable) throw 'Permission denied';
        plugin.entry = true;
        return null;
      case 'plugin:autostart|disable':
        plugin.entry = false;
        return null;
      default:
        throw `unexpected ${cmd}`;
    }
  }).install();
  return { host, plugin };
}

async function startPreference() {
  const hook = renderHook(() => AutostartPreference());
  await act(async () => {});
  return hook;
}

function Frame({ hidden = false }: { hidden?: boolean }) {
  const autostart = AutostartPreference();
  return (
    <LocaleProvider>
      <AutostartCard autostart={autostart} hidden={hidden} />
    </LocaleProvider>
  );
}

const answers = () => vi.mocked(trackEvent).mock.calls.filter(([event]) => event === 'autostart_answered');

beforeEach(() => {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['en-US']);
});

afterEach(() => {
  FakeHost.uninstall();
  vi.restoreAllMocks();
  vi.mocked(trackEvent).mockClear();
  localStorage.clear();
});

describe('AutostartPreference', () => {
  it.each<[string, Parameters<typeof pluginHost>[0], boolean | null, boolean]>([
    ['entry absent, not asked', { entry: false }, false, true],
    ['entry present', { entry: true }, true, false],
    ['query failing', { failQuery: true }, null, false],
  ])('reads the entry at start: %s', async (_, plugin, enabled, suggest) => {
    const { host } = pluginHost(plugin);
    const { result } = await startPreference();
    expect(result.current.enabled).toBe(enabled);
    expect(result.current.shouldSuggest).toBe(suggest);
    expect(host.commands()).toEqual(['plugin:autostart|is_enabled']);
  });

  it('does nothing in a plain browser', async () => {
    const { result } = await startPreference();
    expect(result.current.enabled).toBeNull();
    expect(result.current.shouldSuggest).toBe(false);
    await act(async () => result.current.setEnabled(true));
    expect(result.current.enabled).toBeNull();
    expect(result.current.error).toBeNull();
    expect(localStorage.getItem(AUTOSTART_ASKED_KEY)).toBeNull();
    expect(trackEvent).not.toHaveBeenCalled();
  });

  it('treats unreadable storage as already asked', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    pluginHost();
    const { result } = await startPreference();
    expect(result.current.enabled).toBe(false);
    expect(result.current.shouldSuggest).toBe(false);
  });

  it('answers with the first change only, wherever it is made', async () => {
    const { plugin } = pluginHost({ entry: true });
    const { result } = await startPreference();
    await act(async () => result.current.setEnabled(false));
    expect(plugin.entry).toBe(false);
    expect(result.current.enabled).toBe(false);
    expect(result.current.shouldSuggest).toBe(false);
    await act(async () => result.current.setEnabled(true));
    expect(result.current.enabled).toBe(true);
    expect(answers()).toEqual([['autostart_answered', { answer: 'no' }]]);
    expect(localStorage.getItem(AUTOSTART_ASKED_KEY)).toBe('1');
  });

  it('counts a failed enable as the answer and keeps its message until the next change', async () => {
    pluginHost({ failEnable: true });
    const { result } = await startPreference();
    await act(async () => result.current.setEnabled(true));
    expect(result.current.error).toBe('Permission denied');
    expect(result.current.enabled).toBe(false);
    expect(result.current.shouldSuggest).toBe(false);
    expect(answers()).toEqual([['autostart_answered', { answer: 'yes' }]]);
    await act(async () => result.current.setEnabled(false));
    expect(result.current.error).toBeNull();
  });

  it('asks again at the next start when the flag could not be written', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    pluginHost();
    const first = await startPreference();
    act(() => first.result.current.dismissSuggestion());
    expect(first.result.current.shouldSuggest).toBe(false);
    first.unmount();
    const second = await startPreference();
    expect(second.result.current.shouldSuggest).toBe(true);
  });
});

describe('AutostartCard', () => {
  it('shows on a first start, and "Not now" answers once and for good', async () => {
    const { host } = pluginHost();
    const view = render(<Frame />);
    await act(async () => {});
    const card = screen.getByRole('dialog', { name: 'Start Quorvel Control Center when your computer starts?' });
    expect(card.textContent).toContain('Opens minimised when you sign in');

    fireEvent.click(screen.getByRole('button', { name: 'Not now' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(answers()).toEqual([['autostart_answered', { answer: 'not_now' }]]);
    expect(localStorage.getItem(AUTOSTART_ASKED_KEY)).toBe('1');
    expect(host.commands()).toEqual(['plugin:autostart|is_enabled']);

    view.unmount();
    render(<Frame />);
    await act(async () => {});
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(answers()).toHaveLength(1);
  });

  it('turns the entry on with "Yes, start automatically" and goes, also when enabling fails', async () => {
    pluginHost({ failEnable: true });
    render(<Frame />);
    await act(async () => {});
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Yes, start automatically' })));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(answers()).toEqual([['autostart_answered', { answer: 'yes' }]]);
  });

  it.each<[string, Partial<AutostartPreferenceResult>, boolean, boolean]>([
    ['suggested, nothing pending', { shouldSuggest: true }, false, true],
    ['suggested, an offer pending', { shouldSuggest: true }, true, false],
    ['not suggested', { shouldSuggest: false }, false, false],
  ])('renders only when asked to: %s', (_, autostart, hidden, shown) => {
    const preference: AutostartPreferenceResult = {
      enabled: false,
      setEnabled: () => {},
      shouldSuggest: false,
      dismissSuggestion: () => {},
      error: null,
      ...autostart,
    };
    render(
      <LocaleProvider>
        <AutostartCard autostart={preference} hidden={hidden} />
      </LocaleProvider>,
    );
    expect(screen.queryByRole('dialog') !== null).toBe(shown);
  });
});
