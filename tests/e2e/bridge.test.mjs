// The window and the page bridge: what the page is given, how calls cross, where the page may go.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { createServer } from 'node:http'
import { describe } from 'node:test'
import { promisify } from 'node:util'
import { APP_URL } from './lib/harness.mjs'
import { backend, useApp, waitFor } from './lib/ui.mjs'

const run = promisify(execFile)

describe('window and bridge', { timeout: 120000 }, () => {
  const ctx = useApp()
  const it = ctx.it

  it('opens one window with the title, size and minimum size', async () => {
    const env = { ...process.env, DISPLAY: ctx.app.display }
    const { stdout: ids } = await run('xdotool', ['search', '--onlyvisible', '--name', '^寓衡簿 Domusfeld$'], { env })
    const windows = ids.trim().split('\n').filter(Boolean)
    assert.equal(windows.length, 1, `windows titled 寓衡簿 Domusfeld: ${ids}`)
    const { stdout: geometry } = await run('xdotool', ['getwindowgeometry', windows[0]], { env })
    assert.match(geometry, /Geometry: 1280x800\b/)
    const { stdout: hints } = await run('xprop', ['-id', windows[0], 'WM_NORMAL_HINTS'], { env })
    assert.match(hints, /minimum size: 1100 by 720/)
    assert.doesNotMatch(hints, /maximum size/)
  })

  it('serves the page from the app origin with its scripts and styles', async () => {
    const { page } = ctx.app
    assert.ok(page.url().startsWith(APP_URL), page.url())
    assert.equal(await page.title(), '寓衡簿 Domusfeld')
    // Module scripts run only when served as JavaScript; the theme colour comes from the CSS.
    await waitFor(() => page.evaluate(() => document.querySelector('#app')?.children.length > 0), 'the app to mount')
    const look = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      background: getComputedStyle(document.body).backgroundColor,
      sheets: [...document.styleSheets].filter((s) => s.href?.startsWith(location.origin + '/assets/')).length,
    }))
    assert.equal(look.lang, 'zh-CN')
    assert.equal(look.background, 'rgb(243, 247, 252)')
    assert.ok(look.sheets > 0, 'a style sheet from /assets/ is applied')
  })

  it('answers a missing file with an error and serves index.html for the root', async () => {
    const { page } = ctx.app
    const outcome = await page.evaluate(async () => {
      const load = (src) =>
        new Promise((resolve) => {
          const frame = document.createElement('iframe')
          frame.style.display = 'none'
          frame.onload = () => resolve(frame.contentDocument?.title ?? null)
          frame.src = src
          document.body.appendChild(frame)
        })
      const image = (src) =>
        new Promise((resolve) => {
          const img = new Image()
          img.onload = () => resolve('loaded')
          img.onerror = () => resolve('failed')
          img.src = src
        })
      return { root: await load('/?probe'), missing: await image('/assets/no-such-file.png') }
    })
    assert.deepEqual(outcome, { root: '寓衡簿 Domusfeld', missing: 'failed' })
  })

  it('gives window.backend one function per method', async () => {
    const { page } = ctx.app
    const shape = await page.evaluate(() => ({
      kinds: [...new Set(Object.values(window.backend).map((f) => typeof f))],
      names: Object.keys(window.backend),
      frozen: Object.isFrozen(window.backend),
    }))
    assert.deepEqual(shape.kinds, ['function'])
    for (const name of ['NeedsInitAdmin', 'InitAdmin', 'Login', 'Logout', 'GetSession', 'ChangePassword', 'CreateUser'])
      assert.ok(shape.names.includes(name), `window.backend.${name}`)
    assert.equal(shape.frozen, true)
  })

  it('resolves with parsed JSON, keys in the backend order, and null for no value', async () => {
    const { page } = ctx.app
    assert.deepEqual(await backend(page, 'NeedsInitAdmin'), { ok: true, value: true })
    assert.deepEqual(await backend(page, 'GetSession'), { ok: true, value: null })
    const created = await backend(page, 'InitAdmin', 'admin', 'secret1')
    assert.equal(created.ok, true, JSON.stringify(created))
    assert.deepEqual(Object.keys(created.value), ['id', 'username', 'role', 'isAdmin'])
    assert.deepEqual(await backend(page, 'Logout'), { ok: true, value: null })
  })

  it('rejects with the error text as a plain string', async () => {
    const { page } = ctx.app
    assert.deepEqual(await backend(page, 'ChangePassword', 'secret1', 'secret2'), {
      ok: false,
      error: '请先登录',
      type: 'string',
    })
    const badArgs = await backend(page, 'Login', { name: 'admin' }, 42)
    assert.equal(badArgs.ok, false)
    assert.equal(badArgs.type, 'string')
    assert.ok(badArgs.error.length > 0)
    assert.equal(await page.evaluate(() => 'NoSuchMethod' in window.backend), false)
  })

  it('answers a method name it does not know with an error text', async () => {
    const { page } = ctx.app
    // Sent straight over the channel, as window.backend has no function to send it.
    const answer = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const transport = qt.webChannelTransport
          const onmessage = transport.onmessage
          const id = 987654
          transport.onmessage = function (message) {
            const data = JSON.parse(message.data)
            if (Array.isArray(data.args) && data.args[0] === id) {
              transport.onmessage = onmessage
              resolve(data.args)
            }
            return onmessage.call(this, message)
          }
          transport.send(
            JSON.stringify({ type: 6, object: 'domusfeldBridge', method: 'call', args: [id, 'NoSuchMethod', '[]'], id: 1e6 }),
          )
        }),
    )
    assert.equal(answer[0], 987654)
    assert.equal(answer[1], false)
    assert.equal(typeof answer[2], 'string')
    assert.ok(answer[2].length > 0)
  })

  it('answers 200 overlapping calls each with its own result', async () => {
    const { page } = ctx.app
    const results = await page.evaluate(async () => {
      const kinds = ['NeedsInitAdmin', 'GetSession', 'Login', 'ChangePassword']
      const calls = []
      for (let i = 0; i < 200; i++) {
        const kind = kinds[(i * 7) % kinds.length]
        const args = kind === 'Login' ? ['nobody' + i, 'x'] : kind === 'ChangePassword' ? ['a', 'b'] : []
        calls.push(
          window.backend[kind](...args).then(
            (value) => ({ kind, ok: true, value }),
            (error) => ({ kind, ok: false, error }),
          ),
        )
      }
      return Promise.all(calls)
    })
    assert.equal(results.length, 200)
    const expected = {
      NeedsInitAdmin: { ok: true, value: false },
      GetSession: { ok: true, value: null },
      Login: { ok: false, error: '用户名或密码错误' },
      ChangePassword: { ok: false, error: '请先登录' },
    }
    for (const r of results) {
      const { kind, ...rest } = r
      assert.deepEqual(rest, expected[kind], `${kind} answered ${JSON.stringify(rest)}`)
    }
  })

  it('carries texts with quotes, backslashes and line separators through unchanged', async () => {
    const { page } = ctx.app
    assert.equal((await backend(page, 'Login', 'admin', 'secret1')).ok, true)
    const remarks = [`it's "A\\B"`, 'C:\\tmp\\n\'x\'', 'one\u2028two\u2029three', '\\u0041 \\\'']
    for (const [i, remark] of remarks.entries()) {
      const saved = await backend(page, 'SaveHouse', { buildingName: '桥', roomNo: String(101 + i), rentPrice: 1000, remark })
      assert.equal(saved.ok, true, JSON.stringify(saved))
    }
    const listed = await backend(page, 'ListHouses', '桥', '')
    assert.equal(listed.ok, true, JSON.stringify(listed))
    assert.deepEqual(listed.value.map((h) => h.remark).sort(), [...remarks].sort())
    assert.deepEqual(await backend(page, 'Logout'), { ok: true, value: null })
  })

  it('keeps the page on its origin and loads nothing remote', async () => {
    const { page } = ctx.app
    const hits = []
    const server = createServer((req, res) => {
      hits.push(req.url)
      res.end('<title>remote</title>')
    })
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
    const remote = `http://127.0.0.1:${server.address().port}`
    try {
      // (A link, not window.open: a synchronous window.open stalls under the attached debugger.)
      await page.evaluate((url) => {
        const img = new Image()
        img.src = url + '/image.png'
        document.body.appendChild(img)
        const link = document.createElement('a')
        link.href = url + '/popup'
        link.target = '_blank'
        document.body.appendChild(link)
        link.click()
        link.remove()
      }, remote)
      await page.evaluate((url) => {
        location.href = url + '/away'
      }, remote)
      await new Promise((r) => setTimeout(r, 1500))
      assert.ok(page.url().startsWith(APP_URL), `still on the app: ${page.url()}`)
      const pages = ctx.app.browser.contexts().flatMap((c) => c.pages())
      assert.equal(pages.length, 1, `pages: ${pages.map((p) => p.url())}`)
      assert.deepEqual(hits, [], 'no request reached the remote server')
    } finally {
      server.close()
    }
  })
})
