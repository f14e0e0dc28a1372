import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import RentBills from '../src/views/RentBills.vue'
import ReceiptSettingsCard from '../src/components/ReceiptSettingsCard.vue'
import { session } from '../src/session'
import { draftReceipt, moneyUpper, receiptsByBill, receiptStatusText, saveLabel, yuan } from '../src/composables/receipts'
import { button, messages, mountAsAdmin, mountAsUser } from './support'

describe('receipt logic', () => {
  it.each([
    [0, '零元整'],
    [0.05, '伍分'],
    [0.5, '伍角'],
    [10, '壹拾元整'],
    [105, '壹佰零伍元整'],
    [1409.5, '壹仟肆佰零玖元伍角'],
    [1680.32, '壹仟陆佰捌拾元叁角贰分'],
    [107000.53, '壹拾万柒仟元伍角叁分'],
    [16409.02, '壹万陆仟肆佰零玖元零贰分'],
    [100000, '壹拾万元整'],
    [100100, '壹拾万零壹佰元整'],
    [100010000, '壹亿零壹万元整'],
    [100000001, '壹亿零壹元整'],
    [2.01, '贰元零壹分'],
    [67348.18, '陆万柒仟叁佰肆拾捌元壹角捌分'],
    [1234.567, '壹仟贰佰叁拾肆元伍角柒分'],
    [0.004, '零元整'],
    [999999999999.99, '玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分'],
    [1e12, ''],
    [-0.01, ''],
  ])('writes %s as %s, as the receipt does', (amount, upper) => {
    expect(moneyUpper(amount)).toBe(upper)
  })

  it('drafts the receipt a bill would get, the payee falling back to the settings then the user', () => {
    const bill = { id: 7, tenantName: '张三', houseName: 'A栋-101', billMonth: '2024-05', rentFee: 1500, waterFee: 77.5,
      elecFee: 99, otherFee: 0, totalFee: 1676.5, paidTime: '2024-05-03' }
    const cases = [
      [{ payMethod: '微信', payee: ' 王五 ', remark: ' 五月 ' }, { payee: '李四' }, '王五'],
      [{ payMethod: '微信', payee: '', remark: '' }, { payee: '李四' }, '李四'],
      [{ payMethod: '微信', payee: '  ', remark: '' }, { payee: '' }, 'admin'],
    ]
    for (const [form, settings, payee] of cases) {
      const d = draftReceipt(bill, form, settings, 'admin', '2024-05-03')
      expect(d.payee).toBe(payee)
      expect(d.totalUpper).toBe('壹仟陆佰柒拾陆元伍角')
      expect(d.paidDate).toBe('2024-05-03')
    }
    expect(draftReceipt(bill, { payMethod: '现金', payee: '', remark: ' x ' }, {}, 'a', '').remark).toBe('x')
  })

  it('keeps only valid bill receipts for the row marks and names statuses and saves', () => {
    const marks = receiptsByBill([
      { kind: 'bill', refId: 1, status: 'valid', receiptNo: 'A' },
      { kind: 'bill', refId: 2, status: 'void', receiptNo: 'B' },
      { kind: 'deposit', refId: 3, status: 'valid', receiptNo: 'C' },
    ])
    expect([...marks.keys()]).toEqual([1])
    expect(receiptStatusText({ status: 'valid' })).toBe('有效')
    expect(receiptStatusText({ status: 'void', voidReason: '取消收租' })).toBe('作废（取消收租）')
    expect([saveLabel({ printCount: 0 }), saveLabel({ printCount: 1 })]).toEqual(['保存 PDF', '补打'])
    expect(yuan(1676.5)).toBe('1,676.50')
  })
})

