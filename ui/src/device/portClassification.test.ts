import { afterEach, describe, expect, it } from 'vitest';
import { renderHook } from '@testing-library/react';
import type { SerialDevice } from '../bridge';
import {
  CLAIMS_STORAGE_KEY,
  classifyPort,
  classifyPorts,
  dedupePorts,
  findClaim,
  isMakerPort,
  loadClaims,
  modelFromProduct,
  portFingerprint,
  type DeviceClaim,
} from './portClassification';
import { DeviceRegistry } from './deviceRegistry';

const UID = 'ABCDEF0123456789ABCDEF01';

function usb(portName: string, fields: Partial<SerialDevice> = {}): SerialDevice {
  return {
    portName,
    portType: 'usb',
    vid: 0x0403,
    pid: 0x6001,
    serialNumber: null,
    manufacturer: null,
    product: null,
    ...fields,
  };
}

function plain(portName: string): SerialDevice {
  return { portName, portType: 'pci', vid: null, pid: null, serialNumber: null, manufacturer: null, product: null };
}

const claim = (fields: Partial<DeviceClaim>): DeviceClaim => ({
  fingerprint: '0403:6001:FT1',
  unit: 'u1',
  displayName: 'My brake',
  model: 'handbrake-kessa',
  ...fields,
});

afterEach(() => localStorage.clear());

describe('portFingerprint', () => {
  it.each([
    [usb('A', { vid: 0x1eaf, pid: 0x0024, serialNumber: ' ABC ' }), '1eaf:0024:ABC'],
    [usb('A', { vid: 0x1, pid: 0xffff, serialNumber: 'x' }), '0001:ffff:x'],
    [usb('A', { serialNumber: '' }), '0403:6001:unknown'],
    [usb('A', { serialNumber: '   ' }), '0403:6001:unknown'],
    [plain('COM1'), '0000:0000:unknown'],
  ])('%o -> %s', (port, fingerprint) => {
    expect(portFingerprint(port)).toBe(fingerprint);
  });
});

describe('isMakerPort', () => {
  it.each([
    ['manufacturer in capitals with spaces', usb('A', { manufacturer: '  QUORVEL ' }), true],
    ['manufacturer only beginning with the word', usb('A', { manufacturer: 'Quorvel Ltd' }), false],
    ['product beginning with the word', usb('A', { product: ' Quorvel Dorva' }), true],
    ['product containing the word later', usb('A', { product: 'USB Quorvel' }), false],
    ['maker ids with a unit id', usb('A', { vid: 0x1eaf, pid: 0x0024, serialNumber: UID }), true],
    ['maker ids with a lower-case unit id', usb('A', { vid: 0x1eaf, pid: 0x0024, serialNumber: UID.toLowerCase() }), true],
    ['maker ids with the placeholder', usb('A', { vid: 0x1eaf, pid: 0x0024, serialNumber: '00000000000000000001' }), false],
    ['maker ids with 23 digits', usb('A', { vid: 0x1eaf, pid: 0x0024, serialNumber: UID.slice(1) }), false],
    ['other ids with a unit id', usb('A', { vid: 0x1eaf, pid: 0x0025, serialNumber: UID }), false],
    ['no USB details', plain('COM1'), false],
  ])('%s', (_name, port, expected) => {
    expect(isMakerPort(port)).toBe(expected);
  });
});

describe('modelFromProduct', () => {
  it.each([
    ['Quorvel Dorva', 'shifter-dorva'],
    ['Quorvel Kessa', 'shifter-kessa'],
    ['Quorvel_Shifter-Zenta', 'shifter-zenta'],
    ['Quorvel Handbrake', 'handbrake-dorva'],
    ['Quorvel Handbrake Dorva', 'handbrake-dorva'],
    ['Quorvel Pelka', null],
    ['Quorvel', null],
    ['Dorva', null],
    ['', null],
  ])('%s -> %s', (product, code) => {
    expect(modelFromProduct(product)).toBe(code);
  });
});

describe('loadClaims', () => {
  it.each([
    ['missing key', null, []],
    ['not JSON', '{oops', []],
    ['JSON object', '{"fingerprint":"x"}', []],
    ['JSON null', 'null', []],
    ['JSON text', '"text"', []],
    [
      'mixed array keeps only well-formed claims in order',
      JSON.stringify([
        claim({ unit: 'a' }),
        claim({ unit: 'b', model: 'shifter-omega' }),
        { fingerprint: 'f', unit: 'c', model: 'shifter-kessa' },
        null,
        'text',
        claim({ unit: 'd', model: 'Shifter-Kessa' }),
        claim({ unit: 'e', model: 'shifter-zenta' }),
      ]),
      [claim({ unit: 'a' }), claim({ unit: 'e', model: 'shifter-zenta' })],
    ],
  ])('%s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(CLAIMS_STORAGE_KEY, stored);
    expect(loadClaims()).toEqual(expected);
  });

  it('reads no claims when storage itself fails', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
    };
    expect(loadClaims(broken)).toEqual([]);
    expect(loadClaims(null)).toEqual([]);
  });

  it('findClaim takes the first stored match', () => {
    const claims = [claim({ unit: 'new' }), claim({ unit: 'old' })];
    expect(findClaim(claims, '0403:6001:FT1')?.unit).toBe('new');
    expect(findClaim(claims, '0403:6001:ft1')).toBeNull();
  });
});

