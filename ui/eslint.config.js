// Lint for the front end: the recommended JavaScript and TypeScript rules, the React hooks rules, the
// import directions that keep the folders' layers apart, and no import cycles.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import { noImportCycle } from './scripts/eslint-no-import-cycle.js';

// Pure models: plain functions and data, testable without rendering or a host.
const pureModels = [
  'src/**/*Model.ts',
  'src/**/*Models.ts',
  'src/device/compareVersions.ts',
  'src/device/portClassification.ts',
  'src/device/shifterConfig.ts',
  'src/games/catalogue.ts',
  'src/games/days.ts',
  'src/games/demo.ts',
  'src/games/names.ts',
  'src/games/session.ts',
  'src/games/setups.ts',
  'src/games/statistics.ts',
];

const tests = ['src/**/*.test.ts', 'src/**/*.test.tsx', 'src/testing/**', 'src/testSetup.ts'];

const restrict = (...patterns) => ({ 'no-restricted-imports': ['error', { patterns }] });

const testingOnlyInTests = {
  group: ['**/testing/*', '**/testing'],
  message: 'Fakes and recorded lines are for tests only.',
};

// Every host call has a typed call in its command family's file in bridge/, which checks the answer.
const hostOnlyThroughBridge = {
  group: ['**/bridge', '**/bridge/*'],
  importNames: ['invokeCommand', 'invokeChecked', 'hostInternals', 'HOST_INTERNALS_KEY'],
  message: 'Call the host through the typed calls of bridge/ (one file per command family).',
};

// The object the shell injects is reached only by the bridge, by whatever way it is named.
const HOST_GLOBAL = '__QUORVEL_INTERNALS__';
const HOST_GLOBAL_MESSAGE = 'Only bridge/ touches the host internals; call its typed calls.';
const hostGlobalOnlyInBridge = {
  'no-restricted-syntax': [
    'error',
    ...[
      `Identifier[name='${HOST_GLOBAL}']`,
      `Literal[value=/${HOST_GLOBAL}/]`,
      `TemplateElement[value.raw=/${HOST_GLOBAL}/]`,
    ].map((selector) => ({ selector, message: HOST_GLOBAL_MESSAGE })),
  ],
};

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  // Modules that import each other, directly or around a ring, cannot be read or changed one at a time.
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { house: { rules: { 'no-import-cycle': noImportCycle } } },
    rules: { 'house/no-import-cycle': 'error' },
  },
  {
    files: ['*.js', '*.ts', 'scripts/**'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: tests,
    rules: restrict(testingOnlyInTests, hostOnlyThroughBridge),
  },
  {
    files: tests,
    ignores: ['src/bridge/**'],
    rules: restrict(hostOnlyThroughBridge),
  },
  // The fake host stands where the shell stands: it alone, outside bridge/, puts the object in place.
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/bridge/**', 'src/testing/fakeHost.ts'],
    rules: hostGlobalOnlyInBridge,
  },
  {
    files: ['src/testing/fakeHost.ts'],
    rules: restrict({ ...hostOnlyThroughBridge, importNames: ['invokeCommand', 'invokeChecked', 'hostInternals'] }),
  },
  // The bridge stands alone: it imports none of our modules.
  {
    files: ['src/bridge/**/*.{ts,tsx}'],
    ignores: tests,
    rules: restrict(testingOnlyInTests, {
      group: ['../*', '!../bridge', '!../bridge/**'],
      message: 'The bridge imports none of our other modules.',
    }),
  },
  // Devices and games never reach into the screens.
  {
    files: ['src/device/**/*.{ts,tsx}', 'src/games/**/*.{ts,tsx}'],
    ignores: [...tests, ...pureModels],
    rules: restrict(testingOnlyInTests, hostOnlyThroughBridge, {
      group: ['**/screens', '**/screens/**'],
      message: 'Devices and games never import the screens.',
    }),
  },
  // Pure models know neither the host nor React; types of the host's records are plain data.
  {
    files: pureModels,
    ignores: tests,
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        {
          paths: [
            { name: 'react', message: 'A pure model does not use React.', allowTypeImports: true },
            { name: 'react-dom', message: 'A pure model does not use React.', allowTypeImports: true },
          ],
          patterns: [
            testingOnlyInTests,
            { group: ['**/bridge', '**/bridge/**'], message: 'A pure model does not call the host.', allowTypeImports: true },
            { group: ['**/screens', '**/screens/**'], message: 'Devices and games never import the screens.' },
          ],
        },
      ],
    },
  },
);
