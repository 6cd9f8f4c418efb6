import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  BROWSER_SERIAL_MESSAGE,
  NO_DEVICE_MESSAGE,
  autostartEnabled,
  carImage,
  connectSerial,
  disconnectSerial,
  fetchUpdateManifest,
  flashFirmware,
  gameDetails,
  isDesktopHost,
  listSerialDevices,
  listenEvent,
  openDownloadPage,
  readSerialLines,
  runningGames,
  sendSerialCommand,
  setAutostart,
} from './index';
import { invokeCommand } from './host';
import { FakeHost } from '../testing/fakeHost';

afterEach(() => {
  FakeHost.uninstall();
  vi.restoreAllMocks();
});

const pciPort = {
  portName: '/dev/ttyS4',
  portType: 'pci',
  vid: null,
  pid: null,
  serialNumber: null,
  manufacturer: null,
  product: null,
};

const usbPort = {
  portName: '/dev/ttyACM0',
  portType: 'usb',
  vid: 0x1209,
  pid: 0x4f54,
  serialNumber: 'A1',
  manufacturer: 'Maker',
  product: 'Unit',
};

type Outcome = { resolves: unknown } | { rejects: unknown };

async function outcome(p: Promise<unknown>): Promise<Outcome> {
  try {
    return { resolves: await p };
  } catch (failure) {
    return { rejects: failure };
  }
}

describe('isDesktopHost', () => {
  it('follows the presence of the internals object at every call', () => {
    expect(isDesktopHost()).toBe(false);
    new FakeHost().install();
    expect(isDesktopHost()).toBe(true);
    FakeHost.uninstall();
    expect(isDesktopHost()).toBe(false);
  });
});

describe('wrappers inside the desktop host', () => {
  const cases: {
    name: string;
    call: () => Promise<unknown>;
    expected: Outcome;
    invoked: { cmd: string; args: Record<string, unknown> }[];
  }[] = [
    {
      name: 'listSerialDevices',
      call: () => listSerialDevices(),
      expected: { resolves: [usbPort] },
      invoked: [{ cmd: 'list_serial_devices', args: {} }],
    },
    {
      name: 'connectSerial',
      call: () => connectSerial('/dev/ttyACM0'),
      expected: { resolves: undefined },
      invoked: [{ cmd: 'connect_serial', args: { portName: '/dev/ttyACM0' } }],
    },
    {
      name: 'connectSerial with an empty name still asks the host',
      call: () => connectSerial(''),
      expected: { resolves: undefined },
      invoked: [{ cmd: 'connect_serial', args: { portName: '' } }],
    },
    {
      name: 'disconnectSerial',
      call: () => disconnectSerial('/dev/ttyACM0'),
      expected: { resolves: undefined },
      invoked: [{ cmd: 'disconnect_serial', args: { portName: '/dev/ttyACM0' } }],
    },
    {
      name: 'disconnectSerial with an empty name',
      call: () => disconnectSerial(''),
      expected: { resolves: undefined },
      invoked: [],
    },
    {
      name: 'sendSerialCommand',
      call: () => sendSerialCommand('/dev/ttyACM0', 'V'),
      expected: { resolves: undefined },
      invoked: [{ cmd: 'send_serial_command', args: { portName: '/dev/ttyACM0', command: 'V' } }],
    },
    {
      name: 'sendSerialCommand with an empty name',
      call: () => sendSerialCommand('', 'V'),
      expected: { rejects: NO_DEVICE_MESSAGE },
      invoked: [],
    },
    {
      name: 'readSerialLines',
      call: () => readSerialLines('/dev/ttyACM0'),
      expected: { resolves: ['OK'] },
      invoked: [{ cmd: 'read_serial_lines', args: { portName: '/dev/ttyACM0' } }],
    },
    {
      name: 'readSerialLines with an empty name',
      call: () => readSerialLines(''),
      expected: { resolves: [] },
      invoked: [],
    },
    {
      name: 'openDownloadPage',
      call: () => openDownloadPage('https://example.test/download'),
      expected: { resolves: undefined },
      invoked: [{ cmd: 'open_download_page', args: { url: 'https://example.test/download' } }],
    },
  ];

  it.each(cases)('$name', async ({ call, expected, invoked }) => {
    const host = new FakeHost((cmd) => {
      if (cmd === 'list_serial_devices') return [usbPort];
      if (cmd === 'read_serial_lines') return ['OK'];
      return null;
    }).install();
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    expect(await outcome(call())).toEqual(expected);
    expect(host.invocations.map(({ cmd, args }) => ({ cmd, args }))).toEqual(invoked);
    expect(open).not.toHaveBeenCalled();
  });

  it.each([
    ['connectSerial', () => connectSerial('/dev/ttyACM0')],
    ['disconnectSerial', () => disconnectSerial('/dev/ttyACM0')],
    ['sendSerialCommand', () => sendSerialCommand('/dev/ttyACM0', 'V')],
    ['readSerialLines', () => readSerialLines('/dev/ttyACM0')],
    ['listSerialDevices', () => listSerialDevices()],
    ['openDownloadPage', () => openDownloadPage('https://example.test/')],
  ])('%s passes the back end failure through as the same string', async (_name, call) => {
    const message = 'Could not open /dev/ttyACM0: Device or resource busy';
    new FakeHost(() => {
      throw message;
    }).install();
    const result = await outcome(call());
    expect(result).toEqual({ rejects: message });
    expect(typeof (result as { rejects: unknown }).rejects).toBe('string');
  });
});

