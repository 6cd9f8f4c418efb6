import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../testing/fakeHost';
import {
  ANALYTICS_ID_KEY,
  ANALYTICS_OFF_KEY,
  createTracker,
  filterProperties,
  isAnalyticsEnabled,
  isAnalyticsOptedOut,
  platformOf,
  setAnalyticsOptOut,
  trackEvent,
} from './analytics';

const settings = { projectKey: 'phc_test', captureOrigin: 'https://capture.example.test' };
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  fetchMock = vi.fn(() => Promise.resolve(new Response(null, { status: 200 })));
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => {
  FakeHost.uninstall();
  localStorage.clear();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function sentBodies(): Record<string, unknown>[] {
  return fetchMock.mock.calls.map(([, init]) => JSON.parse((init as RequestInit).body as string));
}

describe('filterProperties', () => {
  it.each([
    ['port_name', 'COM3', undefined],
    ['serialNumber', 'ABC', undefined],
    ['userId', 'x', undefined],
    ['zip', '1000', undefined],
    ['EMAIL', 'a@b', undefined],
    ['description', 'x', undefined],
    ['filePath', 'x', undefined],
    ['uidHash', 'x', undefined],
    ['car', null, null],
    ['track', 'Monza', 'Monza'],
    ['car', 'x'.repeat(200), 'x'.repeat(120)],
    ['car', 'x'.repeat(119) + '🏁🏁', 'x'.repeat(119) + '🏁'],
    ['car', '🏎'.repeat(130), '🏎'.repeat(120)],
    ['car', 'x'.repeat(119) + '\ud83c', 'x'.repeat(119) + '\ud83c'],
    ['count', 3, 3],
    ['flag', false, false],
    ['bad', NaN, undefined],
    ['huge', Infinity, undefined],
    ['nested', { a: 1 }, undefined],
    ['list', [1], undefined],
    ['missing', undefined, undefined],
  ])('%s = %o -> %o', (name, value, expected) => {
    const filtered = filterProperties({ [name]: value });
    expect(name in filtered).toBe(expected !== undefined);
    if (expected !== undefined) expect(filtered[name]).toEqual(expected);
  });

  it('keeps the remaining members in their order', () => {
    expect(Object.keys(filterProperties({ game: 'ac', port: 'x', car: 'a', track: 't' }))).toEqual([
      'game',
      'car',
      'track',
    ]);
  });

  it('keeps a member named __proto__ as data', () => {
    const filtered = filterProperties(JSON.parse('{"__proto__": "car", "car": "b"}'));
    expect(Object.getOwnPropertyNames(filtered)).toEqual(['__proto__', 'car']);
  });
});

describe('platformOf', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['something WINDOWS phone Linux', 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macos'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'linux'],
    ['Mozilla/5.0 (X11; linux x86_64)', 'unknown'],
    ['', 'unknown'],
  ])('%s -> %s', (ua, platform) => {
    expect(platformOf(ua)).toBe(platform);
  });
});

