// Measures the whole program: cold starts to the sign-in form under Xvfb on a data folder with
// accounts (a copy of the seeded scale-1 set, afresh for each start), and the memory of the process
// tree (the program and its web-engine processes) idle at that form; each start alternates with
// one of a bare web-engine page (bench/bare_page.cpp) and one of that bare page showing the
// program's drawn sign-in form without its scripts (what the form's looks cost with no program
// behind them), and every figure is printed for the three with the median of the per-trio ratios
// to the bare page. Then, on the same data, the time from pressing "登 录" to the
// dashboard's figures beside bcrypt's own time in this run (bench/bcrypt_tool.cpp), the memory with
// the dashboard open, and the bridge's round trip measured in the page beside the answer's size.
// Not a test: it prints figures and asserts nothing. Run with `make bench-app` (STARTS=n for
// another number of starts, CALLS=n for another number of bridge calls).
import { execFile } from 'node:child_process'
import { cp, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { promisify } from 'node:util'
import { executablePath, launchApp } from './lib/harness.mjs'

const STARTS = Number(process.env.STARTS || 10)
const CALLS = Number(process.env.CALLS || 1000)
const USER = 'admin'
const PASSWORD = 'secret1'

// The q-quantile, by linear interpolation between the closest ranks.
const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b)
  const at = q * (s.length - 1)
  const lo = Math.floor(at)
  const hi = Math.min(lo + 1, s.length - 1)
  return s[lo] + (s[hi] - s[lo]) * (at - lo)
}
const median = (xs) => quantile(xs, 0.5)

// Every process whose parent chain leads to pid.
async function processTree(pid) {
  const parents = new Map()
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const stat = await readFile(`/proc/${name}/stat`, 'utf8')
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      parents.set(Number(name), ppid)
    } catch {}
  }
  const tree = [pid]
  for (let grew = true; grew; ) {
    grew = false
    for (const [p, pp] of parents) {
      if (tree.includes(pp) && !tree.includes(p)) {
        tree.push(p)
        grew = true
      }
    }
  }
  return tree
}

// PSS shares each library page among every process mapping it, on the whole machine: other
// web-engine programs running meanwhile lower it. The private memory (USS) is read beside it.
async function memoryMiB(pid) {
  let pss = 0
  let uss = 0
  const kib = (rollup, key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] || 0)
  for (const p of await processTree(pid)) {
    try {
      const rollup = await readFile(`/proc/${p}/smaps_rollup`, 'utf8')
      pss += kib(rollup, 'Pss')
      uss += kib(rollup, 'Private_Clean') + kib(rollup, 'Private_Dirty')
    } catch {}
  }
  return { pss: pss / 1024, uss: uss / 1024 }
}

const formReady = (page) =>
  page.waitForFunction(() => performance.getEntriesByName('signin-ready').length > 0, null, { timeout: 60000 })

// Wall-clock times (ms since the epoch) the page recorded: its origin, the end of parsing its
// document (the password field is in it, not yet drawn), first contentful paint and the moment
// the sign-in form was ready for input. The paint entry may be reported after the form's
// mark, so this is read once the page has settled.
function pageTimes(page) {
  return page.evaluate(() => {
    const at = (entry) => (entry ? performance.timeOrigin + entry.startTime : NaN)
    return {
      origin: performance.timeOrigin,
      parsed: performance.timeOrigin + performance.getEntriesByType('navigation')[0].domInteractive,
      fcp: at(performance.getEntriesByName('first-contentful-paint')[0]),
      ready: at(performance.getEntriesByName('signin-ready')[0]),
    }
  })
}

// The tools are built beside the program.
const benchDir = path.resolve(path.dirname(executablePath()), '../../bench')
const bareExe = process.env.DOMUS_BARE_EXE || path.join(benchDir, 'domus_bare_page')

const seedTool = process.env.DOMUS_SEED_EXE || path.join(benchDir, 'domus_seed')
const bcryptTool = process.env.DOMUS_BCRYPT_EXE || path.join(benchDir, 'domus_bcrypt')
const seeded = await mkdtemp(path.join(tmpdir(), 'domusfeld-s1-'))
await promisify(execFile)(seedTool, [seeded, '1', USER, PASSWORD])

