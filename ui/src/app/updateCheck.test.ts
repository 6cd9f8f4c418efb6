import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../testing/fakeHost';
import {
  compareSemver,
  decideUpdate,
  fetchManifest,
  IGNORED_UPDATES_KEY,
  loadSkipList,
  parseSemver,
  UNEXPECTED_RESPONSE_MESSAGE,
  UNREADABLE_MANIFEST_MESSAGE,
  UNSUPPORTED_REASON,
  UpdateChecker,
  UpdateController,
  validateManifest,
  type ReleaseManifest,
} from './updateCheck';
import { releaseManifestUrl } from './buildSettings';
import { APP_VERSION } from './version';

const URL = 'https://releases.quorvel.test/api/releases/desktop';
const manifest = (fields: Record<string, unknown>): ReleaseManifest =>
  ({ url: 'https://quorvel.test/download', ...fields }) as ReleaseManifest;

afterEach(() => {
  FakeHost.uninstall();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  localStorage.clear();
});

describe('parseSemver', () => {
  it.each([
    ['1.2.3', { major: 1, minor: 2, patch: 3, prerelease: '' }],
    [' 01.002.3-rc.1 \n', { major: 1, minor: 2, patch: 3, prerelease: 'rc.1' }],
    ['0.3.5-beta-2.A', { major: 0, minor: 3, patch: 5, prerelease: 'beta-2.A' }],
    ['v1.0.0', null],
    ['1.0.0+7', null],
    ['1.0.0.0', null],
    ['1.0', null],
    ['1.0.0-', null],
    ['1.0.0-rc_1', null],
    ['', null],
  ])('%j', (text, expected) => {
    expect(parseSemver(text)).toEqual(expected);
  });
});

describe('compareSemver', () => {
  it.each([
    ['0.3.4', '0.3.4', 0],
    ['0.3.5', '0.3.4', 1],
    ['0.3.3', '0.3.4', -1],
    ['1.0.0', '0.99.99', 1],
    ['0.10.0', '0.9.0', 1],
    ['007.0.0', '7.0.0', 0],
    ['0.3.5-beta', '0.3.4', 1],
    ['0.3.4-rc.1', '0.3.4', -1],
    ['0.3.4', '0.3.4-rc.1', 1],
    ['1.0.0-rc.10', '1.0.0-rc.2', -1],
    ['1.0.0-beta', '1.0.0-alpha', 1],
    ['1.0.0-RC', '1.0.0-rc', -1],
    ['1.0.0-rc', '1.0.0-rc', 0],
    [' 1.0.0 ', '1.0.0', 0],
    ['v2.0.0', '1.0.0', 0],
    ['1.0.0', 'latest', 0],
  ])('%s against %s is %i', (a, b, expected) => {
    expect(compareSemver(a, b)).toBe(expected);
  });
});

describe('validateManifest', () => {
  it.each<[string, unknown, boolean]>([
    ['a minimal manifest', { version: '0.4.0', url: 'https://x.test/' }, true],
    ['a scheme in capitals', { version: '0.4.0', url: 'HTTPS://x.test/' }, true],
    ['version with spaces around', { version: ' 1.0.0 ', url: 'https://x.test/' }, true],
    ['an empty minimumVersion', { version: '0.4.0', url: 'https://x.test/', minimumVersion: '' }, true],
    ['a valid minimumVersion', { version: '0.4.0', url: 'https://x.test/', minimumVersion: '0.3.0' }, true],
    ['notes and date of any type', { version: '0.4.0', url: 'https://x.test/', notes: 5, publishedAt: {} }, true],
    ['plain http', { version: '0.4.0', url: 'http://x.test/' }, false],
    ['a leading v', { version: 'v1.0.0', url: 'https://x.test/' }, false],
    ['a build part', { version: '1.0.0+7', url: 'https://x.test/' }, false],
    ['no url', { version: '0.4.0' }, false],
    ['a numeric version', { version: 4, url: 'https://x.test/' }, false],
    ['a minimumVersion that is no version', { version: '0.4.0', url: 'https://x.test/', minimumVersion: 'soon' }, false],
    ['a null minimumVersion', { version: '0.4.0', url: 'https://x.test/', minimumVersion: null }, false],
    ['null', null, false],
    ['an array', [{ version: '0.4.0', url: 'https://x.test/' }], false],
    ['a text', '0.4.0', false],
  ])('%s', (_, value, valid) => {
    expect(validateManifest(value)).toBe(valid ? value : null);
  });
});

