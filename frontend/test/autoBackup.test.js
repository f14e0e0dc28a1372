import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { createMemoryHistory } from 'vue-router'
import Settings from '../src/views/Settings.vue'
import { createAppRouter } from '../src/router'
import { session } from '../src/session'
import { formatSize, locationText, statusLine, triggerLabel, verificationText } from '../src/composables/autoBackup'
import { button, messages, mountAsAdmin } from './support'

describe('what the automatic-backup card shows', () => {
  it.each([
    ['daily', '每日'],
    ['exit', '退出'],
    ['manual-auto', '手动'],
    ['before-import', '导入前'],
  ])('trigger %s reads %s', (trigger, label) => expect(triggerLabel(trigger)).toBe(label))

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [1843200, '1.8 MB'],
  ])('%d bytes read %s', (bytes, text) => expect(formatSize(bytes)).toBe(text))

  it.each([
    [{ lastAt: '2024-05-20 09:03:12', lastFile: 'auto_20240520_090312.db', lastError: '', lastErrorAt: '', running: false },
      { kind: 'success', text: '最近自动备份：2024-05-20 09:03 · 已校验' }],
    [{ lastAt: '2024-05-20 09:03:12', lastFile: 'a', lastError: '备份目录不可写：权限不足', lastErrorAt: '2024-05-21 10:00:00', running: false },
      { kind: 'danger', text: '自动备份失败：备份目录不可写：权限不足（2024-05-21 10:00）' }],
    [{ lastAt: '', lastFile: '', lastError: '自动备份失败: 备份文件校验失败: 文件已损坏或不完整', lastErrorAt: '2024-05-21 10:00:00', running: false },
      { kind: 'danger', text: '自动备份失败：备份文件校验失败: 文件已损坏或不完整（2024-05-21 10:00）' }],
    [{ lastAt: '', lastFile: '', lastError: '', lastErrorAt: '', running: true }, { kind: 'info', text: '正在自动备份…' }],
    [{ lastAt: '', lastFile: '', lastError: '', lastErrorAt: '', running: false }, { kind: 'info', text: '尚未自动备份' }],
  ])('status %o', (status, line) => expect(statusLine(status)).toEqual(line))

  it.each([
    ['/media/u盘/备份', '', '/home/a/.config/Domusfeld/backups', '/media/u盘/备份'],
    ['', '', '/home/a/.config/Domusfeld/backups', '/home/a/.config/Domusfeld/backups（默认）'],
    // Set back to the default but not saved yet: the saved folder is another one.
    ['', '/media/u盘', '/media/u盘', '数据目录/backups（默认）'],
  ])('location %s (saved %s)', (dir, savedDir, effective, text) => expect(locationText(dir, savedDir, effective)).toBe(text))

  it('tells a failed verification with its reason', () => {
    expect(verificationText({ verified: true, error: '' })).toBe('已校验 ✓')
    expect(verificationText({ verified: false, error: '缺少校验记录' })).toBe('校验失败：缺少校验记录')
  })
})

const SETTINGS = { enabled: true, onExit: false, keepDays: 7, keepWeeks: 4, dir: '', effectiveDir: '/data/backups' }
const ENTRIES = [
  { fileName: 'auto_20240520_100000.db', createdAt: '2024-05-20 10:00:00', trigger: 'manual-auto', sizeBytes: 2048,
    verified: false, error: '备份文件校验失败: 文件已损坏或不完整', counts: {} },
  { fileName: 'auto_20240520_090312.db', createdAt: '2024-05-20 09:03:12', trigger: 'daily', sizeBytes: 1843200,
    verified: true, error: '', counts: {} },
]
const STATUS = { lastAt: '2024-05-20 09:03:12', lastFile: 'auto_20240520_090312.db', lastError: '', lastErrorAt: '', running: false }

let router
async function open(backend) {
  router = createAppRouter(createMemoryHistory())
  session.ready = true
  session.user = { id: 1, username: 'admin', role: 'admin', isAdmin: true }
  await router.push('/settings')
  return mountAsAdmin(
    Settings,
    {
      GetConfig: async () => ({ rentReminderDays: 7, lastBackupPath: '' }),
      GetAutoBackupSettings: async () => ({ ...SETTINGS }),
      GetAutoBackupStatus: async () => ({ ...STATUS }),
      ListAutoBackups: async () => ENTRIES,
      ...backend,
    },
    [router],
  )
}
const card = () => document.querySelector('[data-test="auto-backup-card"]')
const rows = () => [...card().querySelectorAll('.el-table__body tr')].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent.trim()))
const boxes = () => document.querySelectorAll('.el-message-box').length

afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('automatic-backup card', () => {
  it('lists the backups newest first and offers only verified ones for restore', async () => {
    await open({})
    expect(card().querySelector('[data-test="auto-backup-status"]').textContent).toBe('最近自动备份：2024-05-20 09:03 · 已校验')
    expect(card().querySelector('[data-test="auto-backup-dir"]').textContent).toBe('/data/backups（默认）')
    expect(rows()).toEqual([
      ['2024-05-20 10:00', '2.0 KB', '手动', '校验失败：备份文件校验失败: 文件已损坏或不完整', '恢复'],
      ['2024-05-20 09:03', '1.8 MB', '每日', '已校验 ✓', '恢复'],
    ])
    const restoreButtons = [...card().querySelectorAll('.el-table__body button')]
    expect(restoreButtons.map((b) => b.disabled)).toEqual([true, false])
  })

  it('saves the policy with a folder chosen in the dialog, and a backup made now reloads the list', async () => {
    const SaveAutoBackupSettings = vi.fn(async () => null)
    const RunAutoBackupNow = vi.fn(async () => ENTRIES[1])
    const ListAutoBackups = vi.fn(async () => ENTRIES)
    await open({ SaveAutoBackupSettings, RunAutoBackupNow, ListAutoBackups, ChooseAutoBackupDir: async () => '/media/u盘' })
    button(card(), '更改位置').click()
    await flushPromises()
    expect(card().querySelector('[data-test="auto-backup-dir"]').textContent).toBe('/media/u盘')
    button(card(), '保存备份设置').click()
    await flushPromises()
    expect(SaveAutoBackupSettings).toHaveBeenCalledWith({ enabled: true, onExit: false, keepDays: 7, keepWeeks: 4, dir: '/media/u盘', effectiveDir: '' })
    button(card(), '立即备份').click()
    await flushPromises()
    expect(RunAutoBackupNow).toHaveBeenCalledTimes(1)
    expect(messages()).toEqual(['success:自动备份设置已保存', 'success:自动备份完成，已校验'])
    expect(ListAutoBackups).toHaveBeenCalledTimes(3) // opening, after saving, after the backup
  })

  it('shows a refused backup and the failure line', async () => {
    let failed = false
    await open({
      RunAutoBackupNow: async () => {
        failed = true
        throw '备份目录不可写：权限不足'
      },
      GetAutoBackupStatus: async () =>
        failed ? { ...STATUS, lastError: '备份目录不可写：权限不足', lastErrorAt: '2024-05-20 11:00:00' } : { ...STATUS },
    })
    button(card(), '立即备份').click()
    await flushPromises()
    expect(messages()).toEqual(['error:备份目录不可写：权限不足'])
    const line = card().querySelector('[data-test="auto-backup-status"]')
    expect(line.textContent).toBe('自动备份失败：备份目录不可写：权限不足（2024-05-20 11:00）')
    expect(line.classList.contains('status-danger')).toBe(true)
  })

  it('restores an entry after the restore question, then signs out and goes to the sign-in screen', async () => {
    const RestoreAutoBackup = vi.fn(async () => true)
    await open({ RestoreAutoBackup })
    const replace = vi.spyOn(router, 'replace')
    card().querySelectorAll('.el-table__body button')[1].click()
    await vi.waitFor(() => expect(boxes()).toBe(1))
    const box = document.querySelector('.el-message-box')
    expect(box.querySelector('.el-message-box__message').textContent).toBe(
      '恢复备份会覆盖当前所有数据，且恢复后需要重新登录。建议先备份当前数据再恢复。',
    )
    vi.useFakeTimers({ toFake: ['setTimeout'] })
    button(box, '继续恢复').click()
    await flushPromises()
    expect(RestoreAutoBackup).toHaveBeenCalledWith('auto_20240520_090312.db')
    expect(messages()).toEqual(['success:数据库已恢复，请重新登录'])
    expect(session.user).toBe(null)
    vi.advanceTimersByTime(600)
    expect(replace).toHaveBeenCalledWith('/login')
  })

  it('tells a failed load inside the card and leaves the rest of the screen alone', async () => {
    await open({ GetAutoBackupSettings: async () => Promise.reject('数据库未就绪，请重启软件') })
    expect(card().querySelector('[data-test="auto-backup-load-error"]').textContent).toBe('数据库未就绪，请重启软件')
    expect(messages()).toEqual([])
  })
})
