// The device settings page: one family at a time, its connection bar, its tabs and the save control.
import { useState, type ReactNode } from 'react';
import { trackEvent } from '../../app/analytics';
import { useTranslation } from '../../app/i18n';
import type { DeviceFamily } from '../../device/deviceModels';
import type { DeviceRegistryResult } from '../../device/deviceRegistry';
import type { HandbrakeSessionResult } from '../../device/handbrakeSession';
import type { ClassifiedPort } from '../../device/portClassification';
import type { ShifterSessionResult } from '../../device/shifterSession';
import { Icon } from '../common/Icon';
import { StatusDot } from '../common/StatusDot';
import { unitName } from '../common/unitName';
import type { Notify } from '../common/toast';
import { HandbrakeConnectionBar, ShifterConnectionBar } from './ConnectionBars';
import { saveButton } from './deviceRules';
import { HandbrakeCalibrationTab } from './handbrake/HandbrakeCalibrationTab';
import { HandbrakeCurveTab } from './handbrake/HandbrakeCurveTab';
import { ShifterTabs, type ShifterFirmware } from './shifter/ShifterTabs';
import '../common/errorBox.css';
import './devices.css';

export type DeviceTab = 'General' | 'Buttons' | 'Calibration' | 'Response curve';

const TABS = {
  shifter: [
    { id: 'General', key: 'tab.general' },
    { id: 'Buttons', key: 'tab.buttons' },
  ],
  handbrake: [
    { id: 'Calibration', key: 'tab.calibration' },
    { id: 'Response curve', key: 'tab.curve' },
  ],
} as const;

export interface DevicePageProps {
  product: DeviceFamily;
  setProduct(product: DeviceFamily): void;
  shifter: ShifterSessionResult;
  handbrake: HandbrakeSessionResult;
  shifterName: string;
  claims: DeviceRegistryResult;
  notify: Notify;
  firmware: ShifterFirmware;
  modelOf(port: ClassifiedPort): string | null;
}

function MiniLever({ family }: { family: DeviceFamily }) {
  return (
    <span className="mini-art" aria-hidden="true">
      <svg viewBox="0 0 38 38">
        {family === 'shifter' ? (
          <>
            <rect x="9" y="25" width="20" height="7" rx="1.5" fill="#0c0e11" />
            <line x1="19" y1="25" x2="19" y2="14" stroke="#aab2bb" strokeWidth="2.4" strokeLinecap="round" />
            <circle cx="19" cy="11" r="5" fill="#24282e" stroke="#4d545e" />
          </>
        ) : (
          <>
            <rect x="7" y="26" width="24" height="6" rx="1.5" fill="#0c0e11" />
            <line x1="14" y1="28" x2="22" y2="12" stroke="#7d858f" strokeWidth="3" strokeLinecap="round" />
            <line x1="22" y1="12" x2="26" y2="6" stroke="#0b0d10" strokeWidth="5" strokeLinecap="round" />
          </>
        )}
      </svg>
    </span>
  );
}

export function DevicePage(props: DevicePageProps) {
  // A new family starts again on its first tab, and so does the page each time it is shown.
  return <DeviceFamilyPage key={props.product} {...props} />;
}

function DeviceFamilyPage({
  product,
  setProduct,
  shifter,
  handbrake,
  shifterName,
  claims,
  notify,
  firmware,
  modelOf,
}: DevicePageProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<DeviceTab>(product === 'shifter' ? 'General' : 'Calibration');
  const isShifter = product === 'shifter';
  const controller = isShifter ? shifter : handbrake;
  const handbrakeName = unitName('handbrake', handbrake.identity, t);
  const save = saveButton(controller);
  const locked = !controller.configReady || controller.saving || controller.reading;

  const onSave = async () => {
    const problems = await controller.saveDevice();
    if (problems.length > 0) {
      notify(problems[0]);
      return;
    }
    notify(t('dev.savedToast'));
    trackEvent('device_settings_saved', { family: product });
  };

  let content: ReactNode;
  if (isShifter) {
    content = <ShifterTabs tab={tab} shifter={shifter} notify={notify} firmware={firmware} />;
  } else if (tab === 'Response curve') {
    content = <HandbrakeCurveTab handbrake={handbrake} />;
  } else {
    content = <HandbrakeCalibrationTab handbrake={handbrake} notify={notify} />;
  }

  return (
    <div className="device-page">
      <nav className="device-subnav">
        <div className="subnav-label">{t('dev.connectedDevices')}</div>
        <div className="subnav-buttons">
          {(['shifter', 'handbrake'] as const).map((family) => {
            const connected = family === 'shifter' ? shifter.connected : handbrake.connected;
            return (
              <button
                key={family}
                type="button"
                className={product === family ? 'subnav-button active' : 'subnav-button'}
                aria-current={product === family ? 'true' : undefined}
                onClick={() => setProduct(family)}
              >
                <MiniLever family={family} />
                <span className="subnav-text">
                  <span className="subnav-name">{family === 'shifter' ? shifterName : handbrakeName}</span>
                  <span className="subnav-status">
                    <StatusDot online={connected} />
                    {connected ? t('dev.connected') : t('dev.notConnected')}
                  </span>
                </span>
              </button>
            );
          })}
        </div>
      </nav>

      <div className="device-main">
        <div className="device-heading">
          <div>
            <div className={controller.connected ? 'device-status online' : 'device-status'}>
              <StatusDot online={controller.connected} />
              {controller.connected
                ? t('dev.connectedTo', { detail: isShifter ? shifter.selectedPort : handbrake.firmware })
                : t('dev.notConnectedCaps')}
            </div>
            <h2 className="device-title">{isShifter ? shifterName : handbrakeName}</h2>
          </div>
          <div className="save-cluster">
            {save.unsaved && (
              <span className="unsaved-chip">
                <span className="pulse-dot" aria-hidden="true" />
                {t('dev.unsaved')}
              </span>
            )}
            <button
              type="button"
              className={save.unsaved ? 'button primary save-button unsaved' : 'button primary save-button'}
              disabled={!save.enabled}
              onClick={() => void onSave()}
            >
              <Icon name="download" />
              {t(save.label)}
            </button>
          </div>
        </div>

        {isShifter ? (
          <ShifterConnectionBar shifter={shifter} claims={claims} modelOf={modelOf} />
        ) : (
          <HandbrakeConnectionBar handbrake={handbrake} shifter={shifter} claims={claims} modelOf={modelOf} />
        )}

        <div className="tab-strip" role="tablist">
          {TABS[product].map((entry) => (
            <button
              key={entry.id}
              type="button"
              role="tab"
              aria-selected={tab === entry.id}
              className={tab === entry.id ? 'tab active' : 'tab'}
              onClick={() => setTab(entry.id)}
            >
              {t(entry.key)}
            </button>
          ))}
        </div>

        {isShifter && shifter.error && (
          <div className="error-box" role="alert">
            <Icon name="info" />
            <span>{shifter.error}</span>
          </div>
        )}
        {!isShifter && !handbrake.connected && (
          <div className="notice">
            <Icon name="info" />
            <span>{t('hb.connectPrompt')}</span>
          </div>
        )}

        <fieldset className="tab-content" disabled={locked}>
          {content}
        </fieldset>
      </div>
    </div>
  );
}
