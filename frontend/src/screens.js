import { rehearse } from './rehearsal'

// The screens sign-in leads to. Loaded on demand like every other screen, and ahead of time while
// the sign-in form waits for input.
export const AppLayout = () => import('./views/AppLayout.vue')
export const Dashboard = () => import('./views/Dashboard.vue')

export function preloadHome() {
  Promise.all([AppLayout(), Dashboard()])
    .then(([layout, dashboard]) => rehearse(layout.default, dashboard.default))
    .catch(() => {})
}
