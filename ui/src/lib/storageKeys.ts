// Every local-storage key the page uses, in one place: each is "quorvel:" + a store name + ":v1".

export const STATS_KEY = 'quorvel:driving-stats:v1';
export const SETUPS_KEY = 'quorvel:setups:v1';
/** Written by older builds (game id to shifter mode); only read. */
export const LEGACY_SETUPS_KEY = 'quorvel:game-profiles:v1';
