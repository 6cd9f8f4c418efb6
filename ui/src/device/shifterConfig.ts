// The shifter's mapping table and settings, the lines spoken to a shifter unit,
// the checks before a save, the read collector and the views the screens draw.
// Pure: no host calls, no timers, no storage.

export const INPUT_COUNT = 12;
export const LAYER_COUNT = 4;
export const LED_COUNT = 2;
export const BUTTON_MIN = 1;
export const BUTTON_MAX = 32;
export const SEQUENTIAL_LAYER = 1;
/** Inputs 8 and 9 are the two lit buttons; LED 0 belongs to input 8, LED 1 to input 9. */
export const BUTTON_INPUTS = [8, 9] as const;
export const BUTTON_DEFAULT_OUTPUTS = [9, 10] as const;

export type InputRole = 'gear' | 'button';

export interface ShifterInput {
  label: string;
  role: InputRole;
  /** 1 to 7, 8 for reverse; null for button inputs. */
  gear: number | null;
}

export const SHIFTER_INPUTS: readonly ShifterInput[] = [
  { label: 'Gear 8', role: 'gear', gear: 8 },
  { label: 'Gear 6', role: 'gear', gear: 6 },
  { label: 'Gear 4', role: 'gear', gear: 4 },
  { label: 'Gear 2', role: 'gear', gear: 2 },
  { label: 'Gear 1', role: 'gear', gear: 1 },
  { label: 'Gear 3', role: 'gear', gear: 3 },
  { label: 'Gear 5', role: 'gear', gear: 5 },
  { label: 'Gear 7', role: 'gear', gear: 7 },
  { label: 'Button 1', role: 'button', gear: null },
  { label: 'Button 2', role: 'button', gear: null },
  { label: 'Spare 1', role: 'button', gear: null },
  { label: 'Spare 2', role: 'button', gear: null },
];

export const MappingAction = {
  None: 0,
  Hold: 1,
  MomentaryLayer: 2,
  ToggleSequential: 3,
  Latch: 4,
} as const;
export type MappingAction = (typeof MappingAction)[keyof typeof MappingAction];

export function isButtonAction(type: number): boolean {
  return type === MappingAction.Hold || type === MappingAction.Latch;
}

export function isLayerAction(type: number): boolean {
  return type === MappingAction.MomentaryLayer || type === MappingAction.ToggleSequential;
}

export interface MappingEntry {
  type: number;
  param: number;
}

/** Indexed [layer][input]. */
export type ShifterConfig = MappingEntry[][];

export interface ShifterSettings {
  ledModes: number[];
  activeLow: boolean;
  startupLayer: number;
  /** Present only when the unit reported it; never sent when absent. */
  gearLock?: boolean;
}

export function defaultShifterSettings(): ShifterSettings {
  return { ledModes: [1, 1], activeLow: false, startupLayer: 0 };
}

export function defaultShifterConfig(): ShifterConfig {
  const layers: ShifterConfig = [];
  for (let layer = 0; layer < LAYER_COUNT; layer++) {
    const row: MappingEntry[] = SHIFTER_INPUTS.slice(0, 8).map((input) => ({
      type: MappingAction.Hold,
      param: input.gear ?? 0,
    }));
    row.push({ type: MappingAction.ToggleSequential, param: SEQUENTIAL_LAYER });
    row.push({ type: MappingAction.Hold, param: BUTTON_DEFAULT_OUTPUTS[1] });
    row.push({ type: MappingAction.None, param: 0 });
    row.push({ type: MappingAction.None, param: 0 });
    layers.push(row);
  }
  // Sequential: the gate positions of gears 3 and 4 shift up and down.
  layers[SEQUENTIAL_LAYER][5] = { type: MappingAction.Hold, param: 13 };
  layers[SEQUENTIAL_LAYER][2] = { type: MappingAction.Hold, param: 14 };
  return layers;
}

export function cloneShifterConfig(config: ShifterConfig): ShifterConfig {
  return config.map((layer) => layer.map((entry) => ({ type: entry.type, param: entry.param })));
}

