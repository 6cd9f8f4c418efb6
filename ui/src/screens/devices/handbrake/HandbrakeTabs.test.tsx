import { fireEvent, render, screen, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { LocaleProvider } from '../../../app/i18n';
import { CurvePresets, defaultHandbrakeSettings, linearCurve } from '../../../device/handbrakeModel';
import type { HandbrakeSessionResult } from '../../../device/handbrakeSession';
import { HandbrakeCalibrationTab } from './HandbrakeCalibrationTab';
import { HandbrakeCurveTab } from './HandbrakeCurveTab';

function handbrake(patch: Partial<HandbrakeSessionResult> = {}): HandbrakeSessionResult {
  return {
    status: 'connected',
    port: 'COM5',
    connected: true,
    connect: vi.fn(),
    disconnect: vi.fn(),
    error: null,
    identity: null,
    firmware: '1.2',
    raw: 1985,
    preview: 470,
    settings: { ...defaultHandbrakeSettings },
    curve: linearCurve(),
    updateSettings: vi.fn(),
    updateCurve: vi.fn(),
    overrideCurve: vi.fn(),
    curveOverride: null,
    calibrating: false,
    startCalibration: vi.fn(),
    finishCalibration: vi.fn(),
    cancelCalibration: vi.fn(),
    saveDevice: vi.fn(async () => []),
    restoreDefaults: vi.fn(async () => []),
    dirty: false,
    saving: false,
    reading: false,
    configReady: true,
    ...patch,
  };
}

const wrap = (node: ReactNode) => render(<LocaleProvider>{node}</LocaleProvider>);

describe('calibration tab', () => {
  it.each<[string, number, number, string, boolean]>([
    ['a short span warns', 1800, 1900, 'Span 100 of 4095', true],
    ['a usable span does not', 1800, 2170, 'Span 370 of 4095', false],
    ['no span shows a dash', 2000, 2000, 'Span — of 4095', false],
    ['a reversed span shows a dash', 2100, 2000, 'Span — of 4095', false],
  ])('%s', (_name, calibMin, calibMax, spanText, warns) => {
    wrap(
      <HandbrakeCalibrationTab
        handbrake={handbrake({ settings: { ...defaultHandbrakeSettings, calibMin, calibMax } })}
        notify={vi.fn()}
      />,
    );
    expect(screen.getByText(new RegExp(spanText))).toBeTruthy();
    expect(screen.queryByText(/steps of travel were learned/) !== null).toBe(warns);
  });

  it('types an end rounded and held to the sensor range, and leaves the other end alone', () => {
    const unit = handbrake();
    wrap(<HandbrakeCalibrationTab handbrake={unit} notify={vi.fn()} />);
    const full = screen.getByRole('spinbutton', { name: 'Full pull (100%)' });
    for (const [text, value] of [
      ['5000', 4095],
      ['12.6', 13],
      ['', 0],
    ] as const) {
      fireEvent.change(full, { target: { value: text } });
      expect(unit.updateSettings).toHaveBeenLastCalledWith({ ...defaultHandbrakeSettings, calibMax: value });
    }
    fireEvent.click(within(screen.getByText('Rest (0%)').closest('.raw-field') as HTMLElement).getByRole('button'));
    expect(unit.updateSettings).toHaveBeenLastCalledWith({ ...defaultHandbrakeSettings, calibMin: 1985 });
  });

  it('reads the meter from the preview and hides the engage marker with the button off', () => {
    const { container } = wrap(
      <HandbrakeCalibrationTab
        handbrake={handbrake({ settings: { ...defaultHandbrakeSettings, buttonEnabled: false } })}
        notify={vi.fn()}
      />,
    );
    expect(screen.getByRole('meter', { name: 'Brake travel' }).getAttribute('aria-valuenow')).toBe('47');
    expect(screen.getByText('raw 1985')).toBeTruthy();
    expect(container.querySelector('.engage-marker')).toBeNull();
    expect((screen.getByRole('slider', { name: /Engage at/ }) as HTMLInputElement).disabled).toBe(true);
  });

  it.each<[string, string[], string]>([
    ['a restore that worked', [], 'Factory settings loaded — save to device to keep them'],
    ['a restore that failed', ['The handbrake did not answer.'], 'The handbrake did not answer.'],
  ])('toasts %s once confirmed, and nothing when dismissed', async (_name, result, toast) => {
    const notify = vi.fn();
    const unit = handbrake({ restoreDefaults: vi.fn(async () => result) });
    wrap(<HandbrakeCalibrationTab handbrake={unit} notify={notify} />);
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false);
    fireEvent.click(screen.getByRole('button', { name: 'Restore' }));
    expect(unit.restoreDefaults).not.toHaveBeenCalled();
    confirm.mockReturnValueOnce(true);
    fireEvent.click(screen.getByRole('button', { name: 'Restore' }));
    await vi.waitFor(() => expect(notify).toHaveBeenCalledWith(toast));
    expect(confirm).toHaveBeenLastCalledWith('Restore the handbrake to its factory settings?');
    confirm.mockRestore();
  });
});

describe('curve tab', () => {
  const presetButtons = () => within(screen.getByRole('group', { name: 'Response curve' })).getAllByRole('button');

  it('marks the preset the curve equals, and offers no Custom button', () => {
    wrap(<HandbrakeCurveTab handbrake={handbrake({ curve: [...CurvePresets.progressive] })} />);
    expect(presetButtons().map((b) => [b.textContent, b.getAttribute('aria-pressed')])).toEqual([
      ['Linear', 'false'],
      ['Progressive', 'true'],
      ['Aggressive', 'false'],
    ]);
  });

  it('shows a moved point as Custom, active and disabled', () => {
    const curve = linearCurve();
    curve[4] = 41;
    wrap(<HandbrakeCurveTab handbrake={handbrake({ curve })} />);
    const buttons = presetButtons();
    expect(buttons.map((b) => b.getAttribute('aria-pressed'))).toEqual(['false', 'false', 'false', 'true']);
    expect(buttons[3].textContent).toBe('Custom');
    expect((buttons[3] as HTMLButtonElement).disabled).toBe(true);
  });

  it('keeps marking the user curve while a game overrides it, and names the override', () => {
    wrap(<HandbrakeCurveTab handbrake={handbrake({ curveOverride: 'aggressive' })} />);
    expect(screen.getByText(/A game is using the Aggressive curve right now/)).toBeTruthy();
    expect(presetButtons()[0].getAttribute('aria-pressed')).toBe('true');
  });

  it('draws the live marker where the lever stands, only while connected', () => {
    const { container, rerender } = wrap(<HandbrakeCurveTab handbrake={handbrake()} />);
    const line = container.querySelector('.plot-live-line')!;
    expect(Number(line.getAttribute('x1'))).toBeCloseTo(123.76, 2);
    rerender(
      <LocaleProvider>
        <HandbrakeCurveTab handbrake={handbrake({ connected: false, status: 'disconnected' })} />
      </LocaleProvider>,
    );
    expect(container.querySelector('.plot-live')).toBeNull();
  });

  it('draws the whole 260 by 190 drawing, its frame 26 inside every edge', () => {
    const { container } = wrap(<HandbrakeCurveTab handbrake={handbrake()} />);
    expect(container.querySelector('.curve-plot')!.getAttribute('viewBox')).toBe('0 0 260 190');
    const frame = container.querySelector('.plot-frame')!;
    expect(['x', 'y', 'width', 'height'].map((name) => frame.getAttribute(name))).toEqual(['26', '26', '208', '138']);
  });
});
