// The racing games the page knows: their names, the executables the back end looks for, the telemetry
// source that reports car and track, and where their artwork comes from. Pure data and look-ups.

export type TelemetrySource = 'ac' | 'acc' | 'pcars2' | 'iracing';
export type ShiftStyle = 'h-pattern' | 'sequential';

export interface Game {
  id: string;
  name: string;
  steam?: number;
  bannerFocus?: number;
  executables: readonly string[];
  style: ShiftStyle;
  telemetry?: TelemetrySource;
}

/** Build setting: the store's public artwork address; the page's policy allows pictures from its origin. */
export const gameArtBaseUrl = 'https://cdn.gamestore.example/steam/apps';

const H: ShiftStyle = 'h-pattern';
const S: ShiftStyle = 'sequential';

// Order matters: it is the order of the executable list sent to the back end and of unplayed games.
export const GameCatalogue: readonly Game[] = Object.freeze(
  (
    [
      { id: 'assetto-corsa', name: 'Assetto Corsa', steam: 244210, executables: ['acs.exe', 'acs_x86.exe'], style: H, telemetry: 'ac', bannerFocus: 12 },
      { id: 'acc', name: 'Assetto Corsa Competizione', steam: 805550, executables: ['ac2-win64-shipping.exe'], style: S, telemetry: 'acc' },
      { id: 'ac-evo', name: 'Assetto Corsa EVO', steam: 3058630, executables: ['assettocorsaevo.exe'], style: H },
      { id: 'iracing', name: 'iRacing', steam: 266410, executables: ['iracingsim64dx11.exe'], style: S, telemetry: 'iracing' },
      { id: 'ams2', name: 'Automobilista 2', steam: 1066890, executables: ['ams2avx.exe', 'ams2.exe'], style: H, telemetry: 'pcars2' },
      { id: 'ams', name: 'Automobilista', steam: 431600, executables: ['ams.exe'], style: H },
      { id: 'rfactor2', name: 'rFactor 2', steam: 365960, executables: ['rfactor2.exe'], style: S },
      { id: 'rfactor', name: 'rFactor', steam: 339790, executables: ['rfactor.exe'], style: H },
      { id: 'gtr2', name: 'GTR 2', steam: 8790, executables: ['gtr2.exe'], style: S },
      { id: 'lmu', name: 'Le Mans Ultimate', steam: 2399420, executables: ['le mans ultimate.exe'], style: S },
      { id: 'raceroom', name: 'RaceRoom', steam: 211500, executables: ['rrre64.exe', 'rrre.exe'], style: S },
      { id: 'pcars2', name: 'Project CARS 2', steam: 378860, executables: ['pcars2avx.exe', 'pcars2.exe'], style: H, telemetry: 'pcars2' },
      { id: 'pcars', name: 'Project CARS', steam: 234630, executables: ['pcars64.exe', 'pcars.exe'], style: H },
      { id: 'pcars3', name: 'Project CARS 3', steam: 958400, executables: ['pcars3.exe'], style: S },
      { id: 'beamng', name: 'BeamNG.drive', steam: 284160, executables: ['beamng.drive.x64.exe', 'beamng.drive.exe'], style: H },
      { id: 'ets2', name: 'Euro Truck Simulator 2', steam: 227300, executables: ['eurotrucks2.exe'], style: H },
      { id: 'ats', name: 'American Truck Simulator', steam: 270880, executables: ['amtrucks.exe'], style: H },
      { id: 'dirt-rally-2', name: 'DiRT Rally 2.0', steam: 690790, executables: ['dirtrally2.exe'], style: S },
      { id: 'dirt-rally', name: 'DiRT Rally', steam: 310560, executables: ['drt.exe'], style: S },
      { id: 'dirt-4', name: 'DiRT 4', steam: 421020, executables: ['dirt4.exe'], style: S },
      { id: 'ea-wrc', name: 'EA SPORTS WRC', steam: 1849250, executables: ['wrc.exe'], style: S },
      { id: 'rbr', name: 'Richard Burns Rally', executables: ['richardburnsrally_sse.exe', 'richardburnsrally.exe'], style: H },
      {
        id: 'f1',
        name: 'F1',
        steam: 2488620,
        executables: ['f1_22.exe', 'f1_23.exe', 'f1_24.exe', 'f1_25.exe', 'f1_2021_dx12.exe', 'f1_2021.exe', 'f1_2020_dx12.exe', 'f1_2020.exe'],
        style: S,
      },
      { id: 'forza-horizon', name: 'Forza Horizon', steam: 1551360, executables: ['forzahorizon4.exe', 'forzahorizon5.exe'], style: H },
      {
        id: 'forza-motorsport',
        name: 'Forza Motorsport',
        steam: 2440510,
        executables: ['forza_steamworks_release_final.exe', 'forza_gaming.desktop.x64_release_final.exe'],
        style: S,
      },
      { id: 'wreckfest', name: 'Wreckfest', steam: 228380, executables: ['wreckfest_x64.exe'], style: H },
      { id: 'wreckfest-2', name: 'Wreckfest 2', steam: 1203190, executables: ['wreckfest2.exe'], style: H },
    ] satisfies Game[]
  ).map((game) => Object.freeze({ ...game, executables: Object.freeze([...game.executables]) })),
);

const executableIndex: ReadonlyMap<string, Game> = new Map(
  GameCatalogue.flatMap((game) => game.executables.map((exe) => [exe, game] as const)),
);

/** Every executable name of the catalogue, in catalogue order: what the tracker asks the back end about. */
export const catalogueExecutables: readonly string[] = Object.freeze([...executableIndex.keys()]);

export function findGame(id: string): Game | undefined {
  return GameCatalogue.find((game) => game.id === id);
}

/** Car pictures exist only for games whose telemetry names the car's folder. */
export function hasCarPictures(game: Game): boolean {
  return game.telemetry === 'ac';
}

/** The distinct games behind running executable names, in the order of their first name in the input. */
export function gamesFromExecutables(executables: readonly string[]): Game[] {
  const games: Game[] = [];
  for (const exe of executables) {
    const game = executableIndex.get(exe.toLowerCase());
    if (game && !games.includes(game)) games.push(game);
  }
  return games;
}

/** The running session's game while it still runs, else the first running game. */
export function pickCurrentGame(running: readonly Game[], current: Game | null | undefined): Game | undefined {
  return running.find((game) => current != null && game.id === current.id) ?? running[0];
}

export type GameArtKind = 'thumb' | 'banner';

/** Artwork addresses to try in order; none for a game the store does not sell. */
export function gameArtUrls(game: Game, kind: GameArtKind, base: string = gameArtBaseUrl): string[] {
  if (game.steam === undefined) return [];
  const root = `${base}/${game.steam}/`;
  return kind === 'banner' ? [root + 'library_hero.jpg', root + 'header.jpg'] : [root + 'header.jpg'];
}

/** The letters shown when a game has no artwork: first characters of its first two plain words. */
export function artMonogram(name: string): string {
  return name
    .split(' ')
    .filter((word) => /^[A-Za-z0-9]/.test(word))
    .slice(0, 2)
    .map((word) => word[0])
    .join('');
}
