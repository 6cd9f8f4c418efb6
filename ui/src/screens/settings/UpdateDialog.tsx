// The modal offer of a new release. It opens by itself; "later" lasts until the application restarts,
// and a mandatory release cannot be put away at all.
import { useEffect, useRef, useState, type SyntheticEvent } from 'react';
import { trackEvent } from '../../app/analytics';
import { useTranslation } from '../../app/i18n';
import type { UpdateCheckerResult } from '../../app/updateCheck';
import { openDownloadPage } from '../../bridge';
import { Icon } from '../common/Icon';
import { dialogOffer, publishedDate, releaseNotes } from './updateOffer';
import './settings.css';

export function UpdateDialog({ update }: { update: Pick<UpdateCheckerResult, 'status' | 'skip' | 'version'> }) {
  const { t, locale } = useTranslation();
  const [dismissed, setDismissed] = useState<string | null>(null);
  const offer = dialogOffer(update.status, dismissed);
  const version = offer?.manifest.version ?? null;
  const mandatory = offer?.mandatory ?? false;
  const dialog = useRef<HTMLDialogElement>(null);

  const offered = useRef<string | null>(null);
  useEffect(() => {
    if (version === offered.current) return;
    offered.current = version;
    if (version !== null) trackEvent('update_offered', { version });
  }, [version]);

  // Opens on every render that has an offer and finds it closed; a forced close of a mandatory offer
  // re-renders through onClose and lands here again. Focus starts on the dialog itself, so its title is
  // read first and no control looks picked before the user moves.
  const [closedTimes, setClosedTimes] = useState(0);
  useEffect(() => {
    const element = dialog.current;
    if (element && !element.open) {
      element.showModal();
      element.focus();
    }
  }, [version, closedTimes]);

  if (offer === null || version === null) return null;
  const manifest = offer.manifest;
  const notes = releaseNotes(manifest);
  const published = publishedDate(manifest, locale);
  const dismiss = () => setDismissed(version);

  const refuseWhenMandatory = (event: SyntheticEvent) => {
    event.preventDefault();
    if (!mandatory) dismiss();
  };

  return (
    <dialog
      ref={dialog}
      className="update-dialog"
      tabIndex={-1}
      aria-labelledby="update-dialog-title"
      onCancel={refuseWhenMandatory}
      onKeyDown={(event) => {
        if (event.key === 'Escape') refuseWhenMandatory(event);
      }}
      onClose={() => setClosedTimes((times) => times + 1)}
    >
      {!mandatory && (
        <button type="button" className="dialog-close" aria-label={t('update.later')} onClick={dismiss}>
          ×
        </button>
      )}
      <span className="emblem green" aria-hidden="true">
        <Icon name="download" />
      </span>
      <span className="overline">{t('update.title')}</span>
      <h2 id="update-dialog-title">{t('update.dialogTitle', { version })}</h2>
      <p className="help">
        {mandatory ? t('update.mandatory', { version }) : t('update.dialogBody', { current: update.version })}
      </p>
      {notes !== null && (
        <div className="notes-box">
          <h3>{t('update.notes')}</h3>
          <p>{notes}</p>
        </div>
      )}
      {published !== null && <p className="subtle">{t('update.published', { date: published })}</p>}
      <div className="dialog-actions">
        <button
          type="button"
          className="button primary"
          onClick={() => {
            trackEvent('update_download_clicked', { version, mandatory });
            openDownloadPage(manifest.url).catch(() => undefined);
          }}
        >
          <Icon name="download" />
          {t('update.download', { version })}
        </button>
        {!mandatory && (
          <button
            type="button"
            className="button secondary"
            onClick={() => {
              trackEvent('update_skipped', { version });
              update.skip(version);
            }}
          >
            {t('update.skip')}
          </button>
        )}
      </div>
      <p className="subtle">{t('update.manualNote')}</p>
      {!mandatory && (
        <button type="button" className="later-button" onClick={dismiss}>
          {t('update.later')}
        </button>
      )}
    </dialog>
  );
}
