import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import RentBills from '../src/views/RentBills.vue'
import { session } from '../src/session'
import { localMonth } from '../src/format'
import { button, deferred, messages, mountAsAdmin, mountAsUser } from './support'

const bill = (fields) => ({
  id: 1, tenantId: 1, billMonth: '2024-05', rentFee: 1500, waterFee: 0, elecFee: 0, otherFee: 0, totalFee: 1500,
  isPaid: false, paidTime: '', dueDate: '2024-05-05', createdAt: '2024-04-30 10:00:00', houseName: 'A栋-101',
  tenantName: '张三', phone: '13800000000', status: 'unpaid', daysOverdue: 0, daysToDue: 0, ...fields,
})
const tenant = (id, name, houseId, houseName) => ({ id, houseId, name, houseName })
const house = (id, rentPrice) => ({ id, buildingName: 'A栋', roomNo: String(100 + id), rentPrice })

// The standard backend of these tests; each test replaces what it looks at.
const backend = (over = {}) => ({
  ListTenants: vi.fn(async () => [tenant(1, '张三', 1, 'A栋-101'), tenant(2, '李四', 2, 'A栋-102')]),
  ListHouses: vi.fn(async () => [house(1, 1500), house(2, 980.5)]),
  ListBills: vi.fn(async () => []),
  ApplyRentSchedule: vi.fn(async () => ({ month: '', applied: 0, skipped: [] })),
  ...over,
})

const rows = (wrapper) =>
  wrapper.findAll('.el-table__body-wrapper .el-table__row').map((r) => r.findAll('td').map((td) => td.text()))
const rowClasses = (wrapper) =>
  wrapper.findAll('.el-table__body-wrapper .el-table__row').map((r) =>
    ['row-overdue', 'row-upcoming'].filter((c) => r.classes().includes(c)).join(''),
  )
const summary = (wrapper) => wrapper.findAll('.summary-box').map((b) => b.text())
const rowButton = (wrapper, tenantName, label) =>
  wrapper
    .findAll('.el-table__fixed-body-wrapper .el-table__row, .el-table__body-wrapper .el-table__row')
    .filter((r) => r.text().includes(tenantName))
    .flatMap((r) => r.findAll('button'))
    .find((b) => b.text() === label)
const dialogTitled = (title) =>
  [...document.querySelectorAll('.el-dialog')].find((d) => d.querySelector('.el-dialog__title').textContent === title)
const dialogOpen = (title) => {
  const d = dialogTitled(title)
  return !!d && d.closest('.el-overlay').style.display !== 'none'
}

async function pickTenant(label) {
  const item = [...document.querySelectorAll('.el-select-dropdown__item')].find((o) => o.textContent.trim() === label)
  item.click()
  await flushPromises()
}
async function setNumber(dialog, label, value) {
  const item = [...dialog.querySelectorAll('.el-form-item')].find(
    (f) => f.querySelector('.el-form-item__label').textContent.trim() === label,
  )
  const input = item.querySelector('input')
  input.value = String(value)
  input.dispatchEvent(new Event('input'))
  input.dispatchEvent(new Event('change'))
  await flushPromises()
}
// Types a month into a month picker and confirms it with Enter, as a user may instead of clicking.
async function typeMonth(root, value) {
  const input = root.querySelector('input[placeholder="选择账期"]')
  input.value = value
  input.dispatchEvent(new Event('input'))
  await flushPromises()
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter' }))
  await flushPromises()
}

