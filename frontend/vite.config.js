import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The page runs in Qt WebEngine 6.4, whose engine is Chromium 102.
const engine = 'chrome102'

export default defineConfig({
  base: '/',
  plugins: [vue()],
  build: {
    target: engine,
    // Set on its own: newer CSS syntax (media range queries) would break the grid and
    // responsive classes in that engine.
    cssTarget: engine,
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 1500,
  },
  test: {
    include: ['test/**/*.test.js'],
    environment: 'happy-dom',
  },
})
