import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { LocaleProvider } from '../../app/i18n';
import type { FirmwareOffer, FirmwarePhase } from '../../device/firmwareModel';
import type { FirmwareUpdaterResult } from '../../device/firmwareUpdate';
import { FirmwareCard } from './FirmwareCard';

const AVAILABLE: FirmwareOffer = { kind: 'available', installed: '0.5', available: '0.6', model: 'shifter-dorva' };
const CURRENT: FirmwareOffer = { kind: 'current', installed: '0.7' };
const SERVICE: FirmwareOffer = { kind: 'service', installed: '0.4' };
const NONE: FirmwareOffer = { kind: 'none' };
const RETRY = 'Nothing is lost: plug the shifter back in and press Update again.';

function firmware(patch: Partial<FirmwareUpdaterResult> = {}): FirmwareUpdaterResult {
  return { offer: AVAILABLE, phase: 'idle', progress: 0, error: null, start: vi.fn(async () => undefined), ...patch };
}

function show(result: FirmwareUpdaterResult) {
  return render(
    <LocaleProvider>
      <FirmwareCard firmware={result} />
    </LocaleProvider>,
  );
}

describe('FirmwareCard', () => {
  it.each<{ name: string; offer: FirmwareOffer; phase: FirmwarePhase; text: string | null; subtle?: boolean }>([
    {
      name: 'an available update',
      offer: AVAILABLE,
      phase: 'idle',
      text: 'Version 0.6 is ready for this shifter. It takes about 10 seconds and keeps your settings.',
    },
    { name: 'a current unit, quietly', offer: CURRENT, phase: 'idle', text: 'Up to date — firmware 0.7.', subtle: true },
    {
      name: 'a unit without the updater',
      offer: SERVICE,
      phase: 'idle',
      text: 'Newer firmware (0.6) exists, but this unit was made before updates over USB. Contact Quorvel support for a service update.',
    },
    { name: 'nothing to offer', offer: NONE, phase: 'idle', text: null },
    { name: 'done, the unit now current', offer: { kind: 'current', installed: '0.6' }, phase: 'done', text: 'Updated to 0.6.' },
    { name: 'done, then a model without an image', offer: NONE, phase: 'done', text: 'Updated to .' },
    { name: 'done, but offered again', offer: AVAILABLE, phase: 'done', text: 'Version 0.6 is ready for this shifter. It takes about 10 seconds and keeps your settings.' },
    { name: 'an error without an offer', offer: NONE, phase: 'error', text: null },
  ])('shows $name', ({ offer, phase, text, subtle = false }) => {
    const { container } = show(firmware({ offer, phase, error: phase === 'error' ? 'boom' : null }));
    const card = container.querySelector('section');
    if (offer.kind === 'none' && phase === 'idle') {
      expect(container.innerHTML).toBe('');
      return;
    }
    expect(card?.className).toBe('card firmware-card');
    expect(card?.querySelector('h3')?.textContent).toBe('Firmware update');
    const help = card?.querySelector('.section-help');
    expect(help?.textContent ?? null).toBe(text);
    if (help) expect(help.classList.contains('subtle')).toBe(subtle);
    expect(screen.queryAllByRole('button').length).toBe(offer.kind === 'available' ? 1 : 0);
  });

  it.each<{ phase: FirmwarePhase; progress: number; text: string; width: string; now: string }>([
    { phase: 'preparing', progress: 0, text: 'Preparing… keep the shifter plugged in.', width: '0%', now: '0' },
    { phase: 'writing', progress: 0, text: 'Writing firmware… 0% — keep the shifter plugged in.', width: '0%', now: '0' },
    { phase: 'writing', progress: 1 / 34, text: 'Writing firmware… 3% — keep the shifter plugged in.', width: '3%', now: '3' },
    { phase: 'writing', progress: 33 / 34, text: 'Writing firmware… 97% — keep the shifter plugged in.', width: '97%', now: '97' },
    { phase: 'restarting', progress: 33 / 34, text: 'Restarting the shifter…', width: '100%', now: '97' },
  ])('draws $phase at $now %', ({ phase, progress, text, width, now }) => {
    // Busy rows take precedence over the offer, whatever it is.
    for (const offer of [AVAILABLE, NONE]) {
      const { container, unmount } = show(firmware({ offer, phase, progress }));
      expect(container.querySelector('.section-help')?.textContent).toBe(text);
      const bar = screen.getByRole('progressbar');
      expect(bar.className).toBe('firmware-progress');
      expect(bar.getAttribute('aria-valuenow')).toBe(now);
      expect(bar.getAttribute('aria-valuemin')).toBe('0');
      expect(bar.getAttribute('aria-valuemax')).toBe('100');
      expect((bar.firstElementChild as HTMLElement).style.width).toBe(width);
      expect(screen.queryByRole('button')).toBeNull();
      unmount();
    }
  });

  it('starts the update from its button, labelled with the version', () => {
    const result = firmware();
    show(result);
    const button = screen.getByRole('button', { name: 'Update to 0.6' });
    expect(button.className).toContain('primary');
    expect(button.querySelector('svg')).not.toBeNull();
    fireEvent.click(button);
    expect(result.start).toHaveBeenCalledTimes(1);
  });

  it('shows a failure with the retry help under the offer', () => {
    show(
      firmware({
        phase: 'error',
        error: 'The unit did not appear in update mode. Unplug it, plug it back in and try again.',
      }),
    );
    const alert = screen.getByRole('alert');
    expect(alert.className).toBe('error-box device-error');
    expect(alert.textContent).toBe(
      'The update did not finish: The unit did not appear in update mode. Unplug it, plug it back in and try again. ' +
        RETRY,
    );
    expect(alert.querySelector('svg')).not.toBeNull();
    expect(screen.getByRole('button', { name: 'Update to 0.6' })).toBeTruthy();
  });

  it('shows no alert for an error phase without a message, nor for a message outside the error phase', () => {
    show(firmware({ phase: 'error', error: null }));
    expect(screen.queryByRole('alert')).toBeNull();
    show(firmware({ phase: 'done', error: 'old', offer: CURRENT }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
