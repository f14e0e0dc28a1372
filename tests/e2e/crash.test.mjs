// Power-cut safety: the real program is killed outright at random moments while the page writes,
// then started again on the same data. Each time the database must pass the engine's integrity
// check, and every write the page saw succeed must be there; only the write that was in flight at
// the kill may have gone either way.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, describe, it } from 'node:test'
import { promisify } from 'node:util'
import { launchApp } from './lib/harness.mjs'
import { waitFor } from './lib/ui.mjs'

const run = promisify(execFile)
const ROUNDS = Number(process.env.DOMUS_CRASH_ROUNDS || 50)

async function sql(db, query) {
  const { stdout } = await run('sqlite3', ['-json', db, query])
  return stdout.trim() ? JSON.parse(stdout) : []
}

// A small deterministic generator, so a failing run can be repeated with its seed.
function generator(seed) {
  let s = seed >>> 0 || 1
  return (n) => {
    s ^= s << 13
    s ^= s >>> 17
    s ^= s << 5
    return (s >>> 0) % n
  }
}

// What the page has seen succeed: house key "building/room" → remark. `inflight` is the write under
// way when the program died: its key may hold the state before or after it.
class Model {
  constructor() {
    this.houses = new Map()
    this.inflight = null
  }
}

// One write through the page's bridge; resolves { ok } or rejects when the page went away mid-call.
function call(page, method, ...args) {
  return page.evaluate(
    async ([m, a]) => {
      try {
        await window.backend[m](...a)
        return { ok: true }
      } catch (e) {
        return { ok: false, error: String(e) }
      }
    },
    [method, args],
  )
}

const houseRecord = (key, remark, id = 0) => {
  const [buildingName, roomNo] = key.split('/')
  return { id, buildingName, roomNo, roomType: '单间', area: 20, rentPrice: 1000, deposit: 2000, status: 'vacant', remark }
}

// Picks the next write from what the model holds: mostly new houses, some edits and deletions.
function nextWrite(model, rand, round, n, ids) {
  const keys = [...model.houses.keys()]
  const choice = keys.length < 3 ? 0 : rand(10)
  if (choice < 5) {
    const key = `K${round}/${n}`
    return { key, method: 'SaveHouse', args: [houseRecord(key, `r${round}.${n}`)], after: `r${round}.${n}` }
  }
  const key = keys[rand(keys.length)]
  if (choice < 8) {
    const remark = `e${round}.${n}`
    return { key, method: 'SaveHouse', args: [houseRecord(key, remark, ids.get(key))], after: remark }
  }
  return { key, method: 'DeleteHouse', args: [ids.get(key)], after: undefined }
}

async function houseRows(db) {
  const rows = await sql(db, 'SELECT id, building_name AS b, room_no AS r, remark FROM house')
  return new Map(rows.map((r) => [`${r.b}/${r.r}`, { id: r.id, remark: r.remark }]))
}

// Compares the file with the model and settles the in-flight write by what the file shows.
function settle(model, rows) {
  const keys = new Set([...model.houses.keys(), ...rows.keys()])
  for (const key of keys) {
    const row = rows.get(key)
    const seen = row ? row.remark : undefined
    const expected = model.houses.get(key)
    if (seen === expected) continue
    const f = model.inflight
    assert.ok(f && f.key === key && seen === f.after, `house ${key}: file has ${seen}, page saw ${expected}`)
  }
  if (model.inflight) {
    const row = rows.get(model.inflight.key)
    if (row) model.houses.set(model.inflight.key, row.remark)
    else model.houses.delete(model.inflight.key)
  }
  model.inflight = null
}

describe('killed at random moments', { timeout: 1800000 }, () => {
  let root
  after(async () => {
    if (root) await rm(root, { recursive: true, force: true })
  })

  it(`keeps every acknowledged write over ${ROUNDS} kills`, async () => {
    root = await mkdtemp(path.join(tmpdir(), 'domusfeld-crash-'))
    const configHome = path.join(root, 'config')
    const db = path.join(configHome, 'Domusfeld', 'domusfeld.db')
    const seed = Number(process.env.DOMUS_CRASH_SEED || Date.now() % 100000)
    const rand = generator(seed)
    const model = new Model()
    let acknowledged = 0

    for (let round = 0; round < ROUNDS; round++) {
      const app = await launchApp({ configHome })
      try {
        const { page } = app
        await waitFor(() => page.evaluate(() => !!window.backend).catch(() => false), 'the bridge')
        if (round === 0) assert.deepEqual(await call(page, 'InitAdmin', '房东', 'secret1'), { ok: true })
        else assert.deepEqual(await call(page, 'Login', '房东', 'secret1'), { ok: true })

        // The program's own reading after the restart agrees with the file.
        const listed = await page.evaluate(() => window.backend.ListHouses('', ''))
        const rows = await houseRows(db)
        assert.deepEqual(listed.map((h) => `${h.buildingName}/${h.roomNo}`).sort(), [...rows.keys()].sort(), `seed ${seed}`)
        const ids = new Map([...rows].map(([k, v]) => [k, v.id]))

        // Kill at a random moment while writes are under way.
        const killAt = 150 + rand(900)
        const killer = new Promise((resolve) => setTimeout(resolve, killAt))
        let killed = false
        const writer = (async () => {
          for (let n = 0; !killed; n++) {
            const w = nextWrite(model, rand, round, n, ids)
            model.inflight = w
            const r = await call(page, w.method, ...w.args)
            if (killed) return
            assert.equal(r.ok, true, `${w.method} ${w.key}: ${r.error} (seed ${seed})`)
            if (w.after === undefined) model.houses.delete(w.key)
            else model.houses.set(w.key, w.after)
            if (w.method === 'SaveHouse' && !w.args[0].id) {
              ids.set(w.key, (await houseRows(db)).get(w.key)?.id)
            }
            model.inflight = null
            acknowledged++
          }
        })().catch((err) => {
          if (!killed) throw err
        })
        await killer
        killed = true
        await app.crash()
        await writer
      } catch (err) {
        await app.close()
        throw err
      }

      const check = await sql(db, 'PRAGMA integrity_check')
      assert.deepEqual(check, [{ integrity_check: 'ok' }], `round ${round}, seed ${seed}`)
      settle(model, await houseRows(db))
    }
    assert.ok(acknowledged > ROUNDS, `only ${acknowledged} writes were acknowledged`)
    console.log(`# ${ROUNDS} kills survived, ${acknowledged} acknowledged writes checked, seed ${seed}`)
  })
})
