// The shifter's two tabs: General (modes, start-up, restore, live view, firmware) and Buttons.
import { type CSSProperties } from 'react';
import { useTranslation } from '../../../app/i18n';
import { ShifterArt } from '../../../device/art/ShifterArt';
import {
  buttonLedStates,
  buttonRole,
  litOutputs,
  outputStrip,
  sequentialToggleButton,
  setButtonRole,
  type ButtonRole,
} from '../../../device/shifterConfig';
import type { ShifterSessionResult } from '../../../device/shifterSession';
import type { FirmwareUpdaterResult } from '../../../device/firmwareUpdate';
import { SettingLine } from '../../common/SettingLine';
import { unitName } from '../../common/unitName';
import { useWidth } from '../../common/useWidth';
import type { Notify } from '../../common/toast';
import { FirmwareCard } from '../FirmwareCard';
import { DangerZone } from '../DangerZone';
import './shifter.css';

export type ShifterFirmware = FirmwareUpdaterResult;

export function ShifterModeSwitch({ shifter }: { shifter: ShifterSessionResult }) {
  const { t } = useTranslation();
  const sequential = shifter.activeLayer === 1;
  const disabled = !shifter.connected || shifter.reading || shifter.saving;
  return (
    <div className="segmented" role="group" aria-label={t('sh.modeLabel')}>
      <button
        type="button"
        className={!sequential ? 'active' : undefined}
        aria-pressed={!sequential}
        disabled={disabled}
        onClick={() => void shifter.setSequential(false)}
      >
        {t('sh.normal')}
      </button>
      <button
        type="button"
        className={sequential ? 'active' : undefined}
        aria-pressed={sequential}
        disabled={disabled}
        onClick={() => void shifter.setSequential(true)}
      >
        {t('sh.sequential')}
      </button>
    </div>
  );
}

const KEY_WIDTH = 34;
const KEY_GAP = 5;

/** Keys per row: as few rows as the width allows, with the keys shared out evenly among them. */
export function evenColumns(count: number, width: number): number {
  if (count === 0 || width <= 0) return Math.max(count, 1);
  const fit = Math.max(1, Math.floor((width + KEY_GAP) / (KEY_WIDTH + KEY_GAP)));
  return Math.ceil(count / Math.ceil(count / fit));
}

export function GamepadOutputStrip({ shifter }: { shifter: ShifterSessionResult }) {
  const { t } = useTranslation();
  const sequential = shifter.activeLayer === 1;
  const lit = new Set(litOutputs(shifter.config, shifter.activeLayer, shifter.liveBits));
  const rows = outputStrip(shifter.config);
  const [holder, width] = useWidth<HTMLDivElement>();
  return (
    <div className="output-keys" ref={holder} style={{ '--columns': evenColumns(rows.length, width) } as CSSProperties}>
      <div className="output-strip" role="group" aria-label={t('sh.outputs')}>
        {rows.map((row) => {
          const current = sequential ? row.sequential : row.normal;
          const onlySequential = row.normal === null && row.sequential !== null;
          const classes = ['output-key'];
          if (lit.has(row.output)) classes.push('on');
          if (current === null) classes.push('unreachable');
          if (onlySequential) classes.push('sequential');
          const title =
            current === null
              ? t('sh.outOnlyIn', {
                  output: row.output,
                  mode: row.sequential !== null ? t('sh.sequential') : t('sh.normalShort'),
                })
              : current.gear !== null
                ? t('sh.outGear', { output: row.output, gear: current.gear })
                : t('sh.outPlain', { output: row.output });
          const arrow = onlySequential ? (row.sequential?.gear === 3 ? '▲' : row.sequential?.gear === 4 ? '▼' : null) : null;
          return (
            <span key={row.output} className={classes.join(' ')} title={title} data-output={row.output}>
              <span className="output-number">{row.output}</span>
              {arrow && <span className="output-arrow">{arrow}</span>}
            </span>
          );
        })}
      </div>
    </div>
  );
}

