// A data folder whose database cannot be opened: the window still opens, the sign-in screen shows
// the store's message, and every call but Logout repeats it.
import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import { once } from 'node:events'
import { mkdir, mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { describe, it } from 'node:test'
import { executablePath } from './lib/harness.mjs'
import { backend, expectMessage, forgetMessages, loginForm, signIn, useApp } from './lib/ui.mjs'

describe('start-up failure', { timeout: 120000 }, () => {
  const ctx = useApp({
    // A folder where the database file should be.
    prepare: (configHome) => mkdir(path.join(configHome, 'Domusfeld', 'domusfeld.db'), { recursive: true }),
  })
  const it = ctx.it
  let storeMessage

  it('every call but Logout fails with the store message', async () => {
    const page = ctx.app.page
    const needs = await backend(page, 'NeedsInitAdmin')
    assert.equal(needs.ok, false)
    assert.equal(needs.type, 'string')
    storeMessage = needs.error
    assert.match(storeMessage, /^(打开|连接|初始化)数据(库|表)失败: .+/)
    for (const [method, args] of [
      ['GetSession', []],
      ['Login', ['admin', 'secret1']],
      ['InitAdmin', ['admin', 'secret1']],
      ['ListUsers', []],
    ]) {
      assert.deepEqual(await backend(page, method, ...args), { ok: false, error: storeMessage, type: 'string' }, method)
    }
    assert.deepEqual(await backend(page, 'Logout'), { ok: true, value: null })
  })

  it('the window opens on the sign-in form and shows the message', async () => {
    const page = ctx.app.page
    assert.equal(await page.title(), '寓衡簿 Domusfeld')
    // Entering the screen afresh asks whether set-up is needed, and shows the answer.
    await forgetMessages(page)
    await page.reload()
    await expectMessage(page, storeMessage, 'error')
    assert.equal(await loginForm(page), 'signin')
    await signIn(page, 'admin', 'secret1')
    await expectMessage(page, storeMessage, 'error')
  })
})

// The store opens beside the page's loading: while another program holds the database, the page's
// first calls wait for it instead of failing, and the form follows once the database is free.
describe('a database that is busy at start', { timeout: 120000 }, () => {
  let holder
  let releasedAt
  const ctx = useApp({
    prepare: async (configHome) => {
      const dir = path.join(configHome, 'Domusfeld')
      await mkdir(dir, { recursive: true })
      const script =
        'import sqlite3, sys, time\n' +
        'c = sqlite3.connect(sys.argv[1], isolation_level=None)\n' +
        'c.execute("BEGIN EXCLUSIVE")\n' +
        'print("locked", flush=True)\n' +
        'time.sleep(2.5)\n'
      holder = spawn('/usr/bin/python3', ['-c', script, path.join(dir, 'domusfeld.db')], { stdio: ['ignore', 'pipe', 'inherit'] })
      const [line] = await once(holder.stdout, 'data')
      assert.equal(String(line).trim(), 'locked')
      once(holder, 'exit').then(() => { releasedAt = Date.now() })
    },
  })
  const it = ctx.it

  it('shows the set-up form once the database is free, with no message', async () => {
    const page = ctx.app.page
    assert.equal(await loginForm(page), 'setup')
    assert.ok(releasedAt, 'the form waited for the database')
    assert.deepEqual(await page.locator('.el-message').allTextContents(), [])
    assert.deepEqual(await backend(page, 'NeedsInitAdmin'), { ok: true, value: true })
  })
})

describe('no window or no page', { timeout: 60000 }, () => {
  // The shell cannot run, or its window cannot show the page: one "Error: " line on stderr and a
  // failing exit status.
  for (const [what, settings, message] of [
    ['no display named', {}, /^Error: 无法打开窗口: \S.*\n$/],
    ['a display that does not exist', { DISPLAY: ':4321' }, /^Error: 无法打开窗口: \S.*\n$/],
    // The web engine's renderer exits at once: the window is up, the page never loads.
    [
      'a page that cannot be rendered',
      { QT_QPA_PLATFORM: 'offscreen', QTWEBENGINE_CHROMIUM_FLAGS: '--renderer-cmd-prefix=false' },
      /^Error: 无法打开窗口: 页面加载失败\n$/,
    ],
  ]) {
    it(`reports ${what} on stderr and exits with status 1`, async () => {
      const env = { ...process.env, XDG_CONFIG_HOME: await mkdtemp(path.join(tmpdir(), 'domusfeld-e2e-')) }
      delete env.DISPLAY
      delete env.WAYLAND_DISPLAY
      delete env.QT_QPA_PLATFORM
      if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1'
      Object.assign(env, settings)
      const { code, stdout, stderr } = await new Promise((resolve) => {
        execFile(executablePath(), [], { env, timeout: 30000 }, (err, stdout, stderr) =>
          resolve({ code: err ? err.code : 0, stdout, stderr }),
        )
      })
      await rm(env.XDG_CONFIG_HOME, { recursive: true, force: true })
      assert.equal(code, 1)
      assert.equal(stdout, '')
      assert.match(stderr, message)
    })
  }
})
