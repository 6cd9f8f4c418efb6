import { describe, expect, it } from 'vitest';
import {
  MappingAction,
  ShifterReadCollector,
  buttonLedStates,
  buttonRole,
  defaultShifterConfig,
  defaultShifterSettings,
  effectiveEntry,
  gearOfBits,
  litOutputs,
  mappingLines,
  outputStrip,
  parseShifterReply,
  sameShifterState,
  sequentialToggleButton,
  setButtonRole,
  settingsLines,
  validateShifterConfig,
  validateShifterSettings,
  type ShifterConfig,
  type ShifterReply,
  type ShifterSettings,
} from './shifterConfig';

const { None, Hold, MomentaryLayer, ToggleSequential, Latch } = MappingAction;

function edited(edit: (config: ShifterConfig) => void): ShifterConfig {
  const config = defaultShifterConfig();
  edit(config);
  return config;
}

describe('parseShifterReply', () => {
  it.each<[string, ShifterReply]>([
    ['L 3FF', { kind: 'live', bits: 1023 }],
    ['L', { kind: 'live', bits: 0 }],
    ['L zz', { kind: 'live', bits: 0 }],
    ['L 20x', { kind: 'live', bits: 32 }],
    ['L 0x10', { kind: 'live', bits: 0 }],
    ['L -1', { kind: 'live', bits: 0 }],
    ['? layer=1 base=0 forced=-1', { kind: 'layer', layer: 1 }],
    ['?', { kind: 'layer', layer: 0 }],
    ['? base=0 layer=3', { kind: 'layer', layer: 3 }],
    ['? layer=x', { kind: 'layer', layer: 0 }],
    ['  V QuorvelShifterDorva 0.6 uid=AB \r', { kind: 'version', raw: 'V QuorvelShifterDorva 0.6 uid=AB' }],
    ['Q 1 1 0', { kind: 'settings', settings: { ledModes: [1, 1], activeLow: false, startupLayer: 0 } }],
    [
      'Q 2 0 1 1 1',
      { kind: 'settings', settings: { ledModes: [2, 0], activeLow: true, startupLayer: 1, gearLock: true } },
    ],
    ['Q 0 2 0 3 0', { kind: 'settings', settings: { ledModes: [0, 2], activeLow: false, startupLayer: 3, gearLock: false } }],
    ['Q 1 1 0 1 x', { kind: 'settings', settings: { ledModes: [1, 1], activeLow: false, startupLayer: 1 } }],
    ['Q 1 1 0 0 1 extra more', { kind: 'settings', settings: { ledModes: [1, 1], activeLow: false, startupLayer: 0, gearLock: true } }],
    ['Q 1.0 1 0', { kind: 'settings', settings: { ledModes: [1, 1], activeLow: false, startupLayer: 0 } }],
    ['Q 1 1', { kind: 'error', message: 'Malformed settings: Q 1 1' }],
    ['Q 1 1 2', { kind: 'error', message: 'Malformed settings: Q 1 1 2' }],
    ['Q 1 1 true', { kind: 'error', message: 'Malformed settings: Q 1 1 true' }],
    ['Q 3 1 0', { kind: 'error', message: 'Malformed settings: Q 3 1 0' }],
    ['Q 1 -1 0', { kind: 'error', message: 'Malformed settings: Q 1 -1 0' }],
    ['Q 1.5 1 0', { kind: 'error', message: 'Malformed settings: Q 1.5 1 0' }],
    ['Q 0x1 1 0', { kind: 'error', message: 'Malformed settings: Q 0x1 1 0' }],
    ['Q 1 1 0 4', { kind: 'error', message: 'Malformed settings: Q 1 1 0 4' }],
    [' Q 1 1 0 y ', { kind: 'error', message: 'Malformed settings: Q 1 1 0 y' }],
    ['G 0 0 1 8', { kind: 'mapping', layer: 0, input: 0, entry: { type: 1, param: 8 } }],
    ['G 3 11 4 32 trailing', { kind: 'mapping', layer: 3, input: 11, entry: { type: 4, param: 32 } }],
    ['G 0 0 1 99', { kind: 'mapping', layer: 0, input: 0, entry: { type: 1, param: 99 } }],
    ['G 1 2 2 -7', { kind: 'mapping', layer: 1, input: 2, entry: { type: 2, param: -7 } }],
    ['G 4 0 1 1', { kind: 'error', message: 'Malformed mapping: G 4 0 1 1' }],
    ['G 0 12 1 1', { kind: 'error', message: 'Malformed mapping: G 0 12 1 1' }],
    ['G 0 0 5 1', { kind: 'error', message: 'Malformed mapping: G 0 0 5 1' }],
    ['G 0 0 1', { kind: 'error', message: 'Malformed mapping: G 0 0 1' }],
    ['G 0 0 1 2.5', { kind: 'error', message: 'Malformed mapping: G 0 0 1 2.5' }],
    ['G 0 0 1 x', { kind: 'error', message: 'Malformed mapping: G 0 0 1 x' }],
    ['OK', { kind: 'ok' }],
    ['OK updater', { kind: 'ok' }],
    ['ERR range', { kind: 'error', message: 'ERR range' }],
    ['  ERR cmd  ', { kind: 'error', message: 'ERR cmd' }],
    ['hello', { kind: 'message', message: 'hello' }],
    ['  ok then  ', { kind: 'message', message: 'ok then' }],
    ['Gx 0 0 1 1', { kind: 'message', message: 'Gx 0 0 1 1' }],
    ['', { kind: 'message', message: '' }],
  ])('%j', (line, reply) => {
    expect(parseShifterReply(line)).toEqual(reply);
  });
});

