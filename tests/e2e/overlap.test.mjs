// A thousand page calls in flight at once — reads, writes, sign-outs and sign-ins — with a restore
// swapping the database in the middle of them. Every call must get its own answer, and no answer
// may mix the old database with the new one.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, before, describe } from 'node:test'
import { promisify } from 'node:util'
import { answerFileDialog } from './lib/harness.mjs'
import { backend, useApp } from './lib/ui.mjs'

const run = promisify(execFile)
const CALLS = 1000
const house = (buildingName, roomNo) => ({ id: 0, buildingName, roomNo, roomType: '单间', status: 'vacant' })

describe('overlapping calls around a restore', { timeout: 300000 }, () => {
  const ctx = useApp()
  const it = ctx.it
  let dir
  before(async () => {
    dir = await mkdtemp(path.join(tmpdir(), 'domusfeld-overlap-'))
  })
  after(async () => {
    if (dir) await rm(dir, { recursive: true, force: true })
  })

  it(`answers each of ${CALLS} overlapping calls with its own answer from one whole database`, async () => {
    const { page } = ctx.app
    assert.equal((await backend(page, 'InitAdmin', '房东', 'secret1')).ok, true)
    // The backup holds buildings B0..B9 with two rooms each; after it, building "late" is added.
    for (let b = 0; b < 10; b++) for (const r of ['1', '2']) assert.equal((await backend(page, 'SaveHouse', house(`B${b}`, r))).ok, true)
    const backup = path.join(dir, 'before.db')
    const made = backend(page, 'BackupDatabase')
    await answerFileDialog(ctx.app, '备份数据库', backup)
    assert.deepEqual(await made, { ok: true, value: backup })
    for (const r of ['1', '2', '3']) assert.equal((await backend(page, 'SaveHouse', house('late', r))).ok, true)

    // The restore goes first, while signed in; it then waits in its dialog. Meanwhile a first
    // batch of calls leaves the page at once, more follow one by one for as long as the restore
    // runs, and the rest leave the moment it has answered.
    const plan = []
    for (let i = 0; i < CALLS; i++) {
      if (i % 97 === 96) plan.push(['Logout'])
      else if (i % 89 === 88) plan.push(['Login', '房东', 'secret1'])
      else if (i % 5 === 0) plan.push(['SaveHouse', house(`W${i}`, '1')])
      else if (i % 5 === 1) plan.push(['ListHouses', '', ''])
      else if (i % 5 === 2) plan.push(['GetSession'])
      else plan.push(['ListHouses', `B${i % 10}`, ''])
    }
    const outcome = page.evaluate(async (calls) => {
      const send = ([m, ...a]) =>
        window.backend[m](...a).then(
          (value) => ({ ok: true, value }),
          (error) => ({ ok: false, error: String(error) }),
        )
      let done = false
      const restore = send(['RestoreDatabase']).finally(() => (done = true))
      const answers = []
      let next = 0
      while (next < 400) answers.push(send(calls[next++]))
      while (!done && next < 800) {
        answers.push(send(calls[next++]))
        await new Promise((r) => setTimeout(r, 5))
      }
      const during = next - 400
      await restore
      while (next < calls.length) answers.push(send(calls[next++]))
      return { restore: await restore, results: await Promise.all(answers), during }
    }, plan)
    await answerFileDialog(ctx.app, '选择备份文件', backup)
    const { restore, results, during } = await outcome
    assert.deepEqual(restore, { ok: true, value: true })
    assert.ok(during > 0, 'no call was sent while the restore ran')

    let whole = 0
    for (let i = 0; i < CALLS; i++) {
      const [method, ...args] = plan[i]
      const r = results[i]
      const where = `call ${i} ${method}(${JSON.stringify(args)}): ${JSON.stringify(r)}`
      if (!r.ok) {
        // Between a sign-out (or the restore's) and the next sign-in, calls are refused; nothing else.
        assert.equal(r.error, '请先登录', where)
        assert.notEqual(method, 'GetSession', where)
        continue
      }
      if (method === 'ListHouses' && args[0]) {
        // Its own answer: exactly the two rooms of the building it asked for.
        assert.deepEqual(r.value.map((h) => `${h.buildingName}-${h.roomNo}`), [`${args[0]}-1`, `${args[0]}-2`], where)
      }
      if (method === 'ListHouses' && !args[0]) {
        // One whole database: the old one has all three late rooms, the restored one none.
        const late = r.value.filter((h) => h.buildingName === 'late').length
        assert.ok(late === 0 || late === 3, where)
        assert.equal(r.value.filter((h) => /^B\d$/.test(h.buildingName)).length, 20, where)
        whole++
      }
    }
    assert.ok(whole > 0, 'no full listing was answered')
    const refused = results.filter((r) => !r.ok).length
    console.log(`# ${CALLS} calls around one restore: ${CALLS - refused} answered, ${refused} refused while signed out, ${whole} whole listings, ${during} sent while the restore ran`)

    // The file is sound, and a refused write left nothing behind.
    const db = path.join(ctx.app.dataDir, 'domusfeld.db')
    const { stdout } = await run('sqlite3', [db, 'PRAGMA integrity_check'])
    assert.equal(stdout.trim(), 'ok')
    assert.equal((await backend(page, 'Login', '房东', 'secret1')).ok, true)
    const now = (await backend(page, 'ListHouses', '', '')).value.map((h) => h.buildingName)
    assert.equal(now.filter((b) => b === 'late').length, 0, 'the restored database has no late rooms')
    const acknowledged = new Set(plan.flatMap(([m, h], i) => (m === 'SaveHouse' && results[i].ok ? [h.buildingName] : [])))
    for (const b of now.filter((b) => b.startsWith('W'))) assert.ok(acknowledged.has(b), `${b} is there without its write succeeding`)
  })
})