afterEach(() => {
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('rent bills screen', () => {
  it('loads both option lists before the bills, then shows rows, tints, hints and figures', async () => {
    const order = []
    const tenants = deferred()
    const b = backend({
      ListTenants: vi.fn(() => (order.push('tenants'), tenants.promise)),
      ListHouses: vi.fn(async () => (order.push('houses'), [])),
      ListBills: vi.fn(async () => (order.push('bills'), [
        bill({ id: 1, status: 'overdue', daysOverdue: 3, waterFee: 20, elecFee: 30.5, otherFee: 1, totalFee: 1551.5 }),
        bill({ id: 2, tenantName: '李四', phone: '', houseName: 'A栋-102', status: 'upcoming', daysToDue: 4,
          totalFee: 980.5 }),
        bill({ id: 3, tenantName: '王五', houseName: 'B栋-201', status: 'paid', isPaid: true, paidTime: '2024-05-02',
          totalFee: 1200 }),
        bill({ id: 4, tenantName: '赵六', houseName: 'B栋-202', status: 'unpaid', dueDate: '', totalFee: 800 }),
      ])),
    })
    const wrapper = await mountAsAdmin(RentBills, b)
    expect(order).toEqual(['tenants', 'houses'])
    tenants.resolve([])
    await flushPromises()
    expect(order).toEqual(['tenants', 'houses', 'bills'])
    expect(b.ListTenants).toHaveBeenCalledWith('', 0)
    expect(b.ListHouses).toHaveBeenCalledWith('', 'all')
    expect(b.ListBills).toHaveBeenCalledWith({ month: localMonth(), status: 'all', keyword: '' })

    expect(rows(wrapper).map((r) => r.slice(0, 9))).toEqual([
      ['2024-05', 'A栋-101', '张三13800000000', '¥1,500.00', '¥51.50', '¥1,551.50', '2024-05-05', '欠费逾期 3 天', '—'],
      ['2024-05', 'A栋-102', '李四-', '¥1,500.00', '¥0.00', '¥980.50', '2024-05-05', '即将到期还剩 4 天', '—'],
      ['2024-05', 'B栋-201', '王五13800000000', '¥1,500.00', '¥0.00', '¥1,200.00', '2024-05-05', '已收租', '2024-05-02'],
      ['2024-05', 'B栋-202', '赵六13800000000', '¥1,500.00', '¥0.00', '¥800.00', '-', '未收租', '—'],
    ])
    expect(rowClasses(wrapper)).toEqual(['row-overdue', 'row-upcoming', '', ''])
    // Unpaid counts overdue and upcoming bills; overdue only the overdue ones among them.
    expect(summary(wrapper)).toEqual([
      '账单总数4', '已收租1 笔 · ¥1,200.00', '未收租3 笔 · ¥3,332.00', '其中欠费1 笔 · ¥1,551.50',
    ])
    const [year, mon] = localMonth().split('-')
    expect(wrapper.find('[data-test="bill-subtitle"]').text()).toBe(
      `${year}年${Number(mon)}月 · 共 4 笔 · 已收 ¥1,200.00 · 待收 ¥3,332.00`,
    )
  })

  it('shows a failed option load, keeps both lists empty and still loads the bills', async () => {
    const b = backend({
      ListHouses: vi.fn(async () => {
        throw '请先登录'
      }),
      ListBills: vi.fn(async () => []),
    })
    const wrapper = await mountAsAdmin(RentBills, b)
    expect(messages()).toEqual(['error:请先登录'])
    expect(b.ListBills).toHaveBeenCalledTimes(1)
    expect(wrapper.text()).toContain('该账期暂无账单')
    await button(document.body, '新增账单').click()
    await flushPromises()
    const tenantChoices = [...document.querySelectorAll('.el-select-dropdown__item')].filter((o) =>
      o.textContent.includes('（'),
    )
    expect(tenantChoices).toEqual([])
  })

  it('hides every control that changes data from an ordinary user', async () => {
    const wrapper = await mountAsUser(RentBills, backend({ ListBills: vi.fn(async () => [bill({})]) }))
    expect(rows(wrapper)).toHaveLength(1)
    const labels = wrapper.findAll('button').map((b) => b.text())
    expect(labels).toEqual(['查询'])
    expect(wrapper.findAll('.el-table__header th').map((th) => th.text())).not.toContain('操作')
    expect(summary(wrapper)).toHaveLength(4)
  })

  it('sends the toolbar filters, the keyword trimmed', async () => {
    const b = backend()
    const wrapper = await mountAsAdmin(RentBills, b)
    const input = wrapper.find('input[placeholder="搜索租客 / 电话 / 房源"]')
    await input.setValue('  张三 ')
    await input.trigger('keyup', { key: 'Enter' })
    await flushPromises()
    expect(b.ListBills).toHaveBeenLastCalledWith({ month: localMonth(), status: 'all', keyword: '张三' })
    await typeMonth(wrapper.element, '2024-03')
    expect(b.ListBills).toHaveBeenLastCalledWith({ month: '2024-03', status: 'all', keyword: '张三' })
  })

  it('fills a new bill’s rent from the first tenant’s house only, totals live and saves with the 5th', async () => {
    const SaveBill = vi.fn(async () => null)
    const b = backend({ SaveBill })
    await mountAsAdmin(RentBills, b)
    button(document.body, '新增账单').click()
    await flushPromises()
    const dialog = dialogTitled('新增账单')
    expect(dialogOpen('新增账单')).toBe(true)
    const total = () => dialog.querySelector('[data-test="form-total"]').textContent.trim()
    expect(total()).toBe('合计应收：¥0.00')

    await pickTenant('李四（A栋-102）')
    expect(total()).toBe('合计应收：¥980.50')
    await pickTenant('张三（A栋-101）')
    expect(total()).toBe('合计应收：¥980.50') // a rent is there already
    await setNumber(dialog, '水费', 12.3)
    await setNumber(dialog, '电费', 45.67)
    await setNumber(dialog, '其他费用', 0.1)
    expect(total()).toBe('合计应收：¥1,038.57')

    button(dialog, '保存').click()
    await vi.waitFor(() => expect(SaveBill).toHaveBeenCalledTimes(1))
    expect(SaveBill).toHaveBeenCalledWith({
      id: 0, tenantId: 1, billMonth: localMonth(), rentFee: 980.5, waterFee: 12.3, elecFee: 45.67, otherFee: 0.1,
      totalFee: 1038.57, dueDate: `${localMonth()}-05`,
    })
    await flushPromises()
    expect(messages()).toEqual(['success:账单已创建'])
    expect(b.ListBills).toHaveBeenCalledTimes(2)
    expect(dialogOpen('新增账单')).toBe(false)
  })

  it('refuses to save without a tenant and keeps the dialog open on a refused save', async () => {
    const SaveBill = vi.fn(async () => {
      throw '该租客该账期已存在账单'
    })
    const b = backend({ SaveBill, ListBills: vi.fn(async () => [bill({ dueDate: '2024-05-05', rentFee: 1500 })]) })
    const wrapper = await mountAsAdmin(RentBills, b)
    button(document.body, '新增账单').click()
    await flushPromises()
    const created = dialogTitled('新增账单')
    button(created, '保存').click()
    await vi.waitFor(() => expect(created.textContent).toContain('请选择租客'))
    expect(SaveBill).not.toHaveBeenCalled()
    button(created, '取消').click()
    await flushPromises()

    // An edited bill keeps its rent whatever tenant is chosen.
    await rowButton(wrapper, '张三', '编辑').trigger('click')
    await flushPromises()
    const edited = dialogTitled('编辑账单')
    await pickTenant('李四（A栋-102）')
    button(edited, '保存').click()
    await vi.waitFor(() => expect(SaveBill).toHaveBeenCalledTimes(1))
    expect(SaveBill).toHaveBeenCalledWith({
      id: 1, tenantId: 2, billMonth: '2024-05', rentFee: 1500, waterFee: 0, elecFee: 0, otherFee: 0, totalFee: 1500,
      dueDate: '2024-05-05',
    })
    await flushPromises()
    expect(messages()).toEqual(['error:该租客该账期已存在账单'])
    expect(dialogOpen('编辑账单')).toBe(true)
    expect(b.ListBills).toHaveBeenCalledTimes(1)
  })

  it('collects and takes back without asking, naming the ledger', async () => {
    const MarkBillPaid = vi.fn(async () => null)
    const b = backend({
      MarkBillPaid,
      ListBills: vi.fn(async () => [
        bill({ id: 5 }),
        bill({ id: 6, tenantName: '李四', isPaid: true, status: 'paid', paidTime: '2024-05-02' }),
      ]),
    })
    const wrapper = await mountAsAdmin(RentBills, b)
    await rowButton(wrapper, '张三', '收租').trigger('click')
    await flushPromises()
    await rowButton(wrapper, '李四', '取消收租').trigger('click')
    await flushPromises()
    expect(document.querySelector('.el-message-box')).toBe(null)
    expect(MarkBillPaid.mock.calls).toEqual([[5, true], [6, false]])
    expect(messages()).toEqual(['success:已标记为收租，收支台账已同步', 'success:已取消收租'])
    expect(b.ListBills).toHaveBeenCalledTimes(3)

    MarkBillPaid.mockImplementationOnce(async () => {
      throw '账单不存在'
    })
    await rowButton(wrapper, '张三', '收租').trigger('click')
    await flushPromises()
    expect(messages()).toContain('error:账单不存在')
    expect(b.ListBills).toHaveBeenCalledTimes(3)
  })

  it('deletes only after confirmation, naming house, tenant and month', async () => {
    const DeleteBill = vi.fn(async () => null)
    const b = backend({ DeleteBill, ListBills: vi.fn(async () => [bill({ id: 9, billMonth: '2024-03' })]) })
    const wrapper = await mountAsAdmin(RentBills, b)
    const ask = async (answer) => {
      await rowButton(wrapper, '张三', '删除').trigger('click')
      let box
      await vi.waitFor(() => {
        box = [...document.querySelectorAll('.el-message-box')].pop()
        expect(box).toBeTruthy()
      })
      const text = [box.querySelector('.el-message-box__title').textContent.trim(),
        box.querySelector('.el-message-box__message').textContent.trim()]
      button(box, answer).click()
      await flushPromises()
      box.remove()
      return text
    }
    expect(await ask('取消')).toEqual(['删除账单', '确定删除「A栋-101 · 张三」2024年3月的账单吗？'])
    expect(DeleteBill).not.toHaveBeenCalled()
    await ask('删除')
    expect(DeleteBill).toHaveBeenCalledWith(9)
    expect(messages()).toEqual(['success:账单已删除'])
    expect(b.ListBills).toHaveBeenCalledTimes(2)
  })

  it('generates for the chosen month, says how many, and switches the list to it', async () => {
    const GenerateBills = vi.fn(async () => 3)
    const b = backend({ GenerateBills })
    const wrapper = await mountAsAdmin(RentBills, b)
    await typeMonth(wrapper.element, '2024-04')
    button(document.body, '批量生成').click()
    await flushPromises()
    const dialog = dialogTitled('批量生成账单')
    expect(dialog.textContent).toContain('将按当前房源的月租金，为该账期所有在租租客生成账单；已存在的账单会自动跳过。')
    expect(dialog.querySelector('input[placeholder="选择账期"]').value).toBe('2024-04')

    await typeMonth(dialog, '2024-06')
    button(dialog, '开始生成').click()
    await flushPromises()
    expect(GenerateBills).toHaveBeenCalledWith('2024-06')
    expect(messages()).toEqual(['success:已生成 3 条账单'])
    expect(dialogOpen('批量生成账单')).toBe(false)
    expect(b.ListBills).toHaveBeenLastCalledWith({ month: '2024-06', status: 'all', keyword: '' })
    expect(wrapper.find('[data-test="bill-subtitle"]').text()).toMatch(/^2024年6月 · /)

    GenerateBills.mockResolvedValueOnce(0)
    button(document.body, '批量生成').click()
    await flushPromises()
    button(dialog, '开始生成').click()
    await flushPromises()
    expect(messages()).toContain('success:该账期账单已存在，无需重复生成')
  })

  it('runs the rent schedule after generation and appends what it changed', async () => {
    const ApplyRentSchedule = vi.fn(async () => ({
      month: '2024-06',
      applied: 1,
      skipped: [{ billId: 9, houseName: 'A栋-102', tenantName: '李四', reason: '租金已手工修改' }],
    }))
    const GenerateBills = vi.fn(async () => 3)
    await mountAsAdmin(RentBills, backend({ GenerateBills, ApplyRentSchedule }))
    button(document.body, '批量生成').click()
    await flushPromises()
    const dialog = dialogTitled('批量生成账单')
    await typeMonth(dialog, '2024-06')
    button(dialog, '开始生成').click()
    await flushPromises()
    expect(ApplyRentSchedule).toHaveBeenCalledWith('2024-06')
    expect(GenerateBills.mock.invocationCallOrder[0]).toBeLessThan(ApplyRentSchedule.mock.invocationCallOrder[0])
    expect(messages()[0]).toBe('success:已生成 3 条账单；已按合同调整 1 笔租金')
    expect(messages()[1]).toMatch(/^warning:以下账单未按合同调租：.*李四/)
  })

  it('warns without a month and keeps the dialog open on a failed run', async () => {
    const GenerateBills = vi.fn(async () => {
      throw '账期格式应为 YYYY-MM'
    })
    const b = backend({ GenerateBills })
    await mountAsAdmin(RentBills, b)
    button(document.body, '批量生成').click()
    await flushPromises()
    const dialog = dialogTitled('批量生成账单')
    await typeMonth(dialog, '')
    button(dialog, '开始生成').click()
    await flushPromises()
    expect(messages()).toEqual(['warning:请选择账期'])
    expect(GenerateBills).not.toHaveBeenCalled()

    await typeMonth(dialog, '2024-07')
    button(dialog, '开始生成').click()
    await flushPromises()
    expect(messages()).toContain('error:账期格式应为 YYYY-MM')
    expect(dialogOpen('批量生成账单')).toBe(true)
    expect(b.ListBills).toHaveBeenCalledTimes(1)
  })
})
