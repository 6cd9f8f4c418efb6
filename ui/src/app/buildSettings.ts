// Settings fixed when the front end is built.

declare const __QUORVEL_RELEASE_MANIFEST_URL__: string | undefined;

/** The release manifest's address; empty turns update checks off. The build sets it from the release origin. */
export const releaseManifestUrl: string =
  typeof __QUORVEL_RELEASE_MANIFEST_URL__ === 'string' ? __QUORVEL_RELEASE_MANIFEST_URL__ : '';

/** Where users write to have a game added; shown inside one catalogue text. */
export const supportAddress = 'support@quorvel.example';