export function cloneShifterSettings(settings: ShifterSettings): ShifterSettings {
  const copy: ShifterSettings = {
    ledModes: [...settings.ledModes],
    activeLow: settings.activeLow,
    startupLayer: settings.startupLayer,
  };
  if (settings.gearLock !== undefined) copy.gearLock = settings.gearLock;
  return copy;
}

/** Whether two tables and settings hold the same values, as a unit would store them. */
export function sameShifterState(
  configA: ShifterConfig,
  settingsA: ShifterSettings,
  configB: ShifterConfig,
  settingsB: ShifterSettings,
): boolean {
  if (configA.length !== configB.length) return false;
  for (let layer = 0; layer < configA.length; layer++) {
    const rowA = configA[layer];
    const rowB = configB[layer];
    if (rowA.length !== rowB.length) return false;
    for (let input = 0; input < rowA.length; input++) {
      if (rowA[input].type !== rowB[input].type || rowA[input].param !== rowB[input].param) return false;
    }
  }
  return (
    settingsA.ledModes[0] === settingsB.ledModes[0] &&
    settingsA.ledModes[1] === settingsB.ledModes[1] &&
    settingsA.activeLow === settingsB.activeLow &&
    settingsA.startupLayer === settingsB.startupLayer &&
    settingsA.gearLock === settingsB.gearLock
  );
}

// ---------------------------------------------------------------------------
// Lines to the unit

export const ShifterCommand = {
  identity: 'V',
  mappings: 'G',
  settings: 'Q',
  liveOn: 'M 1',
  liveOff: 'M 0',
  layerStatus: '?',
  writeFlash: 'W',
  loadDefaults: 'D',
  updater: 'U',
} as const;

export function mappingLine(layer: number, input: number, entry: MappingEntry): string {
  return `S ${layer} ${input} ${entry.type} ${entry.param}`;
}

/** The 48 mapping lines of a save, layer by layer. */
export function mappingLines(config: ShifterConfig): string[] {
  const lines: string[] = [];
  for (let layer = 0; layer < LAYER_COUNT; layer++) {
    for (let input = 0; input < INPUT_COUNT; input++) {
      lines.push(mappingLine(layer, input, config[layer][input]));
    }
  }
  return lines;
}

/** The settings lines of a save; `K` only when the unit reported gear lock. */
export function settingsLines(settings: ShifterSettings): string[] {
  const lines = [
    `Y 0 ${settings.ledModes[0]}`,
    `Y 1 ${settings.ledModes[1]}`,
    `P ${settings.activeLow ? 1 : 0}`,
    `Z ${settings.startupLayer}`,
  ];
  if (settings.gearLock !== undefined) lines.push(`K ${settings.gearLock ? 1 : 0}`);
  return lines;
}

/** Firmware 0.5 and later switch with `B`; older firmware forces layer 1 with `A`. */
export function modeSwitchLine(sequential: boolean, hasModeCommand: boolean): string {
  if (hasModeCommand) return sequential ? 'B 1' : 'B 0';
  return sequential ? 'A 1' : 'A -1';
}

// ---------------------------------------------------------------------------
// Lines from the unit

export type ShifterReply =
  | { kind: 'live'; bits: number }
  | { kind: 'layer'; layer: number }
  | { kind: 'version'; raw: string }
  | { kind: 'settings'; settings: ShifterSettings }
  | { kind: 'mapping'; layer: number; input: number; entry: MappingEntry }
  | { kind: 'ok' }
  | { kind: 'error'; message: string }
  | { kind: 'message'; message: string };

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

/** A token read as a decimal number, or NaN. */
function decimal(token: string | undefined): number {
  return token !== undefined && DECIMAL.test(token) ? Number(token) : Number.NaN;
}

function integerIn(value: number, min: number, max: number): boolean {
  return Number.isInteger(value) && value >= min && value <= max;
}

