/** Fixed at build time; live code reads only `handbrake`. */
export const FeatureFlags = Object.freeze({ handbrake: true, accounts: false });
