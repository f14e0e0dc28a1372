import { createSSRApp } from 'vue'
import App from './App.vue'
import { registerIcons } from './icons'
import { provideIds } from './ids'
import { createAppRouter } from './router'

// The page's app, made alike in the window and at build time, where the sign-in form is drawn into
// index.html (prerender.js). Made for hydration: mounted on that form, it takes the form's elements
// over where they stand; mounted on an empty container, it draws the page afresh.
export function createPage(history) {
  const app = createSSRApp(App)
  provideIds(app)
  registerIcons(app)
  const router = createAppRouter(history)
  app.use(router)
  return { app, router }
}
