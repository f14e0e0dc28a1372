// The sign-in form index.html shows before the app's script has run, and the app taking it over.
// The page is the built index.html (printIndex.mjs), its boot script run as the browser runs it;
// main.js then starts the app on it as in the window.
import { execFile } from 'node:child_process'
import path from 'node:path'
import { promisify } from 'node:util'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { deferred, messages } from './support'

const admin = { id: 1, username: 'admin', role: 'admin', isAdmin: true }

let body
let bootScript
beforeAll(async () => {
  const { stdout } = await promisify(execFile)(process.execPath, [path.join(import.meta.dirname, 'printIndex.mjs')])
  body = /<body>([\s\S]*)<\/body>/.exec(stdout)[1].replace(/<script type="module"[^>]*><\/script>/, '')
  bootScript = /<script>([\s\S]*?)<\/script>/.exec(body)[1]
}, 60000)

let warnings
beforeEach(() => {
  vi.resetModules()
  location.hash = ''
  delete window.__signInBoot
  warnings = []
  for (const kind of ['warn', 'error']) vi.spyOn(console, kind).mockImplementation((...a) => warnings.push(a.join(' ')))
})

// The app a case started keeps its timers (the dashboard's delayed mask among them) until it is
// unmounted; left running, one fires in a later page or after the file's page is gone.
const unmountApp = () => document.querySelector('#app')?.__vue_app__?.unmount()

// So are the boot script's own timers (its start of the app for a window that never paints).
const bootTimers = []

afterEach(() => {
  unmountApp()
  for (const timer of bootTimers.splice(0)) clearTimeout(timer)
  vi.restoreAllMocks()
  document.head.innerHTML = ''
  document.body.innerHTML = ''
  delete window.backend
})

// index.html as the engine shows it before any module has loaded.
function showStaticPage() {
  unmountApp()
  document.body.innerHTML = body
  const setTimer = window.setTimeout
  window.setTimeout = (...args) => {
    const timer = setTimer(...args)
    bootTimers.push(timer)
    return timer
  }
  try {
    window.eval(bootScript)
  } finally {
    window.setTimeout = setTimer
  }
}

const inputs = () => [...document.querySelectorAll('#app input')]

function type(input, text) {
  input.focus()
  input.value = text
  input.dispatchEvent(new Event('input', { bubbles: true }))
}

// main.js starts the app; the backend answers when the test lets it.
async function startApp({ needsInit = false, session = null } = {}) {
  const answers = { session: deferred(), needsInit: deferred() }
  window.backend = {
    GetSession: vi.fn(() => answers.session.promise),
    NeedsInitAdmin: vi.fn(() => answers.needsInit.promise),
    Login: vi.fn(async (username) => ({ ...admin, username })),
    GetDashboard: vi.fn(() => new Promise(() => {})),
  }
  await import('../src/main.js')
  answers.session.resolve(session)
  answers.needsInit.resolve(needsInit)
  await flushPromises()
  await vi.waitFor(() => expect(document.querySelector('#app[data-v-app]')).not.toBe(null))
  return window.backend
}

