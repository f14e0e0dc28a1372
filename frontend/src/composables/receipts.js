// Receipt view logic shared by the rent screen, its receipt dialogs and the settings card.
import { twoDecimals } from '../format'

export const PAY_METHODS = ['现金', '微信', '支付宝', '银行转账', '其他']

export const PAPER_OPTIONS = [
  { value: 'a5', label: 'A5 横向' },
  { value: 'a4x2', label: 'A4 两联' },
]

export const ISSUE_NOTE = '开具后收据编号与金额不可更改，如有错误请作废后重开'

const DIGITS = ['零', '壹', '贰', '叁', '肆', '伍', '陆', '柒', '捌', '玖']
const PLACES = ['', '拾', '佰', '仟']
const GROUPS = ['', '万', '亿']

// The amount in capitals as the backend writes it on the receipt (the backend's copy is the one
// stored; this one draws the preview before issuing). '' outside 0 to 999,999,999,999.99.
export function moneyUpper(amount) {
  const value = Number(amount)
  if (!Number.isFinite(value) || value < 0 || value >= 1e12) return ''
  const cents = Math.trunc(value * 100 + 0.5)
  if (cents >= 1e14) return ''
  if (cents === 0) return '零元整'
  const whole = Math.trunc(cents / 100)
  const jiao = Math.trunc(cents / 10) % 10
  const fen = cents % 10
  let out = ''
  if (whole > 0) {
    let zeroPending = false
    for (let group = 2; group >= 0; group--) {
      const value4 = Math.trunc(whole / 10000 ** group) % 10000
      for (let place = 3; place >= 0; place--) {
        const digit = Math.trunc(value4 / 10 ** place) % 10
        if (digit === 0) {
          zeroPending = zeroPending || out !== ''
          continue
        }
        // A run of zeros ending a group before a non-zero 仟 goes unwritten (壹拾万柒仟).
        if (zeroPending && place !== 3) out += DIGITS[0]
        zeroPending = false
        out += DIGITS[digit] + PLACES[place]
      }
      if (value4 !== 0) out += GROUPS[group]
    }
    out += '元'
  }
  if (jiao === 0 && fen === 0) return out + '整'
  if (jiao !== 0) out += DIGITS[jiao] + '角'
  else if (whole > 0) out += DIGITS[0]
  if (fen !== 0) out += DIGITS[fen] + '分'
  return out
}

// 1,676.50, as the printed receipt writes amounts.
export const yuan = (amount) => twoDecimals(Number(amount) || 0)

// "2024-05-03 10:00:00" → 2024年5月3日.
export function chineseDate(stamp) {
  const m = /^(\d{4})-(\d{1,2})-(\d{1,2})/.exec(String(stamp || ''))
  return m ? `${Number(m[1])}年${Number(m[2])}月${Number(m[3])}日` : String(stamp || '')
}

const round2 = (v) => Math.round((Number(v) || 0) * 100) / 100

// The receipt a bill would get: what the preview shows before it is issued. The payee falls back
// to the settings' payee, then to the signed-in user, as the backend does.
export function draftReceipt(bill, form, settings, userName, now) {
  const payee = (form.payee || '').trim() || (settings && settings.payee) || userName || ''
  return {
    id: 0,
    receiptNo: '',
    kind: 'bill',
    tenantName: bill.tenantName,
    houseName: bill.houseName,
    billMonth: bill.billMonth,
    rentFee: round2(bill.rentFee),
    waterFee: round2(bill.waterFee),
    elecFee: round2(bill.elecFee),
    otherFee: round2(bill.otherFee),
    totalFee: round2(bill.totalFee),
    totalUpper: moneyUpper(bill.totalFee),
    waterDetail: '',
    elecDetail: '',
    paidDate: bill.paidTime,
    payMethod: form.payMethod,
    payee,
    remark: (form.remark || '').trim(),
    status: 'valid',
    printCount: 0,
    issuedAt: now,
    mismatch: '',
  }
}

// What a receipt of each kind is called and what its parts say, as the printed receipt words them:
// a refund is money paid to the tenant, who takes it and signs for it.
const BILL_WORDS = {
  title: '收款收据', issueTitle: '开具收据', label: '账单收据', payer: '交款人', means: '收款方式',
  date: '收款日期', payee: '收款人', signer: '交款人签字', item: '', detail: '',
}
const RECEIPT_WORDS = {
  bill: BILL_WORDS,
  deposit: {
    ...BILL_WORDS, title: '押金收据', issueTitle: '开具押金收据', label: '押金收据', item: '押金',
    detail: '租房押金，退租时按结算退还',
  },
  refund: {
    title: '退款收据', issueTitle: '开具退款收据', label: '退款收据', payer: '领款人', means: '退款方式',
    date: '退款日期', payee: '退款人', signer: '领款人签字', item: '退款', detail: '退租结算退还款项',
  },
}
export const receiptWords = (kind) => RECEIPT_WORDS[kind] || BILL_WORDS

// The rows of the printed table: item, 说明, amount. A deposit or a refund has one line.
export const receiptLines = (r) => {
  if (r.kind === 'deposit' || r.kind === 'refund') {
    const w = receiptWords(r.kind)
    return [{ item: w.item, detail: w.detail, amount: r.totalFee }]
  }
  return [
    { item: '房租', detail: '', amount: r.rentFee },
    { item: '水费', detail: r.waterDetail || '', amount: r.waterFee },
    { item: '电费', detail: r.elecDetail || '', amount: r.elecFee },
    { item: '其他', detail: '', amount: r.otherFee },
  ]
}

// The 账期 cell of 收据记录: a bill's month, or what the receipt is for.
export const receiptPeriod = (r) => (r.kind === 'deposit' || r.kind === 'refund' ? receiptWords(r.kind).label : r.billMonth)

// The receipt a deposit record or a move-out settlement would get, as the backend freezes it.
export function draftSourceReceipt(kind, source, form, settings, userName, now) {
  const deposit = kind === 'deposit'
  const amount = round2(deposit ? source.amount : source.refundAmount)
  const paidTime = deposit ? source.receivedDate : String(source.createdAt || '').slice(0, 10)
  const frozen = {
    tenantName: source.tenantName, houseName: source.houseName, billMonth: '', rentFee: 0, waterFee: 0,
    elecFee: 0, otherFee: 0, totalFee: amount, paidTime,
  }
  return { ...draftReceipt(frozen, form, settings, userName, now), kind }
}

// The valid bill receipts by bill id, for the marks under the rent rows.
export function receiptsByBill(receipts) {
  const out = new Map()
  for (const r of Array.isArray(receipts) ? receipts : []) {
    if (r.kind === 'bill' && r.status === 'valid') out.set(r.refId, r)
  }
  return out
}

// 有效, or 作废（原因）.
export const receiptStatusText = (r) => (r.status === 'valid' ? '有效' : `作废（${r.voidReason || '无原因'}）`)

// What a PDF save of the receipt is called on its button: the first save, or a reprint.
export const saveLabel = (r) => (r && r.printCount > 0 ? '补打' : '保存 PDF')