function parseSettings(tokens: string[]): ShifterSettings | null {
  if (tokens.length < 4) return null;
  const [, led0Text, led1Text, polarity, startupText, gearLockText] = tokens;
  if (polarity !== '0' && polarity !== '1') return null;
  const led0 = decimal(led0Text);
  const led1 = decimal(led1Text);
  if (!integerIn(led0, 0, 2) || !integerIn(led1, 0, 2)) return null;
  const startupLayer = startupText === undefined ? 0 : decimal(startupText);
  if (!integerIn(startupLayer, 0, LAYER_COUNT - 1)) return null;
  const settings: ShifterSettings = { ledModes: [led0, led1], activeLow: polarity === '1', startupLayer };
  if (gearLockText === '0' || gearLockText === '1') settings.gearLock = gearLockText === '1';
  return settings;
}

function parseMapping(tokens: string[]): { layer: number; input: number; entry: MappingEntry } | null {
  const [layer, input, type, param] = tokens.slice(1, 5).map(decimal);
  if (!integerIn(layer, 0, LAYER_COUNT - 1)) return null;
  if (!integerIn(input, 0, INPUT_COUNT - 1)) return null;
  if (!integerIn(type, 0, 4)) return null;
  if (!Number.isInteger(param)) return null;
  return { layer, input, entry: { type, param } };
}

export function parseShifterReply(line: string): ShifterReply {
  const text = line.trim();
  const tokens = text.split(/\s+/).filter((token) => token !== '');
  switch (tokens[0]) {
    case 'L': {
      const digits = /^[0-9a-fA-F]+/.exec(tokens[1] ?? '');
      return { kind: 'live', bits: digits ? parseInt(digits[0], 16) : 0 };
    }
    case '?': {
      const at = text.indexOf('layer=');
      const digits = at < 0 ? null : /^\d+/.exec(text.slice(at + 'layer='.length));
      return { kind: 'layer', layer: digits ? parseInt(digits[0], 10) : 0 };
    }
    case 'V':
      return { kind: 'version', raw: text };
    case 'Q': {
      const settings = parseSettings(tokens);
      return settings
        ? { kind: 'settings', settings }
        : { kind: 'error', message: `Malformed settings: ${text}` };
    }
    case 'G': {
      const mapping = parseMapping(tokens);
      return mapping
        ? { kind: 'mapping', ...mapping }
        : { kind: 'error', message: `Malformed mapping: ${text}` };
    }
    case 'OK':
      return { kind: 'ok' };
    case 'ERR':
      return { kind: 'error', message: text };
    default:
      return { kind: 'message', message: text };
  }
}

// ---------------------------------------------------------------------------
// Checks before a save

export const CONFIG_SHAPE_MESSAGE = 'Configuration has the wrong number of layers or inputs.';
export const SETTINGS_INVALID_MESSAGE = 'The LED or startup settings are invalid.';

function hasShape(config: unknown): config is ShifterConfig {
  return (
    Array.isArray(config) &&
    config.length === LAYER_COUNT &&
    config.every((layer) => Array.isArray(layer) && layer.length === INPUT_COUNT)
  );
}

function entryAt(config: ShifterConfig, layer: number, input: number): Partial<MappingEntry> {
  const entry: unknown = config[layer][input];
  return typeof entry === 'object' && entry !== null ? (entry as Partial<MappingEntry>) : {};
}

