// The package's JavaScript and its tests, checked by eslint's recommended
// rules: `npm run lint`, which the tests run first. dist/ is built by
// js/build.sh (Emscripten's glue), not written by hand.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  {
    files: ['**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.node, ...globals.browser },
    },
  },
];
