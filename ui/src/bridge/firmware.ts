// The firmware command: writes an image through the unit's USB updater; progress comes as host events.
import { invokeCommand } from './host';

export async function flashFirmware(image: Uint8Array): Promise<void> {
  await invokeCommand('flash_firmware', { image: Array.from(image) });
}
