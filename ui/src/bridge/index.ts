// The host bridge: every call into the desktop back end, typed and split by command family. Outside the
// desktop host the calls answer harmlessly, so the page runs as a demonstration in a browser.
export type { HostEvent, HostInternals, HostEventRegistry } from './host';
export { isDesktopHost } from './host';
export * from './serial';
export * from './events';
export * from './online';
export * from './games';
export * from './autostart';
export * from './firmware';
