// What the tests do and read on screen: messages, routes, forms, the menu; plus one app instance
// per test file with a screenshot of every failed case.
import { mkdir } from 'node:fs/promises'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { after, before, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'
import { launchApp } from './harness.mjs'

const ARTIFACTS = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'artifacts')

// One program instance shared by the cases of a describe block. `it` of the result saves a
// screenshot under artifacts/ when its case fails.
export function useApp(options = {}) {
  const holder = { app: null }
  before(async () => {
    holder.app = await launchApp(options)
  })
  after(async () => {
    if (holder.app) await holder.app.close()
  })
  holder.it = (name, options, fn = options) =>
    it(name, typeof options === 'object' ? options : {}, async (t) => {
      try {
        await fn(t)
      } catch (err) {
        await screenshot(holder.app?.page, name)
        throw err
      }
    })
  return holder
}

export async function screenshot(page, name) {
  if (!page) return
  await mkdir(ARTIFACTS, { recursive: true })
  const file = path.join(ARTIFACTS, `${name.replace(/[^\p{L}\p{N}_-]+/gu, '_').slice(0, 80)}.png`)
  await page.screenshot({ path: file }).catch(() => {})
}

export async function waitFor(check, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs
  let last
  for (;;) {
    last = await check()
    if (last) return last
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`)
    await sleep(100)
  }
}

export const hash = (page) => page.evaluate(() => location.hash)

// Navigates by the address's hash, as a typed or bookmarked address would.
export async function goTo(page, route) {
  await page.evaluate((r) => {
    location.hash = '#' + r
  }, route)
}

export async function waitForRoute(page, route, timeoutMs = 15000) {
  let seen
  await waitFor(async () => (seen = await hash(page)) === '#' + route, () => `route ${route} (at ${seen})`, timeoutMs)
}

// Reloads the page and waits for its first navigation to settle on `route`: until then the router
// ignores changes to the address, so a goTo made earlier would be lost.
export async function reloadAt(page, route) {
  await page.reload()
  await waitForRoute(page, route)
}

// Marks the messages on screen so a later expectMessage sees only new ones.
export async function forgetMessages(page) {
  await page.evaluate(() => document.querySelectorAll('.el-message').forEach((m) => m.setAttribute('data-seen', '')))
}

// Waits for a new message and checks its text and kind (success, warning, error).
export async function expectMessage(page, text, kind) {
  const found = page.locator('.el-message:not([data-seen])', { hasText: text }).first()
  try {
    await found.waitFor({ state: 'visible', timeout: 15000 })
  } catch {
    const shown = await page.locator('.el-message').allTextContents()
    throw new Error(`no new message "${text}"; messages on screen: ${JSON.stringify(shown)}`)
  }
  const actual = (await found.locator('.el-message__content').textContent()).trim()
  if (actual !== text) throw new Error(`message reads "${actual}", expected "${text}"`)
  const cls = await found.getAttribute('class')
  if (kind && !cls.includes(`el-message--${kind}`)) throw new Error(`message "${text}" is not of kind ${kind}: ${cls}`)
  await found.evaluate((m) => m.setAttribute('data-seen', ''))
}

export async function menuLabels(page) {
  await page.locator('.side-menu .el-menu-item').first().waitFor({ state: 'visible', timeout: 15000 })
  return (await page.locator('.side-menu .el-menu-item').allTextContents()).map((s) => s.trim())
}

// The sign-in screen after it has decided which form to show: the sign-in form index.html shows
// before the app runs is the app's only once the app has taken it over.
export async function loginForm(page) {
  await waitForRoute(page, '/login')
  await page.locator('#app[data-v-app]').waitFor({ state: 'attached' })
  return waitFor(async () => {
    if (await page.locator('[data-test="setup-form"]').isVisible()) return 'setup'
    if (await page.locator('[data-test="signin-form"]').isVisible()) return 'signin'
    return null
  }, 'the sign-in screen')
}

export async function signIn(page, username, password) {
  await page.getByPlaceholder('请输入用户名').fill(username)
  await page.getByPlaceholder('请输入密码').fill(password)
  await page.getByRole('button', { name: '登 录' }).click()
}

export async function signOut(page) {
  await page.locator('[data-test="user-chip"]').click()
  await page.getByRole('menuitem', { name: '退出登录' }).click()
  await waitForRoute(page, '/login')
}

// Calls a backend method the way the page does; gives { ok, value } or { ok: false, error, type }.
export function backend(page, method, ...args) {
  return page.evaluate(
    async ([m, a]) => {
      try {
        return { ok: true, value: await window.backend[m](...a) }
      } catch (e) {
        return { ok: false, error: e, type: typeof e }
      }
    },
    [method, args],
  )
}

// Records every call the page sends, where it leaves the page (window.backend itself is frozen).
export async function recordCalls(page) {
  await page.evaluate(() => {
    if (window.__e2eCalls) return
    window.__e2eCalls = []
    const transport = qt.webChannelTransport
    const send = transport.send
    transport.send = function (message) {
      const m = JSON.parse(message)
      if (m.method === 'call') window.__e2eCalls.push({ name: m.args[1], args: JSON.parse(m.args[2]) })
      return send.call(this, message)
    }
  })
}

export const recordedCalls = (page, name) =>
  page.evaluate((n) => (window.__e2eCalls || []).filter((c) => c.name === n), name)

export const callCount = async (page, name) => (await recordedCalls(page, name)).length

export const tableRows = (page) => page.locator('.el-table__body tr.el-table__row')
export const messageBox = (page) => page.locator('.el-message-box')

// Texts of every element a locator matches, with runs of white space folded to one blank.
export const texts = async (locator) => (await locator.allInnerTexts()).map((s) => s.replace(/\s+/g, ' ').trim())
// A pattern matching exactly this text.
export const exactly = (text) => new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`)
export const headLabels = (page) => texts(page.locator('.el-table__header th'))
export const fieldErrors = (dialog) => texts(dialog.locator('.el-form-item__error'))

// The form item of a dialog whose label reads exactly `label`.
export const formItem = (dialog, label) =>
  dialog.locator('.el-form-item').filter({ has: dialog.page().locator('.el-form-item__label', { hasText: exactly(label) }) })

// Chooses an option of an Element Plus select by its label.
export async function pick(page, select, label) {
  await select.click()
  await page.getByRole('option', { name: label, exact: true }).click()
  await page.locator('.el-select-dropdown:visible').waitFor({ state: 'hidden' }).catch(() => {})
}

// Types a value into a number box and leaves it, so the box commits the value.
export async function setNumber(dialog, label, value) {
  const input = formItem(dialog, label).locator('input')
  await input.fill(String(value))
  await input.press('Tab')
}
