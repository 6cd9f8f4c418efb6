import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { parseIdentityLine } from './deviceModels';
import { checkFirmwareImage, firmwareOffer, isBackWith, progressPercent, type FirmwareOffer } from './firmwareModel';

const UID = '3c9e41d07a52b86f0e1d4a97';

function identity(version: string, extra = ' updater=hid1', model = 'shifter-dorva') {
  return parseIdentityLine(`V QuorvelShifterDorva ${version} proto=1 model=${model} uid=${UID}${extra}`);
}

describe('firmwareOffer', () => {
  it.each<[string, Parameters<typeof firmwareOffer>[0], FirmwareOffer]>([
    ['no identity', null, { kind: 'none' }],
    ['0.5 with the updater', identity('0.5'), { kind: 'available', installed: '0.5', available: '0.6', model: 'shifter-dorva' }],
    ['0.6 with the updater', identity('0.6'), { kind: 'current', installed: '0.6' }],
    ['0.7 with the updater', identity('0.7'), { kind: 'current', installed: '0.7' }],
    ['0.6.0 counts as 0.6', identity('0.6.0'), { kind: 'current', installed: '0.6.0' }],
    ['0.10 is above 0.6', identity('0.10'), { kind: 'current', installed: '0.10' }],
    [
      'no version reported ("0")',
      parseIdentityLine(`V QuorvelShifterDorva model=shifter-dorva uid=${UID} updater=hid1`),
      { kind: 'available', installed: '0', available: '0.6', model: 'shifter-dorva' },
    ],
    [
      'a kessa with the updater',
      identity('0.5', ' updater=hid1', 'shifter-kessa'),
      { kind: 'available', installed: '0.5', available: '0.6', model: 'shifter-kessa' },
    ],
    ['0.5 without the updater', identity('0.5', ''), { kind: 'service', installed: '0.5' }],
    ['0.6 without the updater', identity('0.6', ''), { kind: 'none' }],
    ['another updater kind', identity('0.5', ' updater=dfu'), { kind: 'service', installed: '0.5' }],
    ['an updater value in other case', identity('0.5', ' updater=HID1'), { kind: 'service', installed: '0.5' }],
    ['a model without an image', identity('0.5', ' updater=hid1', 'shifter-zenta'), { kind: 'none' }],
    ['a handbrake', identity('0.5', ' updater=hid1', 'handbrake-dorva'), { kind: 'none' }],
    ['an unknown model', parseIdentityLine('V SomethingElse 0.1 updater=hid1'), { kind: 'none' }],
    // An old unit: no id, no updater, version 0.4, model known from its firmware name.
    ['an old unit without id', parseIdentityLine('V QuorvelShifterDorva 0.4'), { kind: 'service', installed: '0.4' }],
  ])('%s', (_name, unit, offer) => {
    expect(firmwareOffer(unit)).toEqual(offer);
  });
});

function image(size: number, stack: number, reset: number): Uint8Array {
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  if (size >= 4) view.setUint32(0, stack, true);
  if (size >= 8) view.setUint32(4, reset, true);
  return bytes;
}

describe('checkFirmwareImage', () => {
  const good = [0x20005000, 0x0800133d] as const;
  it.each<[string, Uint8Array, string | null]>([
    ['the shipped dorva image', new Uint8Array(readFileSync(join(__dirname, '../../firmware/shifter-dorva.bin'))), null],
    ['the shipped kessa image', new Uint8Array(readFileSync(join(__dirname, '../../firmware/shifter-kessa.bin'))), null],
    ['nothing', new Uint8Array(0), 'The firmware file is empty.'],
    ['7 bytes, even with a bad stack', image(7, 0, 0), 'The firmware file is empty.'],
    ['8 bytes with good vectors', image(8, ...good), null],
    ['exactly 59,392 bytes', image(59392, ...good), null],
    ['59,393 bytes', image(59393, ...good), 'The firmware is 59393 bytes; at most 59392 fit above the updater.'],
    ['a page instead of an image', new TextEncoder().encode('<!doctype html><html></html>'), 'This file is not STM32 firmware.'],
    ['stack 0x20020000', image(1024, 0x20020000, good[1]), 'This file is not STM32 firmware.'],
    ['stack 0x2001FFFC', image(1024, 0x2001fffc, good[1]), null],
    ['stack with the ignored high bits set', image(1024, 0xf0005000, good[1]), null],
    ['reset 0x08001000', image(1024, good[0], 0x08001000), null],
    ['reset 0x0800F7FF', image(1024, good[0], 0x0800f7ff), null],
    [
      'reset 0x0800F800',
      image(1024, good[0], 0x0800f800),
      'This firmware starts at 0x0800f800; it must be built for the updater (0x08001000).',
    ],
    [
      'reset 0x08000000, below the region',
      image(1024, good[0], 0x08000000),
      'This firmware starts at 0x08000000; it must be built for the updater (0x08001000).',
    ],
    [
      'reset 0xFFFFFFFF',
      image(1024, good[0], 0xffffffff),
      'This firmware starts at 0xffffffff; it must be built for the updater (0x08001000).',
    ],
  ])('%s', (_name, bytes, message) => {
    expect(checkFirmwareImage(bytes)).toBe(message);
  });
});

describe('isBackWith', () => {
  it.each<[string, ReturnType<typeof parseIdentityLine> | null, string | null, boolean]>([
    ['same id, new version', identity('0.6'), UID, true],
    ['same id, newer still', identity('0.7'), UID, true],
    ['same id, old version', identity('0.5'), UID, false],
    ['another unit', parseIdentityLine(`V QuorvelShifterDorva 0.6 uid=${'1'.repeat(24)}`), UID, false],
    ['no identity', null, UID, false],
    ['two absent ids', parseIdentityLine('V QuorvelShifterDorva 0.6'), null, true],
    ['an id where none was', identity('0.6'), null, false],
  ])('%s', (_name, unit, uid, back) => {
    expect(isBackWith(unit, uid, '0.6')).toBe(back);
  });
});

describe('progressPercent', () => {
  it.each<[number, number]>([
    [0, 0],
    [1 / 34, 3],
    [17 / 34, 50],
    [33 / 34, 97],
    [1, 100],
  ])('%d', (progress, percent) => {
    expect(progressPercent(progress)).toBe(percent);
  });
});
