import { useId, type CSSProperties } from 'react';
import { formatPercent, useTranslation } from '../../../app/i18n';
import type { HandbrakeSessionResult } from '../../../device/handbrakeSession';
import { percentOf, rawFieldValue } from './handbrakeView';

export interface SliderFieldProps {
  label: string;
  value: number;
  min: number;
  max: number;
  onChange(value: number): void;
  disabled: boolean;
  format?: (value: number) => string;
}

export function SliderField({ label, value, min, max, onChange, disabled, format = String }: SliderFieldProps) {
  const share = max > min ? ((value - min) / (max - min)) * 100 : 0;
  return (
    <label className="slider-field">
      <span className="slider-head">
        <span className="slider-label">{label}</span>
        <span className="slider-value">{format(value)}</span>
      </span>
      <input
        type="range"
        className="range"
        min={min}
        max={max}
        value={value}
        disabled={disabled}
        style={{ '--fill': `${share}%` } as CSSProperties}
        onChange={(event) => onChange(Number(event.target.value))}
      />
    </label>
  );
}

export interface RawFieldProps {
  label: string;
  action: string;
  value: number;
  onChange(value: number): void;
  onUseCurrent(): void;
  disabled: boolean;
}

export function RawField({ label, action, value, onChange, onUseCurrent, disabled }: RawFieldProps) {
  const id = useId();
  return (
    <div className="raw-field">
      <label className="raw-label" htmlFor={id}>
        {label}
      </label>
      <div className="raw-row">
        <input
          id={id}
          type="number"
          min={0}
          max={4095}
          value={value}
          disabled={disabled}
          onChange={(event) => {
            const next = rawFieldValue(event.target.value);
            if (next !== null) onChange(next);
          }}
        />
        <button type="button" className="button secondary" disabled={disabled} onClick={onUseCurrent}>
          {action}
        </button>
      </div>
    </div>
  );
}

export function TravelMeter({ handbrake }: { handbrake: HandbrakeSessionResult }) {
  const { t, locale } = useTranslation();
  const percent = percentOf(handbrake.preview);
  const { buttonEnabled, engageAt } = handbrake.settings;
  return (
    <div className="travel-meter">
      <div
        className="travel-bar"
        role="meter"
        aria-label={t('hb.travel')}
        aria-valuenow={percent}
        aria-valuemin={0}
        aria-valuemax={100}
      >
        <div className="travel-fill" style={{ width: `${percent}%` }} />
        {buttonEnabled && (
          <div
            className="engage-marker"
            style={{ left: `${engageAt}%` }}
            title={t('hb.engageMarker', { value: engageAt })}
          />
        )}
      </div>
      <div className="travel-readout">
        <div className="travel-percent">{handbrake.connected ? formatPercent(locale, percent) : '—'}</div>
        <div className="travel-raw">
          {handbrake.connected ? t('hb.raw', { value: handbrake.raw }) : t('dev.notConnected')}
        </div>
      </div>
    </div>
  );
}
