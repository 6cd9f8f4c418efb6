// "Something not working?": builds the diagnostics report on demand and copies it for support.
import { useState } from 'react';
import { trackEvent } from '../../app/analytics';
import { useTranslation } from '../../app/i18n';
import type { UpdateCheckerResult } from '../../app/updateCheck';
import { APP_VERSION } from '../../app/version';
import { modelByCode } from '../../device/deviceModels';
import type { HandbrakeSessionResult } from '../../device/handbrakeSession';
import type { ClassifiedPort } from '../../device/portClassification';
import type { ShifterSessionResult } from '../../device/shifterSession';
import { Icon } from '../common/Icon';
import { buildDiagnostics, copyToClipboard, updateStatusText, type ReportInput } from './diagnostics';

export interface DiagnosticsCardProps {
  shifter: Pick<
    ShifterSessionResult,
    'status' | 'connected' | 'selectedPort' | 'identity' | 'error' | 'settings' | 'configReady' | 'log'
  >;
  handbrake: Pick<HandbrakeSessionResult, 'status' | 'port' | 'identity' | 'error' | 'settings' | 'configReady'>;
  devices: readonly ClassifiedPort[];
  modelOf(port: ClassifiedPort): string | null;
  update: Pick<UpdateCheckerResult, 'status'>;
}

type CopyState = 'idle' | 'copied' | 'failed';

export function DiagnosticsCard({ shifter, handbrake, devices, modelOf, update }: DiagnosticsCardProps) {
  const { t, locale } = useTranslation();
  const [state, setState] = useState<CopyState>('idle');
  const [report, setReport] = useState<string | null>(null);

  const gather = (): ReportInput => ({
    appVersion: APP_VERSION,
    userAgent: navigator.userAgent,
    language: locale,
    generatedAt: new Date(),
    updateStatus: updateStatusText(update.status),
    devices: devices.map((device) => ({
      port: device.port,
      kind: device.kind,
      modelName: modelByCode(modelOf(device))?.name ?? null,
    })),
    shifter: {
      status: shifter.status,
      port: shifter.connected ? shifter.selectedPort || null : null,
      identity: shifter.identity?.raw ?? null,
      error: shifter.error,
      settings: shifter.configReady ? shifter.settings : null,
    },
    handbrake: {
      status: handbrake.status,
      port: handbrake.port,
      identity: handbrake.identity?.raw ?? null,
      error: handbrake.error,
      settings: handbrake.configReady ? handbrake.settings : null,
    },
    shifterLog: shifter.log,
  });

  const copy = async () => {
    const text = buildDiagnostics(gather());
    setReport(text);
    const copied = await copyToClipboard(text);
    setState(copied ? 'copied' : 'failed');
    trackEvent('diagnostics_copied', { copied, devices: devices.length });
  };

  return (
    <section className="panel diagnostics-card">
      <h3>{t('diag.title')}</h3>
      <p className="help">{t('diag.help')}</p>
      <div className="diagnostics-actions">
        <button type="button" className="button primary" onClick={() => void copy()}>
          <Icon name="copy" />
          {t('diag.copy')}
        </button>
        {state === 'copied' && (
          <span className="copy-status copied" role="status">
            {t('diag.copied')}
          </span>
        )}
        {state === 'failed' && (
          <span className="copy-status failed" role="status">
            {t('diag.failed')}
          </span>
        )}
      </div>
      {report !== null && (
        <details className="report-preview" open={state === 'failed'} key={state}>
          <summary>{t('diag.show')}</summary>
          <textarea readOnly rows={12} value={report} aria-label={t('diag.show')} onFocus={(event) => event.target.select()} />
        </details>
      )}
    </section>
  );
}
