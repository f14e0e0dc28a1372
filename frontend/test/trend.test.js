import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import Dashboard from '../src/views/Dashboard.vue'
import { session } from '../src/session'
import { formatMoney } from '../src/format'
import { axisMoney, monthTicks, tooltipText, trendChartConfig, trendRows } from '../src/composables/financeTrend'
import { loadChart } from '../src/composables/trendChart'
import { button, deferred, messages, mountAsAdmin as mountAdmin, mountAsUser as mountUser } from './support'

// The chart library is fetched by the card itself; here it is a stand-in that keeps what it was given.
vi.mock('../src/composables/trendChart', () => ({ loadChart: vi.fn() }))

class FakeChart {
  static made = []
  constructor(canvas, config) {
    this.canvas = canvas
    this.data = config.data
    this.options = config.options
    this.updates = 0
    this.tooltip = { setActiveElements: vi.fn() }
    FakeChart.made.push(this)
  }
  update() {
    this.updates++
  }
  destroy() {
    this.destroyed = true
  }
  setActiveElements(items) {
    this.active = items
  }
  getDatasetMeta() {
    return { data: this.data.labels.map((_, i) => ({ x: i * 10, y: 5 })) }
  }
}

const month = (m, fields = {}) => ({ month: m, income: 0, outcome: 0, net: 0, depositIncome: 0, depositOutcome: 0, ...fields })
const MONTHS = ['2023-06', '2023-07', '2023-08', '2023-09', '2023-10', '2023-11', '2023-12', '2024-01', '2024-02', '2024-03', '2024-04', '2024-05']
const TREND = {
  from: '2023-06',
  to: '2024-05',
  months: MONTHS.map((m) =>
    m === '2024-05'
      ? month(m, { income: 2500, outcome: 5200.5, net: -2700.5, depositIncome: 1000, depositOutcome: 50 })
      : m === '2024-04'
        ? month(m, { income: 1500, outcome: 300, net: 1200 })
        : month(m),
  ),
}
const DASHBOARD = { today: '2024-05-08', stats: { totalHouses: 5 }, overdue: [], upcoming: [], contractExpiring: [], monthIncome: 2500, monthOutcome: 5200.5, monthNet: -2700.5, reminderDays: 7 }

// Screens of earlier tests are taken down, so no timer of theirs calls into a later test's backend.
const mounted = []
const mountAsAdmin = async (...args) => mounted.push(await mountAdmin(...args)) && mounted.at(-1)
const mountAsUser = async (...args) => mounted.push(await mountUser(...args)) && mounted.at(-1)

const card = (wrapper) => wrapper.find('[data-test="card-trend"]')
const lastChart = () => FakeChart.made.at(-1)
const dataOf = (chart, label) => chart.data.datasets.find((d) => d.label === label).data

beforeEach(() => {
  FakeChart.made = []
  loadChart.mockReset()
  loadChart.mockResolvedValue(FakeChart)
})

afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('trend figures', () => {
  it('takes the deposits out only when asked', () => {
    const [last] = trendRows(TREND, false).slice(-1)
    expect(last).toEqual({ month: '2024-05', income: 2500, outcome: 5200.5, net: -2700.5 })
    const [without] = trendRows(TREND, true).slice(-1)
    expect(without).toEqual({ month: '2024-05', income: 1500, outcome: 5150.5, net: -3650.5 })
    expect(trendRows(null, false)).toEqual([])
  })

  it('labels the months with the year under the first and under every January', () => {
    expect(monthTicks(trendRows(TREND, false))).toEqual([
      ['6月', '2023'], '7月', '8月', '9月', '10月', '11月', '12月', ['1月', '2024'], '2月', '3月', '4月', '5月',
    ])
  })

  it.each([
    [0, '¥0'],
    [8000, '¥8,000'],
    [9999.6, '¥10,000'],
    [12000, '¥1.2万'],
    [100000, '¥10万'],
    [-5000, '-¥5,000'],
    [-25000, '-¥2.5万'],
  ])('writes the axis value %s as %s', (value, text) => {
    expect(axisMoney(value)).toBe(text)
  })

  it('says a month with the page money format', () => {
    const row = { month: '2024-05', income: 2500, outcome: 5200.5, net: -2700.5 }
    expect(tooltipText(row)).toBe(
      `2024年5月 · 收入 ${formatMoney(2500)} · 支出 ${formatMoney(5200.5)} · 结余 ${formatMoney(-2700.5)}`,
    )
    expect(tooltipText(row)).toBe('2024年5月 · 收入 ¥2,500.00 · 支出 ¥5,200.50 · 结余 ¥-2,700.50')
  })

  it('draws the values as they are on a scale from zero, a negative net below it', () => {
    const rows = trendRows(TREND, false)
    const config = trendChartConfig(rows)
    const [income, outcome, net] = config.data.datasets
    expect([income.type, outcome.type, net.type]).toEqual(['bar', 'bar', 'line'])
    // Bars stand on zero of a linear scale, so their heights are proportional to these values.
    expect(config.options.scales.y).toMatchObject({ type: 'linear', beginAtZero: true })
    expect(income.data).toEqual(rows.map((r) => r.income))
    expect(outcome.data).toEqual(rows.map((r) => r.outcome))
    expect(net.data.at(-1)).toBe(-2700.5)
    expect(config.options.scales.y.ticks.callback(12000)).toBe('¥1.2万')
    const tooltip = config.options.plugins.tooltip
    expect(tooltip.callbacks.label({ dataIndex: 11, datasetIndex: 0 })).toBe(tooltipText(rows[11]))
    expect([0, 1, 2].map((datasetIndex) => tooltip.filter({ datasetIndex }))).toEqual([true, false, false])
  })
})

