import { defineConfig } from 'vitest/config';

// Vitest's failure report uses Map.groupBy, which Node 20 lacks.
if (!Map.groupBy) {
  Map.groupBy = (items, key) => {
    const map = new Map();
    for (const item of items) {
      const k = key(item);
      if (!map.has(k)) map.set(k, []);
      map.get(k).push(item);
    }
    return map;
  };
}

export default defineConfig({
  base: './',
  // The settings file lives at the repository root, outside client/.
  server: { fs: { allow: ['..'] } },
  build: {
    outDir: '../client-dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // The web views we run in all support module preloading.
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'happy-dom',
    // The cookie notice adds its style sheet by link; tests have no files to load.
    environmentOptions: { happyDOM: { settings: { handleDisabledFileLoadingAsSuccess: true } } },
    include: ['test/**/*.test.js'],
  },
});
