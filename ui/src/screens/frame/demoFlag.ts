import { isDesktopHost } from '../../bridge';

/** Demo mode: only outside the desktop host, and only when the query's `preview` is exactly "1". */
export function demoFromLocation(search: string): boolean {
  return !isDesktopHost() && new URLSearchParams(search).get('preview') === '1';
}

/** Reloads the page into demo mode, or out of it. */
export function toggleDemo(demo: boolean): void {
  window.location.search = demo ? '' : '?preview=1';
}
