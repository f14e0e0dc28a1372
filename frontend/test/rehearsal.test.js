import { afterEach, describe, expect, it } from 'vitest'
import AppLayout from '../src/views/AppLayout.vue'
import Dashboard from '../src/views/Dashboard.vue'
import { rehearse } from '../src/rehearsal'
import { takeEarly } from '../src/early'
import { session } from '../src/session'
import { mountAsAdmin } from './support'

// A backend that records every call and answers none.
function recordingBackend() {
  const calls = []
  const backend = new Proxy({}, { get: (_, name) => (...args) => (calls.push([name, ...args]), new Promise(() => {})) })
  return { calls, backend }
}

afterEach(() => {
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('the rehearsal of the screens after sign-in', () => {
  it('draws the layout and the dashboard with rows out of sight, asking the backend nothing', async () => {
    const { calls, backend } = recordingBackend()
    window.backend = backend
    document.body.innerHTML = '<div id="app">sign-in form</div>'
    // What the drawing put into the page, by the parts looked for, and how its stage was shown.
    const parts = ['.side-menu', '.counters', '.mini-table tbody tr']
    const drawn = new Set()
    const stages = new Set()
    const observer = new MutationObserver(() => {
      const stage = [...document.body.children].find((el) => !el.id)
      if (!stage) return
      stages.add(stage.style.visibility)
      parts.forEach((p) => stage.querySelector(p) && drawn.add(p))
    })
    observer.observe(document.body, { childList: true, subtree: true })
    await rehearse(AppLayout, Dashboard)
    observer.disconnect()
    expect([...drawn].sort()).toEqual([...parts].sort())
    expect([...stages]).toEqual(['hidden'])
    expect(calls).toEqual([])
    // Beside the form only the container for popups, which the layout makes anyway.
    expect(document.body.innerHTML).toBe('<div id="app">sign-in form</div><div id="el-popper-container-1"></div>')
  })

  it('leaves the dashboard drawn afterwards its own figures', async () => {
    const { backend } = recordingBackend()
    window.backend = backend
    await rehearse(AppLayout, Dashboard)
    expect(takeEarly('dashboard')).toBeNull()
    const figures = {
      stats: { totalHouses: 9, tenantCount: 4 },
      overdue: [],
      upcoming: [],
      contractExpiring: [],
      reminderDays: 5,
      today: '2024-05-01',
    }
    let asked = 0
    const wrapper = await mountAsAdmin(Dashboard, { GetDashboard: async () => (asked++, figures) })
    expect(asked).toBe(1)
    expect(wrapper.find('[data-test="counter-houses"] .counter-foot').text()).toBe('租客 4 人')
    expect(wrapper.find('[data-test="dashboard-sub"]').text()).toContain('租金提前 5 天提醒')
  })

  it('leaves no sample behind when the drawing fails before the dashboard takes it', async () => {
    const { backend } = recordingBackend()
    window.backend = backend
    const Broken = {
      setup() {
        throw new Error('broken')
      },
    }
    // Vue reports an error thrown in setup; whether it surfaces here or not, nothing may remain.
    const errors = []
    const onError = (e) => (errors.push(e), e.preventDefault?.())
    window.addEventListener('error', onError)
    await rehearse(Broken, Dashboard).catch((e) => errors.push(e))
    window.removeEventListener('error', onError)
    expect(errors.length).toBeGreaterThan(0)
    expect(takeEarly('dashboard')).toBeNull()
    expect(document.body.innerHTML).toBe('')
  })
})
