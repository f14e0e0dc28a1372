// Power-cut safety: the real program is killed outright at random moments while the page writes
// (houses, tenants, ledger entries, bills collected and taken back, attachments), then started again
// on the same data. Each time the database must pass the engine's integrity check, every write the
// page saw succeed must be there (only the write in flight at the kill may have gone either way), a
// bill is collected exactly when it has its one income entry, and no attachment row points at a
// missing copy.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { access, mkdtemp, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, describe, it } from 'node:test'
import { promisify } from 'node:util'
import { answerFileDialog, launchApp } from './lib/harness.mjs'
import { waitFor } from './lib/ui.mjs'

const run = promisify(execFile)
const ROUNDS = Number(process.env.DOMUS_CRASH_ROUNDS || 50)
const ATTACH_DIALOG = '选择附件（身份证 / 合同）'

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

// How each kind of record reads back from the file: key → the state the model tracks.
const KINDS = {
  house: async (db) =>
    new Map((await sql(db, 'SELECT building_name AS b, room_no AS r, remark FROM house')).map((r) => [`${r.b}/${r.r}`, r.remark])),
  tenant: async (db) => new Map((await sql(db, 'SELECT name, house_id AS h FROM tenant')).map((r) => [r.name, r.h])),
  finance: async (db) =>
    new Map((await sql(db, "SELECT subject, amount FROM finance_record WHERE subject LIKE 'F%'")).map((r) => [r.subject, r.amount])),
  bill: async (db) => new Map((await sql(db, 'SELECT id, is_paid AS p FROM rent_bill')).map((r) => [String(r.id), r.p === 1])),
}