describe('save lines', () => {
  it('writes the 48 mappings layer by layer', () => {
    const lines = mappingLines(defaultShifterConfig());
    expect(lines).toHaveLength(48);
    expect(lines.slice(0, 3)).toEqual(['S 0 0 1 8', 'S 0 1 1 6', 'S 0 2 1 4']);
    expect(lines[8]).toBe('S 0 8 3 1');
    expect(lines[12 + 5]).toBe('S 1 5 1 13');
    expect(lines[47]).toBe('S 3 11 0 0');
  });

  it.each<[ShifterSettings, string[]]>([
    [{ ledModes: [1, 1], activeLow: false, startupLayer: 0 }, ['Y 0 1', 'Y 1 1', 'P 0', 'Z 0']],
    [{ ledModes: [2, 0], activeLow: true, startupLayer: 1, gearLock: true }, ['Y 0 2', 'Y 1 0', 'P 1', 'Z 1', 'K 1']],
    [{ ledModes: [0, 2], activeLow: false, startupLayer: 0, gearLock: false }, ['Y 0 0', 'Y 1 2', 'P 0', 'Z 0', 'K 0']],
  ])('settings %j', (settings, lines) => {
    expect(settingsLines(settings)).toEqual(lines);
  });
});

describe('defaults', () => {
  it('builds the base row on every layer, with shift buttons on layer 1', () => {
    const config = defaultShifterConfig();
    const base = [8, 6, 4, 2, 1, 3, 5, 7].map((gear) => ({ type: Hold, param: gear }));
    const row = [...base, { type: ToggleSequential, param: 1 }, { type: Hold, param: 10 }, { type: None, param: 0 }, { type: None, param: 0 }];
    expect(config[0]).toEqual(row);
    expect(config[2]).toEqual(row);
    expect(config[3]).toEqual(row);
    expect(config[1][5]).toEqual({ type: Hold, param: 13 });
    expect(config[1][2]).toEqual({ type: Hold, param: 14 });
    expect(config[1].filter((entry, input) => entry.param !== row[input].param)).toHaveLength(2);
  });

  it('shares no entry between layers or calls', () => {
    const a = defaultShifterConfig();
    const b = defaultShifterConfig();
    a[0][0].param = 31;
    a[2][9] = { type: None, param: 0 };
    expect(a[1][0].param).toBe(8);
    expect(b[0][0].param).toBe(8);
    expect(b[2][9]).toEqual({ type: Hold, param: 10 });
    const s = defaultShifterSettings();
    s.ledModes[0] = 2;
    expect(defaultShifterSettings().ledModes).toEqual([1, 1]);
  });

  it('passes both checks', () => {
    expect(validateShifterConfig(defaultShifterConfig())).toEqual([]);
    expect(validateShifterSettings(defaultShifterSettings())).toEqual([]);
  });
});

