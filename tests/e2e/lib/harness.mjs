// Starts the real program under its own Xvfb display with a fresh configuration folder, attaches
// Playwright to its web view over the remote-debugging port, and ends everything it started.
import { spawn, execFile } from 'node:child_process'
import { existsSync } from 'node:fs'
import { mkdtemp, mkdir, rm } from 'node:fs/promises'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { setTimeout as sleep } from 'node:timers/promises'
import { chromium } from 'playwright-core'

export const APP_URL = 'app://domusfeld/'

const running = new Set()

// Whatever happens to the test process, leave no app or display behind.
function killAllNow() {
  for (const child of running) {
    try {
      process.kill(-child.pid, 'SIGKILL')
    } catch {}
    try {
      child.kill('SIGKILL')
    } catch {}
  }
  running.clear()
}
process.on('exit', killAllNow)
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(sig, () => {
    killAllNow()
    process.exit(1)
  })
}

// ctest passes the built program; run by hand, the default build folder's is used.
export function executablePath() {
  const exe =
    process.env.DOMUSFELD_EXE ||
    path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../build/src/shell/domusfeld')
  if (!existsSync(exe)) throw new Error(`no program at ${exe} (set DOMUSFELD_EXE to the built domusfeld)`)
  return exe
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.unref()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

function track(child) {
  running.add(child)
  child.once('exit', () => running.delete(child))
  return child
}

async function stopProcess(child, graceMs) {
  if (child.exitCode !== null || child.signalCode !== null) return
  const exited = new Promise((resolve) => child.once('exit', resolve))
  try {
    process.kill(-child.pid, 'SIGTERM')
  } catch {
    child.kill('SIGTERM')
  }
  const timer = sleep(graceMs, 'timeout', { ref: false })
  if ((await Promise.race([exited, timer])) === 'timeout') {
    try {
      process.kill(-child.pid, 'SIGKILL')
    } catch {
      child.kill('SIGKILL')
    }
    await exited
  }
}

// Xvfb picks a free display itself and writes its number to the given descriptor.
async function startXvfb() {
  const child = track(
    spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
      detached: true,
    }),
  )
  let stderr = ''
  child.stderr.on('data', (d) => (stderr += d))
  const display = await new Promise((resolve, reject) => {
    let out = ''
    const timer = setTimeout(() => reject(new Error('Xvfb did not start:\n' + stderr)), 20000)
    child.stdio[3].on('data', (d) => {
      out += d
      if (out.includes('\n')) {
        clearTimeout(timer)
        resolve(':' + out.trim())
      }
    })
    child.once('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`Xvfb exited (${code}):\n` + stderr))
    })
  })
  return { child, display }
}

async function waitForEndpoint(port, app, deadline) {
  while (Date.now() < deadline) {
    if (app.exitCode !== null || app.signalCode !== null) {
      throw new Error(`the program exited (${app.exitCode ?? app.signalCode}) before its debugging port opened`)
    }
    try {
      const res = await fetch(`http://127.0.0.1:${port}/json/version`)
      if (res.ok) return
    } catch {}
    await sleep(100)
  }
  throw new Error('the debugging port did not open in time')
}

async function findAppPage(browser, deadline, pageUrl) {
  while (Date.now() < deadline) {
    for (const context of browser.contexts()) {
      for (const page of context.pages()) {
        if (page.url().startsWith(pageUrl)) return page
      }
    }
    await sleep(100)
  }
  throw new Error('no page of the app appeared')
}

// Starts one instance. prepare(configHome) runs before the program starts, to lay out its data
// folder. The result's close() ends the program, its display and the temporary folder; crash()
// kills the program outright, as a power cut would. Given `configHome`, the instance uses that
// folder and leaves it in place, so a later instance can start on the same data. `executable` and
// `pageUrl` start another web-engine program the same way and find its page by its address.
export async function launchApp({
  prepare,
  configHome: givenHome,
  timeoutMs = 60000,
  executable = executablePath(),
  args = [],
  pageUrl = APP_URL,
} = {}) {
  const root = await mkdtemp(path.join(tmpdir(), 'domusfeld-e2e-'))
  const configHome = givenHome || path.join(root, 'config')
  await mkdir(configHome, { recursive: true })
  if (prepare) await prepare(configHome)

  let xvfb
  let app
  let browser
  let startedAt
  const output = []
  const close = async () => {
    // A program that is already gone may leave the debugging connection hanging: don't wait long.
    if (browser) await Promise.race([browser.close().catch(() => {}), sleep(5000, undefined, { ref: false })])
    if (app) await stopProcess(app, 10000)
    if (xvfb) await stopProcess(xvfb.child, 5000)
    await rm(root, { recursive: true, force: true })
  }
  try {
    xvfb = await startXvfb()
    const port = await freePort()
    const env = {
      ...process.env,
      DISPLAY: xvfb.display,
      XDG_CONFIG_HOME: configHome,
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    }
    delete env.WAYLAND_DISPLAY
    delete env.QT_QPA_PLATFORM
    if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1'
    startedAt = Date.now()
    app = track(spawn(executable, args, { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true }))
    app.stdout.on('data', (d) => output.push(String(d)))
    app.stderr.on('data', (d) => output.push(String(d)))
    const exited = new Promise((resolve) => app.once('exit', (code, signal) => resolve({ code, signal })))

    const deadline = Date.now() + timeoutMs
    await waitForEndpoint(port, app, deadline)
    browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true })
    const page = await findAppPage(browser, deadline, pageUrl)
    await page.waitForLoadState('domcontentloaded')
    const crash = async () => {
      try {
        process.kill(-app.pid, 'SIGKILL')
      } catch {}
      await exited
      await close()
    }
    return {
      page,
      browser,
      crash,
      display: xvfb.display,
      pid: app.pid,
      startedAt,
      configHome,
      dataDir: path.join(configHome, 'Domusfeld'),
      output: () => output.join(''),
      exited,
      close,
    }
  } catch (err) {
    const log = output.join('')
    await close()
    if (log) err.message += '\n--- program output ---\n' + log
    throw err
  }
}

