// The shell's autostart plugin: one entry that starts the application with the user's sign-in.
import { invokeChecked, invokeCommand } from './host';

/** Whether the entry exists. */
export async function autostartEnabled(): Promise<boolean> {
  return invokeChecked(
    'plugin:autostart|is_enabled',
    {},
    'yes or no',
    (answer): answer is boolean => typeof answer === 'boolean',
  );
}

/** Writes or removes the entry. */
export async function setAutostart(on: boolean): Promise<void> {
  await invokeCommand(on ? 'plugin:autostart|enable' : 'plugin:autostart|disable');
}