export function validateShifterConfig(config: ShifterConfig): string[] {
  if (!hasShape(config)) return [CONFIG_SHAPE_MESSAGE];
  const messages: string[] = [];

  for (let input = 0; input < INPUT_COUNT; input++) {
    const label = SHIFTER_INPUTS[input].label;
    const base = entryAt(config, 0, input);
    const baseIsLayer = isLayerAction(base.type as number);
    for (let layer = 1; layer < LAYER_COUNT; layer++) {
      const entry = entryAt(config, layer, input);
      if (isLayerAction(entry.type as number) && !baseIsLayer) {
        messages.push(`${label} has a stale layer action on layer ${layer}.`);
      }
      if (baseIsLayer && (entry.type !== base.type || entry.param !== base.param)) {
        messages.push(`${label} differs on layer ${layer} and may not switch back.`);
      }
    }
  }

  for (let layer = 0; layer < LAYER_COUNT; layer++) {
    // Hold and Latch share one numbering; the latest input seen with each number.
    const buttonOwner = new Map<number, string>();
    for (let input = 0; input < INPUT_COUNT; input++) {
      const { label, role } = SHIFTER_INPUTS[input];
      const { type, param } = entryAt(config, layer, input);
      if (!integerIn(type as number, 0, 4) || !Number.isInteger(param)) {
        messages.push(`Layer ${layer}: ${label} has an invalid action or value.`);
        continue;
      }
      const action = type as number;
      const value = param as number;
      if (role === 'gear' && action !== MappingAction.None && action !== MappingAction.Hold) {
        messages.push(`Layer ${layer}: ${label} cannot be a layer modifier.`);
      }
      if (isButtonAction(action) && (value < BUTTON_MIN || value > BUTTON_MAX)) {
        messages.push(`Layer ${layer}: ${label} has an invalid button number.`);
      }
      if (isLayerAction(action) && (value < 0 || value > LAYER_COUNT - 1)) {
        messages.push(`Layer ${layer}: ${label} has an invalid target layer.`);
      }
      if (isButtonAction(action)) {
        const earlier = buttonOwner.get(value);
        if (earlier !== undefined) {
          messages.push(`Layer ${layer}: ${earlier} and ${label} both use button ${value}.`);
        }
        buttonOwner.set(value, label);
      }
    }
  }
  return messages;
}

export function validateShifterSettings(settings: ShifterSettings): string[] {
  const leds: unknown = settings.ledModes;
  const valid =
    Array.isArray(leds) &&
    leds.length === LED_COUNT &&
    leds.every((mode) => integerIn(mode as number, 0, 2)) &&
    integerIn(settings.startupLayer, 0, LAYER_COUNT - 1) &&
    typeof settings.activeLow === 'boolean';
  return valid ? [] : [SETTINGS_INVALID_MESSAGE];
}

// ---------------------------------------------------------------------------
// Read collection

export interface ShifterReadResult {
  config: ShifterConfig;
  settings: ShifterSettings;
}

/** Assembles one complete read: 48 mappings closed by OK, and a settings line, in any order. */
export class ShifterReadCollector {
  config: ShifterConfig = defaultShifterConfig();
  received = new Set<string>();
  terminated = false;
  settings: ShifterSettings | null = null;

  /** The result once complete, else null; throws the unit's text on an error reply. */
  accept(reply: ShifterReply): ShifterReadResult | null {
    switch (reply.kind) {
      case 'error':
        throw new Error(reply.message);
      case 'mapping':
        this.config[reply.layer][reply.input] = { ...reply.entry };
        this.received.add(`${reply.layer}:${reply.input}`);
        break;
      case 'ok':
        if (this.received.size === LAYER_COUNT * INPUT_COUNT) this.terminated = true;
        break;
      case 'settings':
        this.settings = reply.settings;
        break;
      default:
        break;
    }
    return this.terminated && this.settings ? { config: this.config, settings: this.settings } : null;
  }
}

// ---------------------------------------------------------------------------
// Button roles (inputs 8 and 9)

export type ButtonRole = 'toggle' | 'hold' | 'latch' | 'none';

export function buttonRole(config: ShifterConfig, button: number): ButtonRole {
  const entry = config[0]?.[BUTTON_INPUTS[button]];
  if (!entry) return 'none';
  if (entry.type === MappingAction.ToggleSequential && entry.param === SEQUENTIAL_LAYER) return 'toggle';
  if (entry.type === MappingAction.Hold) return 'hold';
  if (entry.type === MappingAction.Latch) return 'latch';
  return 'none';
}

function roleEntry(button: number, role: string): MappingEntry {
  const output = BUTTON_DEFAULT_OUTPUTS[button];
  switch (role) {
    case 'toggle':
      return { type: MappingAction.ToggleSequential, param: SEQUENTIAL_LAYER };
    case 'hold':
      return { type: MappingAction.Hold, param: output };
    case 'latch':
      return { type: MappingAction.Latch, param: output };
    default:
      return { type: MappingAction.None, param: 0 };
  }
}

