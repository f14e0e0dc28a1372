import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import ElementPlus from 'element-plus'
import * as Icons from '@element-plus/icons-vue'
import RentBills from '../src/views/RentBills.vue'
import Dashboard from '../src/views/Dashboard.vue'
import ReminderTemplatesCard from '../src/components/ReminderTemplatesCard.vue'
import defaults from '../src/reminderDefaults.json'
import { session } from '../src/session'
import { insertAt, placeholdersOf, reminderTarget, remindStatLine } from '../src/composables/reminderText'
import { button, deferred, featureAnswers, messages, mountAsAdmin, mountAsUser } from './support'

const bill = (fields) => ({
  id: 1, tenantId: 1, billMonth: '2024-05', rentFee: 1500, waterFee: 0, elecFee: 0, otherFee: 0, totalFee: 1500,
  isPaid: false, paidTime: '', dueDate: '2024-05-05', createdAt: '2024-04-30 10:00:00', houseName: 'A栋-101',
  tenantName: '张三', phone: '13800000000', status: 'overdue', daysOverdue: 3, daysToDue: 0, ...fields,
})
const BILLS = [
  bill({}),
  bill({ id: 2, tenantName: '李四', houseName: 'A栋-102', status: 'upcoming', daysOverdue: 0, daysToDue: 4 }),
  bill({ id: 3, tenantName: '王五', houseName: 'B栋-201', status: 'paid', isPaid: true, paidTime: '2024-05-02' }),
]
const TEXT = '张三您好，A栋-101 2024年5月的房租已逾期 3 天，应付合计 1,500.00 元：\n房租 1,500.00 元\n请尽快支付，谢谢！'

const rentBackend = (over = {}) => ({
  ListTenants: vi.fn(async () => []),
  ListHouses: vi.fn(async () => []),
  ListBills: vi.fn(async () => BILLS),
  ListRemindStats: vi.fn(async () => [{ billId: 2, count: 2, lastCopiedAt: '2024-05-08 10:00:00' }]),
  GetReminderText: vi.fn(async (id) => ({ billId: id, kind: id === 2 ? 'upcoming' : 'overdue', text: TEXT })),
  CopyReminderText: vi.fn(async () => null),
  ...over,
})

const tableRows = () => [...document.querySelectorAll('.el-table__body-wrapper .el-table__row')]
const rowOf = (name) => tableRows().find((r) => r.textContent.includes(name))
// The fixed 操作 column is drawn twice by the table; the buttons of the visible copy are the last ones.
const rowButtons = (name) =>
  [...document.querySelectorAll('.el-table__row')]
    .filter((r) => r.textContent.includes(name))
    .flatMap((r) => [...r.querySelectorAll('button')])
const rowButton = (name, label) => rowButtons(name).find((b) => b.textContent.trim() === label)
const dialog = () => [...document.querySelectorAll('.el-dialog')].find((d) => d.textContent.includes('催租文案'))
const dialogOpen = () => {
  const d = dialog()
  return !!d && d.closest('.el-overlay').style.display !== 'none'
}
const textArea = () => dialog().querySelector('textarea')

