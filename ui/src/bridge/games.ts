// The game commands: which catalogue games run, what a game's telemetry says, and a car's picture.
// Outside the desktop host no game runs and nothing is read.
import { invokeCommand, isDesktopHost } from './host';

/** What "game_details" answers: texts of 1 to 64 characters or null. */
export interface GameDetails {
  car: string | null;
  track: string | null;
  layout: string | null;
  driving: boolean;
}

/** The executables among `executables` that run now; anything but names in the answer is dropped. */
export async function runningGames(executables: readonly string[]): Promise<string[]> {
  if (!isDesktopHost()) return [];
  const answer = await invokeCommand<unknown>('running_games', { executables: [...executables] });
  return Array.isArray(answer) ? answer.filter((name): name is string => typeof name === 'string') : [];
}

/** The telemetry source's car, track and driving state, or null when it has none. */
export async function gameDetails(source: string): Promise<GameDetails | null> {
  if (!isDesktopHost()) return null;
  const answer = await invokeCommand<unknown>('game_details', { source });
  return typeof answer === 'object' && answer !== null ? (answer as GameDetails) : null;
}

/** The address of the car's picture from the game's own folder, or null when there is none. */
export async function carImage(source: string, car: string): Promise<string | null> {
  if (!isDesktopHost()) return null;
  const answer = await invokeCommand<unknown>('car_image', { source, car });
  return typeof answer === 'string' ? answer : null;
}