function withButtonEntry(config: ShifterConfig, button: number, role: string): void {
  const input = BUTTON_INPUTS[button];
  for (const layer of config) layer[input] = roleEntry(button, role);
}

/** A new table with the button's role on all four layers; only one button toggles Sequential. */
export function setButtonRole(config: ShifterConfig, button: number, role: string): ShifterConfig {
  const next = cloneShifterConfig(config);
  withButtonEntry(next, button, role);
  const other = 1 - button;
  if (role === 'toggle' && buttonRole(next, other) === 'toggle') withButtonEntry(next, other, 'hold');
  return next;
}

export function sequentialToggleButton(config: ShifterConfig): number | null {
  for (const button of [0, 1]) {
    if (buttonRole(config, button) === 'toggle') return button;
  }
  return null;
}

// ---------------------------------------------------------------------------
// Views derived from the table and the live inputs

const bitSet = (bits: number, input: number) => Math.floor(bits / 2 ** input) % 2 === 1;

/** The gear of the lowest-numbered pressed gear input (by input number, not by gear). */
export function gearOfBits(bits: number): number | null {
  for (let input = 0; input < 8; input++) {
    if (bitSet(bits, input)) return SHIFTER_INPUTS[input].gear;
  }
  return null;
}

const NONE_ENTRY: MappingEntry = { type: MappingAction.None, param: 0 };

/** The entry in force: a stale layer action falls back to the layer-0 entry. */
export function effectiveEntry(config: ShifterConfig, layer: number, input: number): MappingEntry {
  const entry = config[layer]?.[input] ?? NONE_ENTRY;
  const base = config[0]?.[input] ?? NONE_ENTRY;
  return isLayerAction(entry.type) && !isLayerAction(base.type) ? base : entry;
}

export function litOutputs(config: ShifterConfig, layer: number, bits: number): number[] {
  const outputs = new Set<number>();
  for (let input = 0; input < INPUT_COUNT; input++) {
    if (!bitSet(bits, input)) continue;
    const entry = effectiveEntry(config, layer, input);
    if (isButtonAction(entry.type) && entry.param >= 1) outputs.add(entry.param);
  }
  return [...outputs].sort((a, b) => a - b);
}

export interface OutputSource {
  input: number;
  gear: number | null;
}

export interface OutputStripRow {
  output: number;
  normal: OutputSource | null;
  sequential: OutputSource | null;
}

export function outputStrip(config: ShifterConfig): OutputStripRow[] {
  const rows = new Map<number, OutputStripRow>();
  for (const layer of [0, SEQUENTIAL_LAYER]) {
    for (let input = 0; input < INPUT_COUNT; input++) {
      const entry = effectiveEntry(config, layer, input);
      if (!isButtonAction(entry.type) || entry.param < 1) continue;
      let row = rows.get(entry.param);
      if (!row) {
        row = { output: entry.param, normal: null, sequential: null };
        rows.set(entry.param, row);
      }
      // Later inputs overwrite: the higher-numbered sender is shown.
      const source = { input, gear: SHIFTER_INPUTS[input].gear };
      if (layer === 0) row.normal = source;
      else row.sequential = source;
    }
  }
  return [...rows.values()].sort((a, b) => a.output - b.output);
}

export type ButtonPicture = 'pressed' | 'lit' | 'off';

export interface ButtonLedInput {
  activeLayer: number;
  config: ShifterConfig;
  liveBits: number;
  settings: ShifterSettings;
}

export function buttonLedStates(live: ButtonLedInput): {
  sequential: boolean;
  buttons: [ButtonPicture, ButtonPicture];
} {
  const sequential = live.activeLayer === SEQUENTIAL_LAYER;
  const toggle = sequentialToggleButton(live.config);
  const picture = (button: number): ButtonPicture => {
    if (bitSet(live.liveBits, BUTTON_INPUTS[button])) return 'pressed';
    const mode = live.settings.ledModes[button];
    if (mode === 2 || (mode === 1 && sequential && toggle === button)) return 'lit';
    return 'off';
  };
  return { sequential, buttons: [picture(0), picture(1)] };
}
