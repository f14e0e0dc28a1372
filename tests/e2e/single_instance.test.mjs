// One window per data folder, with real processes on one display: a second start on the same
// folder brings the first window to the front and ends; a lock left by a killed program does not
// keep the next start out; another data folder gets a window of its own.
import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import { createHash } from 'node:crypto'
import { access, mkdtemp, realpath, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { promisify } from 'node:util'
import { after, describe, it } from 'node:test'
import { launchApp, startAgain, waitForWindow, xdotool } from './lib/harness.mjs'
import { backend, waitFor } from './lib/ui.mjs'

const TITLE = '寓衡簿 Domusfeld'
const run = promisify(execFile)

async function windowsTitled(display, title) {
  const found = await xdotool(display, ['search', '--onlyvisible', '--name', `^${title}$`]).catch(() => '')
  return found ? found.split('\n') : []
}

// The top-level windows from the bottom of the stack to its top, as xdotool numbers them
// (xwininfo lists the top first).
async function stacking(display) {
  const { stdout } = await run('xwininfo', ['-root', '-children'], { env: { ...process.env, DISPLAY: display } })
  return [...stdout.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => String(parseInt(m[1], 16))).reverse()
}
const above = async (display, a, b) => {
  const order = await stacking(display)
  return order.indexOf(a) > order.indexOf(b)
}

// Another program's window, over the app's.
async function coverWith(display) {
  const env = { ...process.env, DISPLAY: display }
  const other = spawn('xmessage', ['-title', 'elsewhere', '-geometry', '400x200+100+100', 'elsewhere'], { env, stdio: 'ignore' })
  const win = await waitForWindow(display, 'elsewhere')
  return { win, stop: () => other.kill('SIGKILL') }
}

describe('one window per data folder', { timeout: 300000 }, () => {
  const roots = []
  after(async () => {
    for (const r of roots) await rm(r, { recursive: true, force: true })
  })
  const newHome = async () => {
    const root = await mkdtemp(path.join(tmpdir(), 'domusfeld-single-'))
    roots.push(root)
    return path.join(root, 'config')
  }

  it('a second start on the same folder brings the first window to the front and ends', async () => {
    const first = await launchApp({ configHome: await newHome() })
    let elsewhere
    try {
      const { display } = first
      const win = await waitForWindow(display, TITLE)
      elsewhere = await coverWith(display)
      assert.equal(await above(display, win, elsewhere.win), false)

      const second = startAgain(first)
      const ended = await Promise.race([second.exited, sleep(30000, null)])
      if (!ended) await second.stop()
      assert.ok(ended, 'the second start did not end')
      assert.equal(ended.code, 0, ended.output)
      assert.equal(ended.output, '')
      await waitFor(() => above(display, win, elsewhere.win), 'the first window to come to the front')
      assert.deepEqual(await windowsTitled(display, TITLE), [win])
      // The first window goes on serving its page.
      assert.deepEqual(await backend(first.page, 'NeedsInitAdmin'), { ok: true, value: true })
    } finally {
      elsewhere?.stop()
      await first.close()
    }
  })

  it('a lock left by a killed program does not keep the next start out', async () => {
    const configHome = await newHome()
    const killed = await launchApp({ configHome })
    assert.equal((await backend(killed.page, 'InitAdmin', '房东', 'secret1')).ok, true)
    await killed.crash()
    // The killed program's lock is still there, naming a process that is gone.
    const digest = createHash('sha256').update(await realpath(killed.dataDir)).digest('hex').slice(0, 24)
    await access(path.join(tmpdir(), `domusfeld-${digest}.lock`))
    const next = await launchApp({ configHome })
    try {
      assert.deepEqual(await windowsTitled(next.display, TITLE), [await waitForWindow(next.display, TITLE)])
      assert.deepEqual(await backend(next.page, 'NeedsInitAdmin'), { ok: true, value: false })
      // It holds the folder now: a start after it is sent back to it.
      const again = startAgain(next)
      const ended = await Promise.race([again.exited, sleep(30000, null)])
      if (!ended) await again.stop()
      assert.equal(ended?.code, 0, ended?.output)
      assert.equal((await windowsTitled(next.display, TITLE)).length, 1)
    } finally {
      await next.close()
    }
  })

  it('another data folder gets a window of its own', async () => {
    const first = await launchApp({ configHome: await newHome() })
    const other = startAgain(first, { configHome: await newHome() })
    try {
      await waitFor(async () => (await windowsTitled(first.display, TITLE)).length === 2, 'a second window')
    } finally {
      await other.stop()
      await first.close()
    }
  })
})
