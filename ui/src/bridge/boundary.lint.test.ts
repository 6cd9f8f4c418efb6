// @vitest-environment node
// The lint keeps every way into the host inside bridge/: planted violations elsewhere fail, the same code in
// bridge/ and the typed calls from anywhere pass.
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import { beforeAll, describe, expect, it } from 'vitest';

const uiRoot = fileURLToPath(new URL('../..', import.meta.url));
const eslint = new ESLint({ cwd: uiRoot });

const BOUNDARY_RULES = ['no-restricted-imports', 'no-restricted-syntax', '@typescript-eslint/no-restricted-imports'];

async function boundaryFaults(path: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: `${uiRoot}/${path}` });
  expect(result.messages.filter((message) => message.fatal)).toEqual([]);
  return result.messages.filter((message) => BOUNDARY_RULES.includes(message.ruleId ?? '')).map((m) => m.message);
}

const screen = 'src/screens/frame/Probe.tsx';
const planted: [string, string, string][] = [
  ['the raw command call', screen, "import { invokeCommand } from '../../bridge/host';\nvoid invokeCommand('x');"],
  ['the checked command call', screen, "import { invokeChecked } from '../../bridge/host';\nvoid invokeChecked;"],
  ['the internals getter', screen, "import { hostInternals } from '../../bridge/host';\nvoid hostInternals();"],
  ['the internals key', screen, "import { HOST_INTERNALS_KEY } from '../../bridge/host';\nvoid HOST_INTERNALS_KEY;"],
  ['the getter through the index', screen, "import { hostInternals } from '../../bridge';\nvoid hostInternals;"],
  ['the global on window', screen, "void window.__QUORVEL_INTERNALS__?.invoke('x', {});"],
  ['the global by its name', screen, "void (globalThis as Record<string, unknown>)['__QUORVEL_INTERNALS__'];"],
  ['the global in a template', screen, 'export const key = `__QUORVEL_INTERNALS__`;'],
  ['the global destructured', screen, 'export const { __QUORVEL_INTERNALS__: internals } = window;'],
  ['a test for the global', screen, "export const inHost = '__QUORVEL_INTERNALS__' in globalThis;"],
  ['the global in a test', 'src/device/probe.test.ts', 'void window.__QUORVEL_INTERNALS__;'],
  ['the getter in a device controller', 'src/device/probe.ts', "import { hostInternals } from '../bridge/host';\nvoid hostInternals;"],
  ['the getter in the fake host', 'src/testing/fakeHost.ts', "import { hostInternals } from '../bridge/host';\nvoid hostInternals;"],
];

const allowed: [string, string, string][] = [
  ['the typed calls from a screen', screen, "import { isDesktopHost, listSerialDevices } from '../../bridge';\nvoid isDesktopHost;\nvoid listSerialDevices;"],
  ['the global inside the bridge', 'src/bridge/probe.ts', "export const key = '__QUORVEL_INTERNALS__';\nvoid window.__QUORVEL_INTERNALS__;"],
  ['the getter inside the bridge', 'src/bridge/probe.ts', "import { hostInternals } from './host';\nvoid hostInternals;"],
];

describe('the host stays behind bridge/', () => {
  // The first run loads the config and its plugins: a generous time-out, once.
  beforeAll(() => eslint.lintText('', { filePath: `${uiRoot}/${screen}` }), 60_000);

  it.each(planted)('%s fails the lint', async (_name, path, code) => {
    expect(await boundaryFaults(path, code)).not.toEqual([]);
  });

  it.each(allowed)('%s passes', async (_name, path, code) => {
    expect(await boundaryFaults(path, code)).toEqual([]);
  });
});
