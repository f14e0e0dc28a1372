// Turns each component and directive of Element Plus that a compiled screen looks up by name into
// an import of that one export of the library, in place of a lookup of a global registration. The
// library's modules have no side effects, so each screen's chunk then holds only what it uses, and
// the start-up script only what the sign-in screen uses.

// Vue finds a registered asset under its name as written, camelized, or camelized and capitalized.
const camelize = (name) => name.replace(/-(\w)/g, (_, c) => c.toUpperCase())
const capitalize = (name) => name.charAt(0).toUpperCase() + name.slice(1)
const spellings = (name) => [name, camelize(name), capitalize(camelize(name))]

// What `app.use(library)` would register, as name → export. Taken from the library's own
// installer run on a stand-in app, so the names are exactly those a global install resolves.
export function libraryAssets(library) {
  const found = { Component: new Map(), Directive: new Map() }
  const app = {
    _context: {},
    config: { globalProperties: {} },
    component(name, value) {
      // The popover's installer also hands its directive over as a nameless component.
      if (typeof name === 'string') found.Component.set(name, value)
      return app
    },
    directive(name, value) {
      found.Directive.set(name, value)
      return app
    },
    provide: () => app,
    use(plugin) {
      if (typeof plugin.install === 'function') plugin.install(app)
      else plugin(app)
      return app
    },
  }
  library.default.install(app)
  const keys = Object.keys(library)
  const exportOf = (name, value) => {
    const named = keys.filter((k) => library[k] === value)
    return named.find((k) => k === name) ?? named.find((k) => /^v[A-Z]/.test(k)) ?? named[0]
  }
  const assets = {}
  for (const [kind, registered] of Object.entries(found)) {
    assets[kind] = new Map()
    for (const [name, value] of registered) {
      const exported = exportOf(name, value)
      if (exported) assets[kind].set(name, exported)
    }
  }
  return assets
}

// `library` is the module namespace of element-plus; `globals` the components the app registers
// itself (icons, the router's), which stay lookups. Any other lookup fails the build: at run time
// it would only warn and render nothing.
export function elementImports(library, { globals = [] } = {}) {
  const assets = libraryAssets(library)
  const own = new Set(globals)
  const lookup = /\b_?resolve(Component|Directive)\("([^"]+)"\)/g
  return {
    name: 'element-imports',
    enforce: 'post',
    transform(code, id) {
      if (!/\.vue($|\?)/.test(id) || id.includes('type=style')) return null
      const imports = new Map()
      const out = code.replace(lookup, (all, kind, name) => {
        const forms = spellings(name)
        const exported = forms.map((n) => assets[kind].get(n)).find(Boolean)
        if (!exported) {
          if (kind === 'Component' && forms.some((n) => own.has(n))) return all
          const written = kind === 'Component' ? `<${name}>` : `v-${name}`
          throw new Error(`${id}: ${written} is no ${kind.toLowerCase()} of element-plus nor registered by the app`)
        }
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
