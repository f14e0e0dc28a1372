import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { createMemoryHistory } from 'vue-router'
import Settings from '../src/views/Settings.vue'
import { createAppRouter } from '../src/router'
import { session } from '../src/session'
import { button, deferred, messages, mountAsAdmin } from './support'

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
      GetMeterSettings: async () => ({ waterPrice: 0, elecPrice: 0 }),
      ...backend,
    },
    [router],
  )
}

const daysInput = (wrapper) => wrapper.find('.days-input input')
const lastBackup = (wrapper) => wrapper.find('[data-test="last-backup"]').text()
const isBusy = (el) => el.classList.contains('is-loading')
// The newest box: an answered one stays in the page while it fades out.
const messageBox = () => [...document.querySelectorAll('.el-message-box')].at(-1) ?? null
let boxesAnswered = 0

async function answerBox(label) {
  await vi.waitFor(() => expect(document.querySelectorAll('.el-message-box').length).toBe(boxesAnswered + 1))
  boxesAnswered++
  button(messageBox(), label).click()
  await flushPromises()
}

afterEach(() => {
  boxesAnswered = 0
  vi.useRealTimers()
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('settings screen', () => {
  it('shows the stored settings and saves the reminder window with the path it read', async () => {
    const SaveConfig = vi.fn(async () => null)
    const wrapper = await open({
      GetConfig: async () => ({ rentReminderDays: 12, lastBackupPath: '/备份/a.db' }),
      SaveConfig,
    })
    expect(daysInput(wrapper).element.value).toBe('12')
    expect(lastBackup(wrapper)).toBe('/备份/a.db')

    await daysInput(wrapper).setValue('31') // the box keeps it within 0 to 30
    await daysInput(wrapper).trigger('blur')
    button(document.body, '保存设置').click()
    await flushPromises()
    expect(SaveConfig).toHaveBeenCalledWith({ rentReminderDays: 30, lastBackupPath: '/备份/a.db' })
    expect(messages()).toEqual(['success:提醒设置已保存'])
  })

  it('warns about an empty reminder box instead of saving it', async () => {
    const SaveConfig = vi.fn(async () => null)
    const wrapper = await open({ SaveConfig })
    await daysInput(wrapper).setValue('')
    await daysInput(wrapper).trigger('blur')
    button(document.body, '保存设置').click()
    await flushPromises()
    expect(SaveConfig).not.toHaveBeenCalled()
    expect(messages()).toEqual(['warning:提前提醒天数需在 0~30 之间'])
  })

  it('keeps 7 and shows the failure when the settings cannot be read', async () => {
    const wrapper = await open({ GetConfig: async () => Promise.reject('无权限操作，请使用管理员账号') })
    expect(daysInput(wrapper).element.value).toBe('7')
    expect(lastBackup(wrapper)).toBe('尚未备份')
    expect(messages()).toEqual(['error:无权限操作，请使用管理员账号'])
  })

  it('shows a backup’s path once done, and nothing for a cancel or a failure', async () => {
    const answer = deferred()
    const BackupDatabase = vi.fn(() => answer.promise)
    const wrapper = await open({ BackupDatabase })
    const backupButton = button(document.body, '备份数据库')
    backupButton.click()
    await flushPromises()
    expect(isBusy(backupButton)).toBe(true)
    answer.resolve('/home/房东/备份1.db')
    await flushPromises()
    expect(isBusy(backupButton)).toBe(false)
    expect(lastBackup(wrapper)).toBe('/home/房东/备份1.db')
    expect(messages()).toEqual(['success:数据库备份成功'])

    BackupDatabase.mockResolvedValueOnce('').mockRejectedValueOnce('备份失败: 磁盘空间不足')
    backupButton.click()
    await flushPromises()
    backupButton.click()
    await flushPromises()
    expect(lastBackup(wrapper)).toBe('/home/房东/备份1.db')
    expect(messages()).toEqual(['success:数据库备份成功', 'error:备份失败: 磁盘空间不足'])
  })

  it('restores only after the confirmation, then signs out and goes to the sign-in screen 600 ms later', async () => {
    const answer = deferred()
    const RestoreDatabase = vi.fn(() => answer.promise)
    await open({ RestoreDatabase })
    button(document.body, '恢复数据库').click()
    await answerBox('取消')
    expect(RestoreDatabase).not.toHaveBeenCalled()

    button(document.body, '恢复数据库').click()
    await vi.waitFor(() => expect(document.querySelectorAll('.el-message-box').length).toBe(2))
    expect(messageBox().querySelector('.el-message-box__title').textContent).toBe('恢复数据库')
    expect(messageBox().querySelector('.el-message-box__message').textContent).toBe(
      '恢复备份会覆盖当前所有数据，且恢复后需要重新登录。建议先备份当前数据再恢复。',
    )
    await answerBox('继续恢复')
    expect(RestoreDatabase).toHaveBeenCalledTimes(1)
    expect(isBusy(button(document.body, '恢复数据库'))).toBe(true)

    const replace = vi.spyOn(router, 'replace')
    vi.useFakeTimers({ toFake: ['setTimeout'] })
    answer.resolve(true)
    await flushPromises()
    expect(messages()).toEqual(['success:数据库已恢复，请重新登录'])
    expect(session.user).toBe(null)
    vi.advanceTimersByTime(599)
    await flushPromises()
    expect(replace).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(replace).toHaveBeenCalledWith('/login')
    vi.useRealTimers() // the sign-in screen's code loads on real time
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/login'))
  })

  it('stays signed in on this screen when a restore is refused or cancelled', async () => {
    const RestoreDatabase = vi
      .fn()
      .mockRejectedValueOnce('备份文件缺少必要数据表，无法恢复')
      .mockResolvedValueOnce(false)
    await open({ RestoreDatabase })
    for (let i = 0; i < 2; i++) {
      button(document.body, '恢复数据库').click()
      await answerBox('继续恢复')
    }
    expect(RestoreDatabase).toHaveBeenCalledTimes(2)
    expect(messages()).toEqual(['error:备份文件缺少必要数据表，无法恢复'])
    expect(session.user?.username).toBe('admin')
    expect(router.currentRoute.value.path).toBe('/settings')
  })

  it('exports each kind from its own button, busy only while its own kind runs', async () => {
    const pending = deferred()
    const ExportData = vi.fn(async (kind) => (kind === 'bills' ? '' : '/导出/' + kind + '.xlsx'))
    await open({ ExportData })
    const labels = { all: '导出全部数据', houses: '仅房源', tenants: '仅租客', bills: '仅租金账单' }
    for (const label of Object.values(labels)) {
      button(document.body, label).click()
      await flushPromises()
    }
    expect(ExportData.mock.calls).toEqual([['all'], ['houses'], ['tenants'], ['bills']])
    expect(messages()).toEqual([
      'success:导出成功：/导出/all.xlsx',
      'success:导出成功：/导出/houses.xlsx',
      'success:导出成功：/导出/tenants.xlsx',
    ])

    ExportData.mockReturnValueOnce(pending.promise)
    button(document.body, '仅租客').click()
    await flushPromises()
    expect(Object.values(labels).map((l) => isBusy(button(document.body, l)))).toEqual([false, false, true, false])
    pending.resolve(Promise.reject('保存 Excel 失败: 权限不足'))
    await flushPromises()
    expect(isBusy(button(document.body, '仅租客'))).toBe(false)
    expect(messages().at(-1)).toBe('error:保存 Excel 失败: 权限不足')
  })

  it('sends each small button of the second row to the companion export, the register export untouched', async () => {
    const ExportData = vi.fn(async () => '')
    const ExportExtra = vi.fn(async (kind) => '/导出/' + kind + '.xlsx')
    const wrapper = await open({ ExportData, ExportExtra })
    const row = wrapper.find('[data-test="extra-exports"]')
    expect(row.findAll('button').map((b) => b.text())).toEqual(['抄表记录', '收据', '押金与退租结算', '历史租客', '全部附加数据'])
    for (const b of row.findAll('button')) {
      await b.trigger('click')
      await flushPromises()
    }
    expect(ExportExtra.mock.calls).toEqual([['readings'], ['receipts'], ['deposits'], ['archive'], ['extra']])
    expect(ExportData).not.toHaveBeenCalled()
    expect(messages()).toEqual([
      'success:导出成功：/导出/readings.xlsx',
      'success:导出成功：/导出/receipts.xlsx',
      'success:导出成功：/导出/deposits.xlsx',
      'success:导出成功：/导出/archive.xlsx',
      'success:导出成功：/导出/extra.xlsx',
    ])
  })

  describe('押金记入收支台账', () => {
    const ledgerSwitch = (wrapper) => wrapper.find('[data-test="deposit-to-ledger"]')
    const isOn = (wrapper) => ledgerSwitch(wrapper).classes('is-checked')

    it('shows the stored setting and saves each move of the switch, putting it back when refused', async () => {
      const SaveDepositToLedger = vi
        .fn()
        .mockResolvedValueOnce(null)
        .mockRejectedValueOnce('无权限操作，请使用管理员账号')
      const wrapper = await open({ GetDepositToLedger: async () => false, SaveDepositToLedger })
      expect(wrapper.find('[data-test="deposit-card"]').text()).toContain('押金记入收支台账')
      expect(isOn(wrapper)).toBe(false)

      await ledgerSwitch(wrapper).trigger('click')
      await flushPromises()
      expect(SaveDepositToLedger.mock.calls).toEqual([[true]])
      expect(isOn(wrapper)).toBe(true)

      await ledgerSwitch(wrapper).trigger('click')
      await flushPromises()
      expect(SaveDepositToLedger.mock.calls).toEqual([[true], [false]])
      expect(isOn(wrapper)).toBe(true)
      expect(messages()).toEqual(['success:押金设置已保存', 'error:无权限操作，请使用管理员账号'])
    })

    it('cannot be moved when the setting could not be read', async () => {
      const SaveDepositToLedger = vi.fn(async () => null)
      const wrapper = await open({
        GetDepositToLedger: async () => Promise.reject('数据库未就绪，请重启软件'),
        SaveDepositToLedger,
      })
      expect(ledgerSwitch(wrapper).classes('is-disabled')).toBe(true)
      await ledgerSwitch(wrapper).trigger('click')
      await flushPromises()
      expect(SaveDepositToLedger).not.toHaveBeenCalled()
      expect(messages()).toEqual(['error:数据库未就绪，请重启软件'])
    })
  })

  describe('about card', () => {
    afterEach(() => vi.unstubAllEnvs())

    // The build names the platform; a build that names none is the Linux one.
    it.each([
      ['windows', '版本 V1.2 · Windows 桌面版', '%APPDATA%\\Domusfeld（本机）'],
      ['linux', '版本 V1.2 · Linux 桌面版', '~/.config/Domusfeld（本机）'],
      [undefined, '版本 V1.2 · Linux 桌面版', '~/.config/Domusfeld（本机）'],
    ])('built for %s names its desktop and data folder', async (platform, version, folder) => {
      if (platform) vi.stubEnv('VITE_DOMUS_PLATFORM', platform)
      const wrapper = await open({})
      const card = wrapper.find('[data-test="about-card"]')
      expect(card.find('[data-test="about-version"]').text()).toBe(version)
      expect(card.find('[data-test="about-data-folder"]').text()).toBe(folder)
    })
  })
})