afterEach(() => {
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('reminder text helpers', () => {
  it.each([
    [{ id: 5, status: 'overdue', daysOverdue: 3, daysToDue: 0, tenantName: '张三', houseName: 'A栋-101', billMonth: '2024-05' }, 5, 3],
    [{ id: 6, status: 'upcoming', daysOverdue: 0, daysToDue: 4 }, 6, 4],
    [{ id: 7, status: 'unpaid', daysOverdue: 0, daysToDue: 15 }, 7, 15],
    [{ billId: 8, status: 'overdue', days: 11 }, 8, 11],
    [{ billId: 9, status: 'upcoming', days: 0 }, 9, 0],
  ])('takes the bill and its days from a row of either screen (%o)', (row, billId, days) => {
    expect(reminderTarget(row)).toMatchObject({ billId, days })
  })

  it.each([
    [{ billId: 1, count: 2, lastCopiedAt: '2024-05-08 10:00:00' }, '已复制催租 2 次 · 最近 5月8日'],
    [{ billId: 1, count: 1, lastCopiedAt: '2024-12-31 23:59:59' }, '已复制催租 1 次 · 最近 12月31日'],
    [{ billId: 1, count: 0, lastCopiedAt: '' }, ''],
    [undefined, ''],
  ])('words the past copies of %o', (stat, line) => {
    expect(remindStatLine(stat)).toBe(line)
  })

  it.each([
    ['ab', 1, 1, '{X}', 'a{X}b', 4],
    ['abcd', 1, 3, '{X}', 'a{X}d', 4],
    ['ab', undefined, undefined, '{X}', 'ab{X}', 5],
    ['', 0, 0, '{租客}', '{租客}', 4],
  ])('inserts at the cursor of %s (%s–%s)', (text, start, end, insert, want, caret) => {
    expect(insertAt(text, start, end, insert)).toEqual({ text: want, caret })
  })

  it('offers each kind its own day count only', () => {
    expect(placeholdersOf('overdue')).toContain('逾期天数')
    expect(placeholdersOf('overdue')).not.toContain('剩余天数')
    expect(placeholdersOf('upcoming')).toContain('剩余天数')
    expect(placeholdersOf('upcoming')).not.toContain('逾期天数')
  })
})

describe('reminder texts on the rent screen', () => {
  it('offers 催租 on unpaid rows and shows past copies under the status', async () => {
    const b = rentBackend()
    await mountAsAdmin(RentBills, b)
    expect(b.ListRemindStats).toHaveBeenCalledWith([1, 2, 3])
    expect(rowButton('张三', '催租')).toBeTruthy()
    expect(rowButton('李四', '催租')).toBeTruthy()
    expect(rowButton('王五', '催租')).toBeUndefined()
    expect(rowOf('李四').querySelector('[data-test="remind-stat"]').textContent).toBe('已复制催租 2 次 · 最近 5月8日')
    expect(rowOf('张三').querySelector('[data-test="remind-stat"]')).toBeNull()
    expect(messages()).toEqual([])
  })

  it('shows an ordinary user the copies but no 催租', async () => {
    await mountAsUser(RentBills, rentBackend())
    expect(rowButton('张三', '催租')).toBeUndefined()
    expect(rowOf('李四').querySelector('[data-test="remind-stat"]').textContent).toBe('已复制催租 2 次 · 最近 5月8日')
  })

  it('opens the text of an overdue bill, copies what was edited and counts it', async () => {
    const b = rentBackend()
    await mountAsAdmin(RentBills, b)
    rowButton('张三', '催租').click()
    await flushPromises()
    expect(b.GetReminderText).toHaveBeenCalledWith(1)
    expect(dialogOpen()).toBe(true)
    expect(dialog().querySelector('[data-test="reminder-head"]').textContent).toBe('张三 · A栋-101 · 2024年5月逾期 3 天')
    expect(dialog().querySelector('.el-tag').className).toContain('el-tag--danger')
    expect(textArea().value).toBe(TEXT)
    expect(textArea().getAttribute('rows')).toBe('8')

    textArea().value = TEXT + '（已电话联系）'
    textArea().dispatchEvent(new Event('input'))
    b.ListRemindStats.mockResolvedValue([{ billId: 1, count: 1, lastCopiedAt: '2024-05-09 09:00:00' }])
    button(dialog(), '复制').click()
    await flushPromises()
    expect(b.CopyReminderText).toHaveBeenCalledWith(1, TEXT + '（已电话联系）')
    expect(messages()).toEqual(['success:已复制，可粘贴到微信发送'])
    expect(dialogOpen()).toBe(false)
    expect(b.ListRemindStats).toHaveBeenCalledTimes(2)
    expect(rowOf('张三').querySelector('[data-test="remind-stat"]').textContent).toBe('已复制催租 1 次 · 最近 5月9日')
  })

  it('tags an upcoming bill with the days left', async () => {
    await mountAsAdmin(RentBills, rentBackend())
    rowButton('李四', '催租').click()
    await flushPromises()
    const tag = dialog().querySelector('.el-tag')
    expect(tag.textContent.trim()).toBe('还剩 4 天')
    expect(tag.className).toContain('el-tag--warning')
  })

  it('keeps the dialog open on a refused copy, and closes it when there is no text', async () => {
    const b = rentBackend({
      CopyReminderText: vi.fn(async () => {
        throw '当前环境无法使用剪贴板'
      }),
    })
    await mountAsAdmin(RentBills, b)
    rowButton('张三', '催租').click()
    await flushPromises()
    button(dialog(), '复制').click()
    await flushPromises()
    expect(messages()).toEqual(['error:当前环境无法使用剪贴板'])
    expect(dialogOpen()).toBe(true)
    expect(b.ListRemindStats).toHaveBeenCalledTimes(1)

    b.GetReminderText.mockRejectedValue('该账单已收租，无需催租')
    button(dialog(), '取消').click()
    await flushPromises()
    rowButton('李四', '催租').click()
    await flushPromises()
    expect(messages()).toContain('error:该账单已收租，无需催租')
    expect(dialogOpen()).toBe(false)
  })

  it('never lets an older text answer fill the dialog opened since', async () => {
    const first = deferred()
    const b = rentBackend({
      GetReminderText: vi.fn((id) => (id === 1 ? first.promise : Promise.resolve({ billId: 2, kind: 'upcoming', text: '李四的' }))),
    })
    await mountAsAdmin(RentBills, b)
    rowButton('张三', '催租').click()
    await flushPromises()
    button(dialog(), '取消').click()
    await flushPromises()
    rowButton('李四', '催租').click()
    await flushPromises()
    first.resolve({ billId: 1, kind: 'overdue', text: '张三的' })
    await flushPromises()
    expect(textArea().value).toBe('李四的')
  })
})

describe('reminder texts on the dashboard', () => {
  const DASHBOARD = {
    today: '2024-05-08',
    stats: {},
    overdue: [{ billId: 7, houseName: '3栋-201', tenantName: '李四', billMonth: '2024-04', totalFee: 1500, dueDate: '2024-04-05', status: 'overdue', days: 33 }],
    upcoming: [{ billId: 8, houseName: '3栋-202', tenantName: '王五', billMonth: '2024-05', totalFee: 900, dueDate: '2024-05-10', status: 'upcoming', days: 2 }],
    contractExpiring: [],
    reminderDays: 7,
  }

  it.each([
    ['an administrator', mountAsAdmin],
    ['an ordinary user', mountAsUser],
  ])('opens the text from either table for %s', async (_, mountAs) => {
    const GetReminderText = vi.fn(async (id) => ({ billId: id, kind: id === 7 ? 'overdue' : 'upcoming', text: `账单${id}` }))
    const wrapper = await mountAs(Dashboard, { GetDashboard: async () => DASHBOARD, GetReminderText })
    const links = wrapper.findAll('button.remind-link')
    expect(links).toHaveLength(2)
    expect(links.map((l) => l.attributes('title'))).toEqual(['复制催租文案', '复制催租文案'])
    await links[0].trigger('click')
    await flushPromises()
    expect(GetReminderText).toHaveBeenLastCalledWith(7)
    expect(dialog().querySelector('[data-test="reminder-head"]').textContent).toBe('李四 · 3栋-201 · 2024年4月逾期 33 天')
    button(dialog(), '取消').click()
    await flushPromises()
    await links[1].trigger('click')
    await flushPromises()
    expect(GetReminderText).toHaveBeenLastCalledWith(8)
    expect(dialog().querySelector('.el-tag').textContent.trim()).toBe('还剩 2 天')
    expect(textArea().value).toBe('账单8')
  })
})

describe('reminder text settings card', () => {
  const STORED = { overdue: '逾期：{租客}', upcoming: '提醒：{租客}', payInfo: '微信 138' }

  async function openCard(over = {}) {
    session.ready = true
    session.user = { id: 1, username: 'admin', role: 'admin', isAdmin: true }
    window.backend = { ...featureAnswers(), GetReminderTemplates: async () => ({ ...STORED }), ...over }
    const wrapper = mount(ReminderTemplatesCard, { attachTo: document.body, global: { plugins: [ElementPlus], components: Icons } })
    await flushPromises()
    return wrapper
  }
  const area = (wrapper, kind) => wrapper.find(`textarea[data-test="template-${kind}"]`)
  const chips = (wrapper, kind) => wrapper.findAll(`[data-test="chips-${kind}"] button`)
  const chip = (wrapper, kind, name) => chips(wrapper, kind).find((c) => c.text() === `{${name}}`)
  const pickTab = async (wrapper, label) => {
    await wrapper.findAll('.el-tabs__item').find((t) => t.text() === label).trigger('click')
    await flushPromises()
  }

  it('shows the stored texts and the chips of each kind', async () => {
    const wrapper = await openCard()
    expect(area(wrapper, 'overdue').element.value).toBe('逾期：{租客}')
    expect(area(wrapper, 'upcoming').element.value).toBe('提醒：{租客}')
    expect(wrapper.find('input[data-test="pay-info"]').element.value).toBe('微信 138')
    expect(wrapper.findAll('.el-tabs__item').map((t) => t.text())).toEqual(['逾期', '即将到期'])
    expect(chips(wrapper, 'overdue').map((c) => c.text())).toContain('{逾期天数}')
    expect(chips(wrapper, 'upcoming').map((c) => c.text())).toContain('{剩余天数}')
  })

  it('puts a chip where the cursor is, in place of a selection', async () => {
    const wrapper = await openCard()
    const el = area(wrapper, 'overdue').element
    el.setSelectionRange(3, 3)
    await chip(wrapper, 'overdue', '房东').trigger('click')
    await flushPromises()
    expect(el.value).toBe('逾期：{房东}{租客}')
    expect(el.selectionStart).toBe(7)
    el.setSelectionRange(0, 3)
    await chip(wrapper, 'overdue', '合计').trigger('click')
    await flushPromises()
    expect(el.value).toBe('{合计}{房东}{租客}')
  })

  it('previews the open tab, saves all three and keeps the text on a refusal', async () => {
    const PreviewReminderTemplate = vi.fn(async (t, kind) => `预览 ${kind}：张三`)
    const SaveReminderTemplates = vi.fn(async () => null)
    const wrapper = await openCard({ PreviewReminderTemplate, SaveReminderTemplates })
    await area(wrapper, 'overdue').setValue('【{房东}】逾期：{租客}')
    button(document.body, '预览').click()
    await flushPromises()
    expect(PreviewReminderTemplate).toHaveBeenLastCalledWith(
      { overdue: '【{房东}】逾期：{租客}', upcoming: '提醒：{租客}', payInfo: '微信 138' },
      'overdue',
    )
    expect(wrapper.find('[data-test="reminder-preview"]').text()).toBe('预览 overdue：张三')
    await pickTab(wrapper, '即将到期')
    button(document.body, '预览').click()
    await flushPromises()
    expect(PreviewReminderTemplate.mock.lastCall[1]).toBe('upcoming')

    button(document.body, '保存文案').click()
    await flushPromises()
    expect(SaveReminderTemplates).toHaveBeenCalledWith({ overdue: '【{房东}】逾期：{租客}', upcoming: '提醒：{租客}', payInfo: '微信 138' })
    expect(messages()).toEqual(['success:催租文案已保存'])

    SaveReminderTemplates.mockRejectedValue('模板中含有无法识别的占位符：{金额}')
    await area(wrapper, 'upcoming').setValue('{金额}')
    button(document.body, '保存文案').click()
    await flushPromises()
    expect(messages()).toContain('error:模板中含有无法识别的占位符：{金额}')
    expect(area(wrapper, 'upcoming').element.value).toBe('{金额}')
  })

  it('puts the shipped texts back without saving them', async () => {
    const SaveReminderTemplates = vi.fn(async () => null)
    const wrapper = await openCard({ SaveReminderTemplates })
    button(document.body, '恢复默认').click()
    await flushPromises()
    expect(area(wrapper, 'overdue').element.value).toBe(defaults.overdue)
    expect(area(wrapper, 'upcoming').element.value).toBe(defaults.upcoming)
    expect(wrapper.find('input[data-test="pay-info"]').element.value).toBe('微信 138')
    expect(SaveReminderTemplates).not.toHaveBeenCalled()
    expect(messages()).toEqual(['info:已恢复默认文案，保存后生效'])
  })
})
