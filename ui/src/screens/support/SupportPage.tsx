// "Help & guides": the diagnostics card, the application's settings and the searchable guides.
import { useState, type ReactNode } from 'react';
import type { AutostartPreferenceResult } from '../../app/autostart';
import { useTranslation } from '../../app/i18n';
import type { UpdateCheckerResult } from '../../app/updateCheck';
import { SettingsPanel } from '../settings/SettingsPanel';
import { guidesIn, searchGuides } from './guides';
import './support.css';

export interface SupportPageProps {
  update: UpdateCheckerResult;
  autostart: Pick<AutostartPreferenceResult, 'enabled' | 'setEnabled' | 'error'>;
  diagnostics: ReactNode;
}

export function SupportPage({ update, autostart, diagnostics }: SupportPageProps) {
  const { t } = useTranslation();
  const [search, setSearch] = useState('');
  const shown = searchGuides(guidesIn(t), search);
  return (
    <div className="page support-page">
      {diagnostics}
      <SettingsPanel update={update} autostart={autostart} />
      <div className="support-heading">
        <span className="overline">{t('sup.eyebrow')}</span>
        <h2>{t('sup.title')}</h2>
        <div className="guide-search" data-field-box>
          <input
            type="search"
            value={search}
            placeholder={t('sup.search')}
            aria-label={t('sup.search')}
            onChange={(event) => setSearch(event.target.value)}
          />
        </div>
      </div>
      {shown.length === 0 ? (
        <p className="help guides-empty">{t('sup.empty')}</p>
      ) : (
        <div className="guide-list">
          {shown.map((guide) => (
            <div className="guide-cell" key={guide.key}>
              <section className="panel guide">
                <h3>{guide.title}</h3>
                <p>{guide.text}</p>
              </section>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
