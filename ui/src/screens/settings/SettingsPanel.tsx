// The application's own settings on the help page: start with the computer, usage sharing, language,
// and the installed version with its update state.
import { useState } from 'react';
import { isAnalyticsEnabled, isAnalyticsOptedOut, setAnalyticsOptOut, trackEvent } from '../../app/analytics';
import type { AutostartPreferenceResult } from '../../app/autostart';
import { joinSentences, localeNames, supportedLocales, useTranslation } from '../../app/i18n';
import type { UpdateCheckerResult } from '../../app/updateCheck';
import { openDownloadPage } from '../../bridge';
import { Icon } from '../common/Icon';
import { SettingLine } from '../common/SettingLine';
import { publishedDate, releaseNotes } from './updateOffer';
import '../common/errorBox.css';
import './settings.css';

export interface SettingsPanelProps {
  update: UpdateCheckerResult;
  autostart: Pick<AutostartPreferenceResult, 'enabled' | 'setEnabled' | 'error'>;
}

export function SettingsPanel({ update, autostart }: SettingsPanelProps) {
  const { t, locale, setLocale } = useTranslation();
  const [sharing, setSharing] = useState(() => !isAnalyticsOptedOut());
  // Two panels a row, in six parts. The switch panels share theirs; a switch panel alone stands beside the
  // language panel, which is wide enough for its five buttons in one row. Else the language panel stands
  // beside the version panel, unless that shows an offer, whose notes, address and buttons want a row.
  const switches = Number(autostart.enabled !== null) + Number(isAnalyticsEnabled());
  const languageBesideVersion = switches !== 1 && update.status.kind !== 'available';
  const switchPanel = switches === 2 ? 'panel switch-panel half' : 'panel switch-panel third';
  const languagePanel = switches === 1 || languageBesideVersion ? 'two-thirds' : 'whole';
  const versionPanel = languageBesideVersion ? 'third' : 'whole';

  return (
    <div className="settings-grid">
      {autostart.enabled !== null && (
        <section className={switchPanel}>
          <label className="switch-row settings-switch">
            <span>
              <span className="panel-title">{t('autostart.title')}</span>
              <span className="switch-help">{t('autostart.help')}</span>
            </span>
            <input
              type="checkbox"
              checked={autostart.enabled}
              onChange={(event) => autostart.setEnabled(event.target.checked)}
            />
          </label>
          {autostart.error && (
            <p className="error-box" role="alert">
              {autostart.error}
            </p>
          )}
        </section>
      )}
      {isAnalyticsEnabled() && (
        <section className={switchPanel}>
          <label className="switch-row settings-switch">
            <span>
              <span className="panel-title">{t('analytics.title')}</span>
              <span className="switch-help">{t('analytics.help')}</span>
            </span>
            <input
              type="checkbox"
              checked={sharing}
              onChange={(event) => {
                setAnalyticsOptOut(!event.target.checked);
                setSharing(event.target.checked);
              }}
            />
          </label>
        </section>
      )}
      <section className={`panel language-panel ${languagePanel}`}>
        <div className="panel-head">
          <h3 className="panel-title">{t('language.label')}</h3>
          <span className="small-label">{localeNames[locale].toUpperCase()}</span>
        </div>
        <p className="help">{joinSentences(locale, t('language.help'), t('language.partial'))}</p>
        <div className="language-grid" role="group" aria-label={t('language.label')}>
          {supportedLocales.map((code) => (
            <button
              key={code}
              type="button"
              className={code === locale ? 'language-button selected' : 'language-button'}
              aria-pressed={code === locale}
              onClick={() => {
                setLocale(code);
                trackEvent('language_changed', { locale: code });
              }}
            >
              <span>{localeNames[code]}</span>
              <span className="language-code">{code}</span>
            </button>
          ))}
        </div>
      </section>
      <VersionPanel update={update} className={versionPanel} />
    </div>
  );
}

function VersionPanel({ update, className }: { update: UpdateCheckerResult; className: string }) {
  const { t, locale } = useTranslation();
  const status = update.status;
  return (
    <section className={`panel version-panel ${className}`}>
      <div className="panel-head">
        <h3 className="panel-title">{t('update.title')}</h3>
        <span className="small-label">{update.version}</span>
      </div>
      <SettingLine label={t('update.currentVersion')} value={update.version} />
      {status.kind === 'unsupported' && <p className="help">{t('update.unavailable')}</p>}
      {status.kind === 'current' && (
        <p className="up-to-date">
          <Icon name="check" />
          {t('update.upToDate')}
        </p>
      )}
      {status.kind === 'failed' && (
        <p className="error-box" role="alert">
          {t('update.failed', { reason: status.reason })}
        </p>
      )}
      {status.kind === 'available' && <OfferBox update={update} offer={status} locale={locale} />}
      {update.configured && (
        <button
          type="button"
          className="button secondary check-button"
          disabled={status.kind === 'checking'}
          onClick={update.check}
        >
          <Icon name="refresh" className={status.kind === 'checking' ? 'spin' : undefined} />
          {status.kind === 'checking' ? t('update.checking') : t('update.check')}
        </button>
      )}
    </section>
  );
}

function OfferBox({
  update,
  offer,
  locale,
}: {
  update: UpdateCheckerResult;
  offer: Extract<UpdateCheckerResult['status'], { kind: 'available' }>;
  locale: string;
}) {
  const { t } = useTranslation();
  const { manifest, mandatory, ignored } = offer;
  const version = manifest.version;
  const published = publishedDate(manifest, locale);
  const notes = releaseNotes(manifest);
  const copy = () => {
    navigator.clipboard?.writeText(manifest.url).catch(() => undefined);
  };
  return (
    <div className={mandatory ? 'offer-box warning' : 'offer-box'}>
      <p className="offer-line">
        <Icon name={mandatory ? 'lock' : 'info'} />
        {mandatory
          ? t('update.mandatory', { version })
          : ignored
            ? t('update.ignoredNotice', { version })
            : t('update.available', { version })}
      </p>
      {published !== null && <p className="subtle">{t('update.published', { date: published })}</p>}
      {notes !== null && (
        <>
          <h4>{t('update.notes')}</h4>
          <p className="offer-notes">{notes}</p>
        </>
      )}
      <p className="subtle">{t('update.manualNote')}</p>
      <div className="url-box">
        <code>{manifest.url}</code>
        <button type="button" className="button secondary" onClick={copy}>
          Copy
        </button>
      </div>
      <div className="offer-actions">
        <button type="button" className="button primary" onClick={() => openDownloadPage(manifest.url).catch(() => undefined)}>
          <Icon name="download" />
          {t('update.download', { version })}
        </button>
        {!mandatory &&
          (ignored ? (
            <button type="button" className="button secondary" onClick={() => update.unskip(version)}>
              {t('update.unskip')}
            </button>
          ) : (
            <button type="button" className="button secondary" onClick={() => update.skip(version)}>
              {t('update.skip')}
            </button>
          ))}
      </div>
    </div>
  );
}