describe('the sign-in form before the app runs', () => {
  it('is the sign-in form, taking input, with the platform face chosen', () => {
    showStaticPage()
    const form = document.querySelector('#app [data-test="signin-form"]')
    expect(form.querySelector('h1').textContent).toBe('登录寓衡簿')
    expect(inputs().map((i) => [i.type, i.placeholder, i.maxLength])).toEqual([
      ['text', '请输入用户名', 20],
      ['password', '请输入密码', 64],
    ])
    expect(form.querySelector('button').textContent.trim()).toBe('登 录')
    type(inputs()[0], 'admin')
    expect(inputs()[0].value).toBe('admin')
    expect(document.documentElement.dataset.platform).toBe(/^Linux/.test(navigator.platform) ? 'linux' : undefined)
  })

  it('frames the focused field as the library does, and notes a press of 登 录 or Return', () => {
    const cases = [
      ['the button', () => document.querySelector('#app button').click()],
      ['Return in the password field', () => inputs()[1].dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter', bubbles: true }))],
    ]
    for (const [, press] of cases) {
      showStaticPage()
      const [user, pass] = inputs()
      const frame = (input) => input.closest('.el-input__wrapper').classList.contains('is-focus')
      user.focus()
      expect([frame(user), frame(pass)]).toEqual([true, false])
      pass.focus()
      expect([frame(user), frame(pass)]).toEqual([false, true])
      inputs()[0].dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter', bubbles: true }))
      expect(window.__signInBoot.submitted).toBe(false)
      press()
      expect(window.__signInBoot.submitted).toBe(true)
    }
  })

  it('starts the app’s script and whole stylesheet once the form has painted, or at once without a form', () => {
    let painted
    vi.spyOn(window, 'PerformanceObserver').mockImplementation(function (callback) {
      painted = () => callback({}, this)
      this.observe = () => {}
      this.disconnect = () => {}
    })
    const started = () =>
      [...document.head.querySelectorAll('script[type="module"], link[rel="stylesheet"][data-deferred]')].map(
        (e) => new URL(e.src || e.href).pathname,
      )
    for (const [hash, paints] of [['', true], ['#/houses', false]]) {
      location.hash = hash
      document.head.innerHTML =
        '<link rel="modulepreload" crossorigin href="/assets/index-1.js" data-entry>' +
        '<link rel="preload" as="style" crossorigin href="/assets/index-1.css" data-deferred>'
      showStaticPage()
      if (paints) {
        expect(started()).toEqual([])
        painted()
      }
      expect(started()).toEqual(['/assets/index-1.css', '/assets/index-1.js'])
      // Once only.
      if (paints) painted()
      expect(started()).toHaveLength(2)
    }
  })

  it('is not shown on a reload of another screen', () => {
    location.hash = '#/houses'
    showStaticPage()
    expect(document.querySelector('#app').childNodes.length).toBe(0)
  })
})

describe('the app taking the form over', () => {
  it('keeps the elements, what was typed and the focus, without a mismatch', async () => {
    showStaticPage()
    const [user, pass] = inputs()
    type(user, ' admin ')
    type(pass, 'se')
    pass.setSelectionRange(1, 1)
    const backend = await startApp()
    await flushPromises()
    expect(inputs()).toEqual([user, pass])
    expect(document.activeElement).toBe(pass)
    expect(pass.closest('.el-input__wrapper').classList.contains('is-focus')).toBe(true)
    expect(warnings.filter((w) => /hydrat/i.test(w))).toEqual([])
    // Typing goes on where it was, into the app's own model.
    type(pass, 'secret1')
    pass.dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter' }))
    await flushPromises()
    expect(backend.Login).toHaveBeenCalledWith('admin', 'secret1')
    expect(messages()).toEqual(['success:欢迎回来，admin'])
  })

  it('waits for the whole stylesheet before it takes the form over', async () => {
    showStaticPage()
    const sheet = document.createElement('link')
    sheet.rel = 'stylesheet'
    sheet.dataset.deferred = ''
    document.head.appendChild(sheet)
    window.backend = { GetSession: vi.fn(async () => null), NeedsInitAdmin: vi.fn(async () => false) }
    await import('../src/main.js')
    await flushPromises()
    expect(document.querySelector('#app[data-v-app]')).toBe(null)
    sheet.dispatchEvent(new Event('load'))
    await vi.waitFor(() => expect(document.querySelector('#app[data-v-app]')).not.toBe(null))
  })

  it('signs in once taken over when 登 录 was pressed before', async () => {
    showStaticPage()
    type(inputs()[0], 'admin')
    type(inputs()[1], 'secret1')
    document.querySelector('#app button').click()
    const backend = await startApp()
    await flushPromises()
    expect(backend.Login).toHaveBeenCalledTimes(1)
    expect(backend.Login).toHaveBeenCalledWith('admin', 'secret1')
  })

  it('drops the form for the set-up form and for a signed-in start', async () => {
    showStaticPage()
    type(inputs()[0], 'admin')
    await startApp({ needsInit: true })
    expect(document.querySelector('[data-test="signin-form"]')).toBe(null)
    expect(inputs().map((i) => [i.placeholder, i.value])).toEqual([
      ['2~20 位，支持中文、字母、数字、下划线', ''],
      ['至少 6 位', ''],
      ['再次输入密码', ''],
    ])
    vi.resetModules()
    showStaticPage()
    await startApp({ session: admin })
    expect(document.querySelector('[data-test="signin-form"]')).toBe(null)
    expect(location.hash).toBe('#/dashboard')
  })
})
