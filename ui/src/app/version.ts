/** The application version; the host's configuration carries the same text. */
export const APP_VERSION = '0.3.4';
