// The automatic backups in the real window: one verified backup a day however often the program
// starts, a backup made now and restored from the list, a changed file refused, a folder that
// cannot be written told with its time, and the rotation of three weeks of backups at a start.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { createHash } from 'node:crypto'
import { copyFile, mkdir, mkdtemp, open, readdir, readFile, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'
import { promisify } from 'node:util'
import { answerFileDialog, launchApp } from './lib/harness.mjs'
import { backend, expectMessage, goTo, messageBox, reloadAt, signIn, waitFor, waitForRoute } from './lib/ui.mjs'

const run = promisify(execFile)
const pad = (n) => String(n).padStart(2, '0')
const dateText = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
const daysBefore = (d, n) => new Date(d.getFullYear(), d.getMonth(), d.getDate() - n, 12)
const autoFiles = async (dir) => (await readdir(dir).catch(() => [])).filter((f) => /^auto_\d{8}_\d{6}\.(db|json)$/.test(f)).sort()
const autoDates = async (dir) =>
  (await autoFiles(dir)).filter((f) => f.endsWith('.db')).map((f) => `${f.slice(5, 9)}-${f.slice(9, 11)}-${f.slice(11, 13)}`)

// The dates the rotation keeps of one backup a day: the newest, the last 7 days, and the newest of
// each of the 4 complete ISO weeks before this one.
function keptDates(dates, today) {
  const t = new Date(`${today}T12:00:00`)
  const age = (d) => Math.round((t - new Date(`${d}T12:00:00`)) / 86400000)
  const weekday = (t.getDay() + 6) % 7
  const sorted = [...dates].sort().reverse()
  const keep = new Set([sorted[0]])
  const weeks = new Set()
  for (const d of sorted) {
    if (age(d) < 7) keep.add(d)
    const back = age(d) - weekday
    const week = back > 0 ? Math.floor((back + 6) / 7) : 0
    if (week >= 1 && week <= 4 && !weeks.has(week)) {
      weeks.add(week)
      keep.add(d)
    }
  }
  return [...keep].sort()
}

async function cardRows(page) {
  const rows = page.locator('[data-test="auto-backup-list"] .el-table__body tr.el-table__row')
  return (await rows.allInnerTexts()).map((s) => s.replace(/\s+/g, ' ').trim())
}

async function openSettings(page) {
  await goTo(page, '/settings')
  await waitForRoute(page, '/settings')
  await page.locator('[data-test="auto-backup-status"]').waitFor({ state: 'visible' })
}

async function restoreRow(page, index) {
  await page.locator('[data-test="auto-backup-list"] .el-table__body tr.el-table__row').nth(index).getByRole('button', { name: '恢复' }).click()
  const box = messageBox(page)
  await box.waitFor({ state: 'visible' })
  assert.equal(
    (await box.locator('.el-message-box__message').innerText()).trim(),
    '恢复备份会覆盖当前所有数据，且恢复后需要重新登录。建议先备份当前数据再恢复。',
  )
  await box.getByRole('button', { name: '继续恢复' }).click()
}

const houseNames = async (page) => (await backend(page, 'ListHouses', '', '')).value.map((h) => `${h.buildingName}-${h.roomNo}`)

describe('automatic backups', { timeout: 600000 }, () => {
  let root, configHome, backups, app
  const today = dateText(new Date())

  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), 'domusfeld-autobackup-'))
    configHome = path.join(root, 'config')
    backups = path.join(configHome, 'Domusfeld', 'backups')
  })
  after(async () => {
    if (app) await app.close()
    await run('chattr', ['-i', path.join(root, 'usb')]).catch(() => {})
    await rm(root, { recursive: true, force: true })
  })

  it('two starts on one day leave one verified backup of that day', async () => {
    const first = await launchApp({ configHome })
    try {
      await waitFor(async () => (await autoFiles(backups)).length === 2, 'the backup made at the start')
      assert.equal((await backend(first.page, 'InitAdmin', '房东', 'secret1')).ok, true)
    } finally {
      await first.close()
    }
    app = await launchApp({ configHome })
    const { page } = app
    await reloadAt(page, '/login')
    await signIn(page, '房东', 'secret1')
    await waitForRoute(page, '/dashboard')
    await openSettings(page)
    const rows = await cardRows(page)
    assert.equal(rows.length, 1, JSON.stringify(rows))
    assert.match(rows[0], new RegExp(`^${today} \\d\\d:\\d\\d .* 每日 已校验 ✓ 恢复$`))
    assert.match(await page.locator('[data-test="auto-backup-status"]').innerText(), new RegExp(`^最近自动备份：${today} \\d\\d:\\d\\d · 已校验$`))
    assert.equal((await autoFiles(backups)).length, 2)
    assert.equal((await backend(page, 'GetConfig')).value.lastBackupPath, '')
  })

  it('a backup made now brings a deleted house back when it is restored from the list', async () => {
    const { page } = app
    const house = { id: 0, buildingName: '自备栋', roomNo: '101', roomType: '单间', area: 20, rentPrice: 900, deposit: 900, status: 'vacant', remark: '' }
    assert.equal((await backend(page, 'SaveHouse', house)).ok, true)
    await page.getByRole('button', { name: '立即备份' }).click()
    await expectMessage(page, '自动备份完成，已校验', 'success')
    const id = (await backend(page, 'ListHouses', '', '')).value[0].id
    assert.equal((await backend(page, 'DeleteHouse', id)).ok, true)
    assert.deepEqual(await houseNames(page), [])

    const listed = await cardRows(page)
    assert.match(listed[0], / 手动 已校验 ✓ 恢复$/)
    await restoreRow(page, 0)
    await expectMessage(page, '数据库已恢复，请重新登录', 'success')
    await waitForRoute(page, '/login')
    await signIn(page, '房东', 'secret1')
    await waitForRoute(page, '/dashboard')
    assert.deepEqual(await houseNames(page), ['自备栋-101'])
    // The list is the folder's, not the restored database's.
    await openSettings(page)
    assert.deepEqual(await cardRows(page), listed)
  })

  it('a backup changed after it was made is refused and the data stays', async () => {
    const { page } = app
    const file = path.join(backups, (await autoFiles(backups)).find((f) => f.endsWith('.db')))
    const handle = await open(file, 'r+')
    const byte = Buffer.alloc(1)
    await handle.read(byte, 0, 1, 3000)
    await handle.write(Buffer.from([byte[0] ^ 0xff]), 0, 1, 3000)
    await handle.close()
    await restoreRow(page, 0)
    await expectMessage(page, '备份文件已被修改或损坏（校验值不符），无法恢复', 'error')
    assert.deepEqual(await houseNames(page), ['自备栋-101'])
    assert.equal((await backend(page, 'GetSession')).value.username, '房东')
  })

  it('a folder that cannot be written is told, with its time, and the program goes on', async (t) => {
    const { page } = app
    const usb = path.join(root, 'usb')
    await mkdir(usb)
    await page.getByRole('button', { name: '更改位置' }).click()
    await answerFileDialog(app, '选择自动备份位置', usb)
    await waitFor(async () => (await page.locator('[data-test="auto-backup-dir"]').innerText()) === usb, 'the chosen folder')
    await page.locator('[data-test="auto-backup-card"]').getByRole('button', { name: '保存备份设置' }).click()
    await expectMessage(page, '自动备份设置已保存', 'success')
    assert.equal((await backend(page, 'GetAutoBackupSettings')).value.dir, usb)

    // The disk turns read-only after it was chosen.
    try {
      await run('chattr', ['+i', usb])
    } catch {
      t.skip('needs root (chattr) to make a folder unwritable')
      return
    }
    await page.getByRole('button', { name: '立即备份' }).click()
    await expectMessage(page, '备份目录不可写：权限不足', 'error')
    const line = page.locator('[data-test="auto-backup-status"]')
    await waitFor(async () => /^自动备份失败：备份目录不可写：权限不足（\d{4}-\d\d-\d\d \d\d:\d\d）$/.test(await line.innerText()), 'the failure line')
    assert.match(await line.getAttribute('class'), /status-danger/)
    assert.deepEqual(await readdir(usb), [])
    assert.deepEqual(await houseNames(page), ['自备栋-101'])
    await run('chattr', ['-i', usb])
  })

  it('a start keeps only the backups the rotation keeps', async () => {
    const { page } = app
    assert.equal((await backend(page, 'SaveAutoBackupSettings', { enabled: true, onExit: false, keepDays: 7, keepWeeks: 4, dir: '', effectiveDir: '' })).ok, true)
    await app.close()
    app = null
    // Twenty days of verified backups before today, made from the real database.
    for (const f of await autoFiles(backups)) await rm(path.join(backups, f))
    const live = path.join(configHome, 'Domusfeld', 'domusfeld.db')
    const dates = []
    for (let n = 1; n <= 20; n++) {
      const date = dateText(daysBefore(new Date(), n))
      dates.push(date)
      const stem = `auto_${date.replaceAll('-', '')}_090000`
      await copyFile(live, path.join(backups, stem + '.db'))
      const bytes = await readFile(path.join(backups, stem + '.db'))
      const record = {
        file: stem + '.db', createdAt: `${date} 09:00:00`, trigger: 'daily', sizeBytes: bytes.length,
        sha256: createHash('sha256').update(bytes).digest('hex'), verified: true, integrity: 'ok',
        counts: { house: 1, tenant: 0, rent_bill: 0, finance_record: 0 }, appVersion: '', error: '', attachments: [],
      }
      await writeFile(path.join(backups, stem + '.json'), JSON.stringify(record))
    }
    app = await launchApp({ configHome })
    const expected = keptDates([...dates, today], today)
    const same = async () => JSON.stringify(await autoDates(backups)) === JSON.stringify(expected)
    await waitFor(same, 'the rotation', 30000).catch(() => {})
    assert.deepEqual(await autoDates(backups), expected)
    assert.equal((await autoFiles(backups)).length, expected.length * 2)
  })
})
