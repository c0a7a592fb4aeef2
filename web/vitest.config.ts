import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config';

// Calendar texts are tested in a zone with daylight saving time; workers inherit it.
process.env.TZ = 'Europe/Berlin';

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'happy-dom',
      include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
      passWithNoTests: true,
      // A bound for a busy machine, where a test that takes 0.3 s alone can take seconds; a
      // passing test never comes near it.
      testTimeout: 60_000,
    },
  }),
);
