// The game commands: which catalogue games run, what a game's telemetry says, and a car's picture.
// Outside the desktop host no game runs and nothing is read.
import { invokeChecked, isDesktopHost, isText, isTextOrNull, listOf, recordOf } from './host';

/** What "game_details" answers: texts of 1 to 64 characters or null. */
export interface GameDetails {
  car: string | null;
  track: string | null;
  layout: string | null;
  driving: boolean;
}

const isDetails = recordOf<GameDetails>({
  car: isTextOrNull,
  track: isTextOrNull,
  layout: isTextOrNull,
  driving: (value): value is boolean => typeof value === 'boolean',
});

/** The executables among `executables` that run now. */
export async function runningGames(executables: readonly string[]): Promise<string[]> {
  if (!isDesktopHost()) return [];
  return invokeChecked('running_games', { executables: [...executables] }, 'a list of executables', listOf(isText));
}

/** The telemetry source's car, track and driving state, or null when it has none. */
export async function gameDetails(source: string): Promise<GameDetails | null> {
  if (!isDesktopHost()) return null;
  return invokeChecked(
    'game_details',
    { source },
    'car, track, layout and driving state, or nothing',
    (answer): answer is GameDetails | null => answer === null || isDetails(answer),
  );
}

/** The address of the car's picture from the game's own folder, or null when there is none. */
export async function carImage(source: string, car: string): Promise<string | null> {
  if (!isDesktopHost()) return null;
  return invokeChecked('car_image', { source, car }, 'a picture address or nothing', isTextOrNull);
}
