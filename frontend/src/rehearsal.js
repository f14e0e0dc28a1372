import { createApp, h, nextTick } from 'vue'
import { createMemoryHistory, createRouter, RouterView } from 'vue-router'
import { askEarly, takeEarly } from './early'
import { registerIcons } from './icons'
import { provideIds } from './ids'

// A few rows of every kind the dashboard lists, so each of its parts draws once.
const row = (id) => ({ id, houseName: 'A101', tenantName: '张三', billMonth: '2000-01', dueDate: '2000-01-01', expireDate: '2000-01-01', totalFee: 1, days: 1 })
const sample = {
  stats: {},
  overdue: [row(1), row(2)],
  upcoming: [row(1), row(2)],
  contractExpiring: [row(1), row(2)],
  reminderDays: 7,
  today: '2000-01-01',
}

// Draws the layout with the dashboard once, out of sight, and throws it away. The engine compiles a
// function the first time it runs, and finds each face and size of the text on its first layout;
// done while the sign-in form waits for input, the drawing after sign-in finds both done. The stage
// is hidden and behind the form: nothing of it shows. Everything happens in one task (the
// navigation of a memory history with loaded components settles in microtasks), so no press of the
// form can take the sample meant for this drawing.
export async function rehearse(layout, dashboard) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/', component: layout, children: [{ path: '', component: dashboard }] }],
  })
  const app = createApp({ render: () => h(RouterView) })
  provideIds(app)
  registerIcons(app)
  app.use(router)
  router.push('/')
  await router.isReady()
  askEarly('dashboard', () => Promise.resolve(sample))
  const stage = hiddenStage()
  document.body.appendChild(stage)
  try {
    app.mount(stage)
    // Once for the screen without its figures, once with them.
    await nextTick()
    await nextTick()
    stage.getBoundingClientRect()
    app.unmount()
  } finally {
    // Should the drawing fail before the dashboard took the sample, no later dashboard may.
    takeEarly('dashboard')
    stage.remove()
  }
}

function hiddenStage() {
  const stage = document.createElement('div')
  stage.style.cssText = 'position:fixed;inset:0;z-index:-1;visibility:hidden;pointer-events:none;overflow:hidden'
  return stage
}
