// Response curve: the plot with the lever's live position, the presets, and each of the 11 points.
import type { CSSProperties } from 'react';
import { formatList, formatPercent, useTranslation } from '../../../app/i18n';
import {
  CURVE_PRESET_NAMES,
  CurvePresets,
  applyCurve,
  linearCurve,
  presetOfCurve,
  previewOutput,
  type CurvePresetName,
} from '../../../device/handbrakeModel';
import type { HandbrakeSessionResult } from '../../../device/handbrakeSession';
import { Icon } from '../../common/Icon';
import { handbrakeLocked } from './HandbrakeCalibrationTab';
import { PLOT, curvePath, percentOf, plotX, plotY } from './handbrakeView';

const PRESET_KEYS = {
  linear: 'hb.presetLinear',
  progressive: 'hb.presetProgressive',
  aggressive: 'hb.presetAggressive',
} as const;

export function HandbrakeCurveTab({ handbrake }: { handbrake: HandbrakeSessionResult }) {
  const { t, locale } = useTranslation();
  const percent = (value: number) => formatPercent(locale, value);
  const locked = handbrakeLocked(handbrake);
  const curve = handbrake.curve;
  const active = presetOfCurve(curve);
  const presetLabel = (name: CurvePresetName) => (PRESET_KEYS[name] ? t(PRESET_KEYS[name]) : name);
  const inner = { left: PLOT.margin, top: PLOT.margin, right: PLOT.width - PLOT.margin, bottom: PLOT.height - PLOT.margin };
  const position = previewOutput(handbrake.raw, handbrake.settings, linearCurve());
  const liveX = PLOT.margin + (position / 1000) * (inner.right - inner.left);
  const liveY = plotY(percentOf(applyCurve(position, curve)));
  const description = t('hb.curveDescription', { curve: t('hb.curveTitle'), points: formatList(locale, curve.map(percent)) });

  return (
    <div className="tab-grid curve-grid">
      <section className="card">
        <h3>{t('hb.curveTitle')}</h3>
        <p className="help">{t('hb.curveHelp')}</p>
        {handbrake.curveOverride && (
          <p className="subtle">{t('hb.curveOverride', { curve: presetLabel(handbrake.curveOverride) })}</p>
        )}
        <div className="segmented" role="group" aria-label={t('hb.curveTitle')}>
          {CURVE_PRESET_NAMES.map((name) => (
            <button
              key={name}
              type="button"
              className={active === name ? 'active' : undefined}
              aria-pressed={active === name}
              disabled={locked}
              onClick={() => handbrake.updateCurve([...CurvePresets[name]])}
            >
              {presetLabel(name)}
            </button>
          ))}
          {active === null && (
            <button type="button" className="active" aria-pressed="true" disabled>
              {t('hb.presetCustom')}
            </button>
          )}
        </div>
        <div className="plot">
          <svg className="curve-plot" viewBox={`0 0 ${PLOT.width} ${PLOT.height}`} role="img" aria-label={description}>
            <rect className="plot-frame" x={inner.left} y={inner.top} width={inner.right - inner.left} height={inner.bottom - inner.top} />
            {[25, 50, 75].map((q) => (
              <line key={q} className="plot-grid" x1={inner.left} x2={inner.right} y1={plotY(q)} y2={plotY(q)} />
            ))}
            <line className="plot-diagonal" x1={inner.left} y1={plotY(0)} x2={inner.right} y2={plotY(100)} />
            <path className="plot-curve" d={curvePath(curve)} />
            {handbrake.connected && (
              <g className="plot-live">
                <line className="plot-live-line" x1={liveX} x2={liveX} y1={inner.top} y2={inner.bottom} />
                <circle className="plot-live-dot" cx={liveX} cy={liveY} r="3.5" />
              </g>
            )}
            {curve.map((point, i) => (
              <circle key={i} className="plot-point" cx={plotX(i)} cy={plotY(point)} r="2.5" />
            ))}
          </svg>
          <div className="plot-axes">
            <span>{t('hb.axisIn')}</span>
            <span>{t('hb.axisOut')}</span>
          </div>
        </div>
      </section>

      <section className="card">
        <h3>{t('hb.pointsTitle')}</h3>
        <p className="help">{t('hb.pointsHelp')}</p>
        <div className="points-list">
          {curve.map((point, i) => (
            <label key={i} className="point-row">
              <span>{percent(i * 10)}</span>
              <input
                type="range"
                className="range"
                min={0}
                max={100}
                value={point}
                disabled={locked}
                style={{ '--fill': `${point}%` } as CSSProperties}
                onChange={(event) => {
                  const next = [...curve];
                  next[i] = Number(event.target.value);
                  handbrake.updateCurve(next);
                }}
              />
              <span className="point-value">{percent(point)}</span>
            </label>
          ))}
        </div>
        <button type="button" className="button secondary" disabled={locked} onClick={() => handbrake.updateCurve(linearCurve())}>
          <Icon name="refresh" />
          {t('hb.resetLinear')}
        </button>
      </section>
    </div>
  );
}
