// The dashboard in the real window: its counters and reminder cards over real bills and tenants,
// collecting an overdue bill moving it into the month's income (and the ledger), the greeting by
// the page's clock, and what an ordinary user is shown instead of the month's figures.
import assert from 'node:assert/strict'
import { describe } from 'node:test'
import {
  backend,
  exactly,
  goTo,
  reloadAt,
  signIn,
  signOut,
  tableRows,
  texts,
  useApp,
  waitFor,
  waitForRoute,
} from './lib/ui.mjs'

const pad = (n) => String(n).padStart(2, '0')
const dateText = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
const daysFromToday = (n) => {
  const d = new Date()
  d.setHours(12, 0, 0, 0)
  d.setDate(d.getDate() + n)
  return dateText(d)
}
const monthOf = (date) => date.slice(0, 7)
const TODAY = daysFromToday(0)
const MONTH = monthOf(TODAY)
const LAST_MONTH = (() => {
  const d = new Date()
  d.setDate(1)
  d.setMonth(d.getMonth() - 1)
  return dateText(d).slice(0, 7)
})()

const DANGER = 'rgb(229, 72, 77)'
const SUCCESS = 'rgb(22, 163, 74)'

const card = (page, name) => page.locator(`[data-test="card-${name}"]`)
const cardRows = async (page, name) => {
  const rows = card(page, name).locator('.mini-table tbody tr')
  const out = []
  for (let i = 0; i < (await rows.count()); i++) out.push(await texts(rows.nth(i).locator('td')))
  return out
}
const counter = async (page, key) =>
  (await texts(page.locator(`[data-test="counter-${key}"]`).locator('.counter-label, .counter-number, .counter-unit, .counter-foot'))).join(' ')
const monthFigure = async (page, name) => {
  const el = card(page, 'month').locator(`[data-test="month-${name}"]`)
  return { text: (await el.innerText()).trim(), colour: await el.evaluate((e) => getComputedStyle(e).color) }
}

async function call(page, method, ...args) {
  const r = await backend(page, method, ...args)
  assert.equal(r.ok, true, `${method}: ${JSON.stringify(r)}`)
  return r.value
}

// Waits for a value read from the page to equal `want`.
async function expectValue(read, want, what) {
  let seen
  await waitFor(async () => JSON.stringify((seen = await read())) === JSON.stringify(want), () => `${what}: ${JSON.stringify(want)} (seen ${JSON.stringify(seen)})`)
}

async function openDashboard(page) {
  await goTo(page, '/houses')
  await waitForRoute(page, '/houses')
  await goTo(page, '/dashboard')
  await waitForRoute(page, '/dashboard')
}