describe('trackEvent with a project key', () => {
  it('posts one event with the exact payload to the capture path, kept alive', () => {
    new FakeHost().install();
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2025-03-04T05:06:07.089Z'));
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (X11; Linux x86_64)');
    const tracker = createTracker(settings);

    tracker.trackEvent('game_ended', { game: 'ac', car: null, platform: 'amiga', port: 'COM3', minutes: 4 });

    expect(fetchMock).toHaveBeenCalledOnce();
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe('https://capture.example.test/i/v0/e/');
    expect(init).toMatchObject({ method: 'POST', headers: { 'Content-Type': 'application/json' }, keepalive: true });
    const id = localStorage.getItem(ANALYTICS_ID_KEY)!;
    expect(id).toMatch(UUID);
    // Order of members matters to the reader of the wire format.
    expect(init.body).toBe(
      JSON.stringify({
        api_key: 'phc_test',
        event: 'game_ended',
        distinct_id: id,
        timestamp: '2025-03-04T05:06:07.089Z',
        properties: {
          game: 'ac',
          car: null,
          minutes: 4,
          app_version: '0.3.4',
          platform: 'linux',
          $process_person_profile: false,
          $ip: null,
        },
      }),
    );
  });

  it('keeps one distinct id across events, and an empty stored id is replaced', () => {
    new FakeHost().install();
    localStorage.setItem(ANALYTICS_ID_KEY, '');
    const tracker = createTracker(settings);
    tracker.trackEvent('app_opened');
    tracker.trackEvent('app_opened');
    const [first, second] = sentBodies();
    expect(first.distinct_id).toMatch(UUID);
    expect(second.distinct_id).toBe(first.distinct_id);
    expect(first.properties).toEqual({
      app_version: '0.3.4',
      platform: expect.any(String),
      $process_person_profile: false,
      $ip: null,
    });
  });

  it('honours the opt-out from the very next event and keeps the id when opting back in', () => {
    new FakeHost().install();
    localStorage.setItem(ANALYTICS_ID_KEY, 'stored-id');
    const tracker = createTracker(settings);

    setAnalyticsOptOut(true);
    expect(localStorage.getItem(ANALYTICS_OFF_KEY)).toBe('1');
    expect(isAnalyticsOptedOut()).toBe(true);
    tracker.trackEvent('app_opened');
    expect(fetchMock).not.toHaveBeenCalled();

    setAnalyticsOptOut(false);
    expect(localStorage.getItem(ANALYTICS_OFF_KEY)).toBeNull();
    tracker.trackEvent('app_opened');
    expect(sentBodies().map((b) => b.distinct_id)).toEqual(['stored-id']);
  });

  it.each([['0'], ['true'], ['']])('an opt-out value of %o does not opt out', (value) => {
    new FakeHost().install();
    localStorage.setItem(ANALYTICS_OFF_KEY, value);
    expect(isAnalyticsOptedOut()).toBe(false);
    createTracker(settings).trackEvent('app_opened');
    expect(fetchMock).toHaveBeenCalledOnce();
  });

  it('sends nothing outside the desktop host', () => {
    const tracker = createTracker(settings);
    expect(tracker.isAnalyticsEnabled()).toBe(false);
    tracker.trackEvent('app_opened');
    expect(fetchMock).not.toHaveBeenCalled();
    expect(localStorage.getItem(ANALYTICS_ID_KEY)).toBeNull();
  });

  it('never lets a failure reach the caller', async () => {
    new FakeHost().install();
    const tracker = createTracker(settings);
    fetchMock.mockImplementation(() => Promise.reject(new TypeError('network down')));
    expect(() => tracker.trackEvent('app_opened')).not.toThrow();
    fetchMock.mockImplementation(() => {
      throw new TypeError('fetch refused');
    });
    expect(() => tracker.trackEvent('app_opened')).not.toThrow();
    const hostile = Object.defineProperty({}, 'car', {
      enumerable: true,
      get() {
        throw new Error('getter failed');
      },
    });
    expect(() => tracker.trackEvent('app_opened', hostile)).not.toThrow();
    await Promise.resolve();
  });

  it('makes a fresh id for every event when storage cannot be reached', () => {
    new FakeHost().install();
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    const tracker = createTracker(settings);
    tracker.trackEvent('app_opened');
    tracker.trackEvent('app_opened');
    const [a, b] = sentBodies();
    expect(a.distinct_id).toMatch(UUID);
    expect(b.distinct_id).toMatch(UUID);
    expect(a.distinct_id).not.toBe(b.distinct_id);
  });
});

describe('the build settings', () => {
  it('have no key, so nothing is sent even in the host and no id is made', () => {
    new FakeHost().install();
    expect(isAnalyticsEnabled()).toBe(false);
    trackEvent('app_opened');
    expect(fetchMock).not.toHaveBeenCalled();
    expect(localStorage.getItem(ANALYTICS_ID_KEY)).toBeNull();
  });
});
