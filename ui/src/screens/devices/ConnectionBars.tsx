import { useState } from 'react';
import { useTranslation } from '../../app/i18n';
import type { HandbrakeSessionResult } from '../../device/handbrakeSession';
import type { ClassifiedPort } from '../../device/portClassification';
import type { ShifterSessionResult } from '../../device/shifterSession';
import type { DeviceRegistryResult } from '../../device/deviceRegistry';
import { Icon } from '../common/Icon';
import { handbrakePorts, portDisplayName, shifterEntryText, shifterPorts } from './deviceRules';

type ModelOf = (port: ClassifiedPort) => string | null;

interface ConnectProps {
  connected: boolean;
  connecting: boolean;
  disabled: boolean;
  onClick(): void;
}

function ConnectButton({ connected, connecting, disabled, onClick }: ConnectProps) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      className={connected ? 'button secondary connect-button' : 'button primary connect-button'}
      disabled={disabled}
      onClick={onClick}
    >
      {connecting ? t('dev.connecting') : connected ? t('dev.disconnect') : t('dev.connect')}
    </button>
  );
}

export function ShifterConnectionBar({
  shifter,
  claims,
  modelOf,
}: {
  shifter: ShifterSessionResult;
  claims: DeviceRegistryResult;
  modelOf: ModelOf;
}) {
  const { t } = useTranslation();
  const list = shifterPorts(claims.devices, modelOf);
  const groups = [
    { kind: 'quorvel', label: t('dev.groupQuorvel') },
    { kind: 'claimed', label: t('dev.groupAdopted') },
    { kind: 'unknown', label: t('dev.groupOther') },
  ].map((group) => ({ ...group, ports: list.filter((port) => port.kind === group.kind) }));
  const makers = groups[0].ports;
  const headline = shifter.connected
    ? `Connected on ${shifter.selectedPort}`
    : makers.length > 0
      ? t('dev.devicesFound', { count: makers.length })
      : list.length > 0
        ? t('dev.portsUnrecognised', { count: list.length })
        : t('dev.noPorts');
  const connecting = shifter.status === 'connecting';
  const stale = makers.filter((port) => port.needsIdentityUpdate).length;

  return (
    <>
      <div className="connection-bar">
        <div className="connection-left">
          <Icon name="usb" />
          <div>
            <div className="connection-headline">{headline}</div>
            <div className="connection-small">{shifter.connected ? shifter.firmware : t('dev.identifiedHint')}</div>
          </div>
        </div>
        <div className="connection-right">
          {!shifter.connected && (
            <select
              aria-label={t('dev.selectDevice')}
              value={shifter.selectedPort}
              disabled={shifter.scanning || shifter.reading}
              onChange={(event) => shifter.setSelectedPort(event.target.value)}
            >
              <option value="">{t('dev.selectDevice')}</option>
              {groups
                .filter((group) => group.ports.length > 0)
                .map((group) => (
                  <optgroup key={group.kind} label={group.label}>
                    {group.ports.map((port) => (
                      <option key={port.port.portName} value={port.port.portName}>
                        {shifterEntryText(port, modelOf)}
                      </option>
                    ))}
                  </optgroup>
                ))}
            </select>
          )}
          <button
            type="button"
            className="button secondary"
            disabled={shifter.scanning || shifter.connected}
            onClick={() => void shifter.scan()}
          >
            <Icon name="refresh" className={shifter.scanning ? 'spin' : undefined} />
            {shifter.scanning ? t('dev.scanning') : t('dev.scan')}
          </button>
          <ConnectButton
            connected={shifter.connected}
            connecting={connecting}
            disabled={
              shifter.reading || shifter.saving || (!shifter.connected && (!shifter.selectedPort || connecting))
            }
            onClick={() => void (shifter.connected ? shifter.disconnect() : shifter.connect())}
          />
        </div>
      </div>
      {!shifter.connected && stale > 0 && (
        <p className="notice-line">
          <Icon name="info" />
          {stale === 1 ? t('dev.staleOne') : t('dev.staleMany', { count: stale })}
        </p>
      )}
    </>
  );
}

export function HandbrakeConnectionBar({
  handbrake,
  shifter,
  claims,
  modelOf,
}: {
  handbrake: HandbrakeSessionResult;
  shifter: ShifterSessionResult;
  claims: DeviceRegistryResult;
  modelOf: ModelOf;
}) {
  const { t } = useTranslation();
  const [chosen, setChosen] = useState('');
  const list = handbrakePorts(claims.devices, modelOf, shifter);
  const connecting = handbrake.status === 'connecting';
  return (
    <>
      <div className="connection-bar">
        <div className="connection-left">
          <Icon name="usb" />
          <div>
            <div className="connection-headline">
              {handbrake.connected ? t('dev.connected') : t('dev.devicesFound', { count: list.length })}
            </div>
            <div className="connection-small">{handbrake.connected ? handbrake.firmware : t('dev.pickPort')}</div>
          </div>
        </div>
        <div className="connection-right">
          {!handbrake.connected && (
            <select
              aria-label={t('dev.selectDevice')}
              value={chosen}
              onChange={(event) => setChosen(event.target.value)}
            >
              <option value="">{t('dev.selectDevice')}</option>
              {list.map((port) => (
                <option key={port.port.portName} value={port.port.portName}>
                  {`${portDisplayName(port, modelOf)} (${port.port.portName})`}
                </option>
              ))}
            </select>
          )}
          <ConnectButton
            connected={handbrake.connected}
            connecting={connecting}
            disabled={handbrake.reading || handbrake.saving || (!handbrake.connected && !chosen)}
            onClick={() => void (handbrake.connected ? handbrake.disconnect() : handbrake.connect(chosen))}
          />
        </div>
      </div>
      {handbrake.error && (
        <p className="notice-line">
          <Icon name="info" />
          {handbrake.error}
        </p>
      )}
    </>
  );
}
