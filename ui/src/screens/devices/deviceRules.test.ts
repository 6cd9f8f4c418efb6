import { describe, expect, it } from 'vitest';
import { classifyPort, type ClassifiedPort } from '../../device/portClassification';
import type { SerialDevice } from '../../bridge';
import { usbPort } from '../../testing/fakeSerialBus';
import { handbrakePorts, saveButton, shifterEntryText, shifterPorts, type SaveState } from './deviceRules';

const base: SaveState = { connected: true, configReady: true, dirty: false, saving: false, reading: false };

describe('save button', () => {
  it.each<[string, Partial<SaveState>, string, boolean, boolean]>([
    ['nothing connected', { connected: false, configReady: false }, 'dev.save', false, false],
    ['read without edits', {}, 'dev.saved', false, false],
    ['one edit', { dirty: true }, 'dev.save', true, true],
    ['saving an edit', { dirty: true, saving: true }, 'dev.saving', false, false],
    ['reading during a connect', { reading: true, configReady: false }, 'dev.reading', false, false],
    ['reading wins over saving', { reading: true, saving: true, dirty: true }, 'dev.reading', false, false],
    ['edited but not fully read', { dirty: true, configReady: false }, 'dev.save', false, true],
    ['edits kept after the unit left', { dirty: true, connected: false }, 'dev.save', false, true],
  ])('%s', (_name, patch, label, enabled, unsaved) => {
    expect(saveButton({ ...base, ...patch })).toEqual({ label, enabled, unsaved });
  });
});

function port(portName: string, fields: Partial<SerialDevice> = {}): ClassifiedPort {
  return classifyPort(usbPort(portName, fields), []);
}
const plain = (portName: string) =>
  port(portName, { vid: 0x1a86, pid: 0x7523, manufacturer: 'wch.cn', product: 'USB Serial' });

describe('port lists of the two connection bars', () => {
  const maker = port('COM4', { serialNumber: '3c9e41d07a52b86f0e1d4a97' });
  const other = plain('COM1');
  const devices = [maker, other];

  it.each<[string, string | null, boolean, string, string[], string[]]>([
    ['model not yet known: both bars list the unit', null, false, '', ['COM4', 'COM1'], ['COM4']],
    ['known shifter leaves the handbrake bar', 'shifter-dorva', false, '', ['COM4', 'COM1'], []],
    ['known handbrake leaves the shifter bar', 'handbrake-dorva', false, '', ['COM1'], ['COM4']],
    ['a connected shifter keeps its port from the handbrake bar', null, true, 'COM4', ['COM4', 'COM1'], []],
    ['a disconnected shifter does not', null, false, 'COM4', ['COM4', 'COM1'], ['COM4']],
  ])('%s', (_name, model, connected, selectedPort, shifterList, handbrakeList) => {
    const modelOf = (p: ClassifiedPort) => (p === maker ? model : null);
    expect(shifterPorts(devices, modelOf).map((p) => p.port.portName)).toEqual(shifterList);
    expect(handbrakePorts(devices, modelOf, { connected, selectedPort }).map((p) => p.port.portName)).toEqual(
      handbrakeList,
    );
  });

  it('names a unit by its model and the start of its unit serial', () => {
    const modelOf = () => 'shifter-dorva';
    expect(shifterEntryText(maker, modelOf)).toBe('Quorvel Shifter Dorva · 3c9e41d0… (COM4)');
    expect(shifterEntryText(port('COM4'), modelOf)).toBe('Quorvel Shifter Dorva (COM4)');
    expect(shifterEntryText(other, () => null)).toBe(`${other.label} (COM1)`);
  });
});
