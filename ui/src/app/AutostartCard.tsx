import { useId } from 'react';
import type { AutostartPreferenceResult } from './autostart';
import { useTranslation } from './i18n';
import './autostartCard.css';

/** The one-time suggestion to start with the computer; waits while an update offer is pending. */
export function AutostartCard({ autostart, hidden }: { autostart: AutostartPreferenceResult; hidden: boolean }) {
  const { t } = useTranslation();
  const titleId = useId();
  if (!autostart.shouldSuggest || hidden) return null;
  return (
    <section className="autostart-card" role="dialog" aria-labelledby={titleId}>
      <span className="autostart-card-icon" aria-hidden="true">
        <svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="2">
          <path d="M20 11a8 8 0 1 0-2.3 5.7" strokeLinecap="round" />
          <path d="M20 4v7h-7" strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      </span>
      <div className="autostart-card-body">
        <h2 id={titleId}>{t('autostart.suggest')}</h2>
        <p>{t('autostart.help')}</p>
        <div className="autostart-card-actions">
          <button type="button" className="button primary" onClick={() => autostart.setEnabled(true)}>
            {t('autostart.yes')}
          </button>
          <button type="button" className="button secondary" onClick={autostart.dismissSuggestion}>
            {t('autostart.no')}
          </button>
        </div>
      </div>
    </section>
  );
}
