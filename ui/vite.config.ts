/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

const RELEASE_MANIFEST_PATH = '/api/releases/desktop';

// Update checks stay off unless the build names the release service's https origin.
function releaseManifestUrl(origin: string): string {
  if (origin === '') return '';
  const url = new URL(origin);
  if (url.protocol !== 'https:' || url.origin !== origin.replace(/\/$/, '')) {
    throw new Error(`QUORVEL_RELEASE_ORIGIN must be an https origin, got ${JSON.stringify(origin)}`);
  }
  return url.origin + RELEASE_MANIFEST_PATH;
}

// The host embeds exactly one script and one style sheet and its policy allows no inline script,
// so the build must not split code or inject the module-preload polyfill.
export default defineConfig({
  plugins: [react()],
  base: '/',
  define: {
    __QUORVEL_RELEASE_MANIFEST_URL__: JSON.stringify(releaseManifestUrl(process.env.QUORVEL_RELEASE_ORIGIN ?? '')),
  },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        codeSplitting: false,
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/testSetup.ts'],
    include: ['src/**/*.test.{ts,tsx}', 'firmware/**/*.test.{ts,tsx}'],
  },
});
