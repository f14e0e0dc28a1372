import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import DepositDialog from '../src/components/DepositDialog.vue'
import ArchiveDialog from '../src/components/ArchiveDialog.vue'
import { session } from '../src/session'
import { draftSourceReceipt, receiptLines, receiptPeriod, receiptWords } from '../src/composables/receipts'
import { button, mountAsAdmin } from './support'

const deposit = (fields) => ({
  id: 4, tenantId: 7, tenantName: '张三', houseName: 'A栋-101', amount: 1000, receivedDate: '2024-03-01',
  payMethod: '微信', financeId: 0, settlementId: 0, remark: '', createdAt: '2024-03-01 10:00:00', createdBy: 'admin',
  tenantExists: true, ledgerEntryExists: false, ...fields,
})
const settlement = {
  id: 2, tenantId: 8, tenantName: '李四', houseId: 3, houseName: 'B栋-201', moveoutDate: '2024-06-10',
  depositHeld: 800, deductTotal: 150, returnTotal: 0, refundAmount: 650, shortfall: 0, shortfallReceived: false,
  debtAmount: 0, refundMethod: '银行转账', refundFinanceId: 5, remark: '', createdAt: '2024-06-15 10:00:00', createdBy: 'admin',
}
const issuedReceipt = (fields) => ({
  id: 11, receiptNo: 'SJ2024000002', kind: 'deposit', refId: 4, tenantId: 7, tenantName: '张三', houseName: 'A栋-101',
  billMonth: '', rentFee: 0, waterFee: 0, elecFee: 0, otherFee: 0, totalFee: 1000, totalUpper: '壹仟元整',
  waterDetail: '', elecDetail: '', paidDate: '2024-03-01', payMethod: '微信', payee: 'admin', remark: '',
  status: 'valid', voidReason: '', voidedAt: '', printCount: 0, lastPrintedAt: '', issuedAt: '2024-06-15 10:00:00',
  issuedBy: 'admin', mismatch: '', ...fields,
})
const receiptDialog = () => document.querySelector('[data-test="receipt-dialog"]')
const titleOf = (d) => d.querySelector('.el-dialog__title').textContent

