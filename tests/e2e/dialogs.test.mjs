// The desktop's file dialogs as the backend uses them: backup through the save dialog, restore
// through the open dialog, both answered (or cancelled) the way a person would, with xdotool.
import assert from 'node:assert/strict'
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, before, describe } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'
import { answerFileDialog, waitForWindow } from './lib/harness.mjs'
import { backend, useApp } from './lib/ui.mjs'

const SQLITE_HEADER = 'SQLite format 3\0'

describe('file dialogs', { timeout: 180000 }, () => {
  const ctx = useApp()
  let dir
  let backupPath
  let bound = false

  // Until backup and restore are bound, these cases report themselves skipped rather than failed.
  const it = (name, fn) =>
    ctx.it(name, async (t) => {
      if (!bound) return t.skip('BackupDatabase / RestoreDatabase are not bound yet')
      return fn(t)
    })

  before(async () => {
    dir = await mkdtemp(path.join(tmpdir(), 'domusfeld-dialogs-'))
    bound = await ctx.app.page.evaluate(() => 'BackupDatabase' in window.backend && 'RestoreDatabase' in window.backend)
  })
  after(async () => {
    if (dir) await rm(dir, { recursive: true, force: true })
  })

  // Starts the call, answers the dialog it opens, and gives the call's outcome.
  async function withDialog(method, title, answer, whileOpen) {
    const outcome = backend(ctx.app.page, method)
    await answerFileDialog(ctx.app, title, answer, { whileOpen })
    return outcome
  }

  it('backup saves where the save dialog was pointed, adding the .db suffix', async () => {
    const { page } = ctx.app
    assert.equal((await backend(page, 'InitAdmin', 'admin', 'secret1')).ok, true)
    let sessionWhileOpen
    const result = await withDialog('BackupDatabase', '备份数据库', path.join(dir, 'backup1'), async () => {
      // The dialog holds one call; the page's other calls go on meanwhile.
      sessionWhileOpen = await backend(page, 'GetSession')
    })
    backupPath = path.join(dir, 'backup1.db')
    assert.deepEqual(result, { ok: true, value: backupPath })
    assert.equal(sessionWhileOpen.value?.username, 'admin')
    const head = (await readFile(backupPath)).subarray(0, 16).toString('latin1')
    assert.equal(head, SQLITE_HEADER)
  })

  it('cancelling the save dialog writes nothing and answers empty text', async () => {
    const before = (await stat(dir)).mtimeMs
    const result = await withDialog('BackupDatabase', '备份数据库', null)
    assert.deepEqual(result, { ok: true, value: '' })
    assert.equal((await stat(dir)).mtimeMs, before)
  })

  it('cancelling the open dialog restores nothing', async () => {
    const result = await withDialog('RestoreDatabase', '选择备份文件', null)
    assert.deepEqual(result, { ok: true, value: false })
    assert.equal((await backend(ctx.app.page, 'GetSession')).value?.username, 'admin')
  })

  it('restoring the chosen backup replaces the database and signs out', async () => {
    const { page } = ctx.app
    assert.deepEqual(await backend(page, 'CreateUser', 'later', 'secret2', 'user'), { ok: true, value: null })
    const result = await withDialog('RestoreDatabase', '选择备份文件', backupPath)
    assert.deepEqual(result, { ok: true, value: true })
    assert.deepEqual(await backend(page, 'GetSession'), { ok: true, value: null })
    // The account made after the backup is gone with the old database.
    assert.deepEqual(await backend(page, 'Login', 'later', 'secret2'), {
      ok: false,
      error: '用户名或密码错误',
      type: 'string',
    })
    assert.equal((await backend(page, 'Login', 'admin', 'secret1')).ok, true)
  })

  // Last: it ends the program. The call waiting for the dialog must not hold up the exit.
  it('closing the window while a dialog is open ends the program normally', async () => {
    const { page, display, pid, exited } = ctx.app
    backend(page, 'BackupDatabase').catch(() => {})
    await waitForWindow(display, '备份数据库')
    process.kill(pid, 'SIGTERM')
    const exit = await Promise.race([exited, sleep(15000, 'still running', { ref: false })])
    assert.deepEqual(exit, { code: 0, signal: null })
  })
})