describe('validateShifterConfig', () => {
  it.each<[string, ShifterConfig, string[]]>([
    ['three layers', defaultShifterConfig().slice(0, 3), ['Configuration has the wrong number of layers or inputs.']],
    ['a short layer', edited((c) => c[2].pop()), ['Configuration has the wrong number of layers or inputs.']],
    [
      'a duplicate button, naming the earlier input',
      edited((c) => (c[0][9] = { type: Latch, param: 8 })),
      ['Layer 0: Gear 8 and Button 2 both use button 8.'],
    ],
    [
      'the latest earlier user of a number',
      edited((c) => {
        c[0][1] = { type: Hold, param: 8 };
        c[0][10] = { type: Hold, param: 8 };
      }),
      ['Layer 0: Gear 8 and Gear 6 both use button 8.', 'Layer 0: Gear 6 and Spare 1 both use button 8.'],
    ],
    [
      'a button number out of range',
      edited((c) => (c[0][0] = { type: Hold, param: 99 })),
      ['Layer 0: Gear 8 has an invalid button number.'],
    ],
    [
      'button 0 and button 33',
      edited((c) => {
        c[2][10] = { type: Latch, param: 0 };
        c[2][11] = { type: Hold, param: 33 };
      }),
      ['Layer 2: Spare 1 has an invalid button number.', 'Layer 2: Spare 2 has an invalid button number.'],
    ],
    [
      'a switch that may not switch back',
      edited((c) => (c[2][8] = { type: Hold, param: 9 })),
      ['Button 1 differs on layer 2 and may not switch back.'],
    ],
    [
      'a stale layer action',
      edited((c) => (c[3][10] = { type: MomentaryLayer, param: 2 })),
      ['Spare 1 has a stale layer action on layer 3.'],
    ],
    [
      'a gear input with a button latch',
      edited((c) => (c[0][4] = { type: Latch, param: 1 })),
      ['Layer 0: Gear 1 cannot be a layer modifier.'],
    ],
    [
      'a gear input with a layer action on every layer',
      edited((c) => c.forEach((layer) => (layer[7] = { type: MomentaryLayer, param: 2 }))),
      [
        'Layer 0: Gear 7 cannot be a layer modifier.',
        'Layer 1: Gear 7 cannot be a layer modifier.',
        'Layer 2: Gear 7 cannot be a layer modifier.',
        'Layer 3: Gear 7 cannot be a layer modifier.',
      ],
    ],
    [
      'a target layer out of range, consistent across layers',
      edited((c) => c.forEach((layer) => (layer[11] = { type: ToggleSequential, param: 4 }))),
      [
        'Layer 0: Spare 2 has an invalid target layer.',
        'Layer 1: Spare 2 has an invalid target layer.',
        'Layer 2: Spare 2 has an invalid target layer.',
        'Layer 3: Spare 2 has an invalid target layer.',
      ],
    ],
    [
      'an invalid action skips the entry',
      edited((c) => {
        c[1][0] = { type: 7, param: 8 };
        c[1][1] = { type: Hold, param: 1.5 };
      }),
      ['Layer 1: Gear 8 has an invalid action or value.', 'Layer 1: Gear 6 has an invalid action or value.'],
    ],
    [
      'several messages from one entry, in order',
      edited((c) => (c[0][3] = { type: Latch, param: 40 })),
      ['Layer 0: Gear 2 cannot be a layer modifier.', 'Layer 0: Gear 2 has an invalid button number.'],
    ],
    [
      'consistency messages before the per-layer ones, by input then layer',
      edited((c) => {
        c[1][10] = { type: MomentaryLayer, param: 2 };
        c[3][8] = { type: None, param: 0 };
        c[2][0] = { type: Hold, param: 6 };
      }),
      [
        'Button 1 differs on layer 3 and may not switch back.',
        'Spare 1 has a stale layer action on layer 1.',
        'Layer 2: Gear 8 and Gear 6 both use button 6.',
      ],
    ],
  ])('%s', (_name, config, messages) => {
    expect(validateShifterConfig(config)).toEqual(messages);
  });
});

