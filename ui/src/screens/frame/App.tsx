// The whole page: the frame in its language, under the boundary of last resort.
import { LocaleProvider } from '../../app/i18n';
import { AppFrame } from './AppFrame';
import { FrameBoundary } from './FrameBoundary';

const reloadPage = () => window.location.reload();

/** `reload` loads the page again; a test watches it instead. */
export function App({ reload = reloadPage }: { reload?: () => void }) {
  return (
    <FrameBoundary reload={reload}>
      <LocaleProvider>
        <AppFrame />
      </LocaleProvider>
    </FrameBoundary>
  );
}
