// Keeps the frame standing when a page fails to render: the page area says so and offers the garage,
// while the rail, the top bar and the other pages go on working.
import { Component, type ReactNode } from 'react';
import { useTranslation } from '../../app/i18n';
import { Icon } from '../common/Icon';
import './pageBoundary.css';

export interface PageBoundaryProps {
  children: ReactNode;
  /** What is shown (page and device family): moving elsewhere tries again. */
  view: string;
  backToGarage(): void;
  /** Hands the failure on to the diagnostics log. */
  report(error: unknown): void;
}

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

function PageFailed({ back }: { back(): void }) {
  const { t } = useTranslation();
  return (
    <div className="page page-failed">
      <section className="panel" role="alert">
        <p>{t('nav.pageFailed')}</p>
        <button type="button" className="button primary" onClick={back}>
          <Icon name="home" />
          {t('nav.backToGarage')}
        </button>
      </section>
    </div>
  );
}

interface PageBoundaryState {
  failed: boolean;
  view: string;
}

export class PageBoundary extends Component<PageBoundaryProps, PageBoundaryState> {
  override state: PageBoundaryState = { failed: false, view: this.props.view };

  static getDerivedStateFromProps(props: PageBoundaryProps, state: PageBoundaryState): Partial<PageBoundaryState> | null {
    return props.view === state.view ? null : { failed: false, view: props.view };
  }

  static getDerivedStateFromError(): Partial<PageBoundaryState> {
    return { failed: true };
  }

  override componentDidCatch(error: unknown): void {
    this.props.report(error);
  }

  // Tried again on the way back: the garage itself may be the page that failed.
  private readonly back = () => {
    this.setState({ failed: false });
    this.props.backToGarage();
  };

  override render(): ReactNode {
    return this.state.failed ? <PageFailed back={this.back} /> : this.props.children;
  }
}
