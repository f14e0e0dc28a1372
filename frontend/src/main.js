import { createApp } from 'vue'
import 'element-plus/dist/index.css'
import './theme.css'
import App from './App.vue'
import { registerIcons } from './icons'
import { createAppRouter } from './router'

// The library's components are imported by each screen that uses them (see vite.config.js), so
// the sign-in screen's script carries only its own.
// Picks the platform's own Chinese face (theme.css).
if (/^Linux/.test(navigator.platform)) document.documentElement.dataset.platform = 'linux'

const app = createApp(App)
registerIcons(app)
app.use(createAppRouter())
app.mount('#app')
