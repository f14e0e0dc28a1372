import { rehearse } from './rehearsal'

// The screens sign-in leads to. Loaded on demand like every other screen, and ahead of time while
// the sign-in form waits for input.
export const AppLayout = () => import('./views/AppLayout.vue')
export const Dashboard = () => import('./views/Dashboard.vue')

export function preloadHome() {
  Promise.all([AppLayout(), Dashboard()])
    .then(([layout, dashboard]) => rehearse(layout.default, dashboard.default))
    .catch(() => {})
  // The dashboard's trend card, which it loads as it draws: the first import of the card puts its
  // stylesheet into the page, and the page is styled afresh once that stylesheet is in.
  import('./components/FinanceTrendCard.vue').catch(() => {})
}
