import 'element-plus/dist/index.css'
import './theme.css'
import { api } from './api'
import { askEarly } from './early'
import { createPage } from './page'
import { dropStaticForm, takeOverStaticForm } from './staticForm'
import { stylesheetsLoaded } from './styles'

// A start opens on the sign-in form, which must know whether an administrator exists: ask
// beside the router's question for the session.
const needsSetup = api.needsInitAdmin()
askEarly('needsInitAdmin', () => needsSetup)

// The library's components are imported by each screen that uses them (see element-imports.js), so
// the sign-in screen's script carries only its own.
const { app, router } = createPage()

// The sign-in form in index.html is taken over once both answers and the whole stylesheet are in,
// so the screen decides its form in its first pass; on any other screen, or the set-up form, the
// page draws afresh.
const container = document.getElementById('app')
Promise.allSettled([router.isReady(), needsSetup, stylesheetsLoaded()]).then(([, setup]) => {
  if (router.currentRoute.value.name !== 'login' || setup.value === true) dropStaticForm(container)
  else takeOverStaticForm()
  app.mount(container)
  // Marked as a mount by createApp marks it (hydration does not): the app runs the screen now.
  container.setAttribute('data-v-app', '')
})