// Starts the program once more on a running instance's display, with that instance's data folder
// unless another configuration folder is given, and without attaching to it. The result's exited
// resolves with { code, signal, output } when it ends; stop() ends it.
export function startAgain(app, { configHome = app.configHome } = {}) {
  const env = { ...process.env, DISPLAY: app.display, XDG_CONFIG_HOME: configHome }
  delete env.WAYLAND_DISPLAY
  delete env.QT_QPA_PLATFORM
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1'
  const child = track(spawn(executablePath(), [], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true }))
  let output = ''
  child.stdout.on('data', (d) => (output += d))
  child.stderr.on('data', (d) => (output += d))
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal, output })))
  return { pid: child.pid, exited, stop: () => stopProcess(child, 10000) }
}

// Runs an X client on the app's display.
export function xdotool(display, args, timeoutMs = 20000) {
  return new Promise((resolve, reject) => {
    execFile('xdotool', args, { env: { ...process.env, DISPLAY: display }, timeout: timeoutMs }, (err, stdout, stderr) => {
      if (err) reject(new Error(`xdotool ${args.join(' ')}: ${stderr || err.message}`))
      else resolve(stdout.trim())
    })
  })
}

// Waits until a window with exactly this title is on screen; gives its X id.
export async function waitForWindow(display, title, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    const found = await xdotool(display, ['search', '--onlyvisible', '--name', `^${title}$`]).catch(() => '')
    if (found) return found.split('\n')[0]
    if (Date.now() > deadline) throw new Error(`no window titled "${title}" appeared`)
    await sleep(200)
  }
}

// Waits for the Qt file dialog titled `title`, enters `filePath` in its name field and presses
// Enter; an array of paths chooses several files at once; null presses Escape (cancel).
// `target` is the launched app (or just its display). With the app, the text goes in through the
// clipboard, filled from the page: xdotool's typing loses characters outside the keyboard map (any
// Chinese name); with only a display it is typed, which is fine for ASCII paths.
// whileOpen, when given, runs once the dialog is on screen, before it is answered.
export async function answerFileDialog(target, title, filePath, { whileOpen, timeoutMs = 20000 } = {}) {
  const display = typeof target === 'string' ? target : target.display
  const page = typeof target === 'string' ? null : target.page
  const win = await waitForWindow(display, title, timeoutMs)
  if (whileOpen) await whileOpen()
  const text = filePath === null ? null : Array.isArray(filePath) ? filePath.map((p) => `"${p}"`).join(' ') : filePath
  if (text !== null && page) {
    const copied = await page.evaluate((t) => {
      const area = document.createElement('textarea')
      area.value = t
      document.body.appendChild(area)
      area.select()
      const ok = document.execCommand('copy')
      area.remove()
      return ok
    }, text)
    if (!copied) throw new Error('could not put the path on the clipboard')
  }
  await xdotool(display, ['windowfocus', '--sync', win])
  await sleep(300)
  if (text === null) {
    await xdotool(display, ['key', 'Escape'])
    return
  }
  // Select whatever the name field holds (a suggested name) and replace it.
  await xdotool(display, ['key', '--clearmodifiers', 'ctrl+a'])
  if (page) await xdotool(display, ['key', '--clearmodifiers', 'ctrl+v'])
  else await xdotool(display, ['type', '--delay', '20', text])
  await sleep(200)
  await xdotool(display, ['key', 'Return'])
}

// In the open file dialog titled `title`, selects every entry its file view shows (so only what
// its name filter lets through) and accepts the selection.
export async function chooseAllShown(display, title, timeoutMs = 20000) {
  const win = await waitForWindow(display, title, timeoutMs)
  await xdotool(display, ['windowfocus', '--sync', win])
  await sleep(300)
  // From the name field back to the file view, select all there, then accept from the name field,
  // which now lists the selected names.
  await xdotool(display, ['key', '--clearmodifiers', 'shift+Tab'])
  await sleep(200)
  await xdotool(display, ['key', '--clearmodifiers', 'ctrl+a'])
  await sleep(200)
  await xdotool(display, ['key', '--clearmodifiers', 'Tab'])
  await sleep(200)
  await xdotool(display, ['key', 'Return'])
}