describe('validateShifterSettings', () => {
  const invalid = ['The LED or startup settings are invalid.'];
  it.each<[string, unknown, string[]]>([
    ['defaults with gear lock', { ledModes: [1, 1], activeLow: false, startupLayer: 0, gearLock: true }, []],
    ['all extremes', { ledModes: [0, 2], activeLow: true, startupLayer: 3 }, []],
    ['one LED', { ledModes: [1], activeLow: false, startupLayer: 0 }, invalid],
    ['three LEDs', { ledModes: [1, 1, 1], activeLow: false, startupLayer: 0 }, invalid],
    ['LED mode 3', { ledModes: [1, 3], activeLow: false, startupLayer: 0 }, invalid],
    ['fractional LED mode', { ledModes: [0.5, 1], activeLow: false, startupLayer: 0 }, invalid],
    ['startup layer 4', { ledModes: [1, 1], activeLow: false, startupLayer: 4 }, invalid],
    ['startup layer -1', { ledModes: [1, 1], activeLow: false, startupLayer: -1 }, invalid],
    ['polarity as a number', { ledModes: [1, 1], activeLow: 1, startupLayer: 0 }, invalid],
  ])('%s', (_name, settings, messages) => {
    expect(validateShifterSettings(settings as ShifterSettings)).toEqual(messages);
  });
});

describe('sameShifterState', () => {
  const settings = defaultShifterSettings();
  it.each<[string, ShifterConfig, ShifterSettings, boolean]>([
    ['identical copies', defaultShifterConfig(), defaultShifterSettings(), true],
    ['one param differs', edited((c) => (c[3][11].param = 1)), settings, false],
    ['one type differs', edited((c) => (c[3][11].type = Latch)), settings, false],
    ['an LED mode differs', defaultShifterConfig(), { ...settings, ledModes: [1, 2] }, false],
    ['polarity differs', defaultShifterConfig(), { ...settings, activeLow: true }, false],
    ['startup layer differs', defaultShifterConfig(), { ...settings, startupLayer: 1 }, false],
    ['gear lock present only on one side', defaultShifterConfig(), { ...settings, gearLock: false }, false],
  ])('%s', (_name, config, otherSettings, same) => {
    expect(sameShifterState(defaultShifterConfig(), settings, config, otherSettings)).toBe(same);
  });
});

