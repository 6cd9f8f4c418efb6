import { describe, expect, it } from 'vitest';
import {
  GameCatalogue,
  artMonogram,
  catalogueExecutables,
  findGame,
  gameArtBaseUrl,
  gameArtUrls,
  gamesFromExecutables,
  hasCarPictures,
  pickCurrentGame,
  type Game,
} from './catalogue';

const game = (id: string): Game => findGame(id)!;

describe('game catalogue', () => {
  it('holds the 27 games in their order with unique ids', () => {
    const ids = GameCatalogue.map((g) => g.id);
    expect(ids).toEqual([
      'assetto-corsa', 'acc', 'ac-evo', 'iracing', 'ams2', 'ams', 'rfactor2', 'rfactor', 'gtr2', 'lmu',
      'raceroom', 'pcars2', 'pcars', 'pcars3', 'beamng', 'ets2', 'ats', 'dirt-rally-2', 'dirt-rally',
      'dirt-4', 'ea-wrc', 'rbr', 'f1', 'forza-horizon', 'forza-motorsport', 'wreckfest', 'wreckfest-2',
    ]);
    expect(new Set(ids).size).toBe(27);
  });

  it('lists 43 lower-case executables, none shared, in catalogue order', () => {
    expect(catalogueExecutables).toHaveLength(43);
    expect(new Set(catalogueExecutables).size).toBe(43);
    for (const exe of catalogueExecutables) expect(exe).toBe(exe.toLowerCase());
    expect(catalogueExecutables).toEqual(GameCatalogue.flatMap((g) => g.executables));
    expect(catalogueExecutables.slice(0, 4)).toEqual(['acs.exe', 'acs_x86.exe', 'ac2-win64-shipping.exe', 'assettocorsaevo.exe']);
    expect(catalogueExecutables.at(-1)).toBe('wreckfest2.exe');
  });

  it.each([
    ['assetto-corsa', 'Assetto Corsa', 244210, ['acs.exe', 'acs_x86.exe'], 'h-pattern', 'ac', 12],
    ['acc', 'Assetto Corsa Competizione', 805550, ['ac2-win64-shipping.exe'], 'sequential', 'acc', undefined],
    ['iracing', 'iRacing', 266410, ['iracingsim64dx11.exe'], 'sequential', 'iracing', undefined],
    ['ams2', 'Automobilista 2', 1066890, ['ams2avx.exe', 'ams2.exe'], 'h-pattern', 'pcars2', undefined],
    ['lmu', 'Le Mans Ultimate', 2399420, ['le mans ultimate.exe'], 'sequential', undefined, undefined],
    ['pcars2', 'Project CARS 2', 378860, ['pcars2avx.exe', 'pcars2.exe'], 'h-pattern', 'pcars2', undefined],
    ['beamng', 'BeamNG.drive', 284160, ['beamng.drive.x64.exe', 'beamng.drive.exe'], 'h-pattern', undefined, undefined],
    ['rbr', 'Richard Burns Rally', undefined, ['richardburnsrally_sse.exe', 'richardburnsrally.exe'], 'h-pattern', undefined, undefined],
    [
      'f1', 'F1', 2488620,
      ['f1_22.exe', 'f1_23.exe', 'f1_24.exe', 'f1_25.exe', 'f1_2021_dx12.exe', 'f1_2021.exe', 'f1_2020_dx12.exe', 'f1_2020.exe'],
      'sequential', undefined, undefined,
    ],
    [
      'forza-motorsport', 'Forza Motorsport', 2440510,
      ['forza_steamworks_release_final.exe', 'forza_gaming.desktop.x64_release_final.exe'], 'sequential', undefined, undefined,
    ],
    ['wreckfest-2', 'Wreckfest 2', 1203190, ['wreckfest2.exe'], 'h-pattern', undefined, undefined],
  ] as const)('%s is tabled as written', (id, name, steam, executables, style, telemetry, bannerFocus) => {
    expect(game(id)).toEqual({ id, name, steam, executables, style, telemetry, bannerFocus });
  });

  it('gives telemetry to five games and car pictures to Assetto Corsa only', () => {
    expect(GameCatalogue.filter((g) => g.telemetry).map((g) => `${g.id}:${g.telemetry}`)).toEqual([
      'assetto-corsa:ac', 'acc:acc', 'iracing:iracing', 'ams2:pcars2', 'pcars2:pcars2',
    ]);
    expect(GameCatalogue.filter(hasCarPictures).map((g) => g.id)).toEqual(['assetto-corsa']);
  });

  it('finds games by exact id only', () => {
    expect(findGame('acc')?.name).toBe('Assetto Corsa Competizione');
    for (const id of ['ACC', ' acc', '__proto__', 'constructor', '']) expect(findGame(id)).toBeUndefined();
  });
});

describe('running games', () => {
  it.each([
    [['ACS.EXE', 'acs_x86.exe', 'wrc.exe'], ['assetto-corsa', 'ea-wrc']],
    [['wrc.exe', 'acs.exe'], ['ea-wrc', 'assetto-corsa']],
    [['notepad.exe', 'F1_2020.EXE', 'f1_24.exe'], ['f1']],
    [['__proto__', 'constructor', 'toString'], []],
    [[], []],
  ])('%j gives %j', (names, ids) => {
    expect(gamesFromExecutables(names).map((g) => g.id)).toEqual(ids);
  });

  it('keeps the session game while it runs, else takes the first', () => {
    const running = gamesFromExecutables(['ac2-win64-shipping.exe', 'acs.exe']);
    expect(pickCurrentGame(running, game('assetto-corsa'))?.id).toBe('assetto-corsa');
    expect(pickCurrentGame(running, null)?.id).toBe('acc');
    expect(pickCurrentGame(running, game('iracing'))?.id).toBe('acc');
    expect(pickCurrentGame([], game('acc'))).toBeUndefined();
  });
});

describe('artwork', () => {
  it('uses the store base setting', () => {
    expect(gameArtBaseUrl).toMatch(/^https:\/\/[^/]+\/steam\/apps$/);
  });

  it.each([
    ['acc', 'banner', ['805550/library_hero.jpg', '805550/header.jpg']],
    ['acc', 'thumb', ['805550/header.jpg']],
    ['rbr', 'banner', []],
    ['rbr', 'thumb', []],
  ] as const)('%s %s candidates', (id, kind, files) => {
    expect(gameArtUrls(game(id), kind)).toEqual(files.map((file) => `${gameArtBaseUrl}/${file}`));
  });

  it.each([
    ['Richard Burns Rally', 'RB'],
    ['rFactor 2', 'r2'],
    ['F1', 'F'],
    ['EA SPORTS WRC', 'ES'],
    ['DiRT Rally 2.0', 'DR'],
    ['BeamNG.drive', 'B'],
  ])('monogram of %s is %s', (name, letters) => {
    expect(artMonogram(name)).toBe(letters);
  });
});
