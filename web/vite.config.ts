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

// The bar's document holds its closed bar as static markup, but WebKit paints no frame while
// deferred scripts are still to run, and without the JIT the bar's take 100-140 ms. Its module
// scripts run async from the end of the body instead: what they read is parsed by then, and the
// first frame need not wait for them.
function barScriptsAsync(): Plugin {
  return {
    name: 'tovalo-bar-scripts-async',
    enforce: 'post',
    transformIndexHtml: {
      order: 'post',
      handler: (html, context) => {
        if (!context.path.endsWith('/index.html')) return html;
        const sources: string[] = [];
        const rest = html.replace(/\s*<script type="module" crossorigin src="([^"]+)"><\/script>/g, (_, src: string) => {
          sources.push(src);
          return '';
        });
        const scripts = sources.map((src) => `    <script type="module" async crossorigin src="${src}"></script>\n`);
        return rest.replace('  </body>', `${scripts.join('')}  </body>`);
      },
    },
  };
}

// Two documents and one shared module: the UI and animation libraries' common part and the page
// API layer are split into a single chunk both pages load.
export default defineConfig({
  plugins: [react(), sharedChunkAsScript(), barScriptsAsync()],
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
