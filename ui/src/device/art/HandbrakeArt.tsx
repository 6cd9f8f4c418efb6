// The handbrake drawn as a still picture; it shows no live state.
import { useTranslation } from '../../app/i18n';
import './art.css';

export function HandbrakeArt() {
  const { t } = useTranslation();
  return (
    <svg className="device-art handbrake-art" viewBox="0 0 460 300" role="img" aria-label={t('hb.artLabel')}>
      <defs>
        <linearGradient id="handbrake-body" x1="0" y1="0" x2="1" y2="0">
          <stop offset="0" stopColor="#30343a" />
          <stop offset="1" stopColor="#111318" />
        </linearGradient>
      </defs>
      <ellipse cx="230" cy="266" rx="145" ry="16" fill="#000" opacity="0.35" />
      <polygon points="107,212 351,212 337,260 121,260" fill="url(#handbrake-body)" stroke="#464b52" strokeWidth="2" />
      <line x1="198" y1="220" x2="247" y2="78" stroke="#5f666e" strokeWidth="18" strokeLinecap="round" />
      <line x1="247" y1="81" x2="274" y2="25" stroke="#111318" strokeWidth="31" strokeLinecap="round" />
      <line x1="256" y1="61" x2="277" y2="25" stroke="#3e434a" strokeWidth="5" strokeLinecap="round" opacity="0.7" />
      <circle cx="195" cy="226" r="19" fill="#0b0d10" stroke="#555b63" strokeWidth="5" />
      <rect x="232" y="224" width="87" height="23" rx="4" fill="#0b0d10" stroke="#393e45" />
      <text
        x="275"
        y="240"
        textAnchor="middle"
        fill="#e7e9ec"
        fontSize="10"
        fontWeight="700"
        letterSpacing="1.6"
        fontFamily="system-ui, -apple-system, Segoe UI, sans-serif"
      >
        QUORVEL
      </text>
    </svg>
  );
}
