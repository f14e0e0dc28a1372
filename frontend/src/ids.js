import { ID_INJECTION_KEY } from 'element-plus'

// The component library numbers its ids from a random prefix; a fixed one gives the prerendered
// form and the page the same ids, and every app of the page the same popper container.
export function provideIds(app) {
  app.provide(ID_INJECTION_KEY, { prefix: 1, current: 0 })
}
