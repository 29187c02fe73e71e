// ESLint for Halterby's GNOME Shell extension: the source in GNOME Shell 43/44's format (scripts
// that share gjs's globals) and the ES modules made from it for 45 and later.
import js from '@eslint/js';

const gjs = {
    global: 'readonly',
    imports: 'readonly',
    log: 'readonly',
    logError: 'readonly',
    print: 'readonly',
    printerr: 'readonly',
    console: 'readonly',
    setTimeout: 'readonly',
    clearTimeout: 'readonly',
    TextDecoder: 'readonly',
    TextEncoder: 'readonly',
};

const rules = {
    ...js.configs.recommended.rules,
    'no-unused-vars': ['error', { args: 'none', varsIgnorePattern: '^_' }],
    eqeqeq: ['error', 'always'],
    'prefer-const': 'error',
    'no-var': 'off',
};

export default [
    {
        files: ['halterby@halterby.org/*.js'],
        languageOptions: { ecmaVersion: 2022, sourceType: 'script', globals: gjs },
        // In this format what a file offers is its top-level var and function declarations,
        // which no rule can see being used from the other files.
        rules: { ...rules, 'no-unused-vars': ['error', { args: 'none', vars: 'local', varsIgnorePattern: '^_' }] },
    },
    {
        files: ['modules/**/*.js'],
        languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: gjs },
        rules,
    },
];
