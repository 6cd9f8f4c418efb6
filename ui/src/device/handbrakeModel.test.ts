import { describe, expect, it } from 'vitest';
import {
  CurvePresets,
  HandbrakeReadCollector,
  applyCurve,
  curveLines,
  defaultHandbrakeSettings,
  handbrakeSaveLines,
  linearCurve,
  parseHandbrakeReply,
  presetOfCurve,
  previewOutput,
  validateCurve,
  validateHandbrakeSettings,
  type HandbrakeConfig,
  type HandbrakeReply,
  type HandbrakeSettings,
} from './handbrakeModel';

const defaults = (): HandbrakeSettings => ({ ...defaultHandbrakeSettings });

const RANGE = "Calibration must be within the sensor's range.";
const SHORT =
  'The calibrated travel is too short — the lever did not reach the sensor. Calibrate again, pulling to the hard stop.';
const SMOOTHING = 'Smoothing must be between 0 and 7.';
const START = 'The start deadzone must be between 0 and 45 percent.';
const END = 'The end deadzone must be between 0 and 45 percent.';
const WHOLE = 'The deadzones cannot cover the whole travel.';
const ENGAGE = 'The engage point must be between 0 and 100 percent.';
const COUNT = 'The curve must have 11 points.';
const POINTS = 'Every curve point must be between 0 and 100 percent.';

describe('parseHandbrakeReply', () => {
  const cases: [string, HandbrakeReply][] = [
    ['L 2048 512', { kind: 'live', raw: 2048, out: 512 }],
    ['  L 2048   512 extra \r', { kind: 'live', raw: 2048, out: 512 }],
    ['L 2048', { kind: 'message', message: 'L 2048' }],
    ['L x 5', { kind: 'message', message: 'L x 5' }],
    ['L 12x -3', { kind: 'live', raw: 12, out: -3 }],
    ['L +7 0', { kind: 'live', raw: 7, out: 0 }],
    ['L - 5', { kind: 'message', message: 'L - 5' }],
    ['Q 1800 2170 0 2 8 3 1 50', { kind: 'settings', settings: { ...defaultHandbrakeSettings } }],
    ['Q 1800 2170 0 2 8 3 1', { kind: 'message', message: 'Q 1800 2170 0 2 8 3 1' }],
    ['Q 1800 2170 0 2 8 3 1 50 99', { kind: 'settings', settings: { ...defaultHandbrakeSettings } }],
    [
      'Q 1 2 2 9 -4 60 0 500',
      {
        kind: 'settings',
        settings: { calibMin: 1, calibMax: 2, invert: true, filter: 9, deadStart: -4, deadEnd: 60, buttonEnabled: false, engageAt: 500 },
      },
    ],
    ['Q 1800 2170 0 2 eight 3 1 50', { kind: 'message', message: 'Q 1800 2170 0 2 eight 3 1 50' }],
    ['U 3 40', { kind: 'curvePoint', index: 3, percent: 40 }],
    ['U 3', { kind: 'message', message: 'U 3' }],
    ['A 1500 3600', { kind: 'calibration', calibMin: 1500, calibMax: 3600 }],
    ['A 1500 max', { kind: 'message', message: 'A 1500 max' }],
    ['V QuorvelHandbrake 1.2 uid=x', { kind: 'version', raw: 'V QuorvelHandbrake 1.2 uid=x' }],
    ['OK', { kind: 'ok' }],
    ['OK updater', { kind: 'ok' }],
    ['ok', { kind: 'message', message: 'ok' }],
    ['ERR', { kind: 'error', message: 'Device reported an error.' }],
    ['ERR   bad \t  value  ', { kind: 'error', message: 'bad value' }],
    ['err range', { kind: 'message', message: 'err range' }],
    ['', { kind: 'message', message: '' }],
    ['   \r', { kind: 'message', message: '' }],
    ['hello unit', { kind: 'message', message: 'hello unit' }],
  ];

  it.each(cases)('%o', (line, reply) => {
    expect(parseHandbrakeReply(line)).toEqual(reply);
  });

  it('builds settings with the fields in their fixed order', () => {
    const reply = parseHandbrakeReply('Q 1800 2170 0 2 8 3 1 50');
    expect(JSON.stringify(reply.kind === 'settings' && reply.settings)).toBe(
      '{"calibMin":1800,"calibMax":2170,"invert":false,"filter":2,"deadStart":8,"deadEnd":3,"buttonEnabled":true,"engageAt":50}',
    );
  });
});