// The drawn form alone: the built page with the preloads of the app's script and whole stylesheet
// left out, so its boot script finds nothing to start.
const formDir = await mkdtemp(path.join(tmpdir(), 'domusfeld-form-'))
const formPage = path.join(formDir, 'form-alone.html')
const built = await readFile(new URL('../../frontend/dist/index.html', import.meta.url), 'utf8')
await writeFile(formPage, built.replace(/<link rel="(?:modulepreload|preload)"[^>]*>/g, ''))

const removeTemporaries = () =>
  Promise.all([seeded, formDir].map((dir) => rm(dir, { recursive: true, force: true })))

// A fresh copy of the seeded folder for each start, so no run finds the engine's or the store's
// caches warm.
async function withSeededCopy(run) {
  const home = await mkdtemp(path.join(tmpdir(), 'domusfeld-s1-run-'))
  try {
    await cp(seeded, home, { recursive: true })
    return await run(home)
  } finally {
    await rm(home, { recursive: true, force: true })
  }
}

// One cold start to the sign-in form (or the bare page's field): its times and, once the engine has
// settled, the memory of its process tree.
async function coldStart(options) {
  const app = await launchApp(options)
  try {
    await formReady(app.page)
    await new Promise((r) => setTimeout(r, 1500))
    const t = await pageTimes(app.page)
    const mem = await memoryMiB(app.pid)
    const sinceSpawn = Object.fromEntries(Object.entries(t).map(([key, at]) => [key, at - app.startedAt]))
    return { ...sinceSpawn, ...mem }
  } finally {
    await app.close()
  }
}

// The program, the drawn form alone and the bare page in turn, each trio starting with the next
// of them, so a drift of the machine's speed falls on all alike.
const program = []
const form = []
const bare = []
const contestants = [
  async () => program.push(await withSeededCopy((configHome) => coldStart({ configHome }))),
  async () => form.push(await coldStart({ executable: bareExe, args: ['--page', formPage], pageUrl: 'about:blank' })),
  async () => bare.push(await coldStart({ executable: bareExe, pageUrl: 'about:blank' })),
]
try {
  for (let i = 0; i < STARTS; i++) {
    for (let k = 0; k < contestants.length; k++) await contestants[(i + k) % contestants.length]()
  }
} catch (e) {
  await removeTemporaries()
  throw e
}

// From the press of the sign-in button (seen in the page) to the end of drawing the first frame in
// which the dashboard's counters show the seeded figures (a task queued from that frame's
// animation callback runs once the frame is drawn).
async function signInToDashboard(page) {
  await formReady(page)
  await page.getByPlaceholder('请输入用户名').fill(USER)
  await page.getByPlaceholder('请输入密码').fill(PASSWORD)
  const shown = page.evaluate(
    () =>
      new Promise((resolve) => {
        let pressed = 0
        document.addEventListener('click', () => (pressed = pressed || performance.now()), { capture: true })
        const look = () => {
          if (pressed && document.body.textContent.includes('租客 500 人')) setTimeout(() => resolve(performance.now() - pressed))
          else requestAnimationFrame(look)
        }
        requestAnimationFrame(look)
      }),
  )
  await page.getByRole('button', { name: '登 录' }).click()
  return shown
}

// Median and mean round trip of `calls` sequential calls of one method, timed in the page, and the
// size of its answer as JSON text. The page's clock counts in steps of 0.1 ms, so the mean (the
// whole run over its calls) shows what the median rounds away.
function roundTrip(page, method, args, calls) {
  return page.evaluate(
    async ({ method, args, calls }) => {
      const times = []
      const start = performance.now()
      for (let i = 0; i < calls; i++) {
        const t = performance.now()
        await window.backend[method](...args)
        times.push(performance.now() - t)
      }
      const mean = (performance.now() - start) / calls
      times.sort((a, b) => a - b)
      const bytes = new TextEncoder().encode(JSON.stringify(await window.backend[method](...args))).length
      return { median: times[times.length >> 1], mean, bytes }
    },
    { method, args, calls },
  )
}

// bcrypt's own time, verifications in a process of its own, beside each sign-in.
async function bcryptTimes(n) {
  const { stdout } = await promisify(execFile)(bcryptTool, [String(n)])
  return stdout.trim().split('\n').map(Number)
}

