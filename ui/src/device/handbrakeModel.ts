// The handbrake's settings, response curves, the lines spoken to a handbrake unit, the checks before a
// save, the output preview and the read collector. Pure: no host calls, no timers, no storage.

export const CURVE_POINTS = 11;
export const SENSOR_MAX = 4095;
export const OUTPUT_FULL = 1000;
export const DEADZONE_MAX = 45;
export const SMOOTHING_MAX = 7;
export const MIN_SPAN = 120;

export interface HandbrakeSettings {
  calibMin: number;
  calibMax: number;
  invert: boolean;
  filter: number;
  deadStart: number;
  deadEnd: number;
  buttonEnabled: boolean;
  engageAt: number;
}

export const defaultHandbrakeSettings: Readonly<HandbrakeSettings> = Object.freeze({
  calibMin: 1800,
  calibMax: 2170,
  invert: false,
  filter: 2,
  deadStart: 8,
  deadEnd: 3,
  buttonEnabled: true,
  engageAt: 50,
});

export type Curve = number[];

export interface HandbrakeConfig {
  settings: HandbrakeSettings;
  curve: Curve;
}

export function linearCurve(): Curve {
  return Array.from({ length: CURVE_POINTS }, (_, i) => i * 10);
}

export type CurvePresetName = 'linear' | 'progressive' | 'aggressive';

/** The named curves, in the order the preset buttons show them. */
export const CurvePresets: Readonly<Record<CurvePresetName, readonly number[]>> = Object.freeze({
  linear: Object.freeze(linearCurve()),
  progressive: Object.freeze([0, 4, 9, 16, 25, 36, 49, 64, 78, 90, 100]),
  aggressive: Object.freeze([0, 18, 34, 48, 60, 70, 79, 86, 92, 97, 100]),
});

export const CURVE_PRESET_NAMES: readonly CurvePresetName[] = Object.freeze(
  Object.keys(CurvePresets) as CurvePresetName[],
);

export function isCurvePresetName(name: unknown): name is CurvePresetName {
  return typeof name === 'string' && (CURVE_PRESET_NAMES as readonly string[]).includes(name);
}

export function presetOfCurve(curve: readonly number[]): CurvePresetName | null {
  return (
    CURVE_PRESET_NAMES.find((name) => {
      const preset = CurvePresets[name];
      return preset.length === curve.length && preset.every((point, i) => point === curve[i]);
    }) ?? null
  );
}

// ---- Replies ----

export type HandbrakeReply =
  | { kind: 'live'; raw: number; out: number }
  | { kind: 'version'; raw: string }
  | { kind: 'settings'; settings: HandbrakeSettings }
  | { kind: 'curvePoint'; index: number; percent: number }
  | { kind: 'calibration'; calibMin: number; calibMax: number }
  | { kind: 'ok' }
  | { kind: 'error'; message: string }
  | { kind: 'message'; message: string };

export const DEVICE_ERROR_MESSAGE = 'Device reported an error.';

/** A base-10 integer from the start of a token: sign and digits, the rest ignored. */
function leadingInteger(token: string | undefined): number | null {
  const match = token === undefined ? null : /^[+-]?\d+/.exec(token);
  return match ? Number(match[0]) : null;
}

function numbersOf(tokens: string[], count: number): number[] | null {
  const numbers: number[] = [];
  for (let i = 1; i <= count; i++) {
    const number = leadingInteger(tokens[i]);
    if (number === null) return null;
    numbers.push(number);
  }
  return numbers;
}

export function parseHandbrakeReply(line: string): HandbrakeReply {
  const trimmed = line.trim();
  if (trimmed === '') return { kind: 'message', message: '' };
  const tokens = trimmed.split(/\s+/u);
  const message: HandbrakeReply = { kind: 'message', message: trimmed };

  switch (tokens[0]) {
    case 'L': {
      const n = numbersOf(tokens, 2);
      return n ? { kind: 'live', raw: n[0], out: n[1] } : message;
    }
    case 'U': {
      const n = numbersOf(tokens, 2);
      return n ? { kind: 'curvePoint', index: n[0], percent: n[1] } : message;
    }
    case 'A': {
      const n = numbersOf(tokens, 2);
      return n ? { kind: 'calibration', calibMin: n[0], calibMax: n[1] } : message;
    }
    case 'Q': {
      const n = numbersOf(tokens, 8);
      if (!n) return message;
      const [calibMin, calibMax, invert, filter, deadStart, deadEnd, buttonEnabled, engageAt] = n;
      return {
        kind: 'settings',
        settings: {
          calibMin,
          calibMax,
          invert: invert !== 0,
          filter,
          deadStart,
          deadEnd,
          buttonEnabled: buttonEnabled !== 0,
          engageAt,
        },
      };
    }
    case 'V':
      return { kind: 'version', raw: trimmed };
    case 'OK':
      return { kind: 'ok' };
    case 'ERR':
      return { kind: 'error', message: tokens.slice(1).join(' ') || DEVICE_ERROR_MESSAGE };
    default:
      return message;
  }
}

// ---- Validation ----

function isIntegerIn(value: unknown, min: number, max: number): boolean {
  return typeof value === 'number' && Number.isInteger(value) && value >= min && value <= max;
}

