import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The page runs in Qt WebEngine 6.4, whose engine is Chromium 102.
const engine = 'chrome102'

const pascal = (kebab) => kebab.replace(/(^|-)([a-z])/g, (_, __, c) => c.toUpperCase())

// Turns each <el-…> component and v-loading of a compiled screen into an import of that one
// export of the library, in place of a lookup of a global registration. The library's modules have
// no side effects, so each screen's chunk then holds only what it uses, and the start-up script
// only what the sign-in screen uses.
function elementImports() {
  const lookup = /_?resolve(Component|Directive)\("(el-[a-z-]+|loading)"\)/g
  return {
    name: 'element-imports',
    enforce: 'post',
    transform(code, id) {
      if (!/\.vue($|\?)/.test(id) || id.includes('type=style')) return null
      const imports = new Map()
      const out = code.replace(lookup, (all, kind, name) => {
        if (kind === 'Directive' && name !== 'loading') return all
        if (kind === 'Component' && name === 'loading') return all
        const exported = kind === 'Directive' ? 'vLoading' : 'El' + pascal(name.slice(3))
        const local = '__element_' + exported
        imports.set(exported, local)
        return local
      })
      if (!imports.size) return null
      const head = [...imports].map(([e, l]) => `import { ${e} as ${l} } from 'element-plus';`).join('')
      return { code: head + out, map: null }
    },
  }
}

export default defineConfig({
  base: '/',
  plugins: [vue(), elementImports()],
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
