// What the page boundary and the frame boundary share: catch a render failure below, hand it to the log,
// and show a stand-in until the user moves on.
import { Component, type ReactNode } from 'react';

const FAILURE_TEXT_LIMIT = 300;

/** The first line of what was thrown, for a one-line log entry; whatever was thrown. */
export function failureText(error: unknown): string {
  let text: string;
  try {
    text = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
  } catch {
    // Not even a text: an object without a prototype, or one whose message throws.
    text = Object.prototype.toString.call(error);
  }
  return text.split('\n', 1)[0].slice(0, FAILURE_TEXT_LIMIT);
}

export interface FailureBoundaryProps {
  children: ReactNode;
  /** What is shown: a change tries again. */
  view?: string;
  /** Hands the failure on to the diagnostics log. */
  report(error: unknown): void;
  /** The stand-in; `tryAgain` shows the children once more. */
  failed(tryAgain: () => void): ReactNode;
}

interface FailureBoundaryState {
  failed: boolean;
  view: string | undefined;
}

export class FailureBoundary extends Component<FailureBoundaryProps, FailureBoundaryState> {
  override state: FailureBoundaryState = { failed: false, view: this.props.view };

  static getDerivedStateFromProps(
    props: FailureBoundaryProps,
    state: FailureBoundaryState,
  ): Partial<FailureBoundaryState> | null {
    return props.view === state.view ? null : { failed: false, view: props.view };
  }

  static getDerivedStateFromError(): Partial<FailureBoundaryState> {
    return { failed: true };
  }

  override componentDidCatch(error: unknown): void {
    this.props.report(error);
  }

  private readonly tryAgain = () => this.setState({ failed: false });

  override render(): ReactNode {
    return this.state.failed ? this.props.failed(this.tryAgain) : this.props.children;
  }
}
