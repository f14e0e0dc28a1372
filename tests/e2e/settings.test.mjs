// The settings screen in the real window: the reminder window, a backup through the desktop's
// save dialog (with its question before replacing a file), the four exports, and a restore through
// the open dialog that ends on the sign-in screen.
import assert from 'node:assert/strict'
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, before, describe } from 'node:test'
import { answerFileDialog, xdotool } from './lib/harness.mjs'
import { backend, expectMessage, goTo, messageBox, reloadAt, signIn, useApp, waitFor, waitForRoute } from './lib/ui.mjs'

const lastBackup = async (page) => (await page.locator('[data-test="last-backup"]').innerText()).trim()

// X ids of the visible windows with exactly this title.
async function windowsTitled(display, title) {
  const found = await xdotool(display, ['search', '--onlyvisible', '--name', `^${title}$`]).catch(() => '')
  return found ? found.split('\n') : []
}

describe('settings screen', { timeout: 240000 }, () => {
  const ctx = useApp()
  let dir
  let backupPath

  before(async () => {
    dir = await mkdtemp(path.join(tmpdir(), 'domusfeld-settings-'))
    const { page } = ctx.app
    assert.equal((await backend(page, 'InitAdmin', 'admin', 'secret1')).ok, true)
    await reloadAt(page, '/dashboard')
    await goTo(page, '/settings')
    await waitForRoute(page, '/settings')
  })
  after(async () => {
    if (dir) await rm(dir, { recursive: true, force: true })
  })

  ctx.it('saves the reminder window', async () => {
    const { page } = ctx.app
    assert.equal(await lastBackup(page), '尚未备份')
    const input = page.locator('.days-input input')
    await input.fill('12')
    await input.press('Tab')
    await page.getByRole('button', { name: '保存设置' }).click()
    await expectMessage(page, '提醒设置已保存', 'success')
    assert.equal((await backend(page, 'GetConfig')).value.rentReminderDays, 12)
  })

  ctx.it('backs up to the name typed in the save dialog, with the .db suffix', async () => {
    const { page } = ctx.app
    await page.getByRole('button', { name: '备份数据库' }).click()
    await answerFileDialog(ctx.app, '备份数据库', path.join(dir, '备份1'))
    await expectMessage(page, '数据库备份成功', 'success')
    backupPath = path.join(dir, '备份1.db')
    assert.equal(await lastBackup(page), backupPath)
    assert.equal((await readFile(backupPath)).subarray(0, 16).toString('latin1'), 'SQLite format 3\0')
  })

  // The dialog adds the suffix itself, so it asks before replacing 备份1.db although 备份1 was typed.
  ctx.it('asks before replacing an existing backup, and declining keeps it', async () => {
    const { page, display } = ctx.app
    const before = (await stat(backupPath)).mtimeMs
    await page.getByRole('button', { name: '备份数据库' }).click()
    await answerFileDialog(ctx.app, '备份数据库', path.join(dir, '备份1'))
    // The question comes up over the dialog, under the same title.
    await waitFor(async () => (await windowsTitled(display, '备份数据库')).length === 2, 'the question about replacing 备份1.db')
    const question = (await windowsTitled(display, '备份数据库')).at(-1)
    await xdotool(display, ['windowfocus', '--sync', question])
    await xdotool(display, ['key', 'Escape'])
    await waitFor(async () => (await windowsTitled(display, '备份数据库')).length === 1, 'the question to close')
    await answerFileDialog(ctx.app, '备份数据库', null)
    await waitFor(async () => (await windowsTitled(display, '备份数据库')).length === 0, 'the dialog to close')
    await page.locator('button.is-loading').waitFor({ state: 'detached' })
    assert.equal((await stat(backupPath)).mtimeMs, before)
    assert.equal(await lastBackup(page), backupPath)
  })

  ctx.it('exports each of the four kinds to the workbook named in the save dialog', async () => {
    const { page } = ctx.app
    const exports = [
      ['导出全部数据', '全部数据', '全部数据.xlsx'],
      ['仅房源', '房源.XLSX', '房源.XLSX'],
      ['仅租客', '租客', '租客.xlsx'],
      ['仅租金账单', '账单', '账单.xlsx'],
    ]
    for (const [label, typed, written] of exports) {
      await page.getByRole('button', { name: label }).click()
      await answerFileDialog(ctx.app, '导出数据', path.join(dir, typed))
      await expectMessage(page, '导出成功：' + path.join(dir, written), 'success')
      // An XLSX workbook is a zip package.
      assert.equal((await readFile(path.join(dir, written))).subarray(0, 2).toString('latin1'), 'PK', written)
    }
  })

  ctx.it('restores the backup after the confirmation and lands on the sign-in screen', async () => {
    const { page } = ctx.app
    // Made after the backup: gone once it is restored.
    assert.equal((await backend(page, 'CreateUser', 'later', 'secret2', 'user')).ok, true)
    await page.getByRole('button', { name: '恢复数据库' }).click()
    const box = messageBox(page)
    await box.waitFor({ state: 'visible' })
    assert.equal((await box.locator('.el-message-box__title').innerText()).trim(), '恢复数据库')
    await box.getByRole('button', { name: '继续恢复' }).click()
    await answerFileDialog(ctx.app, '选择备份文件', backupPath)
    await expectMessage(page, '数据库已恢复，请重新登录', 'success')
    await waitForRoute(page, '/login')
    assert.deepEqual(await backend(page, 'GetSession'), { ok: true, value: null })

    await signIn(page, 'admin', 'secret1')
    await waitForRoute(page, '/dashboard')
    const users = (await backend(page, 'ListUsers')).value.map((u) => u.username)
    assert.deepEqual(users, ['admin'])
    // The reminder window was saved before the backup, so it came back with it.
    assert.equal((await backend(page, 'GetConfig')).value.rentReminderDays, 12)
  })
})
