// The setup pickers of the driving page: per game, per car, and for the car being driven right now.
import { useEffect, useState, type FormEvent } from 'react';
import { useTranslation, type MessageKey } from '../../app/i18n';
import { carImage, isDesktopHost } from '../../bridge';
import { hasCarPictures, type Game } from '../../games/catalogue';
import { sampleCarPicture } from '../../games/demo';
import {
  carIdFor,
  carNameLimit,
  carSetup,
  defaultSetup,
  handbrakeSetupLabels,
  handbrakeSetupValues,
  matchesSetup,
  shifterSetupLabels,
  shifterSetupValues,
  type Setup,
} from '../../games/setups';
import type { GameSession, GameSessionTrackerResult } from '../../games/tracker';

type Tracker = Pick<
  GameSessionTrackerResult,
  'setups' | 'stats' | 'setCarSetup' | 'removeCar' | 'pickCar' | 'setupCar' | 'currentSetup' | 'saveCurrentSetup'
>;

export interface SetupSelectsProps {
  value: Setup;
  onChange(partial: Partial<Setup>): void;
  forCar?: boolean;
}

export function SetupSelects({ value, onChange, forCar = false }: SetupSelectsProps) {
  const { t } = useTranslation();
  const label = (key: string, value: string) => (forCar && value === 'keep' ? t('drive.sameAsGame') : t(key as MessageKey));
  return (
    <div className="setup-selects">
      <label>
        <span>{t('drive.setupShifter')}</span>
        <select value={value.shifter} onChange={(event) => onChange({ shifter: event.target.value as Setup['shifter'] })}>
          {shifterSetupValues.map((option) => (
            <option key={option} value={option}>
              {label(shifterSetupLabels[option], option)}
            </option>
          ))}
        </select>
      </label>
      <label>
        <span>{t('drive.setupHandbrake')}</span>
        <select
          value={value.handbrake}
          onChange={(event) => onChange({ handbrake: event.target.value as Setup['handbrake'] })}
        >
          {handbrakeSetupValues.map((option) => (
            <option key={option} value={option}>
              {label(handbrakeSetupLabels[option], option)}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}

export interface AddCarFormProps {
  game: Game;
  games: Pick<Tracker, 'stats' | 'setCarSetup'>;
  onAdded?(name: string): void;
}

export function AddCarForm({ game, games, onAdded }: AddCarFormProps) {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const name = text.trim();
  const listId = `driven-${game.id}`;
  const driven = Object.keys(games.stats.games[game.id]?.cars ?? {});
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (name === '') return;
    games.setCarSetup(game.id, name, {});
    onAdded?.(name);
    setText('');
  };
  return (
    <form className="add-car" onSubmit={submit}>
      <input
        type="text"
        value={text}
        maxLength={carNameLimit}
        placeholder={t('drive.carName')}
        aria-label={t('drive.carName')}
        list={listId}
        onChange={(event) => setText(event.target.value)}
      />
      <datalist id={listId}>
        {driven.map((car) => (
          <option key={car} value={car} />
        ))}
      </datalist>
      <button type="submit" className="button secondary" disabled={name === ''}>
        {t('drive.addCar')}
      </button>
    </form>
  );
}

export interface CarPictureProps {
  game: Game;
  car: string;
  games: Pick<Tracker, 'setups'>;
  className?: string;
}

/** The car's picture from the game's own folder (the sample picture in a browser), or nothing. */
export function CarPicture({ game, car, games, className = '' }: CarPictureProps) {
  const source = hasCarPictures(game) ? (game.telemetry ?? null) : null;
  const id = source === null ? undefined : carIdFor(games.setups, game.id, car);
  const wanted = source !== null && id !== undefined ? `${source}\n${id}` : null;
  const [picture, setPicture] = useState<{ key: string; url: string } | null>(null);

  useEffect(() => {
    if (wanted === null || !isDesktopHost()) return;
    const [source, car] = wanted.split('\n');
    let current = true;
    carImage(source, car).then(
      (url) => {
        if (current && url !== null) setPicture({ key: wanted, url });
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [wanted]);

  const [failed, setFailed] = useState<string | null>(null);
  if (wanted === null) return null;
  const url = isDesktopHost() ? (picture?.key === wanted ? picture.url : null) : sampleCarPicture(id);
  if (url === null || failed === url) return null;
  return <img className={['car-picture', className].filter(Boolean).join(' ')} src={url} alt="" onError={() => setFailed(url)} />;
}

export function CarSettingsList({ game, games }: { game: Game; games: Tracker }) {
  const { t } = useTranslation();
  const cars = Object.entries(games.setups[game.id]?.cars ?? {});
  return (
    <details className="car-settings">
      <summary>{t('drive.carSettings', { count: cars.length })}</summary>
      <p className="subtle">{t('drive.carSettingsHelp')}</p>
      {cars.map(([car, setup]) => (
        <div className="car-row" key={car}>
          <CarPicture game={game} car={car} games={games} />
          <span className="car-name">{car}</span>
          <SetupSelects forCar value={setup} onChange={(partial) => games.setCarSetup(game.id, car, partial)} />
          <button
            type="button"
            className="car-remove"
            aria-label={t('drive.removeCar', { car })}
            onClick={() => games.removeCar(game.id, car)}
          >
            ×
          </button>
        </div>
      ))}
      <AddCarForm game={game} games={games} />
    </details>
  );
}

function setupText(t: (key: MessageKey) => string, current: Partial<Setup>): string {
  const parts: string[] = [];
  if (current.shifter !== undefined) parts.push(t(shifterSetupLabels[current.shifter] as MessageKey));
  if (current.handbrake !== undefined) parts.push(t(handbrakeSetupLabels[current.handbrake] as MessageKey));
  return parts.join(' · ');
}

/** The running game's car: which one it is (when the game cannot say) and its stored setup. */
export function LiveCarPanel({ session, games }: { session: GameSession; games: Tracker }) {
  const { t } = useTranslation();
  const game = session.game;
  const car = games.setupCar;
  const telemetry = game.telemetry !== undefined;
  if (telemetry && car === null) return null;

  const cars = Object.keys(games.setups[game.id]?.cars ?? {});
  const current = games.currentSetup;
  const empty = Object.keys(current).length === 0;
  const stored = car === null ? undefined : carSetup(games.setups, game.id, car);

  return (
    <section className="panel live-car">
      {!telemetry && (
        <div className="car-chooser">
          <label className="which-car">
            <span>{t('drive.whichCar')}</span>
            <select value={car ?? ''} onChange={(event) => games.pickCar(game.id, event.target.value || null)}>
              <option value="">{t('drive.noCar')}</option>
              {cars.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
          </label>
          <AddCarForm game={game} games={games} onAdded={(name) => games.pickCar(game.id, name)} />
          <p className="subtle">{t('drive.pickCarHelp', { game: game.name })}</p>
        </div>
      )}
      {car !== null && (
        <div className="car-setup">
          <CarPicture game={game} car={car} games={games} className="large" />
          <div className="car-setup-body">
            <h3>{t('drive.settingsFor', { car })}</h3>
            <p className="help">{empty ? t('drive.connectToSave') : t('drive.rightNow', { setup: setupText(t, current) })}</p>
            {!empty && matchesSetup(stored, current) ? (
              <button type="button" className="button secondary" disabled>
                {t('drive.isDefault')}
              </button>
            ) : (
              <button type="button" className="button primary" disabled={empty} onClick={games.saveCurrentSetup}>
                {t('drive.makeDefault')}
              </button>
            )}
          </div>
          <SetupSelects
            forCar
            value={stored ?? defaultSetup}
            onChange={(partial) => games.setCarSetup(game.id, car, partial)}
          />
        </div>
      )}
    </section>
  );
}
