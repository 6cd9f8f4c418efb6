import { afterEach, describe, expect, it, vi } from 'vitest';
import type { UpdateStatus } from '../../app/updateCheck';
import { buildDiagnostics, copyToClipboard, operatingSystemText, updateStatusText, type ReportInput } from './diagnostics';

const manifest = { version: '0.4.0', url: 'https://example.test/download' };
const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';

function input(overrides: Partial<ReportInput> = {}): ReportInput {
  return {
    appVersion: '0.3.4',
    userAgent: LINUX_UA,
    language: 'fr',
    generatedAt: new Date(Date.UTC(2026, 11, 17, 3, 4, 5, 67)),
    updateStatus: 'current',
    devices: [],
    shifter: { status: 'disconnected', port: null, identity: null, error: null, settings: null },
    handbrake: { status: 'disconnected', port: null, identity: null, error: null, settings: null },
    shifterLog: [],
    ...overrides,
  };
}

describe('buildDiagnostics', () => {
  it('writes an empty setup as heading, no ports and two idle controllers, with no trailing line feed', () => {
    expect(buildDiagnostics(input())).toBe(
      [
        'Quorvel diagnostics',
        'app 0.3.4 · Linux · fr',
        'generated 2026-12-17T03:04:05.067Z',
        'updates: current',
        '',
        'ports (0):',
        '  none',
        '',
        'shifter: disconnected',
        'handbrake: disconnected',
      ].join('\n'),
    );
  });

  it.each([
    [
      'a unit with every USB detail and a model',
      {
        port: {
          portName: '/dev/ttyACM0',
          portType: 'usb' as const,
          vid: 0x2e8a,
          pid: 0xa,
          serialNumber: 'QV-123',
          manufacturer: 'Quorvel',
          product: 'Shifter Dorva',
        },
        kind: 'quorvel' as const,
        modelName: 'Quorvel Shifter Dorva',
      },
      '  /dev/ttyACM0  quorvel Quorvel Shifter Dorva  2e8a:000a  serial=QV-123  "Quorvel" / "Shifter Dorva"',
    ],
    [
      'a port without USB details',
      {
        port: {
          portName: '/dev/ttyS0',
          portType: 'pci' as const,
          vid: null,
          pid: null,
          serialNumber: null,
          manufacturer: null,
          product: null,
        },
        kind: 'unknown' as const,
        modelName: null,
      },
      '  /dev/ttyS0  unknown  ----:----  serial=-  "" / ""',
    ],
  ])('lists %s on one line', (_name, device, line) => {
    const lines = buildDiagnostics(input({ devices: [device] })).split('\n');
    expect(lines.slice(5, 7)).toEqual(['ports (1):', line]);
  });

  it('writes connected controllers with port, identity, error and settings in record order', () => {
    const report = buildDiagnostics(
      input({
        shifter: {
          status: 'connected',
          port: '/dev/ttyACM0',
          identity: 'ID QUORVEL SHIFTER-DORVA FW 1.2.0',
          error: null,
          // Keys deliberately out of order: the report keeps the record's own order.
          settings: { startupLayer: 1, gearLock: true, activeLow: false, ledModes: [1, 2] },
        },
        handbrake: {
          status: 'error',
          port: '/dev/ttyACM1',
          identity: null,
          error: 'Serial connection lost',
          settings: {
            engageAt: 50,
            calibMin: 10,
            calibMax: 900,
            invert: false,
            filter: 3,
            deadStart: 2,
            deadEnd: 98,
            buttonEnabled: true,
          },
        },
      }),
    );
    expect(report.split('\n').slice(8)).toEqual([
      'shifter: connected on /dev/ttyACM0',
      '  ID QUORVEL SHIFTER-DORVA FW 1.2.0',
      '  settings: {"ledModes":[1,2],"activeLow":false,"startupLayer":1,"gearLock":true}',
      'handbrake: error on /dev/ttyACM1',
      '  error: Serial connection lost',
      '  settings: {"calibMin":10,"calibMax":900,"invert":false,"filter":3,"deadStart":2,"deadEnd":98,"buttonEnabled":true,"engageAt":50}',
    ]);
  });

  it('omits a gear lock the unit never reported', () => {
    const report = buildDiagnostics(
      input({
        shifter: {
          status: 'connected',
          port: 'COM3',
          identity: null,
          error: null,
          settings: { ledModes: [1, 1], activeLow: true, startupLayer: 0 },
        },
      }),
    );
    expect(report).toContain('  settings: {"ledModes":[1,1],"activeLow":true,"startupLayer":0}\n');
  });

  it.each([
    [0, null],
    [3, 3],
    [80, 25],
  ])('a log of %i lines prints %s of them, newest last', (count, shown) => {
    const log = Array.from({ length: count }, (_, i) => `line ${i + 1}`);
    const lines = buildDiagnostics(input({ shifterLog: log })).split('\n');
    if (shown === null) {
      expect(lines.at(-1)).toBe('handbrake: disconnected');
      return;
    }
    const heading = lines.indexOf(`shifter log (last ${shown}):`);
    expect(lines[heading - 1]).toBe('');
    expect(lines.slice(heading + 1)).toEqual(log.slice(-shown).map((line) => `  ${line}`));
  });
});