describe('decideUpdate', () => {
  it.each<[string, ReleaseManifest | null, string[], unknown]>([
    ['no manifest', null, [], { kind: 'failed', reason: UNREADABLE_MANIFEST_MESSAGE }],
    ['the same version', manifest({ version: '0.3.4' }), [], { kind: 'current' }],
    ['an older version', manifest({ version: '0.3.3' }), [], { kind: 'current' }],
    ['a pre-release of the installed version', manifest({ version: '0.3.4-rc.1' }), [], { kind: 'current' }],
    ['a newer pre-release', manifest({ version: '0.3.5-beta' }), [], { mandatory: false, ignored: false }],
    ['a required minimum above', manifest({ version: '0.4.0', minimumVersion: '0.3.5' }), [], { mandatory: true }],
    ['a minimum equal to installed', manifest({ version: '0.4.0', minimumVersion: '0.3.4' }), [], { mandatory: false }],
    ['an empty minimum', manifest({ version: '0.4.0', minimumVersion: '' }), [], { mandatory: false }],
    ['a minimum above a current version', manifest({ version: '0.3.4', minimumVersion: '0.4.0' }), [], { kind: 'current' }],
    ['a skipped version', manifest({ version: '0.4.0' }), ['0.4.0'], { mandatory: false, ignored: true }],
    ['skipped with other spacing', manifest({ version: ' 0.4.0' }), ['0.4.0'], { ignored: false }],
    ['skipped in another case', manifest({ version: '0.4.0-RC' }), ['0.4.0-rc'], { ignored: false }],
    [
      'a skipped version that became mandatory',
      manifest({ version: '0.4.0', minimumVersion: '0.4.0' }),
      ['0.4.0'],
      { mandatory: true, ignored: false },
    ],
  ])('%s', (_, given, skipped, expected) => {
    const status = decideUpdate('0.3.4', given, skipped);
    if ('kind' in (expected as object)) expect(status).toEqual(expected);
    else expect(status).toMatchObject({ kind: 'available', manifest: given, ...(expected as object) });
  });
});

describe('fetchManifest', () => {
  it('asks the host and validates its answer', async () => {
    const host = new FakeHost(() => ({ version: '0.4.0', url: 'https://x.test/' })).install();
    await expect(fetchManifest(URL)).resolves.toEqual({ version: '0.4.0', url: 'https://x.test/' });
    expect(host.invocations).toEqual([{ cmd: 'fetch_update_manifest', args: { url: URL }, options: undefined }]);
  });

  it('passes the host failure through unchanged', async () => {
    new FakeHost(() => {
      throw 'Release manifest request failed: timed out';
    }).install();
    await expect(fetchManifest(URL)).rejects.toBe('Release manifest request failed: timed out');
  });

  it.each<[string, Response | null, unknown]>([
    ['a valid body', new Response('{"version":"0.4.0","url":"https://x.test/"}'), { version: '0.4.0', url: 'https://x.test/' }],
    ['an invalid manifest', new Response('{"version":"0.4.0"}'), null],
  ])('in a browser reads %s', async (_, response, expected) => {
    const fetchSpy = vi.fn().mockResolvedValue(response);
    vi.stubGlobal('fetch', fetchSpy);
    await expect(fetchManifest(URL)).resolves.toEqual(expected);
    expect(fetchSpy).toHaveBeenCalledWith(URL, { cache: 'no-store' });
  });

  it.each([
    ['a 404', new Response('{}', { status: 404 }), 'Update service returned 404.'],
    ['a 503', new Response('', { status: 503 }), 'Update service returned 503.'],
    ['a body that is no JSON', new Response('<html>'), UNEXPECTED_RESPONSE_MESSAGE],
  ])('in a browser fails on %s', async (_, response, message) => {
    vi.stubGlobal('fetch', vi.fn().mockResolvedValue(response));
    await expect(fetchManifest(URL)).rejects.toBe(message);
  });
});

describe('the skip list in storage', () => {
  it.each([
    ['missing', null, []],
    ['not JSON', '[0.4.0', []],
    ['not an array', '{"0":"0.4.0"}', []],
    ['mixed entries', '["0.4.0", 5, null, "0.5.0"]', ['0.4.0', '0.5.0']],
  ])('%s', (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(IGNORED_UPDATES_KEY, stored);
    expect(loadSkipList()).toEqual(expected);
  });

  it('is empty when storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(loadSkipList()).toEqual([]);
  });
});

/** A host whose manifest answers are settled by the test, one per call. */
function scriptedHost() {
  const pending: { resolve: (value: unknown) => void; reject: (reason: unknown) => void }[] = [];
  const host = new FakeHost(
    () =>
      new Promise((resolve, reject) => {
        pending.push({ resolve, reject });
      }),
  ).install();
  return { host, pending };
}

