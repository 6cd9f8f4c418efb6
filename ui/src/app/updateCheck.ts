// Whether a newer release of the application exists, read from the release service's manifest.
// The application never updates itself: it only tells the user and opens the download page.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { fetchUpdateManifest, isDesktopHost } from '../bridge';
import { releaseManifestUrl } from './buildSettings';
import { APP_VERSION } from './version';

export const IGNORED_UPDATES_KEY = 'quorvel:ignored-updates:v1';
export const SKIP_LIST_LIMIT = 20;

export const UNSUPPORTED_REASON = 'No update endpoint is configured for this build.';
export const UNREADABLE_MANIFEST_MESSAGE = 'The release information could not be read.';
export const UNEXPECTED_RESPONSE_MESSAGE = 'Update service returned an unexpected response.';
export const statusMessage = (status: number) => `Update service returned ${status}.`;

export interface Semver {
  major: number;
  minor: number;
  patch: number;
  prerelease: string;
}

export interface ReleaseManifest {
  version: string;
  url: string;
  minimumVersion?: string;
  notes?: string;
  publishedAt?: string;
  [extra: string]: unknown;
}

export type UpdateStatus =
  | { kind: 'checking' }
  | { kind: 'unsupported'; reason: string }
  | { kind: 'current' }
  | { kind: 'available'; manifest: ReleaseManifest; mandatory: boolean; ignored: boolean }
  | { kind: 'failed'; reason: string };

const SEMVER = /^\s*(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z.-]+))?\s*$/;

export function parseSemver(text: string): Semver | null {
  const match = SEMVER.exec(text);
  if (!match) return null;
  return { major: Number(match[1]), minor: Number(match[2]), patch: Number(match[3]), prerelease: match[4] ?? '' };
}

/** -1, 0 or 1; a text that is no version compares equal to anything. */
export function compareSemver(a: string, b: string): -1 | 0 | 1 {
  const left = parseSemver(a);
  const right = parseSemver(b);
  if (!left || !right) return 0;
  for (const part of ['major', 'minor', 'patch'] as const) {
    if (left[part] !== right[part]) return left[part] < right[part] ? -1 : 1;
  }
  if (left.prerelease === right.prerelease) return 0;
  if (left.prerelease === '') return 1;
  if (right.prerelease === '') return -1;
  // Whole tags by character code: rc.10 sorts before rc.2, and capitals before small letters.
  return left.prerelease < right.prerelease ? -1 : 1;
}

export function validateManifest(value: unknown): ReleaseManifest | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const manifest = value as Record<string, unknown>;
  if (typeof manifest.version !== 'string' || !parseSemver(manifest.version)) return null;
  if (typeof manifest.url !== 'string' || !manifest.url.toLowerCase().startsWith('https://')) return null;
  if ('minimumVersion' in manifest) {
    const minimum = manifest.minimumVersion;
    if (minimum !== undefined && minimum !== '' && (typeof minimum !== 'string' || !parseSemver(minimum))) {
      return null;
    }
  }
  return value as ReleaseManifest;
}

export function decideUpdate(
  installed: string,
  manifest: ReleaseManifest | null,
  skipped: readonly string[],
): UpdateStatus {
  if (!manifest) return { kind: 'failed', reason: UNREADABLE_MANIFEST_MESSAGE };
  if (compareSemver(manifest.version, installed) !== 1) return { kind: 'current' };
  const minimum = manifest.minimumVersion;
  const mandatory = typeof minimum === 'string' && minimum !== '' && compareSemver(installed, minimum) === -1;
  return { kind: 'available', manifest, mandatory, ignored: !mandatory && skipped.includes(manifest.version) };
}

/** The validated manifest, or null when it is not one; fails with the message to show. */
export async function fetchManifest(url: string): Promise<ReleaseManifest | null> {
  if (isDesktopHost()) return validateManifest(await fetchUpdateManifest(url));
  const response = await fetch(url, { cache: 'no-store' });
  if (!response.ok) throw statusMessage(response.status);
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    throw UNEXPECTED_RESPONSE_MESSAGE;
  }
  return validateManifest(body);
}

export function loadSkipList(): string[] {
  try {
    const parsed: unknown = JSON.parse(globalThis.localStorage.getItem(IGNORED_UPDATES_KEY) ?? 'null');
    return Array.isArray(parsed) ? parsed.filter((entry): entry is string => typeof entry === 'string') : [];
  } catch {
    return [];
  }
}

export function saveSkipList(list: readonly string[]): void {
  try {
    globalThis.localStorage.setItem(IGNORED_UPDATES_KEY, JSON.stringify(list.slice(-SKIP_LIST_LIMIT)));
  } catch {
    // The list in memory still changes; storage catches up at the next change.
  }
}

function messageOf(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

export interface UpdateCheckerOptions {
  manifestUrl?: string;
  installedVersion?: string;
}

export interface UpdateCheckerState {
  status: UpdateStatus;
}

export interface UpdateCheckerResult {
  version: string;
  status: UpdateStatus;
  check: () => void;
  skip: (version: string) => void;
  unskip: (version: string) => void;
  configured: boolean;
}

/** Holds the status and the skip list; checks are not numbered, so the last one to finish sets the status. */
export class UpdateController {
  readonly version: string;
  readonly configured: boolean;
  private readonly manifestUrl: string;
  private skipped: string[];
  private status: UpdateStatus;
  private readonly listeners = new Set<() => void>();

  constructor({ manifestUrl = releaseManifestUrl, installedVersion = APP_VERSION }: UpdateCheckerOptions = {}) {
    this.manifestUrl = manifestUrl;
    this.version = installedVersion;
    this.configured = manifestUrl !== '';
    this.skipped = loadSkipList();
    this.status = this.configured ? { kind: 'checking' } : { kind: 'unsupported', reason: UNSUPPORTED_REASON };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getStatus = (): UpdateStatus => this.status;

  skipList(): readonly string[] {
    return this.skipped;
  }

  private setStatus(status: UpdateStatus): void {
    this.status = status;
    for (const listener of this.listeners) listener();
  }

  check = (): void => {
    if (!this.configured) return;
    this.setStatus({ kind: 'checking' });
    fetchManifest(this.manifestUrl).then(
      (manifest) => this.setStatus(decideUpdate(this.version, manifest, this.skipped)),
      (failure: unknown) => this.setStatus({ kind: 'failed', reason: messageOf(failure) }),
    );
  };

  skip = (version: string): void => {
    const added = !this.skipped.includes(version);
    if (added) this.skipped = [...this.skipped, version];
    saveSkipList(this.skipped);
    const status = this.status;
    if (status.kind === 'available' && !status.mandatory) this.setStatus({ ...status, ignored: true });
    if (added) this.check();
  };

  unskip = (version: string): void => {
    this.skipped = this.skipped.filter((entry) => entry !== version);
    saveSkipList(this.skipped);
    const status = this.status;
    if (status.kind === 'available' && status.manifest.version === version) this.setStatus({ ...status, ignored: false });
    this.check();
  };
}

/** The update check as a hook: created once by the app frame, checking once at start. */
export function UpdateChecker(options?: UpdateCheckerOptions): UpdateCheckerResult {
  const [controller] = useState(() => new UpdateController(options));
  useEffect(() => controller.check(), [controller]);
  const status = useSyncExternalStore(controller.subscribe, controller.getStatus);
  return {
    version: controller.version,
    status,
    check: controller.check,
    skip: controller.skip,
    unskip: controller.unskip,
    configured: controller.configured,
  };
}