describe('typed calls check the answer', () => {
  const details = { car: 'ks_bmw_m4', track: 'monza', layout: null, driving: true };
  const cases: { name: string; call: () => Promise<unknown>; answer: unknown; expected: unknown; invoked: unknown }[] = [
    {
      name: 'listSerialDevices',
      call: () => listSerialDevices(),
      answer: [usbPort, pciPort],
      expected: [usbPort, pciPort],
      invoked: { cmd: 'list_serial_devices', args: {} },
    },
    {
      name: 'readSerialLines',
      call: () => readSerialLines('/dev/ttyACM0'),
      answer: ['L 20', 'OK'],
      expected: ['L 20', 'OK'],
      invoked: { cmd: 'read_serial_lines', args: { portName: '/dev/ttyACM0' } },
    },
    {
      name: 'runningGames',
      call: () => runningGames(['acc.exe', 'ac.exe']),
      answer: ['acc.exe'],
      expected: ['acc.exe'],
      invoked: { cmd: 'running_games', args: { executables: ['acc.exe', 'ac.exe'] } },
    },
    {
      name: 'gameDetails while nothing is known yet',
      call: () => gameDetails('ac'),
      answer: { car: null, track: null, layout: null, driving: false },
      expected: { car: null, track: null, layout: null, driving: false },
      invoked: { cmd: 'game_details', args: { source: 'ac' } },
    },
    {
      name: 'carImage with no picture',
      call: () => carImage('ac', 'ks_bmw_m4'),
      answer: null,
      expected: null,
      invoked: { cmd: 'car_image', args: { source: 'ac', car: 'ks_bmw_m4' } },
    },
    {
      name: 'gameDetails',
      call: () => gameDetails('ac'),
      answer: details,
      expected: details,
      invoked: { cmd: 'game_details', args: { source: 'ac' } },
    },
    {
      name: 'gameDetails with nothing read',
      call: () => gameDetails('ac'),
      answer: null,
      expected: null,
      invoked: { cmd: 'game_details', args: { source: 'ac' } },
    },
    {
      name: 'carImage',
      call: () => carImage('ac', 'ks_bmw_m4'),
      answer: 'data:image/png;base64,AA==',
      expected: 'data:image/png;base64,AA==',
      invoked: { cmd: 'car_image', args: { source: 'ac', car: 'ks_bmw_m4' } },
    },
    {
      name: 'autostartEnabled',
      call: () => autostartEnabled(),
      answer: false,
      expected: false,
      invoked: { cmd: 'plugin:autostart|is_enabled', args: {} },
    },
    {
      name: 'setAutostart on',
      call: () => setAutostart(true),
      answer: null,
      expected: undefined,
      invoked: { cmd: 'plugin:autostart|enable', args: {} },
    },
    {
      name: 'setAutostart off',
      call: () => setAutostart(false),
      answer: null,
      expected: undefined,
      invoked: { cmd: 'plugin:autostart|disable', args: {} },
    },
    {
      name: 'flashFirmware sends the image as numbers',
      call: () => flashFirmware(new Uint8Array([0, 32, 255])),
      answer: null,
      expected: undefined,
      invoked: { cmd: 'flash_firmware', args: { image: [0, 32, 255] } },
    },
    {
      name: 'fetchUpdateManifest hands over any JSON for the update check to validate',
      call: () => fetchUpdateManifest('https://releases.test/api'),
      answer: [1, 2],
      expected: [1, 2],
      invoked: { cmd: 'fetch_update_manifest', args: { url: 'https://releases.test/api' } },
    },
  ];

  it.each(cases)('$name', async ({ call, answer, expected, invoked }) => {
    const host = new FakeHost(() => answer).install();
    expect(await call()).toEqual(expected);
    expect(host.invocations.map(({ cmd, args }) => ({ cmd, args }))).toEqual([invoked]);
  });

  it.each([
    ['runningGames', () => runningGames(['acc.exe'])],
    ['gameDetails', () => gameDetails('ac')],
    ['carImage', () => carImage('ac', 'car')],
    ['autostartEnabled', () => autostartEnabled()],
    ['flashFirmware', () => flashFirmware(new Uint8Array([1]))],
  ])('%s passes the back end failure through', async (_name, call) => {
    new FakeHost(() => {
      throw 'worker stopped';
    }).install();
    expect(await outcome(call())).toEqual({ rejects: 'worker stopped' });
  });

  // Each answer is wrong in one place only: the whole record is checked, not its first field.
  const malformed: [string, string, unknown, () => Promise<unknown>][] = [
    ['listSerialDevices', 'list_serial_devices', null, () => listSerialDevices()],
    ['listSerialDevices', 'list_serial_devices', { ports: [usbPort] }, () => listSerialDevices()],
    ['listSerialDevices', 'list_serial_devices', [usbPort, null], () => listSerialDevices()],
    ['listSerialDevices', 'list_serial_devices', [{ ...usbPort, portName: 4 }], () => listSerialDevices()],
    ['listSerialDevices', 'list_serial_devices', [{ ...usbPort, portType: 'serial' }], () => listSerialDevices()],
    ['listSerialDevices', 'list_serial_devices', [{ ...usbPort, vid: '1209' }], () => listSerialDevices()],
    ['listSerialDevices', 'list_serial_devices', [{ ...usbPort, pid: 0x10000 }], () => listSerialDevices()],
    ['listSerialDevices', 'list_serial_devices', [{ ...usbPort, pid: 1.5 }], () => listSerialDevices()],
    ['listSerialDevices', 'list_serial_devices', [{ ...usbPort, serialNumber: 7 }], () => listSerialDevices()],
    ['listSerialDevices', 'list_serial_devices', [{ ...usbPort, manufacturer: undefined }], () => listSerialDevices()],
    ['listSerialDevices', 'list_serial_devices', [{ ...usbPort, product: {} }], () => listSerialDevices()],
    ['readSerialLines', 'read_serial_lines', 'L 20', () => readSerialLines('/dev/ttyACM0')],
    ['readSerialLines', 'read_serial_lines', ['L 20', 3, 'OK'], () => readSerialLines('/dev/ttyACM0')],
    ['runningGames', 'running_games', { games: [] }, () => runningGames(['acc.exe'])],
    ['runningGames', 'running_games', ['acc.exe', null], () => runningGames(['acc.exe'])],
    ['gameDetails', 'game_details', 'car', () => gameDetails('ac')],
    ['gameDetails', 'game_details', [details], () => gameDetails('ac')],
    ['gameDetails', 'game_details', {}, () => gameDetails('ac')],
    ['gameDetails', 'game_details', { ...details, car: 12 }, () => gameDetails('ac')],
    ['gameDetails', 'game_details', { ...details, track: undefined }, () => gameDetails('ac')],
    ['gameDetails', 'game_details', { ...details, layout: ['gp'] }, () => gameDetails('ac')],
    ['gameDetails', 'game_details', { ...details, driving: 'yes' }, () => gameDetails('ac')],
    ['carImage', 'car_image', { url: 'x' }, () => carImage('ac', 'car')],
    ['carImage', 'car_image', 0, () => carImage('ac', 'car')],
    ['autostartEnabled', 'plugin:autostart|is_enabled', 'yes', () => autostartEnabled()],
    ['autostartEnabled', 'plugin:autostart|is_enabled', null, () => autostartEnabled()],
    ['listenEvent', 'plugin:event|listen', '2', () => listenEvent('firmware-progress', () => {})],
    ['listenEvent', 'plugin:event|listen', -1, () => listenEvent('firmware-progress', () => {})],
    ['listenEvent', 'plugin:event|listen', 2.5, () => listenEvent('firmware-progress', () => {})],
    ['listenEvent', 'plugin:event|listen', null, () => listenEvent('firmware-progress', () => {})],
  ];

  it.each(malformed)('%s rejects the answer of %s: %j', async (_name, cmd, answer, call) => {
    // Every command, the event plugin's too, answers the malformed value.
    const host = new FakeHost().install();
    host.hostAnswer = () => answer;
    const result = await outcome(call());
    expect(result).toEqual({ rejects: expect.stringContaining(`The desktop host answered ${cmd} with something other than `) });
    // A refused listen leaves no page function behind for the host to call.
    expect(host.callbackCount()).toBe(0);
  });
});

