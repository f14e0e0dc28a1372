// The dashboard's trend card: the ledger's last months as the chart shows them.
import { formatMoney, monthLabel } from '../format'

const cents = (v) => Math.round((Number(v) || 0) * 100) / 100

// The months as drawn: with or without the deposit entries (押金收入; 押金退还, 押金抵扣).
export function trendRows(trend, withoutDeposits) {
  const months = (trend && Array.isArray(trend.months) && trend.months) || []
  return months.map((m) => {
    const income = withoutDeposits ? cents(m.income - m.depositIncome) : Number(m.income) || 0
    const outcome = withoutDeposits ? cents(m.outcome - m.depositOutcome) : Number(m.outcome) || 0
    return { month: m.month, income, outcome, net: withoutDeposits ? cents(income - outcome) : Number(m.net) || 0 }
  })
}

export const isEmptyTrend = (trend) =>
  !trend || !Array.isArray(trend.months) || trend.months.every((m) => !m.income && !m.outcome)

// x labels: 6月 … 5月, the year under the first month and under every 1月.
export function monthTicks(rows) {
  return rows.map((r, i) => {
    const [year, mon] = String(r.month).split('-')
    const label = `${Number(mon)}月`
    return i === 0 || Number(mon) === 1 ? [label, year] : label
  })
}

// y ticks: ¥1.2万 from ten thousand on, ¥8,000 below.
export function axisMoney(value) {
  const v = Number(value) || 0
  const sign = v < 0 ? '-' : ''
  const a = Math.abs(v)
  if (a >= 10000) return `${sign}¥${Number((a / 10000).toFixed(1))}万`
  return `${sign}¥${Math.round(a).toLocaleString('zh-CN')}`
}

// 2024年5月 · 收入 ¥x · 支出 ¥y · 结余 ¥z
export const tooltipText = (row) =>
  `${monthLabel(row.month)} · 收入 ${formatMoney(row.income)} · 支出 ${formatMoney(row.outcome)} · 结余 ${formatMoney(row.net)}`

// The page's colours and face, read from its style sheet so the chart matches the cards.
function theme() {
  const css = typeof getComputedStyle === 'function' ? getComputedStyle(document.documentElement) : null
  const pick = (name, fallback) => (css && css.getPropertyValue(name).trim()) || fallback
  return {
    income: pick('--qz-success', '#16a34a'),
    outcome: pick('--qz-danger', '#e5484d'),
    net: pick('--qz-primary', '#2f7cf6'),
    text: pick('--qz-text-2', '#64748b'),
    grid: pick('--qz-border', '#e3ecf5'),
    font: (document.body && getComputedStyle(document.body).fontFamily) || pick('--qz-font', 'sans-serif'),
  }
}

// The Chart.js configuration for the rows: a bar per month for 收入 and 支出 on a linear scale from
// zero, and the 结余 line over them (below the zero line when negative).
export function trendChartConfig(rows, { onActive } = {}) {
  const t = theme()
  return {
    type: 'bar',
    data: {
      labels: monthTicks(rows),
      datasets: [
        { type: 'bar', label: '收入', data: rows.map((r) => r.income), backgroundColor: t.income, borderRadius: 3, order: 2 },
        { type: 'bar', label: '支出', data: rows.map((r) => r.outcome), backgroundColor: t.outcome, borderRadius: 3, order: 2 },
        {
          type: 'line',
          label: '结余',
          data: rows.map((r) => r.net),
          borderColor: t.net,
          backgroundColor: t.net,
          pointRadius: 3,
          pointHoverRadius: 5,
          borderWidth: 2,
          tension: 0,
          order: 1,
        },
      ],
    },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      devicePixelRatio: typeof window !== 'undefined' ? window.devicePixelRatio || 1 : 1,
      animation: { duration: 250 },
      font: { family: t.font },
      interaction: { mode: 'index', intersect: false },
      onHover: (event, elements) => {
        if (onActive) onActive(elements && elements.length ? elements[0].index : -1)
      },
      scales: {
        x: { grid: { display: false }, ticks: { color: t.text, font: { family: t.font, size: 11 } } },
        y: {
          type: 'linear',
          beginAtZero: true,
          grid: { color: t.grid },
          ticks: { color: t.text, maxTicksLimit: 5, font: { family: t.font, size: 11 }, callback: axisMoney },
        },
      },
      plugins: {
        legend: {
          position: 'top',
          align: 'end',
          // In the datasets' order (收入, 支出, 结余), not their drawing order.
          labels: { boxWidth: 10, boxHeight: 10, font: { family: t.font, size: 11.5 }, sort: (a, b) => a.datasetIndex - b.datasetIndex },
        },
        tooltip: {
          displayColors: false,
          titleFont: { family: t.font },
          bodyFont: { family: t.font },
          // One line per month, whichever bar or point is under the pointer.
          filter: (item) => item.datasetIndex === 0,
          callbacks: { title: () => '', label: (item) => tooltipText(rows[item.dataIndex]) },
        },
      },
    },
  }
}
