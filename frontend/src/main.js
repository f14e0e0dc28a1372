import { createApp } from 'vue'
import ElementPlus from 'element-plus'
import * as Icons from '@element-plus/icons-vue'
import 'element-plus/dist/index.css'
import './theme.css'
import App from './App.vue'
import { createAppRouter } from './router'

const app = createApp(App)
for (const [name, component] of Object.entries(Icons)) {
  app.component(name, component)
}
app.use(ElementPlus)
app.use(createAppRouter())
app.mount('#app')
