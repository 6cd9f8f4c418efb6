// The shell's autostart plugin: one entry that starts the application with the user's sign-in.
import { invokeCommand } from './host';

/** Whether the entry exists; null (unknown) when the plugin answers anything but a boolean. */
export async function autostartEnabled(): Promise<boolean | null> {
  const answer = await invokeCommand<unknown>('plugin:autostart|is_enabled');
  return typeof answer === 'boolean' ? answer : null;
}

/** Writes or removes the entry. */
export async function setAutostart(on: boolean): Promise<void> {
  await invokeCommand(on ? 'plugin:autostart|enable' : 'plugin:autostart|disable');
}