describe('trend card', () => {
  it('asks for the trend only after the figures have come, then fetches the chart', async () => {
    const figures = deferred()
    const GetFinanceTrend = vi.fn(async () => TREND)
    const wrapper = await mountAsAdmin(Dashboard, { GetDashboard: () => figures.promise, GetFinanceTrend })
    await vi.waitFor(() => expect(card(wrapper).find('.el-skeleton').exists()).toBe(true))
    await new Promise((r) => setTimeout(r, 50))
    expect(GetFinanceTrend).not.toHaveBeenCalled()
    expect(loadChart).not.toHaveBeenCalled()

    figures.resolve(DASHBOARD)
    await vi.waitFor(() => expect(lastChart()).toBeTruthy())
    expect(GetFinanceTrend).toHaveBeenCalledWith(12)
    expect(card(wrapper).find('.qz-card-title').text()).toBe('近 12 个月收支趋势')
    expect(dataOf(lastChart(), '收入').at(-1)).toBe(2500)
    expect(card(wrapper).findAll('[data-test="trend-months"] li').at(-1).text()).toBe(
      '2024年5月 · 收入 ¥2,500.00 · 支出 ¥5,200.50 · 结余 ¥-2,700.50',
    )
    // The same month on the month card.
    expect(wrapper.find('[data-test="month-income"]').text()).toBe('¥2,500.00')
  })

  it('keeps the figures when the trend fails, and tries again on a click', async () => {
    const GetFinanceTrend = vi.fn(async () => {
      throw '数据库未就绪，请重启软件'
    })
    const wrapper = await mountAsAdmin(Dashboard, { GetDashboard: async () => DASHBOARD, GetFinanceTrend })
    await vi.waitFor(() => expect(GetFinanceTrend).toHaveBeenCalledTimes(1))
    await flushPromises()
    expect(messages()).toEqual(['error:数据库未就绪，请重启软件'])
    expect(wrapper.find('[data-test="counter-houses"] .counter-number').text()).toBe('5')
    expect(wrapper.find('[data-test="month-outcome"]').text()).toBe('¥5,200.50')
    const failed = card(wrapper).find('[data-test="trend-failed"]')
    expect(failed.text()).toBe('加载失败，点击刷新重试')
    expect(loadChart).not.toHaveBeenCalled()

    GetFinanceTrend.mockResolvedValue(TREND)
    await failed.trigger('click')
    await vi.waitFor(() => expect(lastChart()).toBeTruthy())
    expect(card(wrapper).find('[data-test="trend-failed"]').exists()).toBe(false)
  })

  it('reloads with 刷新 and redraws the same chart without the deposits', async () => {
    const GetDashboard = vi.fn(async () => DASHBOARD)
    const GetFinanceTrend = vi.fn(async () => TREND)
    const wrapper = await mountAsAdmin(Dashboard, { GetDashboard, GetFinanceTrend })
    await vi.waitFor(() => expect(lastChart()).toBeTruthy())
    const chart = lastChart()

    await card(wrapper).find('[data-test="trend-deposits"]').trigger('click')
    await vi.waitFor(() => expect(chart.updates).toBe(1))
    expect(dataOf(chart, '收入').at(-1)).toBe(1500)
    expect(dataOf(chart, '结余').at(-1)).toBe(-3650.5)

    button(document.body, '刷新').click()
    await vi.waitFor(() => expect(GetFinanceTrend).toHaveBeenCalledTimes(2))
    expect(GetDashboard).toHaveBeenCalledTimes(2)
    expect(FakeChart.made).toHaveLength(1)
  })

  it('walks the months with the keys, as hovering does', async () => {
    const wrapper = await mountAsAdmin(Dashboard, { GetDashboard: async () => DASHBOARD, GetFinanceTrend: async () => TREND })
    await vi.waitFor(() => expect(lastChart()).toBeTruthy())
    const area = card(wrapper).find('.trend-chart')
    const active = () => card(wrapper).find('[data-test="trend-active"]').text()
    await area.trigger('focus')
    expect(active()).toBe('2024年5月 · 收入 ¥2,500.00 · 支出 ¥5,200.50 · 结余 ¥-2,700.50')
    expect(lastChart().active).toEqual([0, 1, 2].map((datasetIndex) => ({ datasetIndex, index: 11 })))
    await area.trigger('keydown', { key: 'ArrowLeft' })
    expect(active()).toBe('2024年4月 · 收入 ¥1,500.00 · 支出 ¥300.00 · 结余 ¥1,200.00')
    lastChart().options.onHover({}, [{ index: 0 }])
    await flushPromises()
    expect(active()).toMatch(/^2023年6月 · /)
  })

  it('says so when the year has no entries, without fetching the chart', async () => {
    const empty = { ...TREND, months: MONTHS.map((m) => month(m)) }
    const wrapper = await mountAsAdmin(Dashboard, { GetDashboard: async () => DASHBOARD, GetFinanceTrend: async () => empty })
    await vi.waitFor(() => expect(card(wrapper).text()).toContain('近 12 个月暂无收支记录'))
    expect(loadChart).not.toHaveBeenCalled()
  })

  it('is not there for an ordinary user, who never asks for it', async () => {
    const GetFinanceTrend = vi.fn(async () => TREND)
    const wrapper = await mountAsUser(Dashboard, { GetDashboard: async () => DASHBOARD, GetFinanceTrend })
    await new Promise((r) => setTimeout(r, 50))
    expect(card(wrapper).exists()).toBe(false)
    expect(GetFinanceTrend).not.toHaveBeenCalled()
  })
})
