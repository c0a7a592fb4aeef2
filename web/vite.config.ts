import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { resolve } from 'node:path';

// Two documents and one shared module: the UI and animation libraries' common part and the page
// API layer are split into a single chunk both pages preload.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: process.env.TOVALO_DIST ?? 'dist',
    emptyOutDir: true,
    manifest: false,
    modulePreload: { polyfill: false },
    target: 'es2022',
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, 'index.html'),
        settings: resolve(import.meta.dirname, 'settings.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        manualChunks(id) {
          // React goes through one re-export so the bundler's runtime helpers land here too.
          if (id.includes('node_modules') || id.includes('/src/api/') || id.includes('/src/shared/react.'))
            return 'useAccounts';
          return undefined;
        },
      },
    },
  },
});
