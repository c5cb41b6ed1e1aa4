import { defineConfig } from 'vite';

export default defineConfig({
  base: './',
  build: {
    outDir: '../client-dist',
    emptyOutDir: true,
    assetsDir: 'assets',
  },
  test: {
    environment: 'happy-dom',
    include: ['test/**/*.test.js'],
  },
});