describe('validateHandbrakeSettings', () => {
  const cases: [string, Partial<HandbrakeSettings>, string[]][] = [
    ['factory defaults', {}, []],
    ['span 119', { calibMin: 1000, calibMax: 1119 }, [SHORT]],
    ['span 120', { calibMin: 1000, calibMax: 1120 }, []],
    ['calibMin -1 gives only the range message', { calibMin: -1, calibMax: 50 }, [RANGE]],
    ['calibMax 4096', { calibMax: 4096 }, [RANGE]],
    ['fractional calibration', { calibMin: 1800.5 }, [RANGE]],
    ['whole sensor range', { calibMin: 0, calibMax: 4095 }, []],
    ['filter 8', { filter: 8 }, [SMOOTHING]],
    ['filter -1', { filter: -1 }, [SMOOTHING]],
    ['filter 1.5', { filter: 1.5 }, [SMOOTHING]],
    ['deadStart 60 with deadEnd 50', { deadStart: 60, deadEnd: 50 }, [START, END, WHOLE]],
    ['deadEnd 45.5', { deadEnd: 45.5 }, [END]],
    ['deadzones at their limits', { deadStart: 45, deadEnd: 45 }, []],
    ['engageAt 101', { engageAt: 101 }, [ENGAGE]],
    ['engageAt 0 and 100 bounds', { engageAt: 0 }, []],
    [
      'everything wrong, in order',
      { calibMin: 4000, calibMax: 4010, filter: 9, deadStart: 46, deadEnd: 54, engageAt: -1 },
      [SHORT, SMOOTHING, START, END, WHOLE, ENGAGE],
    ],
  ];

  it.each(cases)('%s', (_name, change, messages) => {
    expect(validateHandbrakeSettings({ ...defaults(), ...change })).toEqual(messages);
  });

  it.each(Object.keys(CurvePresets))('defaults with the %s preset pass both validators', (name) => {
    expect(validateHandbrakeSettings(defaults())).toEqual([]);
    expect(validateCurve([...CurvePresets[name as keyof typeof CurvePresets]])).toEqual([]);
  });
});

describe('validateCurve', () => {
  it.each([
    ['ten points', linearCurve().slice(1), [COUNT]],
    ['twelve points with a bad one', [...linearCurve(), 200], [COUNT]],
    ['101 and 50.5', [0, 10, 20, 101, 40, 50.5, 60, 70, 80, 90, 100], [POINTS]],
    ['a negative point', [-1, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100], [POINTS]],
    ['falling curve is fine', [100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0], []],
  ])('%s', (_name, curve, messages) => {
    expect(validateCurve(curve)).toEqual(messages);
  });
});

describe('previewOutput', () => {
  const cases: [string, number, Partial<HandbrakeSettings>, keyof typeof CurvePresets, number][] = [
    ['mid travel, linear', 1985, {}, 'linear', 470],
    ['mid travel, progressive', 1985, {}, 'progressive', 320],
    ['mid travel, aggressive', 1985, {}, 'aggressive', 670],
    ['at rest', 1800, {}, 'linear', 0],
    ['below rest', 100, {}, 'aggressive', 0],
    ['at rest, inverted', 1800, { invert: true }, 'linear', 1000],
    ['just before the end deadzone', 2158, {}, 'linear', 990],
    ['inside the end deadzone', 2159, {}, 'linear', 1000],
    ['full pull', 2170, {}, 'linear', 1000],
    ['beyond full pull', 4095, {}, 'linear', 1000],
    ['full pull, inverted', 2170, { invert: true }, 'linear', 0],
    ['inverted mid travel', 2000, { invert: true }, 'linear', 420],
    ['inside the start deadzone', 1820, {}, 'linear', 0],
    ['deadzones meeting pass the position unchanged', 1985, { deadStart: 50, deadEnd: 50 }, 'linear', 500],
  ];

  it.each(cases)('%s: raw %i -> %i', (_name, raw, change, preset, expected) => {
    expect(previewOutput(raw, { ...defaults(), ...change }, CurvePresets[preset])).toBe(expected);
  });

  it('is 0 when the calibration has no span, whatever the curve', () => {
    const curve = [40, 50, 60, 70, 80, 90, 100, 100, 100, 100, 100];
    expect(previewOutput(1900, { ...defaults(), calibMin: 2000, calibMax: 2000 }, curve)).toBe(0);
    expect(previewOutput(1900, { ...defaults(), calibMin: 2100, calibMax: 2000 }, curve)).toBe(0);
  });

  it('moves in whole percent', () => {
    for (let raw = 1700; raw <= 2200; raw += 7) {
      expect(previewOutput(raw, defaults(), CurvePresets.progressive) % 10).toBe(0);
    }
  });
});

describe('applyCurve', () => {
  const falling = [0, 10, 20, 30, 40, 50, 40, 70, 80, 90, 100];
  it.each([
    ['falling segment rounds down', 505, falling, 490],
    ['start of the falling segment', 500, falling, 500],
    ['full scale takes the last point', 1000, [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 73], 730],
    ['zero takes the first point', 0, [15, 20, 30, 40, 50, 60, 70, 80, 90, 95, 100], 150],
    ['rising segment rounds down', 55, [0, 9, 20, 30, 40, 50, 60, 70, 80, 90, 100], 40],
  ])('%s', (_name, position, curve, expected) => {
    expect(applyCurve(position, curve)).toBe(expected);
  });
});

