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

export async function listSerialDevices(): Promise<SerialDevice[]> {
  if (!isDesktopHost()) return [];
  return invokeCommand<SerialDevice[]>('list_serial_devices');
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

export async function readSerialLines(portName: string): Promise<string[]> {
  if (!isDesktopHost() || portName === '') return [];
  return invokeCommand<string[]>('read_serial_lines', { portName });
}
