// The maker's device models and the identity line every unit sends in answer to "V".

export type DeviceFamily = 'shifter' | 'handbrake';

export interface DeviceModel {
  code: string;
  family: DeviceFamily;
  name: string;
}

export const ModelCatalogue: readonly DeviceModel[] = Object.freeze([
  { code: 'shifter-kessa', family: 'shifter', name: 'Quorvel Shifter Kessa' },
  { code: 'shifter-dorva', family: 'shifter', name: 'Quorvel Shifter Dorva' },
  { code: 'shifter-zenta', family: 'shifter', name: 'Quorvel Shifter Zenta' },
  { code: 'handbrake-kessa', family: 'handbrake', name: 'Quorvel Handbrake Pelka' },
  { code: 'handbrake-dorva', family: 'handbrake', name: 'Quorvel Handbrake Dorva' },
] as const satisfies DeviceModel[]);

// Firmware names as units report them, normalised. Nothing names handbrake-kessa: that model is known
// only from an explicit model key or a stored claim.
const selfReportedNames: ReadonlyMap<string, string> = new Map([
  ['quorvelshifterkessa', 'shifter-kessa'],
  ['quorvelshifterdorva', 'shifter-dorva'],
  ['quorvelshifterzenta', 'shifter-zenta'],
  ['quorvelhandbrake', 'handbrake-dorva'],
  ['quorvelhandbrakedorva', 'handbrake-dorva'],
]);

export function modelByCode(code: string | null | undefined): DeviceModel | null {
  if (!code) return null;
  return ModelCatalogue.find((model) => model.code === code) ?? null;
}

/** Lower-cases and drops white space, underscores and hyphens. */
export function normaliseDeviceName(name: string): string {
  return name.toLowerCase().replace(/[\s_-]/gu, '');
}

export function modelFromName(name: string): string | null {
  return selfReportedNames.get(normaliseDeviceName(name)) ?? null;
}

export interface DeviceIdentity {
  firmwareName: string;
  firmwareVersion: string;
  model: DeviceModel | null;
  modelCode: string | null;
  uid: string | null;
  fittedLeds: number | null;
  eepromHealthy: boolean;
  updater: string | null;
  raw: string;
}

const UNIT_ID = /^[0-9a-f]{24}$/;
const DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

export function parseIdentityLine(line: string): DeviceIdentity {
  const raw = line.trim();
  const tokens = raw
    .replace(/^V\s*/u, '')
    .split(/\s+/u)
    .filter((token) => token !== '');

  const positional: string[] = [];
  const keyed = new Map<string, string>();
  for (const token of tokens) {
    const eq = token.indexOf('=');
    if (eq < 0) positional.push(token);
    else if (eq > 0) keyed.set(token.slice(0, eq).toLowerCase(), token.slice(eq + 1));
  }

  const firmwareName = positional[0] ?? 'Unknown';
  const firmwareVersion = positional[1] ?? '0';
  const model = keyed.has('model')
    ? modelByCode(keyed.get('model'))
    : modelByCode(modelFromName(firmwareName));

  const uidValue = keyed.get('uid')?.toLowerCase();
  const uid = uidValue !== undefined && UNIT_ID.test(uidValue) ? uidValue : null;

  const fittedLeds = wholeNumberOrNull(keyed.get('ledsfitted'));

  return {
    firmwareName,
    firmwareVersion,
    model,
    modelCode: model?.code ?? null,
    uid,
    fittedLeds,
    eepromHealthy: (keyed.get('eeprom') ?? '0').toLowerCase() === '0',
    updater: keyed.get('updater') ?? null,
    raw,
  };
}

/** A decimal text that holds a whole number >= 0 (empty counts as 0); anything else gives none. */
function wholeNumberOrNull(value: string | undefined): number | null {
  if (value === undefined) return null;
  if (value === '') return 0;
  if (!DECIMAL.test(value)) return null;
  const number = Number(value);
  return Number.isSafeInteger(number) && number >= 0 ? Math.abs(number) : null;
}

export function firmwareDisplayText(identity: DeviceIdentity | null | undefined): string {
  if (!identity) return '—';
  return identity.firmwareVersion === '0' ? identity.firmwareName : identity.firmwareVersion;
}
