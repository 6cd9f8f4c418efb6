// Keeps the frame standing when a page fails to render: the page area says so and offers the garage,
// while the rail, the top bar and the other pages go on working.
import type { ReactNode } from 'react';
import { useTranslation } from '../../app/i18n';
import { Icon } from '../common/Icon';
import { FailureBoundary } from './FailureBoundary';
import './pageBoundary.css';

export interface PageBoundaryProps {
  children: ReactNode;
  /** What is shown (page and device family): moving elsewhere tries again. */
  view: string;
  backToGarage(): void;
  /** Hands the failure on to the diagnostics log. */
  report(error: unknown): void;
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

export function PageBoundary({ children, view, backToGarage, report }: PageBoundaryProps) {
  return (
    <FailureBoundary
      view={view}
      report={report}
      // Tried again on the way back: the garage itself may be the page that failed.
      failed={(tryAgain) => (
        <PageFailed
          back={() => {
            tryAgain();
            backToGarage();
          }}
        />
      )}
    >
      {children}
    </FailureBoundary>
  );
}
