// The five serial commands: the port list and one line-based connection per port.
import { invokeChecked, invokeCommand, isDesktopHost, isText, isTextOrNull, listOf, recordOf, type Check } from './host';

/** One serial port as the back end lists it. */
export interface SerialDevice {
  portName: string;
  portType: 'usb' | 'pci' | 'bluetooth' | 'unknown';
  vid: number | null;
  pid: number | null;
  serialNumber: string | null;
  manufacturer: string | null;
  product: string | null;
}

export const BROWSER_SERIAL_MESSAGE = 'Serial access is available in the desktop build.';
export const NO_DEVICE_MESSAGE = 'No device is connected.';

const PORT_TYPES: readonly unknown[] = ['usb', 'pci', 'bluetooth', 'unknown'] satisfies SerialDevice['portType'][];

/** A USB id: 0 to 0xffff, or null off USB. */
const isUsbId: Check<number | null> = (value): value is number | null =>
  value === null || (Number.isInteger(value) && (value as number) >= 0 && (value as number) <= 0xffff);

const isPortList = listOf(
  recordOf<SerialDevice>({
    portName: isText,
    portType: (value): value is SerialDevice['portType'] => PORT_TYPES.includes(value),
    vid: isUsbId,
    pid: isUsbId,
    serialNumber: isTextOrNull,
    manufacturer: isTextOrNull,
    product: isTextOrNull,
  }),
);

/** The ports the back end lists. */
export async function listSerialDevices(): Promise<SerialDevice[]> {
  if (!isDesktopHost()) return [];
  return invokeChecked('list_serial_devices', {}, 'a list of serial ports', isPortList);
}

export async function connectSerial(portName: string): Promise<void> {
  if (!isDesktopHost()) throw BROWSER_SERIAL_MESSAGE;
  await invokeCommand('connect_serial', { portName });
}

export async function disconnectSerial(portName: string): Promise<void> {
  if (!isDesktopHost() || portName === '') return;
  await invokeCommand('disconnect_serial', { portName });
}

export async function sendSerialCommand(portName: string, command: string): Promise<void> {
  if (!isDesktopHost()) return;
  if (portName === '') throw NO_DEVICE_MESSAGE;
  await invokeCommand('send_serial_command', { portName, command });
}

/** The lines the port received since the last read, oldest first. */
export async function readSerialLines(portName: string): Promise<string[]> {
  if (!isDesktopHost() || portName === '') return [];
  return invokeChecked('read_serial_lines', { portName }, 'a list of lines', listOf(isText));
}
