import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { resolve } from 'node:path';

// WebKit keeps nothing a modulepreload fetched once the host's cache model turns its memory cache
// off, so the import fetched the shared chunk a second time. A module script of its own is the
// same early, parallel fetch, and the module map hands that one fetch to the import as well.
function sharedChunkAsScript(): Plugin {
  return {
    name: 'tovalo-shared-chunk-as-script',
    enforce: 'post',
    transformIndexHtml: {
      order: 'post',
      handler: (html) =>
        html.replace(
          /<link rel="modulepreload" crossorigin href="([^"]+)">/g,
          '<script type="module" crossorigin src="$1"></script>',
        ),
    },
  };
}

// Two documents and one shared module: the UI and animation libraries' common part and the page
// API layer are split into a single chunk both pages load.
export default defineConfig({
  plugins: [react(), sharedChunkAsScript()],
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
