// The move-out settlement's page logic: the input the store checks, the 按天折算 helper, the
// renewal's quick dates and the words of the ledger plan.

export const TREATMENTS = [
  { value: 'deduct', label: '抵扣押金' },
  { value: 'collect', label: '现场收取' },
  { value: 'waive', label: '免除' },
  { value: 'debt', label: '记为欠款' },
]

export const LINE_KINDS = [
  { value: 'damage', label: '损坏赔偿' },
  { value: 'cleaning', label: '清洁费' },
  { value: 'other', label: '其他扣款' },
]

export const TREATMENT_LABELS = {
  deduct: '抵扣押金',
  collect: '现场收取',
  waive: '免除',
  debt: '记为欠款',
  paid: '已收租',
}

export const CONFIRM_TEXT =
  '确认后将生成结算单并写入收支台账，该租客及其账单、附件将移入“历史租客”，此操作不可撤销。'

// A reading box left empty is "not given", which the store refuses by name; 0 is a reading.
function reading(value) {
  const given = value !== null && value !== undefined && value !== ''
  return { given, value: given ? Number(value) : 0 }
}

// The form as MoveOutInput. Lines without an amount are left out: an empty row is no line.
export function moveOutInput(form) {
  const water = reading(form.water)
  const elec = reading(form.elec)
  const lines = []
  for (const l of form.lines || []) {
    if (l.amount === null || l.amount === undefined || l.amount === '') continue
    lines.push({ kind: l.kind, description: (l.description || '').trim(), amount: Number(l.amount) })
  }
  return {
    moveOutDate: form.moveOutDate || '',
    readings: { waterGiven: water.given, water: water.value, elecGiven: elec.given, elec: elec.value },
    billTreatments: Object.entries(form.treatments || {})
      .filter(([, t]) => t)
      .map(([billId, treatment]) => ({ billId: Number(billId), treatment })),
    utilityTreatment: form.utilityTreatment || 'deduct',
    lines,
    shortfallReceived: !!form.shortfallReceived,
    refundMethod: form.refundMethod || '',
    remark: (form.remark || '').trim(),
  }
}

export function daysInMonth(date) {
  const [y, m] = String(date).split('-').map(Number)
  if (!y || !m) return 30
  return new Date(y, m, 0).getDate()
}

// Paid rent × unused days ÷ days in the month of the move-out, to the cent (half up).
export function proRata(paidRent, moveOutDate) {
  const days = daysInMonth(moveOutDate)
  const day = Number(String(moveOutDate).slice(8, 10))
  if (!day || !(paidRent > 0)) return 0
  const unused = Math.max(0, days - day)
  const cents = Math.round(paidRent * 100)
  return Math.floor((cents * unused * 2 + days) / (2 * days)) / 100
}

const pad2 = (n) => String(n).padStart(2, '0')

// The date `months` months after a YYYY-MM-DD date, clamped to the month's last day.
export function addMonths(date, months) {
  const [y, m, d] = String(date).split('-').map(Number)
  if (!y || !m || !d) return ''
  const total = y * 12 + (m - 1) + months
  const ny = Math.floor(total / 12)
  const nm = (total % 12) + 1
  const last = new Date(ny, nm, 0).getDate()
  return `${ny}-${pad2(nm)}-${pad2(Math.min(d, last))}`
}

// The month after a date's month: the default first month of a new rent.
export function monthAfter(date) {
  const next = addMonths(String(date).slice(0, 7) + '-01', 1)
  return next ? next.slice(0, 7) : ''
}

export function renewedText(date, adjusted) {
  return `已续租至 ${date}` + (adjusted > 0 ? `；已调整 ${adjusted} 笔账单租金` : '')
}

export function entryTypeLabel(type) {
  return type === 'income' ? '收入' : '支出'
}