export function ShifterGeneralTab({ shifter, notify, firmware }: { shifter: ShifterSessionResult; notify: Notify; firmware: ShifterFirmware }) {
  const { t } = useTranslation();
  const sequential = shifter.activeLayer === 1;
  const toggle = sequentialToggleButton(shifter.config);
  const leds = buttonLedStates(shifter);
  const gear = shifter.activeGear;
  const heading =
    gear > 0
      ? sequential && gear === 3
        ? t('sh.shiftUp')
        : sequential && gear === 4
          ? t('sh.shiftDown')
          : t('sh.gear', { gear })
      : t('sh.neutral');
  const settings = shifter.settings;

  const restore = async () => {
    if (!window.confirm(t('sh.restoreConfirm'))) return;
    const problems = await shifter.restoreDefaults();
    notify(problems[0] ?? t('dev.restoredToast'));
  };

  return (
    <div className="tab-grid general-grid">
      <section className="card mode-card-tab">
        <h3>{t('sh.modeLabel')}</h3>
        <p className="help">
          {toggle === null ? t('sh.modeHelpNoButton') : t('sh.modeHelpButton', { button: toggle + 1 })}
        </p>
        <ShifterModeSwitch shifter={shifter} />
        <div className="setting-lines">
          <SettingLine label={t('sh.mode')} value={sequential ? t('sh.sequential') : t('sh.normalShort')} />
          <SettingLine label={t('dev.firmware')} value={shifter.firmware} />
          <SettingLine
            label={t('dev.memory')}
            value={shifter.eepromHealthy ? t('dev.healthy') : t('dev.needsAttention')}
          />
        </div>
      </section>

      <section className="card startup-card">
        <h3>{t('sh.startupTitle')}</h3>
        <p className="help">{t('sh.startupHelp')}</p>
        <label className="select-row">
          <span>{t('sh.startIn')}</span>
          <select
            value={settings.startupLayer === 1 ? 1 : 0}
            onChange={(event) => shifter.updateSettings({ ...settings, startupLayer: Number(event.target.value) })}
          >
            <option value={0}>{t('sh.normal')}</option>
            <option value={1}>{t('sh.sequential')}</option>
          </select>
        </label>
        {settings.gearLock !== undefined && (
          <label className="switch-row">
            <span>
              <span className="switch-title">{t('sh.gearLock')}</span>
              <span className="switch-help">{t('sh.gearLockHelp')}</span>
            </span>
            <input
              type="checkbox"
              checked={settings.gearLock}
              onChange={(event) => shifter.updateSettings({ ...settings, gearLock: event.target.checked })}
            />
          </label>
        )}
        <DangerZone help={t('sh.restoreHelp')} onRestore={() => void restore()} />
      </section>

      <section className="card live-card">
        <div className="overline">{t('sh.live')}</div>
        <h3 className="live-heading">{heading}</h3>
        <p className="live-line">{shifter.connected ? t('sh.liveConnected') : t('sh.liveDisconnected')}</p>
        <div className="live-art">
          <ShifterArt
            activeGear={gear}
            name={unitName('shifter', shifter.identity, t)}
            variant={shifter.identity?.modelCode === 'shifter-kessa' ? 'entry' : 'lit'}
            sequential={leds.sequential}
            buttons={leds.buttons}
          />
        </div>
        <GamepadOutputStrip shifter={shifter} />
      </section>

      <FirmwareCard firmware={firmware} />
    </div>
  );
}

const ROLES: { role: ButtonRole; key: 'sh.roleHold' | 'sh.roleLatch' | 'sh.roleToggle' | 'sh.roleNone' }[] = [
  { role: 'hold', key: 'sh.roleHold' },
  { role: 'latch', key: 'sh.roleLatch' },
  { role: 'toggle', key: 'sh.roleToggle' },
  { role: 'none', key: 'sh.roleNone' },
];
const LIGHTS = [
  { value: 0, key: 'sh.lightOff' },
  { value: 1, key: 'sh.lightFollow' },
  { value: 2, key: 'sh.lightOn' },
] as const;
const BUTTON_OUTPUTS = [9, 10] as const;

function lightKey(mode: number, role: ButtonRole) {
  if (mode === 1) return role === 'toggle' ? 'sh.litSequential' : role === 'latch' ? 'sh.litLatched' : 'sh.litHeld';
  if (mode === 2) return 'sh.litAlways';
  return 'sh.litNever';
}

export function ShifterButtonsTab({ shifter }: { shifter: ShifterSessionResult }) {
  const { t } = useTranslation();
  const identity = shifter.identity;
  if (identity?.modelCode === 'shifter-kessa' || (identity?.fittedLeds ?? 2) === 0) {
    return (
      <div className="tab-grid">
        <section className="card">
          <h3>{t('sh.buttonsTitle')}</h3>
          <p className="help">{t('sh.noButtons')}</p>
        </section>
      </div>
    );
  }
  return (
    <div className="tab-grid buttons-grid">
      {[0, 1].map((index) => {
        const role = buttonRole(shifter.config, index);
        const mode = shifter.settings.ledModes[index];
        const help =
          role === 'toggle'
            ? t('sh.toggleHelp')
            : role === 'none'
              ? t('sh.ignoredHelp')
              : t('sh.outputHelp', { output: BUTTON_OUTPUTS[index] });
        return (
          <section key={index} className="card" data-button={index + 1}>
            <h3>{t('sh.buttonN', { n: index + 1 })}</h3>
            <p className="help">{help}</p>
            <label className="select-row">
              <span>{t('sh.action')}</span>
              <select
                value={role}
                onChange={(event) => shifter.replaceConfig(setButtonRole(shifter.config, index, event.target.value))}
              >
                {ROLES.map((entry) => (
                  <option key={entry.role} value={entry.role}>
                    {t(entry.key)}
                  </option>
                ))}
              </select>
            </label>
            <label className="select-row">
              <span>{t('sh.light')}</span>
              <select
                value={mode}
                onChange={(event) => {
                  const ledModes = [...shifter.settings.ledModes];
                  ledModes[index] = Number(event.target.value);
                  shifter.updateSettings({ ...shifter.settings, ledModes });
                }}
              >
                {LIGHTS.map((entry) => (
                  <option key={entry.value} value={entry.value}>
                    {t(entry.key)}
                  </option>
                ))}
              </select>
            </label>
            <p className="subtle">{t(lightKey(mode, role))}</p>
          </section>
        );
      })}
    </div>
  );
}

export function ShifterTabs({
  tab,
  shifter,
  notify,
  firmware,
}: {
  tab: string;
  shifter: ShifterSessionResult;
  notify: Notify;
  firmware: ShifterFirmware;
}) {
  return tab === 'Buttons' ? (
    <ShifterButtonsTab shifter={shifter} />
  ) : (
    <ShifterGeneralTab shifter={shifter} notify={notify} firmware={firmware} />
  );
}
