// The shifter box drawn in an oblique projection: the top plate's own coordinates (u across, w back from
// the front edge) map to the screen by x = 150 + u + 0.4·w, y = 191 − 0.6·w.
import { useLayoutEffect, useRef } from 'react';
import { useTranslation, type Translation } from '../../app/i18n';
import type { ButtonPicture } from '../shifterConfig';
import './art.css';

export type ShifterArtVariant = 'entry' | 'lit';

export interface ShifterArtProps {
  activeGear?: number;
  name?: string;
  variant?: ShifterArtVariant;
  sequential?: boolean;
  buttons?: readonly (ButtonPicture | undefined)[];
}

const PLATE = 'matrix(1 0 0.4 -0.6 150 191)';
const FONT = 'system-ui, -apple-system, Segoe UI, sans-serif';
const SLOTS = [28, 54, 80, 106] as const;
const FAR_W = 80;
const NEAR_W = 44;
const NEUTRAL = { x: 241.8, y: 153.8 };
// The name's room on the 134-unit front face (x 150 to 284), with a little air at both edges.
const NAME_ROOM = 122;

/** Where a gear's slot ends on the plate; gears 1, 3, 5, 7 at the far end, 2, 4, 6, 8 at the near end. */
function gearSlot(gear: number): { u: number; w: number } | null {
  if (!Number.isInteger(gear) || gear < 1 || gear > 8) return null;
  return { u: SLOTS[Math.floor((gear - 1) / 2)], w: gear % 2 === 1 ? FAR_W : NEAR_W };
}

const screenOf = (u: number, w: number) => ({ x: 150 + u + 0.4 * w, y: 191 - 0.6 * w });

const BUTTON_LOOK: Record<ButtonPicture, { colour: string; glow: number }> = {
  off: { colour: '#1d2128', glow: 0 },
  lit: { colour: '#ff7a45', glow: 0.7 },
  pressed: { colour: '#ffd0b8', glow: 1 },
};

/** The picture's accessible name: "Quorvel shifter, gear 3, sequential mod fitted" in English. */
export function shifterArtLabel(t: Translation['t'], name: string, gear: number, sequential: boolean): string {
  const gearText =
    gear === 8
      ? t('sh.artReverse')
      : Number.isInteger(gear) && gear >= 1 && gear <= 7
        ? t('sh.artGear', { gear })
        : t('sh.artNeutral');
  return t(sequential ? 'sh.artLabelSequential' : 'sh.artLabel', { name, gear: gearText });
}

