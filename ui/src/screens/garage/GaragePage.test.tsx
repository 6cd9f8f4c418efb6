// The garage in the whole frame with units on a fake bus: the stage tells about the unit it shows, the
// side column about the shifter, whichever stage is chosen.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LocaleProvider } from '../../app/i18n';
import { FakeHost } from '../../testing/fakeHost';
import {
  FakeHandbrakeUnit,
  FakeSerialBus,
  FakeShifterUnit,
  handbrakeIdentityLine,
  usbPort,
} from '../../testing/fakeSerialBus';
import { AppFrame } from '../frame/AppFrame';

const SHIFTER_SERIAL = '3c9e41d07a52b86f0e1d4a97';
const HANDBRAKE_SERIAL = '0a1b2c3d4e5f60718293a4b5';

async function garageWith(units: { shifter: boolean; handbrake: boolean; handbrakeModel?: string }): Promise<void> {
  const bus = new FakeSerialBus().install();
  if (units.shifter) {
    bus.plug(usbPort('COM3', { product: 'Quorvel Shifter Dorva', serialNumber: SHIFTER_SERIAL }), new FakeShifterUnit());
  }
  if (units.handbrake) {
    const unit = new FakeHandbrakeUnit(handbrakeIdentityLine({ model: units.handbrakeModel }));
    bus.plug(usbPort('COM5', { product: 'Quorvel Handbrake', serialNumber: HANDBRAKE_SERIAL }), unit);
  }
  render(
    <LocaleProvider>
      <AppFrame />
    </LocaleProvider>,
  );
  await act(() => vi.advanceTimersByTimeAsync(3000));
}

const chooseStage = (card: 0 | 1) => fireEvent.click(document.querySelectorAll<HTMLElement>('.lineup-card')[card]);

/** What the stage's pill and specs strip say, and whether the pill is lit. */
function stage() {
  const pill = document.querySelector('.stage-top .pill');
  return {
    pill: pill?.textContent,
    online: pill?.classList.contains('online'),
    specs: [...document.querySelectorAll('.specs dd')].map((cell) => cell.textContent),
  };
}

/** What the side column says about the shifter. */
function side() {
  return {
    state: document.querySelector('.monitor .small-label')?.textContent,
    gear: screen.getByTestId('gear-figure').textContent,
    line: document.querySelector('.monitor-line')?.textContent,
    switchEnabled: [...document.querySelectorAll<HTMLButtonElement>('.mode-strip button')].map((b) => !b.disabled),
    rows: [...document.querySelectorAll('.mode-card .setting-line')].map((row) => row.textContent),
  };
}

const SHIFTER_LIVE = {
  state: 'LIVE',
  gear: 'N',
  line: 'Neutral',
  switchEnabled: [true, true],
  rows: ['ModeNormal', 'ConfigurationLoaded'],
};
const SHIFTER_OFFLINE = {
  state: 'OFFLINE',
  gear: '—',
  line: 'Awaiting device',
  switchEnabled: [false, false],
  rows: ['Mode—', 'ConfigurationNot loaded'],
};
const NOTHING_ON_STAGE = { pill: 'Not connected', online: false, specs: ['USB', '—', '—'] };

beforeEach(() => {
  vi.useFakeTimers();
  Element.prototype.scrollTo ??= () => undefined;
});

afterEach(() => {
  cleanup();
  FakeHost.uninstall();
  localStorage.clear();
  vi.useRealTimers();
});

describe('the garage with units connected', { timeout: 20000 }, () => {
  it.each([
    {
      name: 'both units, the handbrake on stage',
      units: { shifter: true, handbrake: true },
      card: 1 as const,
      stage: { pill: 'Connected', online: true, specs: ['COM5', '1.2', HANDBRAKE_SERIAL] },
      side: SHIFTER_LIVE,
    },
    {
      name: 'both units, the shifter on stage',
      units: { shifter: true, handbrake: true },
      card: 0 as const,
      stage: { pill: 'Connected', online: true, specs: ['COM3', '0.6', SHIFTER_SERIAL] },
      side: SHIFTER_LIVE,
    },
    {
      name: 'the shifter alone, the handbrake on stage',
      units: { shifter: true, handbrake: false },
      card: 1 as const,
      stage: NOTHING_ON_STAGE,
      side: SHIFTER_LIVE,
    },
    {
      name: 'the handbrake alone, the shifter on stage',
      units: { shifter: false, handbrake: true },
      card: 0 as const,
      stage: NOTHING_ON_STAGE,
      side: SHIFTER_OFFLINE,
    },
  ])('$name', async ({ units, card, stage: shownStage, side: shownSide }) => {
    await garageWith(units);
    chooseStage(card);
    expect(stage()).toEqual(shownStage);
    expect(side()).toEqual(shownSide);
  });
});

describe("the handbrake's name", { timeout: 20000 }, () => {
  /** How the garage's handbrake stage (its accessible name and heading) and line-up card name the unit. */
  function names() {
    const text = (selector: string) => document.querySelector(selector)?.textContent;
    return {
      stage: document.querySelector('.stage')?.getAttribute('aria-label'),
      heading: text('.stage-caption h3'),
      card: text('.lineup-card:nth-child(2) strong'),
    };
  }

  it.each([
    { name: 'a Pelka unit is named Pelka', handbrake: true, model: 'handbrake-kessa', shown: 'Quorvel Handbrake Pelka' },
    { name: 'a Dorva unit is named Dorva', handbrake: true, model: 'handbrake-dorva', shown: 'Quorvel Handbrake Dorva' },
    { name: 'without a handbrake the family keeps its own name', handbrake: false, model: undefined, shown: 'Quorvel Handbrake Dorva' },
  ])('$name, on the garage as on the device page', async ({ handbrake, model, shown }) => {
    await garageWith({ shifter: true, handbrake, handbrakeModel: model });
    chooseStage(1);
    expect(names()).toEqual({ stage: shown, heading: shown, card: shown });
    expect(document.querySelectorAll('.specs dd')[2].textContent).toBe(handbrake ? HANDBRAKE_SERIAL : '—');

    fireEvent.click(document.querySelector<HTMLElement>('.stage-caption .button.primary')!);
    expect(document.querySelector('.device-title')?.textContent).toBe(shown);
    expect(document.querySelectorAll('.subnav-name')[1].textContent).toBe(shown);
  });
});