describe('UpdateChecker', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it('stays unsupported and asks nothing when the build names no release service', async () => {
    const host = new FakeHost().install();
    const { result } = renderHook(() => UpdateChecker({ manifestUrl: '' }));
    expect(result.current.status).toEqual({ kind: 'unsupported', reason: UNSUPPORTED_REASON });
    expect(result.current.configured).toBe(false);
    act(() => result.current.check());
    await act(() => vi.runAllTimersAsync());
    expect(result.current.status.kind).toBe('unsupported');
    expect(host.invocations).toEqual([]);
  });

  it('uses the build setting and the shared version constant by default', () => {
    new FakeHost().install();
    const { result } = renderHook(() => UpdateChecker());
    expect(result.current.version).toBe(APP_VERSION);
    expect(result.current.configured).toBe(releaseManifestUrl !== '');
  });

  it('checks once at start and publishes the offer', async () => {
    const { host, pending } = scriptedHost();
    const { result } = renderHook(() => UpdateChecker({ manifestUrl: URL }));
    expect(result.current.status).toEqual({ kind: 'checking' });
    expect(host.commands()).toEqual(['fetch_update_manifest']);
    await act(async () => pending[0].resolve(manifest({ version: '0.4.0' })));
    expect(result.current.status).toEqual({
      kind: 'available',
      manifest: manifest({ version: '0.4.0' }),
      mandatory: false,
      ignored: false,
    });
  });

  it('lets the check that finishes last set the status', async () => {
    const { pending } = scriptedHost();
    const { result } = renderHook(() => UpdateChecker({ manifestUrl: URL }));
    act(() => result.current.check());
    expect(pending).toHaveLength(2);
    await act(async () => pending[1].resolve(manifest({ version: '0.4.0' })));
    expect(result.current.status.kind).toBe('available');
    await act(async () => pending[0].reject('Release manifest request failed: offline'));
    expect(result.current.status).toEqual({ kind: 'failed', reason: 'Release manifest request failed: offline' });
    act(() => result.current.check());
    expect(result.current.status).toEqual({ kind: 'checking' });
  });

  it('marks a skipped offer at once, saves the list and checks again', async () => {
    const { host, pending } = scriptedHost();
    const { result } = renderHook(() => UpdateChecker({ manifestUrl: URL }));
    await act(async () => pending[0].resolve(manifest({ version: '0.4.0' })));

    act(() => result.current.skip('0.4.0'));
    expect(localStorage.getItem(IGNORED_UPDATES_KEY)).toBe('["0.4.0"]');
    expect(result.current.status.kind).toBe('checking');
    expect(host.commands()).toHaveLength(2);
    await act(async () => pending[1].resolve(manifest({ version: '0.4.0' })));
    expect(result.current.status).toMatchObject({ kind: 'available', ignored: true });

    act(() => result.current.skip('0.4.0'));
    expect(host.commands()).toHaveLength(2);
    expect(localStorage.getItem(IGNORED_UPDATES_KEY)).toBe('["0.4.0"]');

    act(() => result.current.unskip('0.4.0'));
    expect(localStorage.getItem(IGNORED_UPDATES_KEY)).toBe('[]');
    expect(host.commands()).toHaveLength(3);
    await act(async () => pending[2].resolve(manifest({ version: '0.4.0' })));
    expect(result.current.status).toMatchObject({ kind: 'available', ignored: false });
  });

  it('flips ignored at once while the re-check is still running', async () => {
    const controller = new UpdateController({ manifestUrl: URL });
    const { pending } = scriptedHost();
    controller.check();
    await act(async () => pending[0].resolve(manifest({ version: '0.4.0' })));
    const seen: unknown[] = [];
    controller.subscribe(() => seen.push(controller.getStatus()));
    controller.skip('0.4.0');
    expect(seen[0]).toMatchObject({ kind: 'available', ignored: true });
    expect(seen[1]).toEqual({ kind: 'checking' });
  });

  it('keeps a skipped version on the list when it turns mandatory, and offers it', async () => {
    localStorage.setItem(IGNORED_UPDATES_KEY, '["0.4.0"]');
    const { pending } = scriptedHost();
    const { result } = renderHook(() => UpdateChecker({ manifestUrl: URL }));
    await act(async () => pending[0].resolve(manifest({ version: '0.4.0', minimumVersion: '0.4.0' })));
    expect(result.current.status).toMatchObject({ kind: 'available', mandatory: true, ignored: false });
    act(() => result.current.skip('0.5.0'));
    expect(result.current.status.kind).toBe('checking');
    expect(JSON.parse(localStorage.getItem(IGNORED_UPDATES_KEY)!)).toEqual(['0.4.0', '0.5.0']);
  });

  it('keeps the 20 newest skipped versions across runs', () => {
    new FakeHost(() => new Promise(() => {})).install();
    for (let run = 0; run < 3; run++) {
      const controller = new UpdateController({ manifestUrl: URL });
      for (let i = run * 7; i < Math.min(run * 7 + 7, 21); i++) controller.skip(`1.${i}.0`);
    }
    const stored = JSON.parse(localStorage.getItem(IGNORED_UPDATES_KEY)!);
    expect(stored).toHaveLength(20);
    expect(stored[0]).toBe('1.1.0');
    expect(stored[19]).toBe('1.20.0');
  });

  it('still changes the list in memory when storage cannot be written', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const { pending } = scriptedHost();
    const controller = new UpdateController({ manifestUrl: URL });
    controller.skip('0.4.0');
    expect(controller.skipList()).toEqual(['0.4.0']);
    await act(async () => pending[0].resolve(manifest({ version: '0.4.0' })));
    expect(controller.getStatus()).toMatchObject({ ignored: true });
  });

  it('reports an unreadable manifest', async () => {
    const { pending } = scriptedHost();
    const { result } = renderHook(() => UpdateChecker({ manifestUrl: URL }));
    await act(async () => pending[0].resolve({ version: '0.4.0', url: 'http://x.test/' }));
    expect(result.current.status).toEqual({ kind: 'failed', reason: UNREADABLE_MANIFEST_MESSAGE });
  });
});
