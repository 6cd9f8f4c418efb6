import { RailButton } from '../common/RailButton';
import { useTranslation } from '../../app/i18n';
import type { DeviceFamily } from '../../device/deviceModels';
import type { RailDevice } from './railDevices';

export type Page = 'home' | 'devices' | 'driving' | 'support';

export interface RailProps {
  page: Page;
  product: DeviceFamily;
  devices: readonly RailDevice[];
  gameRunning: boolean;
  openPage(page: Page): void;
  openDevice(family: DeviceFamily): void;
}

export function Rail({ page, product, devices, gameRunning, openPage, openDevice }: RailProps) {
  const { t } = useTranslation();
  return (
    <nav className="rail" aria-label={t('nav.primary')}>
      <div className="brand-mark" aria-hidden="true">
        <span />
        <span />
      </div>
      <div className="rail-group">
        <RailButton icon="home" label={t('nav.garage')} active={page === 'home'} onClick={() => openPage('home')} />
        <RailButton
          icon="flag"
          label={t('nav.driving')}
          active={page === 'driving'}
          online={gameRunning ? true : undefined}
          onClick={() => openPage('driving')}
        />
        {devices.map((device) => (
          <RailButton
            key={device.key}
            icon="sliders"
            label={device.label}
            active={page === 'devices' && product === device.family}
            online={device.online}
            onClick={() => openDevice(device.family)}
          />
        ))}
      </div>
      <div className="rail-group rail-foot">
        <RailButton
          icon="help"
          label={t('nav.support')}
          active={page === 'support'}
          onClick={() => openPage('support')}
        />
      </div>
    </nav>
  );
}
