// Measures the whole program: cold starts to the sign-in form under Xvfb, and the memory of the
// process tree (the program and its web-engine processes) idle at that form. Not a test: it prints
// figures and asserts nothing. Run with `make bench-app` (STARTS=n for another number of starts).
import { readFile, readdir } from 'node:fs/promises'
import { launchApp } from './lib/harness.mjs'

const STARTS = Number(process.env.STARTS || 10)

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  const m = s.length >> 1
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2
}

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

async function pssMiB(pid) {
  let kib = 0
  for (const p of await processTree(pid)) {
    try {
      const rollup = await readFile(`/proc/${p}/smaps_rollup`, 'utf8')
      kib += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] || 0)
    } catch {}
  }
  return kib / 1024
}

// Wall-clock times (ms since the epoch) the page recorded: its origin, first contentful paint and
// the moment the sign-in form was ready for input.
async function pageTimes(page) {
  await page.waitForFunction(() => performance.getEntriesByName('signin-ready').length > 0, null, { timeout: 60000 })
  return page.evaluate(() => {
    const at = (entry) => (entry ? performance.timeOrigin + entry.startTime : NaN)
    return {
      origin: performance.timeOrigin,
      fcp: at(performance.getEntriesByName('first-contentful-paint')[0]),
      ready: at(performance.getEntriesByName('signin-ready')[0]),
    }
  })
}

const rows = { origin: [], fcp: [], ready: [] }
let pss = []
for (let i = 0; i < STARTS; i++) {
  const app = await launchApp()
  try {
    const t = await pageTimes(app.page)
    for (const k of Object.keys(rows)) rows[k].push(t[k] - app.startedAt)
    // Let the engine settle before reading memory.
    await new Promise((r) => setTimeout(r, 1500))
    pss.push(await pssMiB(app.pid))
  } finally {
    await app.close()
  }
}

const cores = (await readFile('/proc/cpuinfo', 'utf8')).match(/^processor/gm).length
console.log(`whole program, ${STARTS} cold starts under Xvfb, ${cores} cores (median, min–max)`)
const line = (label, xs, unit) =>
  console.log(`  ${label.padEnd(38)} ${median(xs).toFixed(0).padStart(6)} ${unit}  (${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)})`)
line('process start → page origin', rows.origin, 'ms')
line('process start → first contentful paint', rows.fcp, 'ms')
line('process start → sign-in form ready', rows.ready, 'ms')
line('PSS of the process tree at the form', pss, 'MiB')
