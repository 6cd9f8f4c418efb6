import { useId } from 'react';
import { Icon } from '../screens/common/Icon';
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
        <Icon name="refresh" />
      </span>
      <div className="autostart-card-body">
        <h2 id={titleId}>{t('autostart.suggest')}</h2>
        <p>{t('autostart.help')}</p>
      </div>
      <div className="autostart-card-actions">
        <button type="button" className="button primary" onClick={() => autostart.setEnabled(true)}>
          {t('autostart.yes')}
        </button>
        <button type="button" className="button secondary" onClick={autostart.dismissSuggestion}>
          {t('autostart.no')}
        </button>
      </div>
    </section>
  );
}
