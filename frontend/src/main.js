import { createApp } from 'vue'
import 'element-plus/dist/index.css'
import './theme.css'
import App from './App.vue'
import { api } from './api'
import { askEarly } from './early'
import { registerIcons } from './icons'
import { createAppRouter } from './router'

// Picks the platform's own Chinese face (theme.css).
if (/^Linux/.test(navigator.platform)) document.documentElement.dataset.platform = 'linux'

// A start opens on the sign-in form, which must know whether an administrator exists: ask
// beside the router's question for the session.
askEarly('needsInitAdmin', api.needsInitAdmin)

// The library's components are imported by each screen that uses them (see element-imports.js), so
// the sign-in screen's script carries only its own.
const app = createApp(App)
registerIcons(app)
app.use(createAppRouter())
app.mount('#app')
