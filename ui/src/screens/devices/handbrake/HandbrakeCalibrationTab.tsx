// Calibration: the live travel, the unit's calibration run, both ends by hand, the feel and the brake button.
import { formatPercent, useTranslation } from '../../../app/i18n';
import { DEADZONE_MAX, MIN_SPAN, SMOOTHING_MAX, type HandbrakeSettings } from '../../../device/handbrakeModel';
import type { HandbrakeSessionResult } from '../../../device/handbrakeSession';
import { Icon } from '../../common/Icon';
import type { Notify } from '../../common/toast';
import { DangerZone } from '../DangerZone';
import { RawField, SliderField, TravelMeter } from './fields';
import './handbrake.css';

export function handbrakeLocked(handbrake: HandbrakeSessionResult): boolean {
  return !handbrake.connected || !handbrake.configReady || handbrake.reading || handbrake.saving;
}

export function HandbrakeCalibrationTab({ handbrake, notify }: { handbrake: HandbrakeSessionResult; notify: Notify }) {
  const { t, locale } = useTranslation();
  const percent = (value: number) => formatPercent(locale, value);
  const locked = handbrakeLocked(handbrake);
  const settings = handbrake.settings;
  const set = <K extends keyof HandbrakeSettings>(key: K, value: HandbrakeSettings[K]) =>
    handbrake.updateSettings({ ...settings, [key]: value });
  const span = settings.calibMax - settings.calibMin;
  const endsDisabled = locked || handbrake.calibrating;

  const restore = async () => {
    if (!window.confirm(t('hb.restoreConfirm'))) return;
    const problems = await handbrake.restoreDefaults();
    notify(problems[0] ?? t('dev.restoredToast'));
  };

  return (
    <div className="tab-grid calibration-grid">
      <section className="card">
        <h3>{t('hb.calibrationTitle')}</h3>
        <p className="help">{t('hb.calibrationHelp')}</p>
        <TravelMeter handbrake={handbrake} />
        <div className="calibration-actions">
          {handbrake.calibrating ? (
            <>
              <button type="button" className="button primary" onClick={() => void handbrake.finishCalibration()}>
                <Icon name="check" />
                {t('hb.finish')}
              </button>
              <button type="button" className="button secondary" onClick={() => void handbrake.cancelCalibration()}>
                {t('hb.cancel')}
              </button>
              <span className="pull-hint">
                <span className="pulse-dot" aria-hidden="true" />
                {t('hb.pullHint')}
              </span>
            </>
          ) : (
            <button
              type="button"
              className="button secondary"
              disabled={locked}
              onClick={() => void handbrake.startCalibration()}
            >
              <Icon name="sliders" />
              {t('hb.calibrate')}
            </button>
          )}
        </div>
        <div className="end-fields">
          <RawField
            label={t('hb.rest')}
            action={t('hb.useCurrent')}
            value={settings.calibMin}
            disabled={endsDisabled}
            onChange={(value) => set('calibMin', value)}
            onUseCurrent={() => set('calibMin', handbrake.raw)}
          />
          <RawField
            label={t('hb.full')}
            action={t('hb.useCurrent')}
            value={settings.calibMax}
            disabled={endsDisabled}
            onChange={(value) => set('calibMax', value)}
            onUseCurrent={() => set('calibMax', handbrake.raw)}
          />
        </div>
        <p className="subtle">{t('hb.fieldsHelp', { span: span > 0 ? span : '—' })}</p>
        {span > 0 && span < MIN_SPAN && (
          <div className="error-box" role="status">
            <Icon name="info" />
            <span>{t('hb.shortSpan', { span })}</span>
          </div>
        )}
      </section>

      <section className="card feel-card">
        <h3>{t('hb.feelTitle')}</h3>
        <p className="help">{t('hb.feelHelp')}</p>
        <SliderField
          label={t('hb.deadStart')}
          value={settings.deadStart}
          min={0}
          max={DEADZONE_MAX}
          format={percent}
          disabled={locked}
          onChange={(value) => set('deadStart', value)}
        />
        <SliderField
          label={t('hb.deadEnd')}
          value={settings.deadEnd}
          min={0}
          max={DEADZONE_MAX}
          format={percent}
          disabled={locked}
          onChange={(value) => set('deadEnd', value)}
        />
        <SliderField
          label={t('hb.smoothing')}
          value={settings.filter}
          min={0}
          max={SMOOTHING_MAX}
          disabled={locked}
          format={(value) => (value === 0 ? t('hb.smoothingOff') : t('hb.smoothingValue', { value, max: SMOOTHING_MAX }))}
          onChange={(value) => set('filter', value)}
        />
        <p className="subtle">{t('hb.smoothingHelp')}</p>
        <label className="switch-row">
          <span>
            <span className="switch-title">{t('hb.invert')}</span>
            <span className="switch-help">{t('hb.invertHelp')}</span>
          </span>
          <input
            type="checkbox"
            checked={settings.invert}
            disabled={locked}
            onChange={(event) => set('invert', event.target.checked)}
          />
        </label>
        <DangerZone help={t('hb.restoreHelp')} onRestore={() => void restore()} />
      </section>

      <section className="card">
        <h3>{t('hb.buttonTitle')}</h3>
        <p className="help">{t('hb.buttonHelp')}</p>
        <label className="switch-row">
          <span>
            <span className="switch-title">{t('hb.sendButton')}</span>
            <span className="switch-help">{t('hb.sendButtonHelp')}</span>
          </span>
          <input
            type="checkbox"
            checked={settings.buttonEnabled}
            disabled={locked}
            onChange={(event) => set('buttonEnabled', event.target.checked)}
          />
        </label>
        <SliderField
          label={t('hb.engageAt')}
          value={settings.engageAt}
          min={0}
          max={100}
          format={percent}
          disabled={locked || !settings.buttonEnabled}
          onChange={(value) => set('engageAt', value)}
        />
      </section>
    </div>
  );
}
