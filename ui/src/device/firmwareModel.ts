// What the embedded firmware offers a connected shifter, and the image checks the back end makes before
// it writes anything, repeated here so a bad image is refused while the unit still runs its firmware.
import { compareVersions } from './compareVersions';
import type { DeviceIdentity } from './deviceModels';
import { firmwareImageUrls } from './firmwareImages';

/** The version both embedded images announce once running. */
export const EMBEDDED_FIRMWARE_VERSION = '0.6';
/** The identity's `updater` value of a unit that restarts into the USB HID updater. */
export const HID_UPDATER = 'hid1';

export type FirmwareOffer =
  | { kind: 'none' }
  | { kind: 'service'; installed: string }
  | { kind: 'available'; installed: string; available: string; model: string }
  | { kind: 'current'; installed: string };

export function firmwareOffer(identity: DeviceIdentity | null | undefined): FirmwareOffer {
  const model = identity?.modelCode;
  if (!identity || !model || !firmwareImageUrls.has(model)) return { kind: 'none' };
  const installed = identity.firmwareVersion;
  const newer = compareVersions(EMBEDDED_FIRMWARE_VERSION, installed) > 0;
  if (identity.updater !== HID_UPDATER) return newer ? { kind: 'service', installed } : { kind: 'none' };
  return newer
    ? { kind: 'available', installed, available: EMBEDDED_FIRMWARE_VERSION, model }
    : { kind: 'current', installed };
}

/** Payload of the "firmware-progress" event; `total` counts 1 KiB blocks. */
export interface FirmwareProgress {
  stage: 'waiting' | 'writing' | 'restarting';
  done: number;
  total: number;
}

export type FirmwarePhase = 'idle' | 'preparing' | 'writing' | 'restarting' | 'done' | 'error';
export type FirmwareStage = 'preparing' | 'writing' | 'restarting';

// ---- Image checks (the same order and texts as the back end's) ----

const APPLICATION_BASE = 0x08001000;
const LARGEST_IMAGE = 59392;
const SMALLEST_IMAGE = 8;
// Only bits of the stack pointer's upper half that every SRAM address 0x20000000..0x2001FFFF shares.
const STACK_MASK = 0x2ffe;
const STACK_IN_SRAM = 0x2000;

export const EMPTY_IMAGE_MESSAGE = 'The firmware file is empty.';
export const NOT_STM32_MESSAGE = 'This file is not STM32 firmware.';

const hex32 = (value: number) => '0x' + value.toString(16).padStart(8, '0');

/** The first failed check's message, or null when the back end will accept the image. */
export function checkFirmwareImage(image: Uint8Array): string | null {
  if (image.length < SMALLEST_IMAGE) return EMPTY_IMAGE_MESSAGE;
  if (image.length > LARGEST_IMAGE) {
    return `The firmware is ${image.length} bytes; at most ${LARGEST_IMAGE} fit above the updater.`;
  }
  const stackUpper = image[2] | (image[3] << 8);
  if ((stackUpper & STACK_MASK) !== STACK_IN_SRAM) return NOT_STM32_MESSAGE;
  const reset = (image[4] | (image[5] << 8) | (image[6] << 16) | (image[7] << 24)) >>> 0;
  // Unsigned: an address below the base wraps around to a large offset.
  if (((reset - APPLICATION_BASE) >>> 0) >= LARGEST_IMAGE) {
    return `This firmware starts at ${hex32(reset)}; it must be built for the updater (${hex32(APPLICATION_BASE)}).`;
  }
  return null;
}

/** Same unit: equal ids, two absent ids counting as equal. */
export function sameUnit(a: string | null | undefined, b: string | null | undefined): boolean {
  return (a ?? null) === (b ?? null);
}

/** The unit is back when it carries the remembered id and runs at least the target version. */
export function isBackWith(identity: DeviceIdentity | null | undefined, uid: string | null, target: string): boolean {
  if (!identity || !sameUnit(identity.uid, uid)) return false;
  return compareVersions(identity.firmwareVersion, target) >= 0;
}

/** The percentage the card shows and announces: `progress` × 100 to the nearest whole number. */
export function progressPercent(progress: number): number {
  return Math.round(progress * 100);
}
