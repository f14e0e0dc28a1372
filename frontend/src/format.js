// What Intl.NumberFormat gives with two decimals and grouped thousands (zh-CN and en-US agree),
// written out: the first Intl formatter makes the page's process load the engine's locale data,
// about 6 MiB, while the sign-in form waits. Like Intl, it rounds the shortest decimal that reads
// back as the number, half away from zero (1.005 gives 1.01).
export function twoDecimals(value) {
  const x = Number(value)
  if (Number.isNaN(x)) return 'NaN'
  const sign = x < 0 || Object.is(x, -0) ? '-' : ''
  if (!Number.isFinite(x)) return sign + '∞'
  const [mantissa, exponent = '0'] = String(Math.abs(x)).split('e')
  const [whole, fraction = ''] = mantissa.split('.')
  const point = whole.length + Number(exponent)
  const digits = whole + fraction
  // The digits up to the second decimal, and whether the rest rounds them up.
  const kept = point + 2 <= 0 ? '0' : digits.slice(0, point + 2).padEnd(point + 2, '0')
  const next = point + 2 < 0 ? '0' : digits.charAt(point + 2) || '0'
  const cents = (BigInt(kept) + (next >= '5' ? 1n : 0n)).toString().padStart(3, '0')
  const units = cents.slice(0, -2).replace(/\B(?=(\d{3})+$)/g, ',')
  return `${sign}${units}.${cents.slice(-2)}`
}

export function formatMoney(amount) {
  return '¥' + twoDecimals(amount || 0)
}

const pad2 = (n) => String(n).padStart(2, '0')

export function localToday() {
  const d = new Date()
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`
}

export function localMonth() {
  return localToday().slice(0, 7)
}

export function monthLabel(month) {
  if (month === null || month === undefined || month === '') return '-'
  const text = String(month)
  const [year, mon] = text.split('-')
  // A month part that is not a number would read "NaN月"; such text is shown as it is.
  if (!year || !mon || !/^\d+$/.test(mon)) return text
  return `${year}年${Number(mon)}月`
}

export function dashIfEmpty(value) {
  return value === null || value === undefined || value === '' ? '-' : value
}

function lookup(map, fallback) {
  return (code) => (Object.prototype.hasOwnProperty.call(map, code) ? map[code] : fallback)
}

export const houseStatusLabel = lookup({ vacant: '空置', rented: '已出租', repairing: '维修中' }, '未知')
export const houseStatusTagType = lookup({ vacant: 'info', rented: 'success', repairing: 'warning' }, 'info')

export const billStatusLabel = lookup(
  { paid: '已收租', overdue: '欠费', upcoming: '即将到期', unpaid: '未收租' },
  '未收租',
)
export const billStatusTagType = lookup(
  { paid: 'success', overdue: 'danger', upcoming: 'warning', unpaid: 'info' },
  'info',
)

export const repairStatusLabel = lookup({ pending: '待处理', processing: '处理中', done: '已完成' }, '待处理')
export const repairStatusTagType = lookup({ pending: 'info', processing: 'warning', done: 'success' }, 'info')

export const financeTypeLabel = lookup({ income: '收入' }, '支出')

// Counted by code points, the way the backend counts a password's characters.
export function charCount(text) {
  return Array.from(text || '').length
}

export function avatarLetter(username) {
  const first = Array.from(username || '')[0]
  return first ? first.toUpperCase() : 'U'
}