// One call through the page's bridge; resolves { ok, value } or rejects when the page went away.
function call(page, method, ...args) {
  return page.evaluate(
    async ([m, a]) => {
      try {
        return { ok: true, value: await window.backend[m](...a) }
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

const idOf = async (db, table, where, value) => (await sql(db, `SELECT id FROM ${table} WHERE ${where} = '${value}'`))[0]?.id

// What the page has seen succeed, per kind; `inflight` is the write under way at the kill.
class Model {
  constructor() {
    for (const k of Object.keys(KINDS)) this[k] = new Map()
    this.inflight = null
  }
  apply(w) {
    if (w.after === undefined) this[w.kind].delete(w.key)
    else this[w.kind].set(w.key, w.after)
  }
}

// The next writes, chosen from what the model holds. Houses of building "T" carry tenants and are
// left alone by the house edits, so a delete never meets an occupied house.
function nextWrites(model, rand, tag, ids) {
  const plain = [...model.house.keys()].filter((k) => !k.startsWith('T/'))
  const bills = [...model.bill.keys()]
  const choice = rand(20)
  if (choice < 6 || plain.length < 3) {
    const key = `K/${tag}`
    return [{ kind: 'house', key, method: 'SaveHouse', args: [houseRecord(key, `r${tag}`)], after: `r${tag}` }]
  }
  if (choice < 9) {
    const key = plain[rand(plain.length)]
    return [{ kind: 'house', key, method: 'SaveHouse', args: [houseRecord(key, `e${tag}`, ids.get(key))], after: `e${tag}` }]
  }
  if (choice < 11) {
    const key = plain[rand(plain.length)]
    return [{ kind: 'house', key, method: 'DeleteHouse', args: [ids.get(key)], after: undefined }]
  }
  if (choice < 13) {
    const house = `T/${tag}`
    const name = `租客${tag}`
    return [
      { kind: 'house', key: house, method: 'SaveHouse', args: [houseRecord(house, '')], after: '' },
      {
        kind: 'tenant', key: name, method: 'SaveTenant', after: () => ids.get(house),
        args: () => [{ id: 0, houseId: ids.get(house), name, phone: '13800000000', idCard: '', checkinDate: '2026-01-01', expireDate: '2027-06-30', payCycle: '月付' }],
      },
    ]
  }
  if (choice < 16 || bills.length === 0) {
    const subject = `F${tag}`
    const amount = 10 + rand(1000) / 4
    return [{ kind: 'finance', key: subject, method: 'SaveFinance', args: [{ id: 0, type: 'outcome', amount, subject, remark: '' }], after: amount }]
  }
  const key = bills[rand(bills.length)]
  const paid = !model.bill.get(key)
  return [{ kind: 'bill', key, method: 'MarkBillPaid', args: [Number(key), paid], after: paid }]
}

// Compares the file with the model and settles the in-flight write by what the file shows.
async function settle(model, db) {
  for (const [kind, read] of Object.entries(KINDS)) {
    const rows = await read(db)
    for (const key of new Set([...model[kind].keys(), ...rows.keys()])) {
      const seen = rows.get(key)
      const expected = model[kind].get(key)
      if (seen === expected) continue
      const f = model.inflight
      assert.ok(f && f.kind === kind && f.key === key, `${kind} ${key}: file has ${seen}, the page saw ${expected}`)
    }
    const f = model.inflight
    if (f && f.kind === kind) {
      if (rows.has(f.key)) model[kind].set(f.key, rows.get(f.key))
      else model[kind].delete(f.key)
    }
  }
  model.inflight = null
}

async function checkInvariants(db, note) {
  assert.deepEqual(await sql(db, 'PRAGMA integrity_check'), [{ integrity_check: 'ok' }], note)
  // A bill is collected exactly when its one income entry is in the ledger.
  const entries = await sql(
    db,
    "SELECT b.id, b.is_paid AS paid, (SELECT COUNT(*) FROM finance_record f WHERE f.type = 'income' " +
      "AND f.remark LIKE '租金账单#' || b.id || '（%') AS n FROM rent_bill b",
  )
  for (const e of entries) assert.equal(e.n, e.paid, `bill ${e.id}: paid ${e.paid} with ${e.n} income entries (${note})`)
  // Every attachment row has its copy.
  for (const a of await sql(db, 'SELECT id, file_path AS p FROM tenant_attachment')) {
    await access(a.p).catch(() => assert.fail(`attachment ${a.id} points at a missing copy ${a.p} (${note})`))
  }
  return { bills: entries.length }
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
    // Scans to attach: a large one makes the copy take long enough to be cut short.
    const scans = [path.join(root, 'id.jpg'), path.join(root, 'contract.pdf'), path.join(root, 'back.png')]
    await writeFile(scans[0], Buffer.alloc(30 * 1024 * 1024, 7))
    await writeFile(scans[1], '%PDF-1.4 contract')
    await writeFile(scans[2], Buffer.alloc(4 * 1024 * 1024, 9))

    const seed = Number(process.env.DOMUS_CRASH_SEED || Date.now() % 100000)
    const rand = generator(seed)
    const model = new Model()
    let acknowledged = 0
    let attachRounds = 0

    for (let round = 0; round < ROUNDS; round++) {
      const note = `round ${round}, seed ${seed}`
      const app = await launchApp({ configHome })
      try {
        const { page } = app
        await waitFor(() => page.evaluate(() => !!window.backend).catch(() => false), 'the bridge')
        const signIn = round === 0 ? ['InitAdmin', '房东', 'secret1'] : ['Login', '房东', 'secret1']
        assert.equal((await call(page, ...signIn)).ok, true, note)

        // The program's own reading after the restart agrees with the file.
        const listed = (await call(page, 'ListHouses', '', '')).value
        assert.deepEqual(listed.map((h) => `${h.buildingName}/${h.roomNo}`).sort(), [...(await KINDS.house(db)).keys()].sort(), note)
        const ids = new Map((await sql(db, 'SELECT id, building_name AS b, room_no AS r FROM house')).map((r) => [`${r.b}/${r.r}`, r.id]))

        // A month of bills for the tenants so far, made before any kill can land.
        if (model.tenant.size > 0) {
          const month = `2026-${String((round % 12) + 1).padStart(2, '0')}`
          assert.equal((await call(page, 'GenerateBills', month)).ok, true, note)
          model.bill = await KINDS.bill(db)
        }

        let killed = false
        const tenants = await sql(db, 'SELECT id FROM tenant')
        let writer
        if (round % 5 === 4 && tenants.length > 0) {
          // Attach three scans through the real dialog and kill while they are being copied.
          attachRounds++
          const tenantId = tenants[rand(tenants.length)].id
          writer = call(page, 'AddAttachments', tenantId, 'id_card').catch(() => {})
          await answerFileDialog(app, ATTACH_DIALOG, scans)
          await new Promise((r) => setTimeout(r, rand(400)))
        } else {
          writer = (async () => {
            for (let n = 0; !killed; n++) {
              for (const w of nextWrites(model, rand, `${round}.${n}`, ids)) {
                if (typeof w.args === 'function') w.args = w.args()
                if (typeof w.after === 'function') w.after = w.after()
                model.inflight = w
                const r = await call(page, w.method, ...w.args)
                if (killed) return
                assert.equal(r.ok, true, `${w.method} ${w.key}: ${r.error} (${note})`)
                model.apply(w)
                if (w.method === 'SaveHouse' && !w.args[0].id) ids.set(w.key, await idOf(db, 'house', "building_name || '/' || room_no", w.key))
                model.inflight = null
                acknowledged++
              }
            }
          })().catch((err) => {
            if (!killed) throw err
          })
          await new Promise((r) => setTimeout(r, 150 + rand(900)))
        }
        killed = true
        await app.crash()
        await writer
      } catch (err) {
        await app.close()
        throw err
      }

      await checkInvariants(db, note)
      await settle(model, db)
    }
    const { bills } = await checkInvariants(db, 'at the end')
    const attachments = (await sql(db, 'SELECT COUNT(*) AS n FROM tenant_attachment'))[0].n
    assert.ok(acknowledged > ROUNDS, `only ${acknowledged} writes were acknowledged`)
    console.log(
      `# ${ROUNDS} kills survived (${attachRounds} during attachment copies), ${acknowledged} acknowledged writes checked, ` +
        `${bills} bills and ${attachments} attachment rows at the end, seed ${seed}`,
    )
  })
})
