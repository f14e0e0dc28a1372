import { createRouter, createWebHashHistory } from 'vue-router'
import { session, loadSession } from './session'
import { AppLayout, Dashboard } from './screens'
// A cold start always opens on the sign-in form, so it comes with the start-up script.
import Login from './views/Login.vue'

export const routes = [
  { path: '/login', name: 'login', component: Login, meta: { public: true } },
  {
    path: '/',
    component: AppLayout,
    redirect: '/dashboard',
    children: [
      { path: 'dashboard', name: 'dashboard', component: Dashboard },
      { path: 'houses', name: 'houses', component: () => import('./views/Houses.vue') },
      { path: 'tenants', name: 'tenants', component: () => import('./views/Tenants.vue') },
      { path: 'rent', name: 'rent', component: () => import('./views/RentBills.vue') },
      { path: 'repairs', name: 'repairs', component: () => import('./views/Repairs.vue') },
      { path: 'finance', name: 'finance', component: () => import('./views/Finance.vue'), meta: { admin: true } },
      { path: 'accounts', name: 'accounts', component: () => import('./views/Accounts.vue'), meta: { admin: true } },
      { path: 'settings', name: 'settings', component: () => import('./views/Settings.vue'), meta: { admin: true } },
    ],
  },
  { path: '/:pathMatch(.*)*', redirect: '/dashboard' },
]

// Only steers the page; every backend method checks access itself.
export async function guard(to) {
  if (!session.ready) await loadSession()
  if (to.meta.public) {
    return to.path === '/login' && session.user ? '/dashboard' : true
  }
  if (!session.user) return '/login'
  if (to.meta.admin && !session.user.isAdmin) return '/dashboard'
  return true
}

export function createAppRouter(history = createWebHashHistory()) {
  const router = createRouter({ history, routes })
  router.beforeEach(guard)
  return router
}