export function ShifterArt({
  activeGear = -1,
  name = 'QUORVEL',
  variant = 'lit',
  sequential = false,
  buttons = ['off', 'off'],
}: ShifterArtProps) {
  const id = (what: string) => `shifter-${what}-${variant}`;
  const url = (what: string) => `url(#${id(what)})`;
  const slot = gearSlot(activeGear);
  const foot = slot ? screenOf(slot.u, slot.w) : NEUTRAL;
  const tilt = (foot.x - NEUTRAL.x) * 0.11;
  const { t } = useTranslation();
  const label = shifterArtLabel(t, name, activeGear, sequential);
  const nameText = useRef<SVGTextElement>(null);
  // A name wider than the face is pressed to fit it; one that fits is drawn as it is. Measured by its drawn
  // box: WebKit's computed text length leaves the letter spacing out.
  useLayoutEffect(() => {
    const text = nameText.current;
    if (!text || typeof text.getBBox !== 'function') return;
    text.removeAttribute('textLength');
    text.removeAttribute('lengthAdjust');
    if (text.getBBox().width <= NAME_ROOM) return;
    text.setAttribute('textLength', String(NAME_ROOM));
    text.setAttribute('lengthAdjust', 'spacingAndGlyphs');
  }, [name]);

  return (
    <svg className="device-art" viewBox="0 0 460 340" role="img" aria-label={label}>
      <defs>
        <linearGradient id={id('plate')} x1="0.1" y1="0" x2="0.7" y2="1">
          <stop offset="0" stopColor="#43484f" />
          <stop offset="1" stopColor="#23272d" />
        </linearGradient>
        <linearGradient id={id('front')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#25292f" />
          <stop offset="0.55" stopColor="#171a1f" />
          <stop offset="1" stopColor="#0d0f12" />
        </linearGradient>
        <linearGradient id={id('side')} x1="0" y1="0" x2="1" y2="0">
          <stop offset="0" stopColor="#191c21" />
          <stop offset="1" stopColor="#090a0c" />
        </linearGradient>
        <linearGradient id={id('steel')} x1="0" y1="0" x2="1" y2="0">
          <stop offset="0" stopColor="#585f67" />
          <stop offset="0.24" stopColor="#eef2f6" />
          <stop offset="0.56" stopColor="#9aa2ab" />
          <stop offset="1" stopColor="#3f454b" />
        </linearGradient>
        <linearGradient id={id('knob')} x1="0" y1="0" x2="1" y2="0">
          <stop offset="0" stopColor="#191c20" />
          <stop offset="0.18" stopColor="#3b4046" />
          <stop offset="0.4" stopColor="#2a2e33" />
          <stop offset="0.78" stopColor="#131518" />
          <stop offset="0.93" stopColor="#0c0e10" />
          <stop offset="1" stopColor="#22262b" />
        </linearGradient>
        <linearGradient id={id('sheen')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#fff" stopOpacity="0.16" />
          <stop offset="0.55" stopColor="#fff" stopOpacity="0.05" />
          <stop offset="1" stopColor="#fff" stopOpacity="0" />
        </linearGradient>
        <radialGradient id={id('glow')} cx="0.5" cy="0.5" r="0.5">
          <stop offset="0" stopColor="#ff7a45" stopOpacity="0.6" />
          <stop offset="1" stopColor="#ff7a45" stopOpacity="0" />
        </radialGradient>
      </defs>

      <ellipse cx="229" cy="318" rx="104" ry="8" fill="#000" opacity="0.5" />
      <rect x="150" y="191" width="134" height="120" fill={url('front')} />
      <polygon points="284,191 324,131 324,251 284,311" fill={url('side')} />
      <polygon points="150,191 284,191 324,131 190,131" fill={url('plate')} />
      <rect x="150" y="191" width="134" height="7" fill="#1b1f24" />
      <polygon points="284,191 284,198 324,138 324,131" fill="#12151a" />

      <line x1="150" y1="191" x2="284" y2="191" stroke="#5d646d" strokeWidth="1.1" opacity="0.6" />
      <line x1="150" y1="198" x2="284" y2="198" stroke="#000" strokeWidth="1" opacity="0.5" />
      <line x1="150" y1="191" x2="150" y2="311" stroke="#4a5057" strokeWidth="1" opacity="0.4" />
      <polyline
        points="150,311 284,311 324,251"
        fill="none"
        stroke="#575e67"
        strokeWidth="1.2"
        strokeLinejoin="round"
        opacity="0.85"
      />
      <line x1="150" y1="309" x2="284" y2="309" stroke="#000" strokeWidth="2.5" opacity="0.45" />
      <line x1="284" y1="191" x2="284" y2="311" stroke="#5b626b" strokeWidth="1.2" opacity="0.6" />

      <g transform={PLATE} data-part="gate">
        <rect x="22.6" y="56.6" width="88.8" height="10.8" rx="5.4" fill="#060708" />
        {SLOTS.map((u) => (
          <rect key={u} x={u - 5.4} y="38.6" width="10.8" height="46.8" rx="5.4" fill="#060708" />
        ))}
        {SLOTS.map((u) => (
          <path
            key={`rim-${u}`}
            d={`M${u - 5.4} 82.9A5.4 5.4 0 0 1 ${u + 5.4} 82.9`}
            fill="none"
            stroke="#4b525b"
            strokeWidth="0.7"
            opacity="0.32"
          />
        ))}
        <circle cx="121" cy="56" r="3.4" fill="#a8813c" stroke="#6d5324" strokeWidth="0.8" />
        {slot && (
          <g data-part="engaged">
            <circle cx={slot.u} cy={slot.w} r="16" fill={url('glow')} />
            <circle cx={slot.u} cy={slot.w} r="4.4" fill="#ff7a45" />
          </g>
        )}
        {variant === 'lit' &&
          [67, 93].map((u, index) => {
            const look = BUTTON_LOOK[buttons[index] ?? 'off'] ?? BUTTON_LOOK.off;
            return (
              <g key={u} data-part={`button-${index + 1}`}>
                <circle cx={u} cy="13" r="11" fill="#06070a" />
                <circle cx={u} cy="13" r="9.2" fill="#171a1f" stroke="#4d545e" strokeWidth="1.1" />
                {look.glow > 0 && <circle cx={u} cy="13" r="14" fill={url('glow')} opacity={look.glow} />}
                <circle
                  cx={u}
                  cy="13"
                  r="6.8"
                  fill={look.colour}
                  stroke="#000"
                  strokeOpacity="0.4"
                  strokeWidth="0.8"
                />
              </g>
            );
          })}
        {sequential && (
          <line
            x1="54"
            y1="42"
            x2="54"
            y2="82"
            stroke="#ff7a45"
            strokeWidth="2"
            strokeLinecap="round"
            opacity="0.5"
          />
        )}
      </g>

      {sequential && (
        <g transform={`translate(${NEUTRAL.x} ${NEUTRAL.y})`} data-part="sequential-block">
          <ellipse cx="2" cy="7" rx="26" ry="5" fill="#000" opacity="0.4" />
          <path d="M-23 0 -15-8h31l8 8Z" fill="#fbfaf6" />
          <path d="M16 -8h8l-0 9-8 8Z" fill="#cbc8bf" />
          <path d="M-23 0h39v9h-39Z" fill="#e9e7df" />
          <path d="M-6 -8h12l-0 8h-12Z" fill="#b8b5ab" />
          <path d="M-23 0 -15-8h31l8 8Z" fill="none" stroke="#aeaba1" strokeWidth="0.7" />
          <line x1="-23" y1="0" x2="16" y2="0" stroke="#b8b5ab" strokeWidth="0.8" />
        </g>
      )}

      <g
        transform={`translate(${foot.x} ${foot.y}) rotate(${tilt.toFixed(3)})`}
        fill={url('steel')}
        data-part="lever"
        data-tilt={tilt.toFixed(3)}
      >
        <rect x="-4.5" y="-20" width="9" height="22" />
        <polygon points="-11,-20 -9,-36 9,-36 11,-20" />
        <rect x="-14" y="-41" width="28" height="6" rx="2" />
        <rect x="-15" y="-60" width="30" height="20" rx="2.5" />
        {Array.from({ length: 11 }, (_, i) => {
          const x = -13.5 + 2.7 * i;
          return <line key={i} x1={x} y1="-58" x2={x} y2="-42" stroke="#4a5158" strokeWidth="0.75" opacity="0.85" />;
        })}
        <rect x="-17" y="-68" width="34" height="8" rx="2.5" />
        {variant === 'entry' ? (
          <g transform="translate(0 -100)" data-part="knob-ball">
            <circle r="34" fill={url('knob')} />
            <path d="M-27 -11A29 29 0 0 1 -4 -30l3 18a18 18 0 0 0-14 13Z" fill={url('sheen')} />
            <path d="M-29 16a34 34 0 0 0 58 0" fill="#000" opacity="0.25" />
          </g>
        ) : (
          <g transform="translate(0 -144)" data-part="knob-tall">
            <path d="M-34 76V29Q-34 0 0 0 34 0 34 29v47q0 7-34 7t-34-7Z" fill={url('knob')} />
            <path d="M-27 10Q-14 2 -2 3l-3 60q-13 1-20-6Z" fill={url('sheen')} />
            <path
              d="M-34 76V29Q-34 0 0 0 34 0 34 29v47q0 7-34 7t-34-7Z"
              fill="none"
              stroke="#000"
              strokeOpacity="0.4"
              strokeWidth="1"
            />
            <path d="M-34 69q34 8 68 0v7q0 7-34 7t-34-7Z" fill="#000" opacity="0.28" />
          </g>
        )}
      </g>

      <g fontFamily={FONT} fontWeight="700" textAnchor="middle" data-part="gear-numbers">
        {SLOTS.map((u, column) => {
          const seq = sequential && column === 1;
          const colour = seq ? '#ff9d6e' : '#e3e8ee';
          const size = seq ? 9.5 : 10.5;
          const far = seq ? '13' : String(2 * column + 1);
          const near = seq ? '14' : column === 3 ? 'R' : String(2 * column + 2);
          return (
            <g key={u} fill={colour} fontSize={size}>
              <text x={u + 187.2} y="138.7">
                {far}
              </text>
              <text x={u + 162} y="176.5">
                {near}
              </text>
            </g>
          );
        })}
      </g>

      <text
        ref={nameText}
        className="device-name"
        x="217"
        y="253"
        textAnchor="middle"
        fill="#6a717b"
        fontSize="10"
        fontWeight="700"
        letterSpacing="3"
        fontFamily={FONT}
      >
        {name.toUpperCase()}
      </text>
    </svg>
  );
}