describe('updateStatusText', () => {
  it.each<[UpdateStatus, string]>([
    [{ kind: 'available', manifest, mandatory: false, ignored: false }, 'available 0.4.0'],
    [{ kind: 'available', manifest, mandatory: false, ignored: true }, 'available 0.4.0'],
    [{ kind: 'available', manifest, mandatory: true, ignored: false }, 'available 0.4.0 (mandatory)'],
    [{ kind: 'current' }, 'current'],
    [{ kind: 'failed', reason: 'Update service returned 503.' }, 'check failed: Update service returned 503.'],
    [{ kind: 'unsupported', reason: 'No endpoint.' }, 'not checked: No endpoint.'],
    [{ kind: 'checking' }, 'checking'],
  ])('%o reads %s', (status, text) => {
    expect(updateStatusText(status)).toBe(text);
  });
});

describe('operatingSystemText', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0', 'Windows (NT 10.0)'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', 'macOS 10.15.7'],
    [LINUX_UA, 'Linux'],
    ['Mozilla/5.0 (Windows NT; Linux)', 'Linux'],
    ['SomethingElse/1.0', 'unknown'],
  ])('%s gives %s', (userAgent, text) => {
    expect(operatingSystemText(userAgent)).toBe(text);
  });
});

describe('copyToClipboard', () => {
  const original = Object.getOwnPropertyDescriptor(navigator, 'clipboard');
  afterEach(() => {
    if (original) Object.defineProperty(navigator, 'clipboard', original);
    else delete (navigator as { clipboard?: unknown }).clipboard;
    vi.restoreAllMocks();
  });

  const withClipboard = (writeText?: (text: string) => Promise<void>) =>
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: writeText ? { writeText } : undefined });

  it('uses the clipboard when it accepts the text', async () => {
    const writeText = vi.fn(async () => undefined);
    withClipboard(writeText);
    const command = vi.fn(() => true);
    document.execCommand = command;
    expect(await copyToClipboard('report')).toBe(true);
    expect(writeText).toHaveBeenCalledWith('report');
    expect(command).not.toHaveBeenCalled();
  });

  it.each([
    ['refused by the clipboard', () => withClipboard(async () => Promise.reject(new Error('denied'))), true, true],
    ['without a clipboard', () => withClipboard(), true, true],
    ['when the copy command fails too', () => withClipboard(async () => Promise.reject(new Error('denied'))), false, false],
  ])('falls back to the copy command %s', async (_name, setup, commandResult, answer) => {
    setup();
    let selected = '';
    document.execCommand = vi.fn(() => {
      selected = (document.activeElement as HTMLTextAreaElement | null)?.value ?? '';
      const box = document.querySelector('textarea');
      selected = box ? box.value.slice(box.selectionStart, box.selectionEnd) : selected;
      return commandResult;
    });
    expect(await copyToClipboard('the report')).toBe(answer);
    expect(selected).toBe('the report');
    expect(document.querySelector('textarea')).toBeNull();
  });
});