const bill = (fields) => ({
  id: 1, tenantId: 1, billMonth: '2024-05', rentFee: 1500, waterFee: 77.5, elecFee: 99, otherFee: 0, totalFee: 1676.5,
  isPaid: true, paidTime: '2024-05-03', dueDate: '2024-05-05', createdAt: '', houseName: 'A栋-101',
  tenantName: '张三', phone: '', status: 'paid', daysOverdue: 0, daysToDue: 0, ...fields,
})
const receipt = (fields) => ({
  id: 9, receiptNo: 'SJ2024000001', kind: 'bill', refId: 1, tenantId: 1, tenantName: '张三', houseName: 'A栋-101',
  billMonth: '2024-05', rentFee: 1500, waterFee: 77.5, elecFee: 99, otherFee: 0, totalFee: 1676.5,
  totalUpper: '壹仟陆佰柒拾陆元伍角', waterDetail: '', elecDetail: '', paidDate: '2024-05-03', payMethod: '微信',
  payee: 'admin', remark: '', status: 'valid', voidReason: '', voidedAt: '', printCount: 0, lastPrintedAt: '',
  issuedAt: '2024-05-03 10:00:00', issuedBy: 'admin', mismatch: '', ...fields,
})
const backend = (over = {}) => ({
  ListTenants: vi.fn(async () => []),
  ListHouses: vi.fn(async () => []),
  ListBills: vi.fn(async () => [bill(), bill({ id: 2, tenantName: '李四', isPaid: false, paidTime: '', status: 'unpaid' })]),
  ListReceipts: vi.fn(async () => []),
  GetReceiptSettings: vi.fn(async () => ({ title: '阳光公寓', prefix: 'SJ', payee: '', paper: 'a5', openAfter: true })),
  GetBillReceipt: vi.fn(async () => null),
  ...over,
})
const rowOf = (wrapper, name) =>
  wrapper.findAll('.el-table__body-wrapper .el-table__row').find((r) => r.text().includes(name))
const dialog = () => document.querySelector('[data-test="receipt-dialog"]')

