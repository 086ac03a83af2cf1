import { defineConfig } from 'vitest/config';
import { uiDefine } from './scripts/app-version.mjs';

export default defineConfig({
  define: uiDefine,
  test: {
    include: ['ui/**/*.test.ts', 'tests/unit/**/*.test.ts'],
    environment: 'node',
  },
});