describe('wrappers in a browser', () => {
  const cases: { name: string; call: () => Promise<unknown>; expected: Outcome }[] = [
    { name: 'listSerialDevices', call: () => listSerialDevices(), expected: { resolves: [] } },
    { name: 'connectSerial', call: () => connectSerial('COM4'), expected: { rejects: BROWSER_SERIAL_MESSAGE } },
    { name: 'connectSerial empty', call: () => connectSerial(''), expected: { rejects: BROWSER_SERIAL_MESSAGE } },
    { name: 'disconnectSerial', call: () => disconnectSerial('COM4'), expected: { resolves: undefined } },
    { name: 'sendSerialCommand', call: () => sendSerialCommand('COM4', 'V'), expected: { resolves: undefined } },
    { name: 'sendSerialCommand empty', call: () => sendSerialCommand('', 'V'), expected: { resolves: undefined } },
    { name: 'readSerialLines', call: () => readSerialLines('COM4'), expected: { resolves: [] } },
    { name: 'runningGames', call: () => runningGames(['acc.exe']), expected: { resolves: [] } },
    { name: 'gameDetails', call: () => gameDetails('ac'), expected: { resolves: null } },
    { name: 'carImage', call: () => carImage('ac', 'car'), expected: { resolves: null } },
  ];

  it.each(cases)('$name', async ({ call, expected }) => {
    expect(await outcome(call())).toEqual(expected);
  });

  it('connectSerial fails asynchronously, never by throwing at the call', () => {
    let promise: Promise<void> | undefined;
    expect(() => {
      promise = connectSerial('COM4');
    }).not.toThrow();
    return expect(promise).rejects.toBe(BROWSER_SERIAL_MESSAGE);
  });

  it('openDownloadPage opens a new browsing context with no way back to the page', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openDownloadPage('https://example.test/download');
    expect(open).toHaveBeenCalledExactlyOnceWith('https://example.test/download', '_blank', 'noopener,noreferrer');
  });
});