afterEach(() => {
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('deposit and refund receipt logic', () => {
  it('words each kind as its printed receipt does and lists one line for a deposit or a refund', () => {
    const cases = [
      ['deposit', '押金收据', '交款人', '收款方式', [{ item: '押金', detail: '租房押金，退租时按结算退还', amount: 1000 }]],
      ['refund', '退款收据', '领款人', '退款方式', [{ item: '退款', detail: '退租结算退还款项', amount: 1000 }]],
    ]
    for (const [kind, title, payer, means, lines] of cases) {
      const r = issuedReceipt({ kind, rentFee: 999 })
      expect([receiptWords(kind).title, receiptWords(kind).payer, receiptWords(kind).means]).toEqual([title, payer, means])
      expect(receiptLines(r)).toEqual(lines)
      expect(receiptPeriod(r)).toBe(title)
    }
    expect(receiptWords('bill').title).toBe('收款收据')
    expect(receiptLines(issuedReceipt({ kind: 'bill' })).map((l) => l.item)).toEqual(['房租', '水费', '电费', '其他'])
    expect(receiptPeriod(issuedReceipt({ kind: 'bill', billMonth: '2024-05' }))).toBe('2024-05')
  })

  it('drafts what the backend freezes: the amount, its capitals and the day the money moved', () => {
    const form = { payMethod: '现金', payee: '', remark: ' 押金 ' }
    const d = draftSourceReceipt('deposit', deposit(), form, { payee: '' }, 'admin', '2024-06-15')
    expect([d.kind, d.totalFee, d.totalUpper, d.paidDate, d.billMonth, d.remark]).toEqual(
      ['deposit', 1000, '壹仟元整', '2024-03-01', '', '押金'])
    const r = draftSourceReceipt('refund', settlement, form, { payee: '李会计' }, 'admin', '2024-06-15')
    expect([r.kind, r.totalFee, r.totalUpper, r.paidDate, r.tenantName, r.payee]).toEqual(
      ['refund', 650, '陆佰伍拾元整', '2024-06-15', '李四', '李会计'])
  })
})

async function openDeposits(backend) {
  const wrapper = await mountAsAdmin(DepositDialog, {
    ListDeposits: vi.fn(async () => [deposit(), deposit({ id: 5, tenantId: 9, tenantName: '王五', tenantExists: false })]),
    ...backend,
  })
  await wrapper.setProps({ tenant: { id: 7, name: '张三', deposit: 1000 }, modelValue: true })
  await flushPromises()
  return wrapper
}

const receiptButtons = () => [...document.querySelectorAll('[data-test="deposit-receipt"]')]

describe('开具押金收据 in the deposit dialog', () => {
  it('issues the receipt of the deposit from its own record, with the means it was received by', async () => {
    const issued = issuedReceipt()
    const IssueDepositReceipt = vi.fn(async () => issued)
    const SaveReceiptPdf = vi.fn(async () => '/tmp/押金收据.pdf')
    const GetDepositReceipt = vi.fn().mockResolvedValueOnce(null).mockResolvedValue({ ...issued, printCount: 1 })
    await openDeposits({ IssueDepositReceipt, SaveReceiptPdf, GetDepositReceipt, IssueReceipt: vi.fn() })
    // Every record has it, the orphan's too.
    expect(receiptButtons().map((b) => b.textContent.trim())).toEqual(['开具押金收据', '开具押金收据'])

    receiptButtons()[0].click()
    await flushPromises()
    const d = receiptDialog()
    expect(GetDepositReceipt).toHaveBeenCalledWith(4)
    expect(titleOf(d)).toBe('开具押金收据')
    const preview = d.querySelector('[data-test="receipt-preview"]').textContent
    for (const shown of ['押金收据', '交款人：张三', '房号：A栋-101', '租房押金，退租时按结算退还', '收款方式：微信', '收款日期：2024-03-01'])
      expect(preview).toContain(shown)
    expect(preview).not.toContain('账期')
    expect(preview).not.toContain('房租')
    expect(d.querySelector('[data-test="receipt-upper"]').textContent).toBe('人民币（大写）壹仟元整')

    button(d, '开具并保存 PDF').click()
    await flushPromises()
    expect(IssueDepositReceipt).toHaveBeenCalledWith(4, { payMethod: '微信', payee: 'admin', remark: '' })
    expect(window.backend.IssueReceipt).not.toHaveBeenCalled()
    expect(SaveReceiptPdf).toHaveBeenCalledWith(11)
    expect(titleOf(d)).toBe('收据 SJ2024000002')
    expect(button(d, '补打')).toBeTruthy()
  })

  it('opens the receipt a deposit already has', async () => {
    await openDeposits({ GetDepositReceipt: vi.fn(async () => issuedReceipt({ printCount: 2 })) })
    receiptButtons()[0].click()
    await flushPromises()
    const d = receiptDialog()
    expect(titleOf(d)).toBe('收据 SJ2024000002')
    expect(button(d, '开具并保存 PDF')).toBeUndefined()
  })
})

describe('开具退款收据 in 历史租客', () => {
  it('is offered only for a settlement that paid something back, and issues by the settlement', async () => {
    const detail = (refundAmount) => ({
      tenant: { id: 1, name: '李四', houseName: 'B栋-201', moveoutDate: '2024-06-10' },
      settlement: { ...settlement, refundAmount }, bills: [], contracts: [], deposits: [], lines: [], attachments: [],
    })
    const GetArchivedTenant = vi.fn(async (id) => detail(id === 1 ? 650 : 0))
    const IssueRefundReceipt = vi.fn(async () => issuedReceipt({ kind: 'refund', refId: 2, totalFee: 650 }))
    const wrapper = await mountAsAdmin(ArchiveDialog, {
      ListArchivedTenants: vi.fn(async () => [{ id: 1, name: '李四' }, { id: 2, name: '赵六' }]),
      GetArchivedTenant,
      GetRefundReceipt: vi.fn(async () => null),
      IssueRefundReceipt,
      SaveReceiptPdf: vi.fn(async () => ''),
    })
    await wrapper.setProps({ modelValue: true })
    await flushPromises()
    const refundButton = () => document.querySelector('[data-test="refund-receipt"]')
    const show = async (name) => {
      const row = [...document.querySelectorAll('.el-table__row')].find((r) => r.textContent.includes(name))
      button(row, '详情').click()
      await flushPromises()
    }

    await show('赵六')
    expect(refundButton()).toBeNull()
    button(document.body, '返回列表').click()
    await flushPromises()
    await show('李四')
    refundButton().click()
    await flushPromises()
    const d = receiptDialog()
    expect(titleOf(d)).toBe('开具退款收据')
    const preview = d.querySelector('[data-test="receipt-preview"]').textContent
    for (const shown of ['退款收据', '领款人：李四', '退款方式：银行转账', '退款日期：2024-06-15', '领款人签字'])
      expect(preview).toContain(shown)
    expect(d.querySelector('[data-test="receipt-upper"]').textContent).toBe('人民币（大写）陆佰伍拾元整')
    button(d, '开具并保存 PDF').click()
    await flushPromises()
    expect(IssueRefundReceipt).toHaveBeenCalledWith(2, { payMethod: '银行转账', payee: 'admin', remark: '' })
  })
})
