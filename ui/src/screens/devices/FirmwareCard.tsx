// The firmware card, last in the shifter's General tab: what the embedded firmware offers this unit,
// the running update's progress, and how a failed one can be retried.
import { joinSentences, useTranslation } from '../../app/i18n';
import { EMBEDDED_FIRMWARE_VERSION as EMBEDDED_VERSION, progressPercent } from '../../device/firmwareModel';
import type { FirmwareUpdaterResult } from '../../device/firmwareUpdate';
import { Icon } from '../common/Icon';

export function FirmwareCard({ firmware }: { firmware: FirmwareUpdaterResult }) {
  const { t, locale } = useTranslation();
  const { offer, phase, error } = firmware;
  const busy = phase === 'preparing' || phase === 'writing' || phase === 'restarting';
  if (offer.kind === 'none' && phase === 'idle') return null;
  const percent = progressPercent(firmware.progress);

  let body;
  if (busy) {
    const help =
      phase === 'writing' ? t('fw.writing', { percent }) : phase === 'restarting' ? t('fw.restarting') : t('fw.preparing');
    body = (
      <>
        <p className="section-help">{help}</p>
        <div
          className="firmware-progress"
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
        >
          {/* Drawn full while the unit restarts; the announced value stays at the last percentage. */}
          <span className="firmware-progress-fill" style={{ width: `${phase === 'restarting' ? 100 : percent}%` }} />
        </div>
      </>
    );
  } else if (phase === 'done' && offer.kind !== 'available') {
    body = <p className="section-help">{t('fw.done', { version: offer.kind === 'current' ? offer.installed : '' })}</p>;
  } else if (offer.kind === 'available') {
    body = (
      <>
        <p className="section-help">{t('fw.available', { version: offer.available })}</p>
        <button type="button" className="button primary firmware-update" onClick={() => void firmware.start()}>
          <Icon name="download" />
          {t('fw.update', { version: offer.available })}
        </button>
      </>
    );
  } else if (offer.kind === 'service') {
    body = <p className="section-help">{t('fw.service', { version: EMBEDDED_VERSION })}</p>;
  } else if (offer.kind === 'current') {
    body = <p className="section-help subtle">{t('fw.current', { version: offer.installed })}</p>;
  }

  return (
    <section className="card firmware-card">
      <h3>{t('fw.title')}</h3>
      {body}
      {phase === 'error' && error ? (
        <p className="error-box device-error" role="alert">
          <Icon name="info" />
          {joinSentences(locale, t('fw.failed', { error }), t('fw.retryHelp'))}
        </p>
      ) : null}
    </section>
  );
}
