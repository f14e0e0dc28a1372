// Draws the sign-in screen as the page first draws it on a database with accounts, for index.html
// (the build runs this through Vite's server-side loader).
import { renderToString } from 'vue/server-renderer'
import { createMemoryHistory } from 'vue-router'
import { askEarly } from './early'
import { createPage } from './page'

export async function renderSignIn() {
  askEarly('needsInitAdmin', async () => false)
  const { app, router } = createPage(createMemoryHistory())
  await router.push('/login')
  // The renderer writes a DOM property bound as an attribute under its own name (ariaDisabled); the
  // page's engine reflects it as the ARIA attribute, which hydration then finds in place.
  return (await renderToString(app)).replace(/ aria([a-z]+)=/g, ' aria-$1=')
}
