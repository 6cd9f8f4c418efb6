// The plain-text report the user pastes into a support chat, and the copy that puts it on the clipboard.
import type { UpdateStatus } from '../../app/updateCheck';
import type { SerialDevice } from '../../bridge';
import type { HandbrakeSettings } from '../../device/handbrakeModel';
import type { PortKind } from '../../device/portClassification';
import type { ShifterSettings } from '../../device/shifterConfig';

export interface ReportDevice {
  port: SerialDevice;
  kind: PortKind;
  modelName: string | null;
}

export interface ReportController<S> {
  status: string;
  port: string | null;
  identity: string | null;
  error: string | null;
  settings: S | null;
}

export interface ReportInput {
  appVersion: string;
  userAgent: string;
  language: string;
  generatedAt: Date;
  updateStatus: string;
  devices: ReportDevice[];
  shifter: ReportController<ShifterSettings>;
  handbrake: ReportController<HandbrakeSettings>;
  shifterLog: readonly string[];
}

export const LOG_LINES_SHOWN = 25;

export function updateStatusText(status: UpdateStatus): string {
  switch (status.kind) {
    case 'available':
      return `available ${status.manifest.version}${status.mandatory ? ' (mandatory)' : ''}`;
    case 'current':
      return 'current';
    case 'failed':
      return `check failed: ${status.reason}`;
    case 'unsupported':
      return `not checked: ${status.reason}`;
    default:
      return status.kind;
  }
}

export function operatingSystemText(userAgent: string): string {
  const windows = /Windows NT ([\d.]+)/.exec(userAgent);
  if (windows) return `Windows (NT ${windows[1]})`;
  const mac = /Mac OS X ([\d_]+)/.exec(userAgent);
  if (mac) return `macOS ${mac[1].replaceAll('_', '.')}`;
  if (userAgent.includes('Linux')) return 'Linux';
  return 'unknown';
}

const hex4 = (value: number | null) => (value == null ? '----' : value.toString(16).padStart(4, '0'));

function deviceLine({ port, kind, modelName }: ReportDevice): string {
  const kindText = modelName ? `${kind} ${modelName}` : kind;
  const texts = `"${port.manufacturer ?? ''}" / "${port.product ?? ''}"`;
  return `  ${port.portName}  ${kindText}  ${hex4(port.vid)}:${hex4(port.pid)}  serial=${port.serialNumber ?? '-'}  ${texts}`;
}

// Written key by key so the report keeps the records' order whatever object it is handed.
function shifterSettingsJson(settings: ShifterSettings): string {
  const ordered: Record<string, unknown> = {
    ledModes: settings.ledModes,
    activeLow: settings.activeLow,
    startupLayer: settings.startupLayer,
  };
  if (settings.gearLock !== undefined) ordered.gearLock = settings.gearLock;
  return JSON.stringify(ordered);
}

function handbrakeSettingsJson(settings: HandbrakeSettings): string {
  const { calibMin, calibMax, invert, filter, deadStart, deadEnd, buttonEnabled, engageAt } = settings;
  return JSON.stringify({ calibMin, calibMax, invert, filter, deadStart, deadEnd, buttonEnabled, engageAt });
}

function controllerBlock<S>(name: string, controller: ReportController<S>, json: (settings: S) => string): string[] {
  const lines = [`${name}: ${controller.status}${controller.port ? ` on ${controller.port}` : ''}`];
  if (controller.identity) lines.push(`  ${controller.identity}`);
  if (controller.error) lines.push(`  error: ${controller.error}`);
  if (controller.settings) lines.push(`  settings: ${json(controller.settings)}`);
  return lines;
}

export function buildDiagnostics(input: ReportInput): string {
  const lines = [
    'Quorvel diagnostics',
    `app ${input.appVersion} · ${operatingSystemText(input.userAgent)} · ${input.language}`,
    `generated ${input.generatedAt.toISOString()}`,
    `updates: ${input.updateStatus}`,
    '',
    `ports (${input.devices.length}):`,
    ...(input.devices.length === 0 ? ['  none'] : input.devices.map(deviceLine)),
    '',
    ...controllerBlock('shifter', input.shifter, shifterSettingsJson),
    ...controllerBlock('handbrake', input.handbrake, handbrakeSettingsJson),
  ];
  if (input.shifterLog.length > 0) {
    const shown = input.shifterLog.slice(-LOG_LINES_SHOWN);
    lines.push('', `shifter log (last ${shown.length}):`, ...shown.map((line) => `  ${line}`));
  }
  return lines.join('\n');
}

/** Writes the text to the clipboard, falling back to the copy command; answers whether it was copied. */
export async function copyToClipboard(text: string): Promise<boolean> {
  try {
    if (!navigator.clipboard) throw new Error('no clipboard');
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return copyWithCommand(text);
  }
}

function copyWithCommand(text: string): boolean {
  const box = document.createElement('textarea');
  box.value = text;
  box.readOnly = true;
  box.style.position = 'fixed';
  box.style.top = '0';
  box.style.left = '0';
  box.style.opacity = '0';
  document.body.appendChild(box);
  try {
    box.select();
    return document.execCommand('copy');
  } catch {
    return false;
  } finally {
    box.remove();
  }
}
