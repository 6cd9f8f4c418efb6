// Anonymous usage events, sent only when the build has an analytics key, the page runs in the desktop
// host and the user has not opted out. Nothing here may ever fail towards a caller.
import { isDesktopHost } from '../bridge';
import { APP_VERSION } from './version';

export interface AnalyticsSettings {
  projectKey: string;
  captureOrigin: string;
}

/** Build settings: an empty key switches analytics off. */
export const analyticsProjectKey = '';
export const analyticsCaptureOrigin = 'https://eu.i.posthog.com';

export const ANALYTICS_ID_KEY = 'quorvel:analytics-id:v1';
export const ANALYTICS_OFF_KEY = 'quorvel:analytics-off:v1';
const CAPTURE_PATH = '/i/v0/e/';
const MAX_TEXT_LENGTH = 120;
// Property names that could carry personal or device-identifying data.
const BLOCKED_NAME_PARTS = ['uid', 'serial', 'email', 'name', 'user', 'ip', 'path', 'port'];

export type AnalyticsValue = string | number | boolean | null;
export type AnalyticsProperties = Record<string, unknown>;

// Cut by code points, so that a character outside the BMP is never split into a lone surrogate.
function firstCodePoints(text: string, count: number): string {
  let end = 0;
  for (let kept = 0; kept < count && end < text.length; kept++) {
    end += (text.codePointAt(end) ?? 0) > 0xffff ? 2 : 1;
  }
  return text.slice(0, end);
}

/** Keeps own members whose names are harmless and whose values are plain; texts are cut short. */
export function filterProperties(properties: AnalyticsProperties): Record<string, AnalyticsValue> {
  const kept: Record<string, AnalyticsValue> = Object.create(null);
  for (const [name, value] of Object.entries(properties)) {
    const lower = name.toLowerCase();
    if (BLOCKED_NAME_PARTS.some((part) => lower.includes(part))) continue;
    if (typeof value === 'string') kept[name] = firstCodePoints(value, MAX_TEXT_LENGTH);
    else if (typeof value === 'number' && Number.isFinite(value)) kept[name] = value;
    else if (typeof value === 'boolean' || value === null) kept[name] = value;
  }
  return kept;
}

export function platformOf(userAgent: string): 'windows' | 'macos' | 'linux' | 'unknown' {
  if (userAgent.toLowerCase().includes('windows')) return 'windows';
  if (userAgent.includes('Mac OS X') || userAgent.includes('Macintosh')) return 'macos';
  if (userAgent.includes('Linux')) return 'linux';
  return 'unknown';
}

export interface CapturePayload {
  api_key: string;
  event: string;
  distinct_id: string;
  timestamp: string;
  properties: Record<string, unknown>;
}

export function buildPayload(
  projectKey: string,
  event: string,
  distinctId: string,
  now: Date,
  properties: AnalyticsProperties,
  userAgent: string,
): CapturePayload {
  const filtered = filterProperties(properties);
  // The standard properties go last, replacing any same-named event property.
  for (const standard of ['app_version', 'platform', '$process_person_profile', '$ip']) delete filtered[standard];
  return {
    api_key: projectKey,
    event,
    distinct_id: distinctId,
    timestamp: now.toISOString(),
    properties: {
      ...filtered,
      app_version: APP_VERSION,
      platform: platformOf(userAgent),
      $process_person_profile: false,
      $ip: null,
    },
  };
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function isAnalyticsOptedOut(): boolean {
  try {
    return storage()?.getItem(ANALYTICS_OFF_KEY) === '1';
  } catch {
    return false;
  }
}

export function setAnalyticsOptOut(optOut: boolean): void {
  try {
    if (optOut) storage()?.setItem(ANALYTICS_OFF_KEY, '1');
    else storage()?.removeItem(ANALYTICS_OFF_KEY);
  } catch {
    // A storage failure leaves the choice as it was.
  }
}

function distinctId(): string {
  const store = storage();
  if (store) {
    try {
      const stored = store.getItem(ANALYTICS_ID_KEY);
      if (stored) return stored;
    } catch {
      return crypto.randomUUID();
    }
  }
  const id = crypto.randomUUID();
  try {
    store?.setItem(ANALYTICS_ID_KEY, id);
  } catch {
    // Kept for this event only.
  }
  return id;
}

/** A tracker bound to settings; the app uses the build's settings through `trackEvent`. */
export function createTracker(settings: AnalyticsSettings) {
  const isEnabled = () => settings.projectKey !== '' && isDesktopHost();
  const track = (event: string, properties: AnalyticsProperties = {}): void => {
    try {
      if (!isEnabled() || isAnalyticsOptedOut()) return;
      const payload = buildPayload(
        settings.projectKey,
        event,
        distinctId(),
        new Date(),
        properties,
        globalThis.navigator?.userAgent ?? '',
      );
      fetch(settings.captureOrigin + CAPTURE_PATH, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(payload),
        keepalive: true,
      }).catch(() => {});
    } catch {
      // The event is lost; callers never see a failure.
    }
  };
  return { trackEvent: track, isAnalyticsEnabled: isEnabled };
}

const buildTracker = createTracker({ projectKey: analyticsProjectKey, captureOrigin: analyticsCaptureOrigin });

export const trackEvent: (event: string, properties?: AnalyticsProperties) => void = buildTracker.trackEvent;
export const isAnalyticsEnabled: () => boolean = buildTracker.isAnalyticsEnabled;