export function validateHandbrakeSettings(settings: HandbrakeSettings): string[] {
  const messages: string[] = [];
  const { calibMin, calibMax, filter, deadStart, deadEnd, engageAt } = settings;
  if (!Number.isInteger(calibMin) || !Number.isInteger(calibMax) || calibMin < 0 || calibMax > SENSOR_MAX) {
    messages.push("Calibration must be within the sensor's range.");
  } else if (calibMax - calibMin < MIN_SPAN) {
    messages.push(
      'The calibrated travel is too short — the lever did not reach the sensor. Calibrate again, pulling to the hard stop.',
    );
  }
  if (!isIntegerIn(filter, 0, SMOOTHING_MAX)) messages.push('Smoothing must be between 0 and 7.');
  if (!isIntegerIn(deadStart, 0, DEADZONE_MAX)) messages.push('The start deadzone must be between 0 and 45 percent.');
  if (!isIntegerIn(deadEnd, 0, DEADZONE_MAX)) messages.push('The end deadzone must be between 0 and 45 percent.');
  if (deadStart + deadEnd >= 100) messages.push('The deadzones cannot cover the whole travel.');
  if (!isIntegerIn(engageAt, 0, 100)) messages.push('The engage point must be between 0 and 100 percent.');
  return messages;
}

export function validateCurve(curve: readonly number[]): string[] {
  if (curve.length !== CURVE_POINTS) return ['The curve must have 11 points.'];
  if (!curve.every((point) => isIntegerIn(point, 0, 100))) {
    return ['Every curve point must be between 0 and 100 percent.'];
  }
  return [];
}

// ---- Output preview ----

export function applyCurve(position: number, curve: readonly number[]): number {
  const F = OUTPUT_FULL;
  const s = position * (CURVE_POINTS - 1);
  const c = Math.floor(s / F);
  if (c >= CURVE_POINTS - 1) return Math.floor((curve[CURVE_POINTS - 1] * F) / 100);
  const m = s - c * F;
  const q = curve[c] + Math.floor(((curve[c + 1] - curve[c]) * m) / F);
  return Math.floor((q * F) / 100);
}

export function previewOutput(raw: number, settings: HandbrakeSettings, curve: readonly number[]): number {
  const F = OUTPUT_FULL;
  const { calibMin, calibMax, invert, deadStart, deadEnd } = settings;
  if (calibMax <= calibMin) return 0;

  let p: number;
  if (raw <= calibMin) p = invert ? F : 0;
  else if (raw >= calibMax) p = invert ? 0 : F;
  else {
    const v = Math.floor(((raw - calibMin) * F) / (calibMax - calibMin));
    p = invert ? F - v : v;
  }

  const lo = Math.floor((deadStart * F) / 100);
  const hi = F - Math.floor((deadEnd * F) / 100);
  if (hi > lo) {
    if (p <= lo) p = 0;
    else if (p >= hi) p = F;
    else p = Math.floor(((p - lo) * F) / (hi - lo));
  }
  return applyCurve(p, curve);
}

// ---- Lines to the unit ----

/** The one-line commands a handbrake takes. */
export const HandbrakeCommand = {
  identity: 'V',
  settings: 'Q',
  curve: 'G',
  liveOn: 'M 1',
  liveOff: 'M 0',
  keep: 'W',
  factoryDefaults: 'D',
  calibrationStart: 'C 1',
  calibrationFinish: 'C 0',
  calibrationCancel: 'C -1',
} as const;

const bit = (flag: boolean) => (flag ? 1 : 0);

export function curveLines(curve: readonly number[]): string[] {
  return Array.from({ length: CURVE_POINTS }, (_, i) => `U ${i} ${curve[i]}`);
}

export function handbrakeSaveLines({ settings: s, curve }: HandbrakeConfig): string[] {
  return [
    `A ${s.calibMin} ${s.calibMax}`,
    `I ${bit(s.invert)}`,
    `N ${s.filter}`,
    `Z ${s.deadStart} ${s.deadEnd}`,
    `B ${bit(s.buttonEnabled)} ${s.engageAt}`,
    ...curveLines(curve),
  ];
}

// ---- Read collector ----

/** Gathers the replies of one read ("V", "Q", "G") until a complete, valid configuration is seen. */
export class HandbrakeReadCollector {
  private settings: HandbrakeSettings | null = null;
  private readonly points: number[] = new Array<number>(CURVE_POINTS).fill(-1);

  /** Null while incomplete; the configuration once complete; throws the unit's text on an error reply. */
  accept(reply: HandbrakeReply): HandbrakeConfig | null {
    switch (reply.kind) {
      case 'error':
        throw new Error(reply.message);
      case 'settings':
        this.settings = reply.settings;
        return null;
      case 'curvePoint':
        // The latest report of a point counts; a negative percent leaves it missing.
        if (reply.index >= 0 && reply.index < CURVE_POINTS) this.points[reply.index] = reply.percent;
        return null;
      case 'ok':
        return this.complete();
      default:
        return null;
    }
  }

  private complete(): HandbrakeConfig | null {
    if (!this.settings || this.points.some((point) => point < 0)) return null;
    const config: HandbrakeConfig = { settings: { ...this.settings }, curve: [...this.points] };
    if (validateHandbrakeSettings(config.settings).length > 0 || validateCurve(config.curve).length > 0) return null;
    return config;
  }
}