describe('ShifterReadCollector', () => {
  const mappings = (count: number) =>
    Array.from({ length: count }, (_, i) => `G ${Math.floor(i / 12)} ${i % 12} 1 ${i + 1}`);
  const feed = (collector: ShifterReadCollector, lines: string[]) =>
    lines.map((line) => collector.accept(parseShifterReply(line)));

  it('stays open on OK after 47 mappings, then completes in any order', () => {
    for (const tail of [
      ['G 3 11 0 0', 'OK', 'Q 1 1 0'],
      ['Q 1 1 0', 'G 3 11 0 0', 'OK'],
      ['G 3 11 0 0', 'Q 1 1 0', 'OK'],
    ]) {
      const collector = new ShifterReadCollector();
      const results = feed(collector, [...mappings(47), 'OK', ...tail]);
      expect(results.slice(0, -1).every((r) => r === null)).toBe(true);
      const result = results[results.length - 1];
      expect(result?.settings).toEqual({ ledModes: [1, 1], activeLow: false, startupLayer: 0 });
      expect(result?.config[0][0]).toEqual({ type: Hold, param: 1 });
      expect(result?.config[3][11]).toEqual({ type: None, param: 0 });
    }
  });

  it('counts distinct places only; a repeated line replaces the earlier value', () => {
    const collector = new ShifterReadCollector();
    const results = feed(collector, [...mappings(47), 'G 0 0 4 5', 'Q 0 0 1', 'OK']);
    expect(results[results.length - 1]).toBeNull();
    expect(collector.received.size).toBe(47);
    expect(collector.config[0][0]).toEqual({ type: Latch, param: 5 });
    expect(feed(collector, ['G 3 11 1 2', 'Q 2 2 1', 'OK'])[2]?.settings.ledModes).toEqual([2, 2]);
  });

  it('fails on the first error reply with its text', () => {
    for (const [line, message] of [
      ['ERR cmd', 'ERR cmd'],
      ['Q 9 9 9', 'Malformed settings: Q 9 9 9'],
      ['G 0 0', 'Malformed mapping: G 0 0'],
    ]) {
      const collector = new ShifterReadCollector();
      feed(collector, mappings(20));
      expect(() => collector.accept(parseShifterReply(line))).toThrow(message);
    }
  });

  it('ignores live, layer, version and message replies', () => {
    const collector = new ShifterReadCollector();
    const results = feed(collector, ['L 1', '? layer=1', 'V X 0.6', 'hello', ...mappings(48), 'OK', 'Q 1 1 0']);
    expect(results[results.length - 1]).not.toBeNull();
  });
});

describe('button roles', () => {
  it.each<[string, ShifterConfig, [string, string], number | null]>([
    ['defaults', defaultShifterConfig(), ['toggle', 'hold'], 0],
    [
      'latch and none',
      edited((c) => {
        c[0][8] = { type: Latch, param: 9 };
        c[0][9] = { type: None, param: 0 };
      }),
      ['latch', 'none'],
      null,
    ],
    [
      'a toggle to another layer and a momentary layer',
      edited((c) => {
        c[0][8] = { type: ToggleSequential, param: 2 };
        c[0][9] = { type: MomentaryLayer, param: 1 };
      }),
      ['none', 'none'],
      null,
    ],
    [
      'button 2 toggles',
      edited((c) => {
        c[0][8] = { type: Hold, param: 9 };
        c[0][9] = { type: ToggleSequential, param: 1 };
      }),
      ['hold', 'toggle'],
      1,
    ],
    ['a missing layer 0', [], ['none', 'none'], null],
  ])('%s', (_name, config, roles, toggle) => {
    expect([buttonRole(config, 0), buttonRole(config, 1)]).toEqual(roles);
    expect(sequentialToggleButton(config)).toBe(toggle);
  });

  it('moves the Sequential toggle to the other button, which becomes hold', () => {
    const original = defaultShifterConfig();
    const next = setButtonRole(original, 1, 'toggle');
    for (const layer of next) {
      expect(layer[9]).toEqual({ type: ToggleSequential, param: 1 });
      expect(layer[8]).toEqual({ type: Hold, param: 9 });
    }
    expect(original[0][9]).toEqual({ type: Hold, param: 10 });
    expect(validateShifterConfig(next)).toEqual([]);
  });

  it.each<[string, number, { type: number; param: number }]>([
    ['hold', 0, { type: Hold, param: 9 }],
    ['latch', 1, { type: Latch, param: 10 }],
    ['none', 0, { type: None, param: 0 }],
    ['bogus', 1, { type: None, param: 0 }],
  ])('sets %s on all four layers of button %i', (role, button, entry) => {
    const next = setButtonRole(defaultShifterConfig(), button, role);
    expect(next.map((layer) => layer[8 + button])).toEqual([entry, entry, entry, entry]);
    expect(next.map((layer) => layer[9 - button])).toEqual(defaultShifterConfig().map((layer) => layer[9 - button]));
  });
});

