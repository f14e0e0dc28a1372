import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { h } from 'vue'
import { ElIcon, ElTag } from 'element-plus'
import { DocumentCopy } from '@element-plus/icons-vue'
import Dashboard from '../src/views/Dashboard.vue'
import { session } from '../src/session'
import { askEarly } from '../src/early'
import { api } from '../src/api'
import { deferred, messages, mountAsAdmin, mountAsUser } from './support'

const reminder = (fields) => ({
  billId: 1, houseName: '3栋-201', tenantName: '李四', billMonth: '2024-04', totalFee: 1500, dueDate: '2024-04-20',
  status: 'overdue', days: 11, ...fields,
})
const DASHBOARD = {
  today: '2024-05-01',
  stats: {
    totalHouses: 5, vacant: 2, rented: 3, repairing: 0, arrearsCount: 1, arrearsAmount: 1500, upcomingCount: 2,
    upcomingAmount: 2400.5, tenantCount: 3,
  },
  overdue: [reminder({})],
  upcoming: [
    reminder({ billId: 2, status: 'upcoming', days: 0, dueDate: '2024-05-01', totalFee: 1200, tenantName: '王五' }),
    reminder({ billId: 3, status: 'upcoming', days: 7, dueDate: '2024-05-08', totalFee: 1200.5, tenantName: '赵六' }),
  ],
  contractExpiring: [{ tenantId: 4, houseName: '5栋-502', tenantName: '钱七', expireDate: '2024-05-31', days: 30 }],
  monthIncome: 1000,
  monthOutcome: 1200.5,
  monthNet: -200.5,
  reminderDays: 3,
}

// Label, value, unit and foot, one blank apart.
const counter = (wrapper, key) =>
  ['.counter-label', '.counter-number', '.counter-unit', '.counter-foot']
    .map((part) => wrapper.find(`[data-test="counter-${key}"] ${part}`).text())
    .join(' ')
const counters = (wrapper) => ['houses', 'rented', 'vacant', 'arrears', 'upcoming'].map((k) => counter(wrapper, k))
const card = (wrapper, name) => wrapper.find(`[data-test="card-${name}"]`)
const rows = (wrapper, name) =>
  card(wrapper, name).findAll('.mini-table tbody tr').map((r) => r.findAll('td').map((td) => td.text()))
const title = (wrapper) => wrapper.find('.page-title').text()
const subtitle = (wrapper) => wrapper.find('[data-test="dashboard-sub"]').text()

afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('dashboard screen', () => {
  it.each([
    [new Date(2024, 4, 1, 0, 0), '夜深了', '2024年5月1日 星期三'],
    [new Date(2024, 4, 1, 5, 59), '夜深了', '2024年5月1日 星期三'],
    [new Date(2024, 4, 5, 6, 0), '早上好', '2024年5月5日 星期日'],
    [new Date(2024, 4, 11, 11, 59), '早上好', '2024年5月11日 星期六'],
    [new Date(2024, 11, 30, 12, 0), '中午好', '2024年12月30日 星期一'],
    [new Date(2024, 0, 2, 13, 59), '中午好', '2024年1月2日 星期二'],
    [new Date(2024, 0, 4, 14, 0), '下午好', '2024年1月4日 星期四'],
    [new Date(2024, 0, 5, 18, 59), '下午好', '2024年1月5日 星期五'],
    [new Date(2024, 0, 5, 19, 0), '晚上好', '2024年1月5日 星期五'],
    [new Date(2024, 0, 5, 23, 59), '晚上好', '2024年1月5日 星期五'],
  ])('at %s greets with %s and dates the day %s', async (now, greeting, date) => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(now)
    const wrapper = await mountAsAdmin(Dashboard, { GetDashboard: async () => DASHBOARD })
    expect(title(wrapper)).toBe(`${greeting}，admin`)
    expect(subtitle(wrapper)).toBe(`${date} · 租金提前 3 天提醒`)
  })

  it('shows zeros, 7 days and the empty texts before the first answer', async () => {
    const answer = deferred()
    const wrapper = await mountAsAdmin(Dashboard, { GetDashboard: () => answer.promise })
    expect(counters(wrapper)).toEqual([
      '房源总数 0 套 租客 0 人',
      '已出租 0 套 维修中 0 套',
      '空置房源 0 套 待出租',
      '欠费账单 0 笔 ¥0.00',
      '即将到期待收 0 笔 ¥0.00',
    ])
    expect(subtitle(wrapper)).toMatch(/ · 租金提前 7 天提醒$/)
    expect(card(wrapper, 'overdue').find('.el-empty').text()).toBe('暂无欠费账单，一切正常')
    expect(card(wrapper, 'upcoming').find('.el-empty').text()).toBe('近期待收租账单为空')
    expect(card(wrapper, 'contracts').find('.el-empty').text()).toBe('暂无即将到期的合同')
    expect(card(wrapper, 'month').find('[data-test="month-net"]').text()).toBe('¥0.00')
    answer.resolve(DASHBOARD)
    await flushPromises()
    expect(counter(wrapper, 'houses')).toBe('房源总数 5 套 租客 3 人')
  })

  it('shows the counters, the reminder tables and the month for an administrator', async () => {
    const wrapper = await mountAsAdmin(Dashboard, { GetDashboard: async () => DASHBOARD })
    expect(counters(wrapper)).toEqual([
      '房源总数 5 套 租客 3 人',
      '已出租 3 套 维修中 0 套',
      '空置房源 2 套 待出租',
      '欠费账单 1 笔 ¥1,500.00',
      '即将到期待收 2 笔 ¥2,400.50',
    ])
    expect(card(wrapper, 'overdue').find('.qz-card-title').text()).toBe('欠费提醒 1 笔')
    expect(rows(wrapper, 'overdue')).toEqual([['3栋-201', '李四', '2024-04', '¥1,500.00', '已逾期 11 天', '']])
    expect(card(wrapper, 'upcoming').find('.qz-card-title').text()).toBe('即将到期待收租 2 笔')
    expect(rows(wrapper, 'upcoming')).toEqual([
      ['3栋-201', '王五', '2024-05-01', '¥1,200.00', '0 天', ''],
      ['3栋-201', '赵六', '2024-05-08', '¥1,200.50', '7 天', ''],
    ])
    expect(rows(wrapper, 'contracts')).toEqual([['5栋-502', '钱七', '2024-05-31', '30 天']])

    const month = card(wrapper, 'month')
    expect(month.find('.qz-card-title').text()).toBe('本月收支概览 · 2024年5月')
    expect(month.find('[data-test="month-income"]').text()).toBe('¥1,000.00')
    expect(month.find('[data-test="month-outcome"]').text()).toBe('¥1,200.50')
    const net = month.find('[data-test="month-net"]')
    expect(net.text()).toBe('¥-200.50')
    expect(net.classes()).toContain('text-danger')
    expect(month.findAll('button').map((b) => b.text())).toEqual(['新增账单', '房源管理', '租客管理', '登记报修'])
    expect(card(wrapper, 'quick').exists()).toBe(false)
  })

  // The rows write the tag and the icon as the library's markup: the same elements and classes.
  it.each([
    ['overdue', { type: 'danger', effect: 'light' }],
    ['contracts', { type: 'warning', effect: 'plain' }],
  ])('draws the %s rows\' tags as the library draws them', async (name, props) => {
    const wrapper = await mountAsAdmin(Dashboard, { GetDashboard: async () => DASHBOARD })
    const drawn = card(wrapper, name).find('tbody .el-tag')
    const tag = mount(ElTag, { props: { ...props, size: 'small', disableTransitions: true }, slots: { default: () => drawn.text() } })
    const shape = (el) => [el.tagName, el.className, [...el.children].map((c) => [c.tagName, c.className, c.textContent])]
    expect(shape(drawn.element)).toEqual(shape(tag.element))
  })

  it('draws the reminder link\'s icon as the library draws it', async () => {
    const wrapper = await mountAsAdmin(Dashboard, { GetDashboard: async () => DASHBOARD })
    const drawn = card(wrapper, 'upcoming').find('tbody .remind-link > *')
    const icon = mount(ElIcon, { slots: { default: () => h(DocumentCopy) }, global: { components: { DocumentCopy } } })
    expect(drawn.element.outerHTML.replace(/ data-v-\w+=""/g, '')).toBe(icon.element.outerHTML)
  })

  it('gives an ordinary user the quick tiles and never the month', async () => {
    const wrapper = await mountAsUser(Dashboard, {
      GetDashboard: async () => ({ ...DASHBOARD, monthIncome: 0, monthOutcome: 0, monthNet: 0 }),
    })
    expect(title(wrapper)).toMatch(/，clerk$/)
    expect(card(wrapper, 'month').exists()).toBe(false)
    expect(wrapper.text()).not.toContain('本月收入')
    expect(card(wrapper, 'quick').findAll('.tile-label').map((t) => t.text())).toEqual([
      '查看房源', '查看租客', '查看账单', '登记报修',
    ])
  })

  it('keeps the previous figures when a refresh fails', async () => {
    const GetDashboard = vi.fn(async () => DASHBOARD)
    const wrapper = await mountAsAdmin(Dashboard, { GetDashboard })
    GetDashboard.mockImplementation(async () => {
      throw '数据库未就绪，请重启软件'
    })
    await wrapper.findAll('button').find((b) => b.text() === '刷新').trigger('click')
    await flushPromises()
    expect(messages()).toEqual(['error:数据库未就绪，请重启软件'])
    expect(counter(wrapper, 'arrears')).toBe('欠费账单 1 笔 ¥1,500.00')
    expect(rows(wrapper, 'overdue')).toHaveLength(1)
    expect(GetDashboard).toHaveBeenCalledTimes(2)
  })

  it('shows a balance of 0 or more in the success colour', async () => {
    const wrapper = await mountAsAdmin(Dashboard, { GetDashboard: async () => ({ ...DASHBOARD, monthNet: 0 }) })
    expect(card(wrapper, 'month').find('[data-test="month-net"]').classes()).toContain('text-success')
  })

  describe('figures asked for at sign-in', () => {
    it('draws an answer already there without asking again', async () => {
      const GetDashboard = vi.fn(async () => DASHBOARD)
      window.backend = { GetDashboard }
      askEarly('dashboard', api.getDashboard)
      await flushPromises()
      const wrapper = await mountAsAdmin(Dashboard, { GetDashboard })
      expect(counter(wrapper, 'houses')).toBe('房源总数 5 套 租客 3 人')
      expect(GetDashboard).toHaveBeenCalledTimes(1)
    })

    it('waits for an answer still on its way, and shows its failure', async () => {
      const answer = deferred()
      const GetDashboard = vi.fn(() => answer.promise)
      window.backend = { GetDashboard }
      askEarly('dashboard', api.getDashboard)
      const wrapper = await mountAsAdmin(Dashboard, { GetDashboard })
      answer.resolve(Promise.reject('数据库未就绪，请重启软件'))
      await flushPromises()
      expect(messages()).toEqual(['error:数据库未就绪，请重启软件'])
      expect(counter(wrapper, 'houses')).toBe('房源总数 0 套 租客 0 人')
      expect(GetDashboard).toHaveBeenCalledTimes(1)
    })

    it('asks afresh once the early answer is old, and uses one only once', async () => {
      vi.useFakeTimers({ toFake: ['Date'] })
      const GetDashboard = vi.fn(async () => DASHBOARD)
      window.backend = { GetDashboard }
      askEarly('dashboard', api.getDashboard)
      await flushPromises()
      vi.setSystemTime(Date.now() + 6000)
      await mountAsAdmin(Dashboard, { GetDashboard })
      expect(GetDashboard).toHaveBeenCalledTimes(2)
      await mountAsAdmin(Dashboard, { GetDashboard })
      expect(GetDashboard).toHaveBeenCalledTimes(3)
    })
  })

  it('lists the first reminders at once and the rest once that frame is drawn', async () => {
    const overdue = Array.from({ length: 45 }, (_, i) => reminder({ billId: i + 1, tenantName: `租客${i + 1}` }))
    const wrapper = await mountAsAdmin(Dashboard, { GetDashboard: async () => ({ ...DASHBOARD, overdue }) })
    expect(rows(wrapper, 'overdue')).toHaveLength(30)
    expect(card(wrapper, 'overdue').find('.qz-card-title').text()).toBe('欠费提醒 45 笔')
    await vi.waitFor(() => expect(rows(wrapper, 'overdue')).toHaveLength(45))
    expect(rows(wrapper, 'overdue').map((r) => r[1])).toEqual(overdue.map((r) => r.tenantName))
  })
})
