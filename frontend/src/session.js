import { reactive } from 'vue'
import { api } from './api'

// The signed-in user as last learned from the backend, shared by the whole page.
export const session = reactive({
  ready: false,
  user: null,
})

let loading = null

// Asks the backend once; navigations that start while it is asking wait for the same answer.
export function loadSession() {
  if (session.ready) return Promise.resolve()
  if (!loading) {
    loading = api
      .getSession()
      .then(
        (user) => { session.user = user || null },
        () => { session.user = null },
      )
      .finally(() => {
        session.ready = true
        loading = null
      })
  }
  return loading
}

export function setSessionUser(user) {
  session.user = user || null
}