describe('presets', () => {
  it.each(Object.entries(CurvePresets))('a copy of %s is recognised; changing one point is not', (name, points) => {
    expect(presetOfCurve([...points])).toBe(name);
    for (let i = 0; i < points.length; i++) {
      const changed = [...points];
      changed[i] += 1;
      expect(presetOfCurve(changed)).toBeNull();
    }
    expect(presetOfCurve(points.slice(0, 10))).toBeNull();
  });

  it('linearCurve returns a fresh array each time', () => {
    const a = linearCurve();
    a[3] = 99;
    expect(linearCurve()).toEqual([0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100]);
  });
});

describe('lines to the unit', () => {
  it('save lines of the defaults and the linear curve', () => {
    expect(handbrakeSaveLines({ settings: defaults(), curve: linearCurve() })).toEqual([
      'A 1800 2170',
      'I 0',
      'N 2',
      'Z 8 3',
      'B 1 50',
      ...Array.from({ length: 11 }, (_, i) => `U ${i} ${i * 10}`),
    ]);
  });

  it('writes booleans as 1 and 0', () => {
    const lines = handbrakeSaveLines({
      settings: { ...defaults(), invert: true, buttonEnabled: false, engageAt: 75 },
      curve: [...CurvePresets.aggressive],
    });
    expect(lines.slice(0, 5)).toEqual(['A 1800 2170', 'I 1', 'N 2', 'Z 8 3', 'B 0 75']);
    expect(lines.slice(5)).toEqual(curveLines(CurvePresets.aggressive));
    expect(curveLines(CurvePresets.aggressive)[1]).toBe('U 1 18');
  });
});

describe('HandbrakeReadCollector', () => {
  const Q = 'Q 1800 2170 0 2 8 3 1 50';
  const U = (curve: readonly number[]) => curve.map((percent, i) => `U ${i} ${percent}`);
  const feed = (collector: HandbrakeReadCollector, lines: string[]) =>
    lines.map((line) => collector.accept(parseHandbrakeReply(line)));

  it('completes at the OK after settings and all 11 points, in any order', () => {
    const collector = new HandbrakeReadCollector();
    const results = feed(collector, ['V QuorvelHandbrake 1.2', ...U(CurvePresets.progressive).reverse(), 'L 5 6', Q, 'OK']);
    expect(results.slice(0, -1).every((r) => r === null)).toBe(true);
    expect(results.at(-1)).toEqual<HandbrakeConfig>({ settings: defaults(), curve: [...CurvePresets.progressive] });
  });

  it.each([
    ['an OK before anything', ['OK']],
    ['ten points', [Q, ...U(linearCurve()).slice(0, 10), 'OK']],
    ['no settings', [...U(linearCurve()), 'OK']],
    ['settings too short in span', ['Q 1800 1900 0 2 8 3 1 50', ...U(linearCurve()), 'OK']],
    ['a point above 100', [Q, ...U(linearCurve()).slice(0, 10), 'U 10 101', 'OK']],
    ['out-of-range indices', [Q, ...U(linearCurve()).slice(0, 10), 'U 11 40', 'U -1 40', 'OK']],
    ['a negative percent', [Q, ...U(linearCurve()).slice(0, 10), 'U 10 -5', 'OK']],
    ['a later negative percent over a point', [Q, ...U(linearCurve()), 'U 4 -5', 'OK']],
    ['a shifter settings line', ['Q 1 1 0 0', ...U(linearCurve()), 'OK']],
  ])('does not complete with %s', (_name, lines) => {
    expect(feed(new HandbrakeReadCollector(), lines).every((r) => r === null)).toBe(true);
  });

  it('keeps collecting after an invalid set and completes when it is mended', () => {
    const collector = new HandbrakeReadCollector();
    expect(feed(collector, ['Q 1800 1900 0 2 8 3 1 50', ...U(linearCurve()), 'OK']).at(-1)).toBeNull();
    const config = feed(collector, [Q, 'U 4 44', 'OK']).at(-1);
    expect(config?.curve[4]).toBe(44);
    expect(config?.settings.calibMax).toBe(2170);
  });

  it('returns a copy of the points', () => {
    const collector = new HandbrakeReadCollector();
    const first = feed(collector, [Q, ...U(linearCurve()), 'OK']).at(-1)!;
    first.curve[0] = 77;
    expect(feed(collector, ['OK'])[0]!.curve[0]).toBe(0);
  });

  it.each([
    ['ERR eeprom', 'eeprom'],
    ['ERR', 'Device reported an error.'],
  ])('throws the unit text of %o', (line, message) => {
    const collector = new HandbrakeReadCollector();
    feed(collector, [Q]);
    expect(() => collector.accept(parseHandbrakeReply(line))).toThrow(new Error(message));
  });
});
