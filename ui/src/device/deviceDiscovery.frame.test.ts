// Discovery wired to the real controllers the way the app frame wires them, against simulated units.
import { StrictMode } from 'react';
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../testing/fakeHost';
import { DeviceDiscovery } from './deviceDiscovery';
import { DeviceRegistry } from './deviceRegistry';
import { HandbrakeSession } from './handbrakeSession';
import { ShifterSession } from './shifterSession';
import {
  FakeHandbrakeUnit,
  FakeSerialBus,
  FakeShifterUnit,
  usbPort,
  type Unit,
} from '../testing/fakeSerialBus';

let bus: FakeSerialBus;

beforeEach(() => {
  vi.useFakeTimers();
  bus = new FakeSerialBus().install();
});

afterEach(() => {
  FakeHost.uninstall();
  vi.useRealTimers();
});

function useDevices() {
  const shifter = ShifterSession({ demo: false, enabled: true });
  const handbrake = HandbrakeSession({ enabled: true });
  const { devices } = DeviceRegistry(shifter.ports);
  const discovery = DeviceDiscovery({ devices, shifter, handbrake, handbrakeEnabled: true });
  return { shifter, handbrake, devices, discovery };
}

async function elapse(ms: number): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

/** A unit that stays silent while muted, then answers as the wrapped unit. */
class MutedUnit implements Unit {
  muted = true;
  constructor(private readonly unit: Unit) {}
  handle(line: string): string[] {
    return this.muted ? [] : this.unit.handle(line);
  }
}

describe('discovery with the real controllers', () => {
  it('connects the shifter and the handbrake each to its own unit', async () => {
    const shifterUnit = new FakeShifterUnit();
    const handbrakeUnit = new FakeHandbrakeUnit();
    bus.plug(usbPort('COM3'), shifterUnit);
    bus.plug(usbPort('COM4', { product: 'Quorvel Handbrake' }), handbrakeUnit);
    const { result, unmount } = renderHook(useDevices, { wrapper: StrictMode });
    await elapse(2000);
    const { shifter, handbrake, devices, discovery } = result.current;
    expect([shifter.status, shifter.selectedPort, shifter.configReady]).toEqual(['connected', 'COM3', true]);
    expect([handbrake.status, handbrake.port, handbrake.configReady]).toEqual(['connected', 'COM4', true]);
    expect(devices.map((d) => discovery.modelOf(d))).toEqual(['shifter-dorva', 'handbrake-dorva']);
    expect(shifterUnit.live && handbrakeUnit.live).toBe(true);
    // Nothing was probed: both models came from the product texts.
    expect(bus.callsFor('COM3', 'connect_serial') + bus.callsFor('COM4', 'connect_serial')).toBe(2);
    unmount();
  });

  it('probes a unit of unknown model and connects it as the single shifter', async () => {
    bus.plug(usbPort('COM5', { product: 'Quorvel' }), new FakeShifterUnit());
    const { result, unmount } = renderHook(useDevices, { wrapper: StrictMode });
    await elapse(2000);
    const { shifter, devices, discovery } = result.current;
    expect(discovery.modelOf(devices[0])).toBe('shifter-dorva');
    expect([shifter.status, shifter.selectedPort]).toEqual(['connected', 'COM5']);
    expect(bus.callsFor('COM5', 'connect_serial')).toBe(2);
    unmount();
  });

  it('hands a handbrake found by the shifter over to the handbrake controller, which keeps the port', async () => {
    const unit = new MutedUnit(new FakeHandbrakeUnit());
    bus.plug(usbPort('COM5', { product: 'Quorvel' }), unit);
    const { result, unmount } = renderHook(useDevices, { wrapper: StrictMode });
    // Three silent probes leave the port without a model.
    await elapse(20000);
    expect(bus.callsFor('COM5', 'connect_serial')).toBe(3);
    expect(result.current.discovery.modelOf(result.current.devices[0])).toBeNull();

    unit.muted = false;
    await act(async () => {
      const connecting = result.current.shifter.connect('COM5');
      await vi.advanceTimersByTimeAsync(1000);
      await connecting;
    });
    await elapse(2000);
    const { shifter, handbrake, devices, discovery } = result.current;
    expect([shifter.status, shifter.error, shifter.handoffPort]).toEqual(['disconnected', null, 'COM5']);
    expect(shifter.log.at(-1)).toBe('COM5 is a handbrake; handed to the handbrake view');
    expect(discovery.modelOf(devices[0])).toBe('handbrake-dorva');
    expect([handbrake.status, handbrake.port, handbrake.configReady]).toEqual(['connected', 'COM5', true]);
    expect(bus.isOpen('COM5')).toBe(true);

    // A shifter connect that fails to open the handbrake's port leaves the handbrake's connection alone.
    await act(async () => {
      const connecting = result.current.shifter.connect('COM5');
      await vi.advanceTimersByTimeAsync(500);
      await connecting;
    });
    await elapse(1000);
    expect(result.current.shifter.error).toBe('Could not open COM5: Access is denied.');
    expect(bus.isOpen('COM5')).toBe(true);
    expect(result.current.handbrake.status).toBe('connected');
    unmount();
  });
});
