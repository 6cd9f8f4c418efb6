// Bundled into the init script of the browser journeys that run "in the desktop host": the page-side
// fake host with simulated units on the serial bus. The journey reaches the bus as `window.__bus`.
import {
  FakeHandbrakeUnit,
  FakeSerialBus,
  FakeShifterUnit,
  usbPort,
} from '../../ui/src/testing/fakeSerialBus';

declare global {
  interface Window {
    __bus: FakeSerialBus;
    __units: { shifter: FakeShifterUnit; handbrake: FakeHandbrakeUnit };
  }
}

const bus = new FakeSerialBus();
const shifter = new FakeShifterUnit();
const handbrake = new FakeHandbrakeUnit();
bus.plug(usbPort('COM3', { product: 'Quorvel Shifter Dorva', serialNumber: '3c9e41d07a52b86f0e1d4a97' }), shifter);
bus.plug(usbPort('COM5', { product: 'Quorvel Handbrake Dorva', serialNumber: '0a1b2c3d4e5f60718293a4b5' }), handbrake);
bus.install();
window.__bus = bus;
window.__units = { shifter, handbrake };
