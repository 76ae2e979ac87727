import { defineConfig } from 'vitest/config';

// Browser tests: one file at a time, against the real executable on 127.0.0.1:7777.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
