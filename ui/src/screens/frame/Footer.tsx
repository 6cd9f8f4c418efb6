import { isDesktopHost } from '../../bridge';
import { APP_VERSION } from '../../app/version';
import { useTranslation } from '../../app/i18n';
import { demoToggleQuery } from '../../games/demo';

export interface FooterSession {
  name: string;
  track: string | null;
}

export interface FooterProps {
  demo: boolean;
  shifterConnected: boolean;
  shifterPort: string;
  session: FooterSession | null;
  openDriving(): void;
}

export function Footer({ demo, shifterConnected, shifterPort, session, openDriving }: FooterProps) {
  const { t } = useTranslation();
  const status = demo
    ? t('footer.simulated')
    : shifterConnected
      ? t('footer.connected', { port: shifterPort })
      : t('footer.ready');
  return (
    <footer className="footer">
      <div className="footer-status">
        <span className={shifterConnected ? 'footer-dot online' : 'footer-dot'} aria-hidden="true" />
        <span>{status}</span>
      </div>
      <div className="footer-session">
        {session && (
          <button type="button" className="footer-game" onClick={openDriving}>
            <span className="game-dot" aria-hidden="true" />
            {session.name}
            {session.track ? ` · ${session.track}` : ''}
          </button>
        )}
      </div>
      <div className="footer-brand">
        <span>
          QUORVEL CONTROL CENTER <span className="footer-version">{APP_VERSION}</span>
        </span>
        {!isDesktopHost() && (
          <button type="button" className="footer-demo" onClick={() => (window.location.search = demoToggleQuery(demo))}>
            {demo ? t('footer.exitDemo') : t('footer.tryDemo')}
          </button>
        )}
      </div>
    </footer>
  );
}
