// Reminder texts (催租文案) on the rent screen and the dashboard: what the dialog is opened on, the
// line of past copies, and the placeholders the settings card offers.

// The dialog's subject from a row of either screen: a bill (rent screen) or a reminder (dashboard).
export function reminderTarget(row) {
  const isBill = row.billId === undefined
  const overdue = row.status === 'overdue'
  return {
    billId: isBill ? row.id : row.billId,
    tenantName: row.tenantName || '',
    houseName: row.houseName || '',
    billMonth: row.billMonth || '',
    days: Number(isBill ? (overdue ? row.daysOverdue : row.daysToDue) : row.days) || 0,
  }
}

export const kindTag = (kind, days) =>
  kind === 'overdue' ? { type: 'danger', text: `逾期 ${days} 天` } : { type: 'warning', text: `还剩 ${days} 天` }

// "2024-05-08 10:00:00" → 5月8日.
export function shortDay(stamp) {
  const m = /^\d{4}-(\d{2})-(\d{2})/.exec(String(stamp || ''))
  return m ? `${Number(m[1])}月${Number(m[2])}日` : ''
}

// Shown only once a bill's text has been copied.
export function remindStatLine(stat) {
  if (!stat || !(stat.count > 0)) return ''
  const day = shortDay(stat.lastCopiedAt)
  return `已复制催租 ${stat.count} 次` + (day ? ` · 最近 ${day}` : '')
}

// bill id → stat.
export const statsById = (list) => Object.fromEntries((Array.isArray(list) ? list : []).map((s) => [s.billId, s]))

// The placeholders of a kind's template, in the order the chips show them.
const COMMON = ['租客', '房号', '账期', '租金', '水费', '电费', '其他', '合计', '金额明细', '应收日']
const TAIL = ['收款方式', '房东']
export const placeholdersOf = (kind) => [...COMMON, kind === 'overdue' ? '逾期天数' : '剩余天数', ...TAIL]

// The text with `insert` put in place of the selection [start, end); gives the text and the caret
// after the insertion.
export function insertAt(text, start, end, insert) {
  const value = String(text || '')
  const from = Math.max(0, Math.min(start ?? value.length, value.length))
  const to = Math.max(from, Math.min(end ?? from, value.length))
  return { text: value.slice(0, from) + insert + value.slice(to), caret: from + insert.length }
}
