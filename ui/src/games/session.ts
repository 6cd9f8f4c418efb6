// A driving session as the tracker keeps it, and the one way a session starts.
import type { Game } from './catalogue';

export interface GameSession {
  game: Game;
  /** Milliseconds since the epoch: when the poll that started the session completed. */
  startedAt: number;
  shifts: number;
  pulls: number;
  onTrackSeconds: number;
  lastCar: string | null;
  car: string | null;
  track: string | null;
  driving: boolean;
}

/** A session of `game` started at `startedAt`, nothing counted yet unless `fields` say otherwise. */
export function newSession(game: Game, startedAt: number, fields: Partial<GameSession> = {}): GameSession {
  return {
    game,
    startedAt,
    shifts: 0,
    pulls: 0,
    onTrackSeconds: 0,
    lastCar: null,
    car: null,
    track: null,
    driving: false,
    ...fields,
  };
}
