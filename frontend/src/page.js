import { createSSRApp } from 'vue'
import { ID_INJECTION_KEY } from 'element-plus'
import App from './App.vue'
import { registerIcons } from './icons'
import { createAppRouter } from './router'

// The page's app, made alike in the window and at build time, where the sign-in form is drawn into
// index.html (prerender.js). Made for hydration: mounted on that form, it takes the form's elements
// over where they stand; mounted on an empty container, it draws the page afresh.
export function createPage(history) {
  const app = createSSRApp(App)
  // The component library numbers its ids from a random prefix; a fixed one gives the prerendered
  // form and the page the same ids.
  app.provide(ID_INJECTION_KEY, { prefix: 1, current: 0 })
  registerIcons(app)
  const router = createAppRouter(history)
  app.use(router)
  return { app, router }
}