afterEach(() => {
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('receipts on the rent screen', () => {
  it('offers 收据 on collected rows only and marks rows with their receipt', async () => {
    const b = backend({
      ListBills: vi.fn(async () => [
        bill(),
        bill({ id: 2, tenantName: '李四' }),
        bill({ id: 3, tenantName: '王五', isPaid: false, paidTime: '', status: 'unpaid' }),
      ]),
      ListReceipts: vi.fn(async () => [receipt(), receipt({ id: 10, refId: 2, mismatch: '金额不一致' })]),
    })
    const wrapper = await mountAsAdmin(RentBills, b)
    await flushPromises()
    expect(b.ListReceipts).toHaveBeenCalledWith({ keyword: '', month: expect.any(String), status: 'valid' })
    expect(rowOf(wrapper, '张三').text()).toContain('已开收据')
    expect(rowOf(wrapper, '李四').text()).toContain('收据与账单不一致')
    expect(rowOf(wrapper, '王五').text()).not.toContain('收据')
    const links = (name) => rowOf(wrapper, name).findAll('button').map((x) => x.text())
    expect(links('张三')).toEqual(['取消收租', '收据', '编辑', '删除'])
    expect(links('王五')).toEqual(['收租', '催租', '编辑', '删除'])
    expect(button(document.body, '收据记录')).toBeTruthy()
  })

  it('shows an ordinary user neither receipts nor their calls', async () => {
    const b = backend()
    const wrapper = await mountAsUser(RentBills, b)
    expect(b.ListReceipts).not.toHaveBeenCalled()
    expect(button(document.body, '收据记录')).toBeUndefined()
    expect(wrapper.text()).not.toContain('收据')
  })

  it('previews the would-be receipt, escaped, then issues it and saves its PDF', async () => {
    const issued = receipt({ tenantName: '<b>张三</b>&' })
    const b = backend({
      ListBills: vi.fn(async () => [bill({ tenantName: '<b>张三</b>&' })]),
      IssueReceipt: vi.fn(async () => issued),
      SaveReceiptPdf: vi.fn(async () => '/tmp/收据.pdf'),
      GetBillReceipt: vi.fn().mockResolvedValueOnce(null).mockResolvedValue({ ...issued, printCount: 1 }),
    })
    const wrapper = await mountAsAdmin(RentBills, b)
    await rowOf(wrapper, '张三').findAll('button').find((x) => x.text() === '收据').trigger('click')
    await flushPromises()
    const d = dialog()
    expect(d.querySelector('.el-dialog__title').textContent).toBe('开具收据')
    const preview = d.querySelector('[data-test="receipt-preview"]')
    expect(preview.textContent).toContain('阳光公寓收款收据')
    expect(preview.textContent).toContain('交款人：<b>张三</b>&')
    expect(preview.querySelector('b b')).toBeNull()
    expect(d.querySelector('[data-test="receipt-upper"]').textContent).toBe('人民币（大写）壹仟陆佰柒拾陆元伍角')
    expect(d.textContent).toContain('开具后收据编号与金额不可更改，如有错误请作废后重开')
    expect(d.querySelector('input[placeholder="默认为当前登录用户"]').value).toBe('admin')
    ;[...d.querySelectorAll('.el-radio')].find((r) => r.textContent.trim() === '微信').click()
    await flushPromises()
    expect(preview.textContent).toContain('收款方式：微信')

    button(d, '开具并保存 PDF').click()
    await flushPromises()
    expect(b.IssueReceipt).toHaveBeenCalledWith(1, { payMethod: '微信', payee: 'admin', remark: '' })
    expect(b.SaveReceiptPdf).toHaveBeenCalledWith(9)
    expect(messages()).toEqual(['success:收据 SJ2024000001 已开具', 'success:收据已保存：/tmp/收据.pdf'])
    expect(d.querySelector('.el-dialog__title').textContent).toBe('收据 SJ2024000001')
    expect(d.querySelector('[data-test="receipt-no"]').textContent).toBe('SJ2024000001')
    expect(button(d, '补打')).toBeTruthy()
    expect(button(d, '作废并重开')).toBeUndefined()
  })

  it('keeps the dialog on the form when issuing is refused', async () => {
    const b = backend({ IssueReceipt: vi.fn(async () => Promise.reject('收款方式不正确')), SaveReceiptPdf: vi.fn() })
    const wrapper = await mountAsAdmin(RentBills, b)
    await rowOf(wrapper, '张三').findAll('button').find((x) => x.text() === '收据').trigger('click')
    await flushPromises()
    button(dialog(), '开具并保存 PDF').click()
    await flushPromises()
    expect(messages()).toEqual(['error:收款方式不正确'])
    expect(b.SaveReceiptPdf).not.toHaveBeenCalled()
    expect(dialog().querySelector('.el-dialog__title').textContent).toBe('开具收据')
  })

  it('offers 作废并重开 on a mismatched receipt and shows the new one', async () => {
    const b = backend({
      GetBillReceipt: vi.fn(async () => receipt({ mismatch: '金额不一致', printCount: 1 })),
      ReissueReceipt: vi.fn(async () => receipt({ id: 11, receiptNo: 'SJ2024000002', waterFee: 80, totalFee: 1679 })),
    })
    const wrapper = await mountAsAdmin(RentBills, b)
    await rowOf(wrapper, '张三').findAll('button').find((x) => x.text() === '收据').trigger('click')
    await flushPromises()
    const d = dialog()
    expect(d.textContent).toContain('收据与账单不一致（金额不一致）')
    button(d, '作废并重开').click()
    await flushPromises()
    const box = document.querySelector('.el-message-box')
    expect(box.querySelector('input').value).toBe('账单已修改')
    button(box, '确定').click()
    await flushPromises()
    await new Promise((r) => setTimeout(r, 50))
    await flushPromises()
    expect(b.ReissueReceipt).toHaveBeenCalledWith(9, '账单已修改')
    expect(messages()).toContain('success:已作废 SJ2024000001，重开为 SJ2024000002')
    expect(d.querySelector('.el-dialog__title').textContent).toBe('收据 SJ2024000002')
    expect(d.textContent).toContain('¥1,679.00')
  })
})

describe('receipt settings card', () => {
  it('loads the settings and saves what was edited', async () => {
    const b = {
      GetReceiptSettings: vi.fn(async () => ({ title: '阳光公寓', prefix: 'SJ', payee: '李四', paper: 'a5', openAfter: true })),
      SaveReceiptSettings: vi.fn(async () => null),
    }
    const wrapper = await mountAsAdmin(ReceiptSettingsCard, b)
    const inputs = wrapper.findAll('input[type="text"], input:not([type])')
    expect(inputs.map((i) => i.element.value).slice(0, 3)).toEqual(['阳光公寓', 'SJ', '李四'])
    await inputs[1].setValue('AB')
    ;[...document.querySelectorAll('.el-radio')].find((r) => r.textContent.trim() === 'A4 两联').click()
    await flushPromises()
    button(document.body, '保存收据设置').click()
    await flushPromises()
    expect(b.SaveReceiptSettings).toHaveBeenCalledWith({ title: '阳光公寓', prefix: 'AB', payee: '李四', paper: 'a4x2', openAfter: true })
    expect(messages()).toEqual(['success:收据设置已保存'])
  })

  it('shows a refusal to load inside the card', async () => {
    const wrapper = await mountAsAdmin(ReceiptSettingsCard, { GetReceiptSettings: async () => Promise.reject('数据库未就绪，请重启软件') })
    expect(wrapper.text()).toContain('数据库未就绪，请重启软件')
    expect(messages()).toEqual([])
  })
})
