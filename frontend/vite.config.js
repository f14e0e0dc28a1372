import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import * as ElementPlus from 'element-plus'
import { elementImports } from './element-imports.js'
import { prerenderSignIn } from './prerender-sign-in.js'
import { icons } from './src/icons.js'

// The page runs in Qt WebEngine 6.4, whose engine is Chromium 102.
const engine = 'chrome102'

export default defineConfig({
  base: '/',
  // The icons and the router's views are registered on the app (main.js), so found by name.
  plugins: [
    vue(),
    elementImports(ElementPlus, { globals: [...Object.keys(icons), 'RouterView', 'RouterLink'] }),
    prerenderSignIn(),
  ],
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
    // The suite runs beside the window tests under ctest -j; a mounted screen may then take seconds.
    testTimeout: 20000,
    // The component library bundled once, with the ES build of its form validator as the page build
    // uses it. Loaded by Node as it stands, the validator (CommonJS) arrives as a namespace object,
    // cannot be constructed, and every form rule silently passes.
    deps: { optimizer: { client: { enabled: true, include: ['element-plus'] } } },
    alias: { 'async-validator': 'async-validator/dist-web/index.js' },
  },
})