describe('invokeCommand', () => {
  it('passes name, arguments (empty object when none) and options to the host', async () => {
    const host = new FakeHost(() => 42).install();
    expect(await invokeCommand('running_games')).toBe(42);
    await invokeCommand('game_details', { source: 'ac' }, { raw: true });
    expect(host.invocations).toEqual([
      { cmd: 'running_games', args: {}, options: undefined },
      { cmd: 'game_details', args: { source: 'ac' }, options: { raw: true } },
    ]);
  });

  it('rejects with the failure message unchanged', async () => {
    new FakeHost(() => {
      throw 'Command nope not found';
    }).install();
    await expect(invokeCommand('nope')).rejects.toBe('Command nope not found');
  });
});

describe('listenEvent', () => {
  it('subscribes with a repeating callback and delivers each payload', async () => {
    const host = new FakeHost().install();
    const transform = vi.spyOn(host.internals, 'transformCallback');
    const seen: unknown[] = [];
    const unsubscribe = await listenEvent<{ stage: string }>('firmware-progress', (e) => seen.push(e.payload));

    expect(transform).toHaveBeenCalledOnce();
    expect(transform.mock.calls[0][1]).toBe(false);
    const handlerId = transform.mock.results[0].value as number;
    expect(host.invocations).toHaveLength(1);
    expect(host.invocations[0].cmd).toBe('plugin:event|listen');
    expect(host.invocations[0].args).toEqual({ event: 'firmware-progress', target: { kind: 'Any' }, handler: handlerId });

    host.emit('firmware-progress', { stage: 'writing', done: 1, total: 3 });
    host.emit('other-event', { stage: 'ignored' });
    host.emit('firmware-progress', { stage: 'writing', done: 2, total: 3 });
    expect(seen).toEqual([
      { stage: 'writing', done: 1, total: 3 },
      { stage: 'writing', done: 2, total: 3 },
    ]);

    await unsubscribe();
    expect(host.emit('firmware-progress', { stage: 'restarting' })).toBe(0);
    expect(seen).toHaveLength(2);
    expect(host.listenerCount()).toBe(0);
    expect(host.callbackCount()).toBe(0);
  });

  it('drops the page-side listener before telling the back end', async () => {
    const host = new FakeHost().install();
    const unsubscribe = await listenEvent('firmware-progress', () => {});
    const listen = host.invocations[0];
    const order: string[] = [];
    const unregister = host.internals.events.unregisterListener;
    host.internals.events.unregisterListener = (event, eventId) => {
      order.push(`page ${event} ${eventId}`);
      unregister(event, eventId);
    };
    const invoke = host.internals.invoke;
    host.internals.invoke = (cmd, args, options) => {
      order.push(`host ${cmd} ${JSON.stringify(args)}`);
      return invoke(cmd, args, options);
    };
    expect(listen.cmd).toBe('plugin:event|listen');
    const eventId = 2; // the fake's ids: callback 1, then event 2

    await unsubscribe();
    expect(order).toEqual([
      `page firmware-progress ${eventId}`,
      `host plugin:event|unlisten {"event":"firmware-progress","eventId":${eventId}}`,
    ]);
  });
});
