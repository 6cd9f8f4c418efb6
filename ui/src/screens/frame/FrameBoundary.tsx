// The last stand when the frame itself fails to render (the rail, the top bar, the footer, or the language
// around them): the window says so in the UI language and offers a reload. The frame's log goes with the
// frame, so the failure waits in storage for the next frame to put in its log.
import type { ReactNode } from 'react';
import { detectLocale, lookupMessage } from '../../app/i18n';
import { FailureBoundary, failureText } from './FailureBoundary';
import './pageBoundary.css';

const FAILURES_KEY = 'quorvel:windowFailures:v1';
const FAILURES_KEPT = 5;

function storedFailures(): string[] {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(FAILURES_KEY) ?? '[]');
    return Array.isArray(stored) ? stored.filter((line): line is string => typeof line === 'string') : [];
  } catch {
    return [];
  }
}

/** Keeps a one-line note of the failure until a frame takes it. */
export function noteWindowFailure(error: unknown): void {
  try {
    const lines = [...storedFailures(), `Window failed: ${failureText(error)}`].slice(-FAILURES_KEPT);
    localStorage.setItem(FAILURES_KEY, JSON.stringify(lines));
  } catch {
    // Storage is unavailable or full: the console still has it.
  }
}

/** The notes of earlier failures, oldest first, each handed out once. */
export function takeWindowFailures(): string[] {
  const lines = storedFailures();
  try {
    localStorage.removeItem(FAILURES_KEY);
  } catch {
    // Storage is unavailable.
  }
  return lines;
}

// Plain markup only: whatever else the frame uses may be what failed. The language is read afresh, as the
// frame's own provider may be part of the failure.
function WindowFailed({ reload }: { reload(): void }) {
  const locale = detectLocale();
  return (
    <main className="window-failed" lang={locale}>
      <section className="panel" role="alert">
        <p>{lookupMessage(locale, 'nav.windowFailed')}</p>
        <button type="button" className="button primary" onClick={reload}>
          {lookupMessage(locale, 'nav.reload')}
        </button>
      </section>
    </main>
  );
}

export function FrameBoundary({ children, reload }: { children: ReactNode; reload(): void }) {
  return (
    <FailureBoundary report={noteWindowFailure} failed={() => <WindowFailed reload={reload} />}>
      {children}
    </FailureBoundary>
  );
}
