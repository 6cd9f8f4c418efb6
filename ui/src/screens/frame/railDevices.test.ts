import { describe, expect, it } from 'vitest';
import type { SerialDevice } from '../../bridge';
import { usbPort } from '../../testing/fakeSerialBus';
import { parseIdentityLine } from '../../device/deviceModels';
import { classifyPort, type ClassifiedPort } from '../../device/portClassification';
import { railDevices, type RailDeviceInput } from './railDevices';

function usb(portName: string, fields: Partial<SerialDevice> = {}): ClassifiedPort {
  return classifyPort(usbPort(portName, fields), []);
}

const stranger = usb('COM1', { vid: 0x1a86, pid: 0x7523, manufacturer: 'wch.cn', product: 'USB Serial' });
const unitA = usb('COM3');
const unitB = usb('COM5');

function input(patch: Partial<RailDeviceInput>): RailDeviceInput {
  return {
    devices: [stranger, unitA, unitB],
    modelOf: () => null,
    shifter: { connected: false, selectedPort: '' },
    handbrake: { connected: false, port: null, identity: null },
    shifterName: 'Quorvel shifter',
    ...patch,
  };
}

describe('rail device buttons', () => {
  it('shows no button for ports of unknown kind', () => {
    expect(railDevices(input({ devices: [stranger] }))).toEqual([]);
  });

  it.each<[string, Partial<RailDeviceInput>, [string, string, boolean][]]>([
    [
      'unknown models read as shifters, by their port label, unlit',
      {},
      [
        ['shifter', unitA.label, false],
        ['shifter', unitB.label, false],
      ],
    ],
    [
      "a port the handbrake holds is a handbrake even without a model, named by the unit's identity",
      {
        handbrake: {
          connected: true,
          port: 'COM5',
          identity: parseIdentityLine('V QuorvelHandbrake 1.2 proto=1 model=handbrake-dorva'),
        },
      },
      [
        ['shifter', unitA.label, false],
        ['handbrake', 'Quorvel Handbrake Dorva', true],
      ],
    ],
    [
      'a handbrake model on a port the handbrake does not hold stays unlit',
      { modelOf: (p) => (p === unitB ? 'handbrake-kessa' : null), handbrake: { connected: true, port: 'COM9', identity: null } },
      [
        ['shifter', unitA.label, false],
        ['handbrake', 'Quorvel Handbrake Pelka', false],
      ],
    ],
    [
      "the connected shifter's port reads the shifter's name and lights; another shifter reads its model",
      {
        modelOf: () => 'shifter-kessa',
        shifter: { connected: true, selectedPort: 'COM3' },
        shifterName: 'Quorvel Shifter Dorva',
      },
      [
        ['shifter', 'Quorvel Shifter Dorva', true],
        ['shifter', 'Quorvel Shifter Kessa', false],
      ],
    ],
  ])('%s', (_name, patch, expected) => {
    expect(railDevices(input(patch)).map((d) => [d.family, d.label, d.online])).toEqual(expected);
  });
});