describe('derived views', () => {
  it.each<[number, number | null]>([
    [0, null],
    [1, 8],
    [32, 3],
    [0b10001, 8],
    [0b10000, 1],
    [0b1100000000, null],
    [0b1100010000, 1],
  ])('gearOfBits(%i)', (bits, gear) => {
    expect(gearOfBits(bits)).toBe(gear);
  });

  it('replaces a stale layer action by the layer-0 entry', () => {
    const config = edited((c) => (c[3][10] = { type: MomentaryLayer, param: 2 }));
    expect(effectiveEntry(config, 3, 10)).toEqual({ type: None, param: 0 });
    expect(effectiveEntry(config, 0, 8)).toEqual({ type: ToggleSequential, param: 1 });
    expect(effectiveEntry(config, 1, 5)).toEqual({ type: Hold, param: 13 });
    expect(effectiveEntry([], 2, 0)).toEqual({ type: None, param: 0 });
  });

  it.each<[string, number, number, number[]]>([
    ['nothing pressed', 0, 0, []],
    ['gear 3 on Normal', 0, 1 << 5, [3]],
    ['gear 3 on Sequential shifts up', 1, 1 << 5, [13]],
    ['gears 4 and 3 on Sequential, ascending', 1, (1 << 5) | (1 << 2), [13, 14]],
    ['the toggle button sends nothing', 0, 1 << 8, []],
    ['button 2 and gear 8', 0, (1 << 9) | 1, [8, 10]],
  ])('litOutputs: %s', (_name, layer, bits, outputs) => {
    expect(litOutputs(defaultShifterConfig(), layer, bits)).toEqual(outputs);
  });

  it('lists each output once with the input sending it on each layer', () => {
    const strip = outputStrip(defaultShifterConfig());
    expect(strip.map((row) => row.output)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 10, 13, 14]);
    expect(strip.find((row) => row.output === 3)).toEqual({
      output: 3,
      normal: { input: 5, gear: 3 },
      sequential: null,
    });
    expect(strip.find((row) => row.output === 13)).toEqual({
      output: 13,
      normal: null,
      sequential: { input: 5, gear: 3 },
    });
    expect(strip.find((row) => row.output === 10)?.sequential).toEqual({ input: 9, gear: null });
  });

  it('shows the higher-numbered of two inputs sending one output', () => {
    const config = edited((c) => (c[0][11] = { type: Hold, param: 8 }));
    expect(outputStrip(config).find((row) => row.output === 8)?.normal).toEqual({ input: 11, gear: null });
  });

  it.each<[string, number, number[], number, [string, string]]>([
    ['Sequential lights the toggle button', 1, [1, 1], 0, ['lit', 'off']],
    ['Normal leaves follow-mode LEDs off', 0, [1, 1], 0, ['off', 'off']],
    ['always on', 0, [2, 2], 0, ['lit', 'lit']],
    ['pressed wins over any mode', 1, [1, 0], 1 << 9, ['lit', 'pressed']],
    ['LED off', 1, [0, 1], 1 << 8, ['pressed', 'off']],
  ])('buttonLedStates: %s', (_name, activeLayer, ledModes, liveBits, buttons) => {
    const states = buttonLedStates({
      activeLayer,
      config: defaultShifterConfig(),
      liveBits,
      settings: { ledModes, activeLow: false, startupLayer: 0 },
    });
    expect(states).toEqual({ sequential: activeLayer === 1, buttons });
  });
});
