/** The application version, generated from the project version in CMakeLists.txt. */
export const APP_VERSION = '0.3.4';
