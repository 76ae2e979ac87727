import { defineConfig } from 'vitest/config';

// The build goes into the repository's web/ folder, which the executable embeds.
export default defineConfig({
  base: '/',
  build: {
    outDir: '../web',
    emptyOutDir: true,
    sourcemap: false,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
  test: {
    include: ['src/**/*.test.ts', 'scripts/**/*.test.mjs'],
  },
});
