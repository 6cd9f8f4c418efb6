// The front end's single screen: the rail, the top bar, the page area and the footer, with the toast.
// It creates every controller once and hands them to the pages.
import { useEffect, useRef, useState } from 'react';
import { trackEvent } from '../../app/analytics';
import { AutostartCard } from '../../app/AutostartCard';
import { AutostartPreference } from '../../app/autostart';
import { UpdateChecker } from '../../app/updateCheck';
import { FirmwareUpdater } from '../../device/firmwareUpdate';
import { useTranslation } from '../../app/i18n';
import { DeviceDiscovery } from '../../device/deviceDiscovery';
import { DeviceRegistry } from '../../device/deviceRegistry';
import type { DeviceFamily } from '../../device/deviceModels';
import { HandbrakeSession } from '../../device/handbrakeSession';
import { ShifterSession } from '../../device/shifterSession';
import { Toast, useToast } from '../common/toast';
import { unitName } from '../common/unitName';
import { DevicePage } from '../devices/DevicePage';
import { GaragePage } from '../garage/GaragePage';
import { DrivingPage } from '../driving/DrivingPage';
import { UpdateDialog } from '../settings/UpdateDialog';
import { DiagnosticsCard } from '../support/DiagnosticsCard';
import { SupportPage } from '../support/SupportPage';
import { isDesktopHost } from '../../bridge';
import { demoFlag } from '../../games/demo';
import { useGameSessionTracker } from '../../games/tracker';
import { FeatureFlags } from './featureFlags';
import { Footer } from './Footer';
import { failureText } from './FailureBoundary';
import { takeWindowFailures } from './FrameBoundary';
import { PageBoundary } from './PageBoundary';
import { Rail, type Page } from './Rail';
import { railDevices } from './railDevices';
import './frame.css';

const TITLE_KEYS = {
  home: 'title.garage',
  devices: 'title.devices',
  driving: 'title.driving',
  support: 'title.support',
} as const;

/** Sends "device_connected" each time the followed model changes to something other than none. */
function useDeviceConnectedEvent(family: DeviceFamily, connected: boolean, model: string | null, firmware: string) {
  const followed = connected ? (model ?? 'unknown') : null;
  const last = useRef<string | null>(null);
  useEffect(() => {
    if (followed === last.current) return;
    last.current = followed;
    if (followed !== null) trackEvent('device_connected', { family, model: followed, firmware });
  }, [family, followed, firmware]);
}

export function AppFrame() {
  const [demo] = useState(() => demoFlag(window.location.search, isDesktopHost()));
  const [page, setPage] = useState<Page>('home');
  const [product, setProduct] = useState<DeviceFamily>('shifter');
  const { toast, notify } = useToast();

  const shifter = ShifterSession({ enabled: true, demo, track: trackEvent });
  const update = UpdateChecker();
  const autostart = AutostartPreference();
  const handbrake = HandbrakeSession({ enabled: FeatureFlags.handbrake, track: trackEvent });
  const { t } = useTranslation();
  const claims = DeviceRegistry(shifter.ports);
  const firmware = FirmwareUpdater(shifter, trackEvent);
  const games = useGameSessionTracker({ shifter, handbrake, demo, track: trackEvent });
  const { modelOf } = DeviceDiscovery({
    devices: claims.devices,
    shifter,
    handbrake,
    handbrakeEnabled: !demo,
  });

  const shifterName = unitName('shifter', shifter.identity, t);

  const opened = useRef(false);
  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    trackEvent('app_opened');
  }, []);
  // A window that failed before this one left its note for the diagnostics log.
  const noteLog = shifter.noteLog;
  useEffect(() => {
    for (const line of takeWindowFailures()) noteLog(line);
  }, [noteLog]);
  useDeviceConnectedEvent('shifter', shifter.connected, shifter.identity?.modelCode ?? null, shifter.firmware);
  useDeviceConnectedEvent('handbrake', handbrake.connected, handbrake.identity?.modelCode ?? null, handbrake.firmware);

  const pageArea = useRef<HTMLDivElement>(null);
  useEffect(() => {
    pageArea.current?.scrollTo({ top: 0 });
  }, [page, product]);

  const devices = railDevices({ devices: claims.devices, modelOf, shifter, handbrake, shifterName });
  const openDevice = (family: DeviceFamily) => {
    setProduct(family);
    setPage('devices');
  };

  return (
    <div className="shell">
      <Rail
        page={page}
        product={product}
        devices={devices}
        gameRunning={games.session !== null}
        openPage={setPage}
        openDevice={openDevice}
      />
      <UpdateDialog update={update} />
      {/* The suggestion waits while an unskipped update is offered. */}
      <AutostartCard
        autostart={autostart}
        hidden={update.status.kind === 'available' && !update.status.ignored}
      />
      <div className="workspace">
        <header className="top-bar">
          <h1>{t(TITLE_KEYS[page])}</h1>
          <div className="top-bar-right">
            {demo && <span className="demo-badge">{t('top.demo')}</span>}
            <span className="local-pill">
              <span className="local-dot" aria-hidden="true" />
              {t('top.localMode')}
            </span>
          </div>
        </header>
        <div className="page-area" ref={pageArea}>
          <PageBoundary
            view={`${page}/${product}`}
            backToGarage={() => setPage('home')}
            report={(error) => shifter.noteLog(`Page ${page} failed: ${failureText(error)}`)}
          >
            {page === 'home' && (
              <GaragePage
                product={product}
                selectProduct={setProduct}
                shifter={shifter}
                demo={demo}
                handbrake={handbrake}
                configure={() => setPage('devices')}
                games={games}
                openDriving={() => setPage('driving')}
              />
            )}
            {page === 'devices' && (
              <DevicePage
                product={product}
                setProduct={setProduct}
                shifter={shifter}
                handbrake={handbrake}
                shifterName={shifterName}
                claims={claims}
                notify={notify}
                firmware={firmware}
                modelOf={modelOf}
              />
            )}
            {page === 'driving' && (
              <DrivingPage games={games} autostart={autostart} gear={shifter.connected ? shifter.activeGear : null} />
            )}
            {page === 'support' && (
              <SupportPage
                update={update}
                autostart={autostart}
                diagnostics={
                  <DiagnosticsCard
                    shifter={shifter}
                    handbrake={handbrake}
                    devices={claims.devices}
                    modelOf={modelOf}
                    update={update}
                  />
                }
              />
            )}
          </PageBoundary>
        </div>
        <Footer
          demo={demo}
          shifterConnected={shifter.connected}
          shifterPort={shifter.selectedPort}
          session={games.session && { name: games.session.game.name, track: games.session.track }}
          openDriving={() => setPage('driving')}
        />
      </div>
      <Toast text={toast} />
    </div>
  );
}
