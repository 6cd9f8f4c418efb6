// Which listed serial ports carry one of the maker's units, decided before anything is opened.
import type { SerialDevice } from '../bridge';
import { modelByCode, modelFromName, normaliseDeviceName, type DeviceModel } from './deviceModels';

export const CLAIMS_STORAGE_KEY = 'quorvel:device-claims:v1';
const PRODUCT_WORD = 'quorvel';
// Some USB serial adapters report this instead of a real serial number.
const PLACEHOLDER_SERIAL = '00000000000000000001';
const MAKER_VID = 0x1eaf;
const MAKER_PID = 0x0024;
const UNIT_ID = /^[0-9a-fA-F]{24}$/;

export interface DeviceClaim {
  fingerprint: string;
  unit: string;
  displayName: string;
  model: string;
}

export type PortKind = 'quorvel' | 'claimed' | 'unknown';

export interface ClassifiedPort {
  port: SerialDevice;
  kind: PortKind;
  model: DeviceModel | null;
  label: string;
  unitSerial: string | null;
  fingerprint: string;
  needsIdentityUpdate: boolean;
}

function trimmedSerial(port: SerialDevice): string {
  return (port.serialNumber ?? '').trim();
}

function isUnitId(serial: string): boolean {
  return UNIT_ID.test(serial);
}

function hex4(value: number | null): string {
  return value == null ? '0000' : value.toString(16).padStart(4, '0');
}

export function portFingerprint(port: SerialDevice): string {
  return `${hex4(port.vid)}:${hex4(port.pid)}:${trimmedSerial(port) || 'unknown'}`;
}

export function isMakerPort(port: SerialDevice): boolean {
  if ((port.manufacturer ?? '').trim().toLowerCase() === PRODUCT_WORD) return true;
  if ((port.product ?? '').trim().toLowerCase().startsWith(PRODUCT_WORD)) return true;
  return port.vid === MAKER_VID && port.pid === MAKER_PID && isUnitId(trimmedSerial(port));
}

export function modelFromProduct(product: string): string | null {
  const normalised = normaliseDeviceName(product);
  const direct = modelFromName(normalised);
  if (direct) return direct;
  if (!normalised.startsWith(PRODUCT_WORD)) return null;
  return modelFromName(`quorvelshifter${normalised.slice(PRODUCT_WORD.length)}`);
}

function isClaim(value: unknown): value is DeviceClaim {
  if (typeof value !== 'object' || value === null) return false;
  const claim = value as Record<string, unknown>;
  return (
    typeof claim.fingerprint === 'string' &&
    typeof claim.unit === 'string' &&
    typeof claim.displayName === 'string' &&
    typeof claim.model === 'string' &&
    modelByCode(claim.model) !== null
  );
}

/** The stored claims, newest first; anything unreadable reads as no claims. */
export function loadClaims(storage: Pick<Storage, 'getItem'> | null = defaultStorage()): DeviceClaim[] {
  try {
    const text = storage?.getItem(CLAIMS_STORAGE_KEY);
    if (text == null) return [];
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed.filter(isClaim) : [];
  } catch {
    return [];
  }
}

function defaultStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function findClaim(claims: readonly DeviceClaim[], fingerprint: string): DeviceClaim | null {
  return claims.find((claim) => claim.fingerprint === fingerprint) ?? null;
}

export function classifyPort(port: SerialDevice, claims: readonly DeviceClaim[]): ClassifiedPort {
  const fingerprint = portFingerprint(port);
  const serial = trimmedSerial(port);
  const product = (port.product ?? '').trim();

  if (isMakerPort(port)) {
    const model = modelByCode(modelFromProduct(product));
    const hasUnitId = isUnitId(serial);
    return {
      port,
      kind: 'quorvel',
      model,
      label: model?.name ?? 'Quorvel device',
      unitSerial: hasUnitId ? serial.toLowerCase() : null,
      fingerprint,
      needsIdentityUpdate: !hasUnitId,
    };
  }

  const claim = findClaim(claims, fingerprint);
  if (claim) {
    return {
      port,
      kind: 'claimed',
      model: modelByCode(claim.model),
      label: claim.displayName,
      unitSerial: serial || null,
      fingerprint,
      needsIdentityUpdate: false,
    };
  }

  return {
    port,
    kind: 'unknown',
    model: null,
    label: product || port.portName,
    unitSerial: serial && serial !== PLACEHOLDER_SERIAL ? serial : null,
    fingerprint,
    needsIdentityUpdate: false,
  };
}

const TTY_PREFIX = '/dev/tty.';
const CU_PREFIX = '/dev/cu.';

/** Drops call-in twins of call-out ports and later ports with a name or unit id already seen. */
export function dedupePorts(ports: readonly SerialDevice[]): SerialDevice[] {
  const names = new Set(ports.map((port) => port.portName));
  const seen = new Set<string>();
  const kept: SerialDevice[] = [];
  for (const port of ports) {
    const name = port.portName;
    if (name.startsWith(TTY_PREFIX) && names.has(CU_PREFIX + name.slice(TTY_PREFIX.length))) continue;
    const keys = [`port:${name}`];
    const serial = trimmedSerial(port);
    if (isUnitId(serial)) keys.push(`uid:${serial.toLowerCase()}`);
    if (keys.some((key) => seen.has(key))) continue;
    keys.forEach((key) => seen.add(key));
    kept.push(port);
  }
  return kept;
}

const KIND_ORDER: Record<PortKind, number> = { quorvel: 0, claimed: 1, unknown: 2 };

export function classifyPorts(ports: readonly SerialDevice[], claims: readonly DeviceClaim[]): ClassifiedPort[] {
  return dedupePorts(ports)
    .map((port) => classifyPort(port, claims))
    .sort((a, b) => KIND_ORDER[a.kind] - KIND_ORDER[b.kind] || a.port.portName.localeCompare(b.port.portName));
}
