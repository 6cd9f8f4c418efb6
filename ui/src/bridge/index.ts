import { HOST_INTERNALS_KEY, hostInternals, type HostEvent } from './host';

export type { HostEvent, HostInternals, HostEventRegistry } from './host';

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

/** True when the page runs inside the desktop host; looked up afresh at every call. */
export function isDesktopHost(): boolean {
  return HOST_INTERNALS_KEY in globalThis;
}

/** Hands a command to the host unguarded; callers check `isDesktopHost` or use a wrapper below. */
export async function invokeCommand<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
  options?: unknown,
): Promise<T> {
  return (await hostInternals().invoke(cmd, args, options)) as T;
}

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

export async function openDownloadPage(url: string): Promise<void> {
  if (!isDesktopHost()) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return;
  }
  await invokeCommand('open_download_page', { url });
}

export type Unsubscribe = () => Promise<void>;

/** Subscribes a handler to a host event; the result drops it on both sides, page side first. */
export async function listenEvent<T>(
  event: string,
  handler: (event: HostEvent<T>) => void,
): Promise<Unsubscribe> {
  const internals = hostInternals();
  const handlerId = internals.transformCallback(handler as (event: HostEvent) => void, false);
  const eventId = await invokeCommand<number>('plugin:event|listen', {
    event,
    target: { kind: 'Any' },
    handler: handlerId,
  });
  return async () => {
    internals.events.unregisterListener(event, eventId);
    await invokeCommand('plugin:event|unlisten', { event, eventId });
  };
}
