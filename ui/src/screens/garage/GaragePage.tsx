// The start page: the chosen family on a hero stage, the shifter's live state beside it, and the line-up.
import { useTranslation } from '../../app/i18n';
import { HandbrakeArt } from '../../device/art/HandbrakeArt';
import { ShifterArt } from '../../device/art/ShifterArt';
import type { DeviceFamily } from '../../device/deviceModels';
import type { HandbrakeSessionResult } from '../../device/handbrakeSession';
import { buttonLedStates } from '../../device/shifterConfig';
import type { ShifterSessionResult } from '../../device/shifterSession';
import type { GameSessionTrackerResult } from '../../games/tracker';
import { Icon } from '../common/Icon';
import { SettingLine } from '../common/SettingLine';
import { unitName } from '../common/unitName';
import { DrivingCard } from './DrivingCard';
import { StageFloor } from './StageFloor';
import './garage.css';

export interface GaragePageProps {
  product: DeviceFamily;
  selectProduct(product: DeviceFamily): void;
  shifter: ShifterSessionResult;
  demo: boolean;
  configure(): void;
  games: Pick<GameSessionTrackerResult, 'session' | 'stats'>;
  openDriving(): void;
  /** What the handbrake stage tells about the unit: its name, connection, port and firmware. */
  handbrake?: Pick<HandbrakeSessionResult, 'identity' | 'connected' | 'port' | 'firmware'>;
}

const GEAR_KEYS = [-1, 1, 2, 3, 4, 5, 6, 7, 8] as const;
const NO_HANDBRAKE = { identity: null, connected: false, port: null, firmware: '' };

