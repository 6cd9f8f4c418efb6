// The five serial commands: the port list and one line-based connection per port.
import { invokeCommand, isDesktopHost } from './host';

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

const isPort = (entry: unknown): entry is SerialDevice =>
  typeof entry === 'object' && entry !== null && typeof (entry as SerialDevice).portName === 'string';

/** The ports the back end lists; an entry without a port name is dropped. */
export async function listSerialDevices(): Promise<SerialDevice[]> {
  if (!isDesktopHost()) return [];
  const answer = await invokeCommand<unknown>('list_serial_devices');
  return Array.isArray(answer) ? answer.filter(isPort) : [];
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
  const answer = await invokeCommand<unknown>('read_serial_lines', { portName });
  return Array.isArray(answer) ? answer.filter((line): line is string => typeof line === 'string') : [];
}