describe('classifyPort', () => {
  const claims = [
    claim({ fingerprint: '0403:6001:FT1', displayName: 'My brake', model: 'handbrake-kessa' }),
    claim({ fingerprint: '0000:0000:unknown', displayName: 'Bare port', model: 'shifter-zenta' }),
  ];
  const cases: { name: string; port: SerialDevice; expected: Record<string, unknown> }[] = [
    {
      name: 'maker unit named by its product text',
      port: usb('COM3', { product: 'Quorvel Dorva', serialNumber: UID }),
      expected: {
        kind: 'quorvel',
        modelCode: 'shifter-dorva',
        label: 'Quorvel Shifter Dorva',
        unitSerial: UID.toLowerCase(),
        fingerprint: `0403:6001:${UID}`,
        needsIdentityUpdate: false,
      },
    },
    {
      name: 'maker unit without a model in its product text',
      port: usb('COM3', { manufacturer: 'Quorvel', product: 'Serial', serialNumber: '12345' }),
      expected: { kind: 'quorvel', modelCode: null, label: 'Quorvel device', unitSerial: null, needsIdentityUpdate: true },
    },
    {
      name: 'maker unit found by ids alone',
      port: usb('COM4', { vid: 0x1eaf, pid: 0x0024, serialNumber: UID }),
      expected: { kind: 'quorvel', modelCode: null, label: 'Quorvel device', unitSerial: UID.toLowerCase() },
    },
    {
      name: 'maker unit ignores a matching claim',
      port: usb('COM5', { product: 'Quorvel Kessa', serialNumber: 'FT1' }),
      expected: { kind: 'quorvel', modelCode: 'shifter-kessa', needsIdentityUpdate: true },
    },
    {
      name: 'claimed port',
      port: usb('COM6', { product: 'FT232R', serialNumber: ' FT1 ' }),
      expected: {
        kind: 'claimed',
        modelCode: 'handbrake-kessa',
        label: 'My brake',
        unitSerial: 'FT1',
        needsIdentityUpdate: false,
      },
    },
    {
      name: 'claim on the shared fingerprint of bare ports',
      port: plain('COM1'),
      expected: { kind: 'claimed', label: 'Bare port', modelCode: 'shifter-zenta', unitSerial: null },
    },
    {
      name: 'unknown port labelled by its product',
      port: usb('COM7', { product: ' FT232R ', serialNumber: 'abc' }),
      expected: { kind: 'unknown', modelCode: null, label: 'FT232R', unitSerial: 'abc' },
    },
    {
      name: 'unknown port labelled by its name, placeholder serial hidden',
      port: usb('COM8', { vid: 0x1eaf, pid: 0x0024, serialNumber: '00000000000000000001' }),
      expected: { kind: 'unknown', label: 'COM8', unitSerial: null, needsIdentityUpdate: false },
    },
  ];

  it.each(cases)('$name', ({ port, expected }) => {
    const classified = classifyPort(port, claims);
    expect(classified.port).toBe(port);
    expect({ ...classified, modelCode: classified.model?.code ?? null }).toMatchObject(expected);
  });
});

describe('dedupePorts', () => {
  it.each([
    { name: 'empty list', ports: [], kept: [] },
    { name: 'same name twice', ports: [usb('COM1'), usb('COM1')], kept: ['COM1'] },
    {
      name: 'same unit id in any case',
      ports: [usb('COM5', { serialNumber: UID }), usb('COM7', { serialNumber: ` ${UID.toLowerCase()}` })],
      kept: ['COM5'],
    },
    {
      name: 'same short serial is not a unit id',
      ports: [usb('COM5', { serialNumber: '123' }), usb('COM7', { serialNumber: '123' })],
      kept: ['COM5', 'COM7'],
    },
    {
      name: 'call-in twin dropped wherever the call-out port stands',
      ports: [usb('/dev/tty.usbmodem1'), usb('/dev/tty.usbmodem2'), usb('/dev/cu.usbmodem1')],
      kept: ['/dev/tty.usbmodem2', '/dev/cu.usbmodem1'],
    },
    {
      name: 'dropped port adds no keys',
      ports: [usb('/dev/tty.x', { serialNumber: UID }), usb('/dev/cu.x'), usb('COM2', { serialNumber: UID })],
      kept: ['/dev/cu.x', 'COM2'],
    },
  ])('$name', ({ ports, kept }) => {
    expect(dedupePorts(ports).map((p) => p.portName)).toEqual(kept);
  });
});

describe('classifyPorts', () => {
  it('sorts by kind, then by name as text, stably', () => {
    const ports = [
      usb('COM9'),
      usb('COM10'),
      usb('COM2', { serialNumber: 'FT1' }),
      usb('COM3', { product: 'Quorvel Dorva' }),
      usb('COM9'),
    ];
    expect(classifyPorts(ports, [claim({})]).map((p) => `${p.kind} ${p.port.portName}`)).toEqual([
      'quorvel COM3',
      'claimed COM2',
      'unknown COM10',
      'unknown COM9',
    ]);
  });
});

describe('DeviceRegistry', () => {
  it('reads claims once and reclassifies when the port list changes', () => {
    localStorage.setItem(CLAIMS_STORAGE_KEY, JSON.stringify([claim({})]));
    const first = [usb('COM2', { serialNumber: 'FT1' })];
    const { result, rerender } = renderHook(({ ports }) => DeviceRegistry(ports), { initialProps: { ports: first } });
    expect(result.current.devices.map((d) => d.kind)).toEqual(['claimed']);

    localStorage.removeItem(CLAIMS_STORAGE_KEY);
    rerender({ ports: [...first, usb('COM3', { product: 'Quorvel Kessa' })] });
    expect(result.current.devices.map((d) => `${d.kind} ${d.label}`)).toEqual([
      'quorvel Quorvel Shifter Kessa',
      'claimed My brake',
    ]);
  });
});
