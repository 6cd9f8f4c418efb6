import { describe, expect, it } from 'vitest';
import {
  ModelCatalogue,
  firmwareDisplayText,
  modelByCode,
  modelFromName,
  parseIdentityLine,
  type DeviceIdentity,
} from './deviceModels';

const UID = '0123456789abcdef01234567';

describe('modelByCode', () => {
  it.each([
    ['shifter-kessa', 'Quorvel Shifter Kessa'],
    ['handbrake-kessa', 'Quorvel Handbrake Pelka'],
    ['handbrake-dorva', 'Quorvel Handbrake Dorva'],
    ['Shifter-Kessa', null],
    ['shifter', null],
    ['', null],
    [null, null],
    [undefined, null],
    ['__proto__', null],
  ])('%s -> %s', (code, name) => {
    expect(modelByCode(code)?.name ?? null).toBe(name);
  });

  it('holds exactly the five models with their families', () => {
    expect(ModelCatalogue.map((m) => `${m.code}/${m.family}`)).toEqual([
      'shifter-kessa/shifter',
      'shifter-dorva/shifter',
      'shifter-zenta/shifter',
      'handbrake-kessa/handbrake',
      'handbrake-dorva/handbrake',
    ]);
  });
});

describe('modelFromName', () => {
  it.each([
    ['QuorvelShifterKessa', 'shifter-kessa'],
    ['quorvel_shifter-dorva', 'shifter-dorva'],
    ['Quorvel Shifter\tZenta', 'shifter-zenta'],
    ['QUORVEL-HANDBRAKE', 'handbrake-dorva'],
    ['QuorvelHandbrakeDorva', 'handbrake-dorva'],
    ['QuorvelHandbrakePelka', null],
    ['QuorvelShifter', null],
    ['', null],
    ['constructor', null],
  ])('%s -> %s', (name, code) => {
    expect(modelFromName(name)).toBe(code);
  });
});

describe('parseIdentityLine', () => {
  const bare: DeviceIdentity = {
    firmwareName: 'Unknown',
    firmwareVersion: '0',
    model: null,
    modelCode: null,
    uid: null,
    fittedLeds: null,
    eepromHealthy: true,
    updater: null,
    raw: 'V',
  };

  const cases: { line: string; expected: Partial<DeviceIdentity> }[] = [
    { line: 'V', expected: bare },
    { line: '\r  V  \r', expected: { raw: 'V', firmwareName: 'Unknown' } },
    {
      line: `V QuorvelShifterDorva 0.6 proto=1 model=shifter-dorva hw=v1 uid=${UID} inputs=12 layers=4 buttons=32 leds=2 fitted=3FF ledsfitted=2 updater=hid1 eeprom=0`,
      expected: {
        firmwareName: 'QuorvelShifterDorva',
        firmwareVersion: '0.6',
        modelCode: 'shifter-dorva',
        uid: UID,
        fittedLeds: 2,
        eepromHealthy: true,
        updater: 'hid1',
      },
    },
    // Model inferred from the firmware name when there is no model key.
    { line: 'V QuorvelShifterDorva 0.5', expected: { modelCode: 'shifter-dorva' } },
    { line: 'V quorvel_shifter-DORVA 0.5', expected: { modelCode: 'shifter-dorva' } },
    { line: 'V Quorvel-Handbrake 1.0', expected: { modelCode: 'handbrake-dorva' } },
    { line: 'V SomethingElse 1.0', expected: { model: null, modelCode: null } },
    // An explicit model key wins, and a bad one gives no model at all.
    { line: 'V QuorvelShifterKessa 0.6 model=shifter-dorva', expected: { modelCode: 'shifter-dorva' } },
    { line: 'V QuorvelShifterKessa 0.6 model=Shifter-Dorva', expected: { modelCode: null } },
    { line: 'V QuorvelShifterKessa 0.6 model=shifter-omega', expected: { modelCode: null } },
    { line: 'V QuorvelShifterKessa 0.6 model=', expected: { modelCode: null } },
    { line: 'V QuorvelHandbrake 0.6 MODEL=handbrake-kessa', expected: { modelCode: 'handbrake-kessa' } },
    // Unit ids.
    { line: `V X 1 uid=${UID.toUpperCase()}`, expected: { uid: UID } },
    { line: `V X 1 uid=${UID.slice(1)}`, expected: { uid: null } },
    { line: `V X 1 uid=${UID}0`, expected: { uid: null } },
    { line: `V X 1 uid=${UID.slice(1)}g`, expected: { uid: null } },
    { line: `V X 1 uid=${'1'.repeat(24)} uid=${UID}`, expected: { uid: UID } },
    // Fitted LEDs.
    { line: 'V X 1 ledsfitted=0', expected: { fittedLeds: 0 } },
    { line: 'V X 1 ledsfitted=', expected: { fittedLeds: 0 } },
    { line: 'V X 1 ledsfitted=7', expected: { fittedLeds: 7 } },
    { line: 'V X 1 ledsfitted=2.5', expected: { fittedLeds: null } },
    { line: 'V X 1 ledsfitted=-1', expected: { fittedLeds: null } },
    { line: 'V X 1 ledsfitted=two', expected: { fittedLeds: null } },
    // Settings storage health.
    { line: 'V X 1 eeprom=0', expected: { eepromHealthy: true } },
    { line: 'V X 1 eeprom=E2', expected: { eepromHealthy: false } },
    { line: 'V X 1 eeprom=00', expected: { eepromHealthy: false } },
    { line: 'V X 1 eeprom=', expected: { eepromHealthy: false } },
    // Token shapes: values keep case and later "=", "=x" is ignored, extra positionals too.
    { line: 'V X 1 updater=HID1', expected: { updater: 'HID1' } },
    { line: 'V X 1 updater=a=b', expected: { updater: 'a=b' } },
    { line: 'V =QuorvelShifterDorva X 1 extra', expected: { firmwareName: 'X', firmwareVersion: '1', modelCode: null } },
    { line: 'V   Name\t\t2.0   ', expected: { firmwareName: 'Name', firmwareVersion: '2.0', raw: 'V   Name\t\t2.0' } },
    { line: 'VQuorvelShifterZenta 0.1', expected: { firmwareName: 'QuorvelShifterZenta', modelCode: 'shifter-zenta' } },
  ];

  it.each(cases)('$line', ({ line, expected }) => {
    expect(parseIdentityLine(line)).toMatchObject(expected);
  });

  it('keeps model and modelCode together', () => {
    const identity = parseIdentityLine('V QuorvelShifterKessa 0.6');
    expect(identity.model).toBe(modelByCode('shifter-kessa'));
    expect(identity.modelCode).toBe('shifter-kessa');
  });
});

describe('firmwareDisplayText', () => {
  it.each([
    [null, '—'],
    [undefined, '—'],
    ['V', 'Unknown'],
    ['V QuorvelShifterDorva 0', 'QuorvelShifterDorva'],
    ['V QuorvelShifterDorva 0.6', '0.6'],
    ['V QuorvelShifterDorva 0.0', '0.0'],
  ])('%s -> %s', (line, text) => {
    expect(firmwareDisplayText(line == null ? line : parseIdentityLine(line))).toBe(text);
  });
});