describe('dashboard', { timeout: 300000 }, () => {
  const ctx = useApp()
  const it = ctx.it
  let overdueBill

  it('shows the counters, the reminder cards and the month for an administrator', async () => {
    const { page } = ctx.app
    await call(page, 'InitAdmin', 'admin', 'secret1')
    await call(page, 'CreateUser', 'clerk', 'clerk123', 'user')
    for (const [building, room, status] of [['A栋', '101', 'vacant'], ['A栋', '102', 'vacant'], ['B栋', '201', 'vacant'], ['B栋', '202', 'repairing']])
      await call(page, 'SaveHouse', { buildingName: building, roomNo: room, status, rentPrice: 1000 })
    const houses = await call(page, 'ListHouses', '', 'all')
    const houseId = (name) => houses.find((h) => `${h.buildingName}-${h.roomNo}` === name).id
    await call(page, 'SaveTenant', { houseId: houseId('A栋-101'), name: '张三', phone: '13800000001', expireDate: daysFromToday(10) })
    await call(page, 'SaveTenant', { houseId: houseId('A栋-102'), name: '李四', phone: '13800000002', expireDate: '' })
    const tenants = await call(page, 'ListTenants', '', 0)
    const tenantId = (name) => tenants.find((t) => t.name === name).id
    await call(page, 'SaveBill', { tenantId: tenantId('张三'), billMonth: LAST_MONTH, rentFee: 1500, dueDate: daysFromToday(-5) })
    await call(page, 'SaveBill', { tenantId: tenantId('李四'), billMonth: MONTH, rentFee: 1000, waterFee: 200, dueDate: daysFromToday(3) })
    overdueBill = (await call(page, 'ListBills', { month: LAST_MONTH, status: 'all', keyword: '' }))[0]
    await call(page, 'SaveFinance', { type: 'outcome', amount: 200, subject: '维修水龙头', remark: '' })

    await reloadAt(page, '/dashboard')
    await expectValue(() => counter(page, 'houses'), '房源总数 4 套 租客 2 人', 'the house counter')
    assert.equal(await counter(page, 'rented'), '已出租 2 套 维修中 1 套')
    assert.equal(await counter(page, 'vacant'), '空置房源 1 套 待出租')
    assert.equal(await counter(page, 'arrears'), '欠费账单 1 笔 ¥1,500.00')
    assert.equal(await counter(page, 'upcoming'), '即将到期待收 1 笔 ¥1,200.00')
    assert.match(await page.locator('[data-test="dashboard-sub"]').innerText(), / · 租金提前 7 天提醒$/)

    assert.deepEqual(await cardRows(page, 'overdue'), [['A栋-101', '张三', LAST_MONTH, '¥1,500.00', '已逾期 5 天', '']])
    assert.deepEqual(await cardRows(page, 'upcoming'), [['A栋-102', '李四', daysFromToday(3), '¥1,200.00', '3 天', '']])
    assert.deepEqual(await cardRows(page, 'contracts'), [['A栋-101', '张三', daysFromToday(10), '10 天']])
    const [y, m] = MONTH.split('-')
    assert.equal((await card(page, 'month').locator('.qz-card-title').innerText()).trim(), `本月收支概览 · ${Number(y)}年${Number(m)}月`)
    assert.deepEqual(await monthFigure(page, 'income'), { text: '¥0.00', colour: SUCCESS })
    assert.deepEqual(await monthFigure(page, 'outcome'), { text: '¥200.00', colour: DANGER })
    assert.deepEqual(await monthFigure(page, 'net'), { text: '¥-200.00', colour: DANGER })
  })

  it('collecting the overdue bill moves it off the card and into the month’s income and ledger', async () => {
    const { page } = ctx.app
    await call(page, 'MarkBillPaid', overdueBill.id, true)
    await page.getByRole('button', { name: '刷新' }).click()
    await card(page, 'overdue').locator('.el-empty', { hasText: '暂无欠费账单，一切正常' }).waitFor()
    await expectValue(() => monthFigure(page, 'net'), { text: '¥1,300.00', colour: SUCCESS }, 'the month’s net')
    assert.deepEqual(await monthFigure(page, 'income'), { text: '¥1,500.00', colour: SUCCESS })
    assert.equal(await counter(page, 'arrears'), '欠费账单 0 笔 ¥0.00')
    assert.equal(await counter(page, 'upcoming'), '即将到期待收 1 笔 ¥1,200.00')

    await card(page, 'month').getByText('收支台账', { exact: true }).click()
    await waitForRoute(page, '/finance')
    const income = tableRows(page).filter({ hasText: '租金收入' })
    await income.waitFor()
    const cells = await texts(income.locator('td'))
    assert.deepEqual(cells.slice(1, 5), ['收入', '+¥1,500.00', '租金收入', `租金账单#${overdueBill.id}（A栋-101 ${LAST_MONTH}）`])
    assert.ok(cells[0].startsWith(TODAY + ' '), cells[0])
  })

  it('greets by the page’s clock', async () => {
    const { page } = ctx.app
    const [y, m, d] = TODAY.split('-').map(Number)
    for (const [hour, minute, greeting] of [[5, 59, '夜深了'], [12, 0, '中午好'], [19, 0, '晚上好']]) {
      await page.clock.setFixedTime(new Date(y, m - 1, d, hour, minute))
      await openDashboard(page)
      await expectValue(async () => (await page.locator('.page-title').innerText()).trim(), `${greeting}，admin`, 'the greeting')
    }
    const weekday = '日一二三四五六'[new Date(y, m - 1, d).getDay()]
    assert.match(await page.locator('[data-test="dashboard-sub"]').innerText(), new RegExp(`^${y}年${m}月${d}日 星期${weekday} · `))
  })

  it('an ordinary user gets the quick tiles, never the month’s figures', async () => {
    const { page } = ctx.app
    await signOut(page)
    await signIn(page, 'clerk', 'clerk123')
    await waitForRoute(page, '/dashboard')
    await expectValue(() => counter(page, 'houses'), '房源总数 4 套 租客 2 人', 'the house counter')
    assert.deepEqual(await texts(card(page, 'quick').locator('.tile-label')), ['查看房源', '查看租客', '查看账单', '登记报修'])
    assert.equal(await card(page, 'month').count(), 0)
    assert.equal(await page.getByText('本月收入').count(), 0)
    const answer = await call(page, 'GetDashboard')
    assert.deepEqual([answer.monthIncome, answer.monthOutcome, answer.monthNet], [0, 0, 0])

    await card(page, 'quick').locator('.tile', { hasText: exactly('登记报修') }).click()
    await waitForRoute(page, '/repairs')
  })
})