const signIn = []
const bcrypt = []
const pssDashboard = []
const ussDashboard = []
const trips = []
const now = new Date()
const month = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}`
try {
  for (let i = 0; i < STARTS; i++) {
    bcrypt.push(...(await bcryptTimes(3)))
    await withSeededCopy(async (configHome) => {
      const app = await launchApp({ configHome })
      try {
        signIn.push(await signInToDashboard(app.page))
        await new Promise((r) => setTimeout(r, 1500))
        const mem = await memoryMiB(app.pid)
        pssDashboard.push(mem.pss)
        ussDashboard.push(mem.uss)
        if (i === 0) {
          // The bridge alone: once the welcome message has faded, nothing else runs in the page.
          await app.page.locator('.el-message').waitFor({ state: 'detached', timeout: 10000 })
          const calls = [
            ['GetSession', [], CALLS],
            ['ListBills, one month of scale 1', ['ListBills', { month, status: 'all', keyword: '' }], CALLS],
            // Every month's bills are some 20 MB of answer: fewer calls.
            ['ListBills, all months of scale 1', ['ListBills', { month: 'all', status: 'all', keyword: '' }], Math.max(1, Math.round(CALLS / 50))],
          ]
          for (const [label, [method = label, ...args], n] of calls) trips.push([label, n, await roundTrip(app.page, method, args, n)])
        }
      } finally {
        await app.close()
      }
    })
  }
} finally {
  await removeTemporaries()
}

const cores = (await readFile('/proc/cpuinfo', 'utf8')).match(/^processor/gm).length
const load = (await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).join(' ')
const spread = (xs, digits = 0) =>
  `${median(xs).toFixed(digits)} (${Math.min(...xs).toFixed(digits)}–${Math.max(...xs).toFixed(digits)})`

// Each figure for the three, median (min–max), and the medians of the program's and the drawn
// form's per-trio ratios to the bare page with their interquartile ranges.
console.log(`the program and its drawn sign-in form alone against the bare web-engine page (same engine settings),`)
console.log(`${STARTS} interleaved cold starts each, ${cores} cores, load ${load}; median (min–max),`)
console.log('ratio = median of the per-trio ratios to the bare page [q1–q3]')
console.log(`  ${''.padEnd(36)}${'program'.padEnd(21)}${'form alone'.padEnd(21)}${'bare page'.padEnd(21)}${'program/bare'.padEnd(20)}form/bare`)
const versus = (label, key, unit) => {
  const ratio = (runs) => {
    const ratios = runs.map((s, i) => s[key] / bare[i][key])
    const r = (q) => quantile(ratios, q).toFixed(2)
    return `x${r(0.5)} [${r(0.25)}–${r(0.75)}]`
  }
  const side = (runs) => `${spread(runs.map((s) => s[key]))} ${unit}`.padEnd(21)
  console.log(`  ${label.padEnd(36)}${side(program)}${side(form)}${side(bare)}${ratio(program).padEnd(20)}${ratio(form)}`)
}
versus('spawn → page origin', 'origin', 'ms')
versus('spawn → field in the parsed page', 'parsed', 'ms')
versus('spawn → first contentful paint', 'fcp', 'ms')
versus('spawn → password field ready', 'ready', 'ms')
versus('PSS of the process tree at the form', 'pss', 'MiB')
versus('private memory (USS) of the tree', 'uss', 'MiB')

console.log(`sign-in on scale 1, ${STARTS} starts; median (min–max)`)
const line = (label, text) => console.log(`  ${label.padEnd(44)} ${text}`)
line('press of 登 录 → dashboard figures drawn', `${spread(signIn)} ms`)
line(`bcrypt alone at the program's cost (${bcrypt.length} runs)`, `${spread(bcrypt)} ms`)
line('the press less bcrypt (medians)', `${(median(signIn) - median(bcrypt)).toFixed(0)} ms`)
line('PSS of the process tree, dashboard open', `${spread(pssDashboard)} MiB`)
line('private memory (USS), dashboard open', `${spread(ussDashboard)} MiB`)
console.log('bridge round trip, timed in the page: median / mean over the calls, answer size')
for (const [label, n, t] of trips)
  console.log(`  ${`${label} (${n} calls)`.padEnd(44)} ${t.median.toFixed(1)} / ${t.mean.toFixed(3)} ms  ${(t.bytes / 1024).toFixed(1)} KiB`)
