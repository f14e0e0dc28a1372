// The meter screens' arithmetic and wording. Like the backend, it counts in whole numbers:
// readings in hundredths, prices in ten-thousandths of a yuan, fees in cents, so the preview in
// the drawer is the fee the bill will carry.
import { formatMoney } from '../format'

export const UTILITIES = [
  { key: 'water', meter: '水表', fee: '水费', unit: '吨', usage: '用水' },
  { key: 'elec', meter: '电表', fee: '电费', unit: '度', usage: '用电' },
]

const hundredths = (v) => Math.round((Number(v) || 0) * 100)

// Usage since the previous reading in hundredths; a replaced or rolled-over meter counts to the
// old meter's final reading, then on from the new one's start.
export function usageHundredths(prev, cur, reset, oldFinal, newStart) {
  const p = hundredths(prev)
  const c = hundredths(cur)
  return reset ? hundredths(oldFinal) - p + (c - hundredths(newStart)) : c - p
}

// Half a cent and up rounds up. BigInt: usage × price may pass the doubles' exact integers.
export function feeCents(usage100, price) {
  const p = BigInt(Math.round((Number(price) || 0) * 10000))
  return Number((BigInt(usage100) * p + 5000n) / 10000n)
}

// A reading or usage with trailing zeros trimmed: 1200, 1199.9, 0.01.
export const trimNumber = (v) => String(Math.round((Number(v) || 0) * 100) / 100)

// A reading with at least one decimal, as the bill dialog's band shows it: 1250.0, 133.33.
export function readingText(v) {
  const t = trimNumber(v)
  return t.includes('.') ? t : `${t}.0`
}

// A price with at least two decimals: 5.00, 0.6588.
export function priceText(v) {
  const t = String(Math.round((Number(v) || 0) * 10000) / 10000)
  const [whole, frac = ''] = t.split('.')
  return `${whole}.${frac.padEnd(2, '0')}`
}

// The drawer row's preview: usage and fee per metered utility, and their total fee. A utility
// without a typed reading or without a previous one has none.
export function preview(row) {
  const parts = []
  let cents = 0
  let complete = true
  for (const u of UTILITIES) {
    if (!row[`${u.key}Metered`]) continue
    const cur = row[u.key]
    const prev = row.last ? row.last[u.key] : null
    if (cur === null || cur === undefined || cur === '' || prev === null || prev === undefined) {
      complete = false
      continue
    }
    const usage = usageHundredths(prev, cur, row[`${u.key}Reset`], row[`${u.key}OldFinal`], row[`${u.key}NewStart`])
    const fee = feeCents(usage, row[`${u.key}Price`])
    cents += fee
    parts.push({ key: u.key, usage: usage / 100, fee: fee / 100, text: `${u.usage} ${trimNumber(usage / 100)} ${u.unit}` })
  }
  const fee = complete && parts.length ? cents / 100 : null
  // With both utilities, each one's share beside the sum: 水 ¥50.00 · 电 ¥66.00
  const feeParts =
    fee !== null && parts.length > 1
      ? parts.map((p) => `${UTILITIES.find((u) => u.key === p.key).fee.slice(0, 1)} ${formatMoney(p.fee)}`).join(' · ')
      : ''
  return { parts, usageText: parts.map((p) => p.text).join(' · '), fee, feeParts }
}

// The 抄表 column's tag for a bill: its calculation as computed, or changed by hand since.
export function meterTag(billMeter) {
  if (!billMeter) return null
  return billMeter.manualOverride ? { label: '手改', type: 'warning' } : { label: '已计费', type: 'success' }
}

// One line per priced utility: 水表 1234.5→1250.0，15.5 吨 × 5.00
export function meterLines(billMeter) {
  if (!billMeter) return []
  return UTILITIES.filter((u) => billMeter[`${u.key}Price`] > 0).map(
    (u) =>
      `${u.meter} ${readingText(billMeter[`${u.key}Prev`])}→${readingText(billMeter[`${u.key}Cur`])}，` +
      `${trimNumber(billMeter[`${u.key}Usage`])} ${u.unit} × ${priceText(billMeter[`${u.key}Price`])}`,
  )
}

// The inline hint under a fee the calculation priced, once the typed value differs from it.
export function feeHint(billMeter, key, typed) {
  if (!billMeter || !(billMeter[`${key}Price`] > 0)) return ''
  const computed = billMeter[`${key}Fee`]
  if (Math.round((Number(typed) || 0) * 100) === Math.round(computed * 100)) return ''
  return `与抄表计算值 ${formatMoney(computed)} 不同，保存后视为手工改价`
}

// The drawer's row status for the month.
export function readingStatus({ reading, bill, billMeter }) {
  if (billMeter) return billMeter.manualOverride ? '手改' : '已计费'
  if (bill && bill.isPaid) return '已收租'
  return reading ? '已抄表' : '未抄表'
}

// Skipped bills in one sentence: A栋-101 张三：已手工填写水电费；…
export function skippedText(skipped) {
  return skipped.map((s) => `${s.houseName} ${s.tenantName}：${s.reason}`).join('；')
}

// The generation message, with the meter step's count appended when it priced any bill.
export function generatedText(created, applied) {
  const base = created > 0 ? `已生成 ${created} 条账单` : '该账期账单已存在，无需重复生成'
  return applied > 0 ? `${base}；已按抄表计算 ${applied} 条账单的水电费` : base
}
