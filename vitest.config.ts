import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['ui/**/*.test.ts', 'tests/unit/**/*.test.ts'],
    environment: 'node',
  },
});
