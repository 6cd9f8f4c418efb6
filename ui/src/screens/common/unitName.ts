// The name a page gives a connected unit, the same on every page that names it.
import type { Translation } from '../../app/i18n';
import type { DeviceFamily, DeviceIdentity } from '../../device/deviceModels';

const FAMILY_NAME_KEYS = { shifter: 'sh.name', handbrake: 'hb.name' } as const;

/** The model the unit's identity names, else the family's own name (before the identity is read). */
export function unitName(family: DeviceFamily, identity: DeviceIdentity | null | undefined, t: Translation['t']): string {
  return identity?.model?.name ?? t(FAMILY_NAME_KEYS[family]);
}