export function GaragePage({
  product,
  selectProduct,
  shifter,
  demo,
  configure,
  games,
  openDriving,
  handbrake = NO_HANDBRAKE,
}: GaragePageProps) {
  const { t } = useTranslation();
  const shifterShown = product === 'shifter';
  // The stage tells about the unit it shows; the side column is the shifter's whichever unit that is.
  const stageUnit = shifterShown
    ? { live: shifter.connected, port: shifter.selectedPort, firmware: shifter.firmware }
    : { live: handbrake.connected, port: handbrake.port ?? '', firmware: handbrake.firmware };
  const record = shifter.ports.find((port) => port.portName === stageUnit.port);
  const shifterLive = shifter.connected;
  const ready = shifterLive && shifter.configReady;
  const displayName = unitName('shifter', shifter.identity, t);
  const handbrakeName = unitName('handbrake', handbrake.identity, t);
  const variant = shifter.identity?.modelCode === 'shifter-kessa' ? 'entry' : 'lit';
  const leds = buttonLedStates(shifter);
  const sequentialActive = shifter.activeLayer === 1;
  const art = (
    <ShifterArt
      activeGear={shifter.activeGear}
      name={displayName}
      variant={variant}
      sequential={leds.sequential}
      buttons={leds.buttons}
    />
  );

  const pill =
    demo && shifterShown ? t('home.demoDevice') : stageUnit.live ? t('dev.connected') : t('dev.notConnected');
  const primary = !shifterShown ? t('home.explore') : ready ? t('home.tune') : t('home.connectConfigure');
  const gearFigure = shifterLive ? (shifter.activeGear > 0 ? String(shifter.activeGear) : 'N') : '—';
  const switchDisabled = !ready || shifter.reading || shifter.saving;
  // The switch marks a mode only while the Mode row can tell it.
  const normalShown = ready && !sequentialActive;
  const sequentialShown = ready && sequentialActive;

  return (
    <div className="page garage">
      <section className="garage-intro">
        <div>
          <div className="overline accent">{t('home.overline')}</div>
          <h2 className="garage-title">{t('home.title')}</h2>
          <p className="help">{t('home.subtitle')}</p>
        </div>
        <button type="button" className="button secondary" disabled={shifter.scanning} onClick={() => void shifter.scan()}>
          <Icon name="refresh" className={shifter.scanning ? 'spin' : undefined} />
          {shifter.scanning ? t('home.scanning') : t('home.scan')}
        </button>
      </section>

      <div className="garage-columns">
        <section className="stage" aria-label={shifterShown ? displayName : handbrakeName}>
          <div className="stage-top">
            <span className="stage-kind">{shifterShown ? t('home.kindShifter') : t('home.kindHandbrake')}</span>
            <span className={stageUnit.live ? 'pill online' : 'pill'}>
              <span className="pill-dot" aria-hidden="true" />
              {pill}
            </span>
          </div>
          <div className="stage-wordmark" aria-hidden="true">
            {shifterShown ? 'SHIFT' : 'BRAKE'}
          </div>
          <div className="stage-picture">
            {shifterShown ? art : <HandbrakeArt />}
            <StageFloor />
          </div>
          <div className="stage-caption">
            <div>
              <div className="overline">QUORVEL</div>
              <h3>{shifterShown ? displayName : handbrakeName}</h3>
              <p>{shifterShown ? t('home.shifterTagline') : t('home.handbrakeTagline')}</p>
            </div>
            <button type="button" className="button primary" onClick={configure}>
              {primary}
              <Icon name="chevron" />
            </button>
          </div>
          <dl className="specs">
            <div>
              <dt>{t('home.connection')}</dt>
              <dd>{stageUnit.live ? stageUnit.port : 'USB'}</dd>
            </div>
            <div>
              <dt>{t('home.firmware')}</dt>
              <dd>{stageUnit.live ? stageUnit.firmware : '—'}</dd>
            </div>
            <div>
              <dt>{t('home.serial')}</dt>
              <dd>{stageUnit.live ? (record?.serialNumber ?? t('home.notReported')) : '—'}</dd>
            </div>
          </dl>
        </section>

        <div className="side-column">
          <section className="side-card monitor">
            <div className="side-card-head">
              <h3>{t('home.monitor')}</h3>
              <span className="small-label">
                {demo ? t('home.simulated') : shifterLive ? t('home.live') : t('home.offline')}
              </span>
            </div>
            <div className="monitor-body">
              <div className="gear-figure" data-testid="gear-figure">
                {gearFigure}
              </div>
              <div>
                <div className="monitor-line">
                  {shifterLive ? (shifter.activeGear > 0 ? t('home.gearEngaged') : t('sh.neutral')) : t('home.awaiting')}
                </div>
                <div className="monitor-hint">
                  {demo ? t('home.demoHint') : shifterLive ? t('home.reading') : t('home.connectToSee')}
                </div>
              </div>
            </div>
            <div className="gear-keys">
              {GEAR_KEYS.map((gear) => {
                const lit = shifterLive && (gear === -1 ? shifter.activeGear < 0 : shifter.activeGear === gear);
                return (
                  <button
                    key={gear}
                    type="button"
                    className={lit ? 'gear-key lit' : 'gear-key'}
                    aria-label={gear === -1 ? t('home.simulateNeutral') : t('home.simulateGear', { gear })}
                    aria-pressed={lit}
                    disabled={!(demo && shifterShown)}
                    onClick={() => shifter.setDemoActiveGear(gear)}
                  >
                    {gear === -1 ? 'N' : gear}
                  </button>
                );
              })}
            </div>
          </section>

          <section className="side-card mode-card">
            <div className="side-card-head">
              <h3>{t('sh.modeLabel')}</h3>
              <Icon name="sliders" />
            </div>
            <p className="help">{t('home.modeHelp')}</p>
            <div className="mode-strip">
              <button
                type="button"
                className={normalShown ? 'active' : undefined}
                aria-pressed={normalShown}
                disabled={switchDisabled}
                onClick={() => void shifter.setSequential(false)}
              >
                {t('sh.normalShort')}
              </button>
              <button
                type="button"
                className={sequentialShown ? 'active' : undefined}
                aria-pressed={sequentialShown}
                disabled={switchDisabled}
                onClick={() => void shifter.setSequential(true)}
              >
                {t('sh.sequential')}
              </button>
            </div>
            <SettingLine
              label={t('sh.mode')}
              value={ready ? (sequentialActive ? t('sh.sequential') : t('sh.normalShort')) : '—'}
            />
            <SettingLine
              label={t('home.configuration')}
              value={ready ? (shifter.dirty ? t('home.unsavedEdits') : t('home.loaded')) : t('home.notLoaded')}
            />
            <button type="button" className="link-button" onClick={configure}>
              {t('home.allSettings')}
              <Icon name="chevron" />
            </button>
          </section>

          <DrivingCard games={games} open={openDriving} />
        </div>
      </div>

      <div className="section-label">
        <h3>{t('home.lineup')}</h3>
        <span>{t('home.ecosystem')}</span>
      </div>
      <div className="lineup">
        <button
          type="button"
          className={shifterShown ? 'lineup-card selected' : 'lineup-card'}
          aria-pressed={shifterShown}
          onClick={() => selectProduct('shifter')}
        >
          <span className="lineup-art">{art}</span>
          <span className="lineup-text">
            <span className="overline">{t('home.shifters')}</span>
            <strong>{displayName}</strong>
            <span className="lineup-status">
              <span className={shifter.connected ? 'status-dot online' : 'status-dot'} aria-hidden="true" />
              {demo ? t('home.demoConnected') : shifter.connected ? t('dev.connected') : t('home.readyToConnect')}
            </span>
          </span>
          <Icon name="chevron" />
        </button>
        <button
          type="button"
          className={!shifterShown ? 'lineup-card selected' : 'lineup-card'}
          aria-pressed={!shifterShown}
          onClick={() => selectProduct('handbrake')}
        >
          <span className="lineup-art">
            <HandbrakeArt />
          </span>
          <span className="lineup-text">
            <span className="overline">{t('home.handbrakes')}</span>
            <strong>{handbrakeName}</strong>
            <span className="lineup-status">
              <span className={handbrake.connected ? 'status-dot online' : 'status-dot'} aria-hidden="true" />
              {handbrake.connected ? t('dev.connected') : t('home.readyToConnect')}
            </span>
          </span>
          <Icon name="chevron" />
        </button>
        <div className="lineup-card placeholder">
          <Icon name="devices" />
          <span className="lineup-text">
            <strong>{t('home.nextDevice')}</strong>
            <span className="help">{t('home.nextDeviceHelp')}</span>
          </span>
        </div>
      </div>
    </div>
  );
}
