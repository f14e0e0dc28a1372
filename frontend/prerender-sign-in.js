// Draws the sign-in screen into index.html from Login.vue itself (src/prerender.js), so the form
// shows and takes input before the start-up script has run; the page then takes it over
// (src/staticForm.js).
import { fileURLToPath } from 'node:url'
import { createServer } from 'vite'
import { criticalCss, deferStylesheets, preloadEntry } from './first-paint.js'

const root = fileURLToPath(new URL('.', import.meta.url))

// The form's markup, rendered through Vite's server-side loader with the project's own plugins.
export async function renderSignInMarkup() {
  const server = await createServer({
    root,
    mode: 'production',
    logLevel: 'error',
    appType: 'custom',
    server: { middlewareMode: true, hmr: false, ws: false },
  })
  try {
    return await (await server.ssrLoadModule('/src/prerender.js')).renderSignIn()
  } finally {
    await server.close()
  }
}

// The markup stays between its two markers: on a first start, with no account yet, the program
// serves index.html without it, so that only the set-up form is ever drawn.
export function withSignIn(html, markup) {
  if (!html.includes('<!--sign-in-->')) throw new Error('index.html has no <!--sign-in--> place')
  return html.replace('<!--sign-in-->', () => `<!--sign-in-->${markup}<!--/sign-in-->`)
}

export function prerenderSignIn() {
  return {
    name: 'prerender-sign-in',
    apply: 'build',
    async transformIndexHtml(html, { bundle, chunk }) {
      const markup = await renderSignInMarkup()
      // The form's scoped styles match only if both builds gave Login.vue the same scope id.
      const css = Object.values(bundle)
        .filter((f) => f.fileName.endsWith('.css'))
        .map((f) => f.source)
        .join('')
      for (const [, id] of markup.matchAll(/ (data-v-[0-9a-f]+)/g)) {
        if (!css.includes(`[${id}]`)) throw new Error(`prerendered sign-in form: no style for ${id}`)
      }
      // The form paints with its own styles alone; the page's whole stylesheet, in the order the
      // page links it, loads beside it. The boot script marks a focused field's frame.
      const linked = [...chunk.viteMetadata.importedCss].map((name) => bundle[name].source).join('')
      const inline = criticalCss(linked, markup, { states: ['is-focus'] })
      return withSignIn(deferStylesheets(preloadEntry(html), inline), markup)
    },
  }
}
