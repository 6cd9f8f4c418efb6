// Whether the application starts with the user's sign-in, and the one-time question about it.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { autostartEnabled, isDesktopHost, setAutostart } from '../bridge';
import { trackEvent } from './analytics';

export const AUTOSTART_ASKED_KEY = 'quorvel:autostart-asked:v1';

export type AutostartAnswer = 'yes' | 'no' | 'not_now';

export interface AutostartState {
  /** null while unknown: outside the host, before the plugin answered, or when asking it failed. */
  enabled: boolean | null;
  error: string | null;
  asked: boolean;
}

export interface AutostartPreferenceResult {
  enabled: boolean | null;
  setEnabled: (on: boolean) => void;
  shouldSuggest: boolean;
  dismissSuggestion: () => void;
  error: string | null;
}

/** Unreadable storage counts as asked, so the card never shows there. */
function readAsked(): boolean {
  try {
    return globalThis.localStorage.getItem(AUTOSTART_ASKED_KEY) === '1';
  } catch {
    return true;
  }
}

function writeAsked(): void {
  try {
    globalThis.localStorage.setItem(AUTOSTART_ASKED_KEY, '1');
  } catch {
    // Lost at the next start, when the card may ask again.
  }
}

function messageOf(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

export class AutostartController {
  private state: AutostartState = { enabled: null, error: null, asked: readAsked() };
  private readonly listeners = new Set<() => void>();
  private started = false;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): AutostartState => this.state;

  private update(change: Partial<AutostartState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  /** Asks the plugin once whether the entry exists. */
  start(): void {
    if (this.started || !isDesktopHost()) return;
    this.started = true;
    autostartEnabled().then(
      (enabled) => this.update({ enabled }),
      () => this.update({ enabled: null }),
    );
  }

  setEnabled = async (on: boolean): Promise<void> => {
    if (!isDesktopHost()) return;
    this.update({ error: null });
    try {
      await setAutostart(on);
      this.update({ enabled: await autostartEnabled() });
    } catch (failure) {
      this.update({ error: messageOf(failure) });
    }
    this.answer(on ? 'yes' : 'no');
  };

  dismissSuggestion = (): void => {
    trackEvent('autostart_answered', { answer: 'not_now' });
    writeAsked();
    this.update({ asked: true });
  };

  // The first change made anywhere answers the question; storage, not memory, says whether it was asked.
  private answer(answer: AutostartAnswer): void {
    let askedBefore: boolean;
    try {
      askedBefore = globalThis.localStorage.getItem(AUTOSTART_ASKED_KEY) === '1';
    } catch {
      askedBefore = false;
    }
    if (!askedBefore) trackEvent('autostart_answered', { answer });
    writeAsked();
    this.update({ asked: true });
  }
}

export function shouldSuggest(state: AutostartState): boolean {
  return isDesktopHost() && !state.asked && state.enabled === false;
}

/** The autostart preference as a hook: created once by the app frame. */
export function AutostartPreference(): AutostartPreferenceResult {
  const [controller] = useState(() => new AutostartController());
  useEffect(() => controller.start(), [controller]);
  const state = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  return {
    enabled: state.enabled,
    setEnabled: (on) => void controller.setEnabled(on),
    shouldSuggest: shouldSuggest(state),
    dismissSuggestion: controller.dismissSuggestion,
    error: state.error,
  };
}
