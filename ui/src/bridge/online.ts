// The online commands the page uses: the release manifest and the download page.
import { invokeCommand, isDesktopHost } from './host';

/**
 * The release service's manifest as the back end fetched it: any JSON value. The update check validates
 * it with the same check as a manifest the browser fetched itself.
 */
export async function fetchUpdateManifest(url: string): Promise<unknown> {
  return invokeCommand<unknown>('fetch_update_manifest', { url });
}

/** Opens the download page in the user's browser; in a browser, in a new context with no way back. */
export async function openDownloadPage(url: string): Promise<void> {
  if (!isDesktopHost()) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return;
  }
  await invokeCommand('open_download_page', { url });
}
