// Reminder texts and the ledger trend in the real window: copying an overdue bill's text from the
// dashboard onto the desktop clipboard (read back with xclip), the landlord's own template with its
// preview and its refusal of an unknown placeholder, the count of copies on the rent screen, the
// twelve-month trend card with and without deposits, and what an ordinary user gets.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import path from 'node:path'
import { describe } from 'node:test'
import { promisify } from 'node:util'
import {
  backend,
  expectMessage,
  goTo,
  recordCalls,
  recordedCalls,
  reloadAt,
  signIn,
  signOut,
  tableRows,
  texts,
  useApp,
  waitFor,
  waitForRoute,
} from './lib/ui.mjs'

const run = promisify(execFile)

const pad2 = (n) => String(n).padStart(2, '0')
const dateText = (d) => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`
const daysFromToday = (n) => {
  const d = new Date()
  d.setHours(12, 0, 0, 0)
  d.setDate(d.getDate() + n)
  return dateText(d)
}
const monthsFromNow = (k) => {
  const d = new Date()
  return dateText(new Date(d.getFullYear(), d.getMonth() + k, 1)).slice(0, 7)
}
const label = (month) => `${month.slice(0, 4)}年${Number(month.slice(5))}月`
const shortDay = (date) => `${Number(date.slice(5, 7))}月${Number(date.slice(8, 10))}日`
const MONTH = monthsFromNow(0)
const LAST_MONTH = monthsFromNow(-1)
const TODAY = daysFromToday(0)

const OVERDUE_TEXT =
  `张三您好，A栋-101 ${label(LAST_MONTH)}的房租已逾期 3 天，应付合计 1,676.50 元：\n` +
  '房租 1,500.00 元\n水费 77.50 元\n电费 99.00 元\n请尽快支付，谢谢！'

async function call(page, method, ...args) {
  const r = await backend(page, method, ...args)
  assert.equal(r.ok, true, `${method}: ${JSON.stringify(r)}`)
  return r.value
}

async function expectValue(read, want, what) {
  let seen
  await waitFor(
    async () => JSON.stringify((seen = await read())) === JSON.stringify(want),
    () => `${what}: ${JSON.stringify(want)} (seen ${JSON.stringify(seen)})`,
  )
}

// What another program gets when it pastes on the app's display.
async function pasted(display) {
  const { stdout } = await run('xclip', ['-selection', 'clipboard', '-o'], { env: { ...process.env, DISPLAY: display }, timeout: 10000 })
  return stdout
}

const card = (page, name) => page.locator(`[data-test="card-${name}"]`)
const reminderDialog = (page) => page.getByRole('dialog', { name: '催租文案' })
const trendMonths = (page) => texts(card(page, 'trend').locator('[data-test="trend-months"] li'))
const lastTrendMonth = async (page) => (await trendMonths(page)).at(-1)
const monthFigure = async (page, name) => (await card(page, 'month').locator(`[data-test="month-${name}"]`).innerText()).trim()

async function openDashboard(page) {
  await goTo(page, '/houses')
  await waitForRoute(page, '/houses')
  await goTo(page, '/dashboard')
  await waitForRoute(page, '/dashboard')
}

// Opens the dialog from the overdue card's copy icon and copies what it shows.
async function copyFromDashboard(page, tenant) {
  const row = card(page, 'overdue').locator('.mini-table tbody tr', { hasText: tenant })
  await row.getByRole('button', { name: '复制催租文案' }).click()
  const dialog = reminderDialog(page)
  await dialog.waitFor()
  const area = dialog.locator('textarea')
  await waitFor(async () => (await area.inputValue()) !== '', 'the reminder text')
  return dialog
}

describe('reminder texts and the trend', { timeout: 300000 }, () => {
  const ctx = useApp()
  const it = ctx.it

  it('copies an overdue bill’s text from the dashboard onto the desktop clipboard', async () => {
    const { page, display } = ctx.app
    await call(page, 'InitAdmin', 'admin', 'secret1')
    await call(page, 'CreateUser', 'clerk', 'clerk123', 'user')
    for (const room of ['101', '102']) await call(page, 'SaveHouse', { buildingName: 'A栋', roomNo: room, status: 'vacant', rentPrice: 1000 })
    const houses = await call(page, 'ListHouses', '', 'all')
    const houseId = (room) => houses.find((h) => h.roomNo === room).id
    await call(page, 'SaveTenant', { houseId: houseId('101'), name: '张三', phone: '13800000001' })
    await call(page, 'SaveTenant', { houseId: houseId('102'), name: '李四', phone: '13800000002' })
    const tenants = await call(page, 'ListTenants', '', 0)
    const tenantId = (name) => tenants.find((t) => t.name === name).id
    await call(page, 'SaveBill', { tenantId: tenantId('张三'), billMonth: LAST_MONTH, rentFee: 1500, waterFee: 77.5, elecFee: 99, dueDate: daysFromToday(-3) })
    await call(page, 'SaveBill', { tenantId: tenantId('李四'), billMonth: MONTH, rentFee: 1000, dueDate: daysFromToday(20) })

    await reloadAt(page, '/dashboard')
    const dialog = await copyFromDashboard(page, '张三')
    assert.equal((await dialog.locator('[data-test="reminder-head"] .el-tag').innerText()).trim(), '逾期 3 天')
    assert.equal((await dialog.locator('.reminder-who').innerText()).trim(), `张三 · A栋-101 · ${label(LAST_MONTH)}`)
    assert.equal(await dialog.locator('textarea').inputValue(), OVERDUE_TEXT)
    await dialog.getByRole('button', { name: '复制' }).click()
    await expectMessage(page, '已复制，可粘贴到微信发送', 'success')
    await dialog.waitFor({ state: 'hidden' })
    assert.equal(await pasted(display), OVERDUE_TEXT)
  })

  it('uses the landlord’s own template after a preview and a save, and refuses an unknown placeholder', async () => {
    const { page, display } = ctx.app
    await goTo(page, '/settings')
    await waitForRoute(page, '/settings')
    const settings = page.locator('[data-test="reminder-text-card"]')
    const overdue = settings.locator('textarea[data-test="template-overdue"]')
    await waitFor(async () => (await overdue.inputValue()).startsWith('{租客}您好'), 'the stored overdue template')
    // 【】 typed at the start, then the chip {房东} put between them at the cursor.
    await overdue.fill('【】' + (await overdue.inputValue()))
    await overdue.evaluate((el) => el.setSelectionRange(1, 1))
    await settings.locator('[data-test="chips-overdue"] button', { hasText: '{房东}' }).click()
    assert.match(await overdue.inputValue(), /^【\{房东\}】\{租客\}您好/)
    await settings.getByRole('button', { name: '预览' }).click()
    const preview = settings.locator('[data-test="reminder-preview"]')
    await preview.waitFor()
    assert.match(await preview.innerText(), /^【admin】张三您好，A栋-101 \d{4}年\d+月的房租已逾期 3 天，应付合计 1,676.50 元：/)
    await settings.getByRole('button', { name: '保存文案' }).click()
    await expectMessage(page, '催租文案已保存', 'success')

    await openDashboard(page)
    const dialog = await copyFromDashboard(page, '张三')
    assert.equal(await dialog.locator('textarea').inputValue(), '【admin】' + OVERDUE_TEXT)
    await dialog.getByRole('button', { name: '复制' }).click()
    await expectMessage(page, '已复制，可粘贴到微信发送', 'success')
    assert.equal(await pasted(display), '【admin】' + OVERDUE_TEXT)

    await goTo(page, '/settings')
    await waitForRoute(page, '/settings')
    await waitFor(async () => (await overdue.inputValue()).startsWith('【{房东}】'), 'the saved template')
    await settings.locator('.el-tabs__item', { hasText: '即将到期' }).click()
    const upcoming = settings.locator('textarea[data-test="template-upcoming"]')
    await upcoming.fill('{租客}您好，请交{金额}')
    await settings.getByRole('button', { name: '保存文案' }).click()
    await expectMessage(page, '模板中含有无法识别的占位符：{金额}', 'error')
    const stored = await call(page, 'GetReminderTemplates')
    assert.match(stored.upcoming, /^\{租客\}您好，\{房号\} \{账期\}的房租将于/)
    assert.match(stored.overdue, /^【\{房东\}】/)
  })

  it('counts the copies on the rent screen', async () => {
    const { page } = ctx.app
    await goTo(page, '/rent')
    await waitForRoute(page, '/rent')
    const row = tableRows(page).filter({ hasText: '李四' })
    await row.waitFor()
    assert.equal(await row.locator('[data-test="remind-stat"]').count(), 0)
    assert.equal(await tableRows(page).filter({ hasText: '李四' }).getByRole('button', { name: '催租' }).count(), 1)
    for (let i = 0; i < 2; i++) {
      await row.getByRole('button', { name: '催租' }).click()
      const dialog = reminderDialog(page)
      await dialog.waitFor()
      assert.equal((await dialog.locator('[data-test="reminder-head"] .el-tag').innerText()).trim(), '还剩 20 天')
      await waitFor(async () => (await dialog.locator('textarea').inputValue()).startsWith('李四您好'), 'the upcoming text')
      await dialog.getByRole('button', { name: '复制' }).click()
      await expectMessage(page, '已复制，可粘贴到微信发送', 'success')
      await dialog.waitFor({ state: 'hidden' })
    }
    await expectValue(
      async () => (await row.locator('[data-test="remind-stat"]').innerText()).trim(),
      `已复制催租 2 次 · 最近 ${shortDay(TODAY)}`,
      'the copy count',
    )
  })

  it('draws twelve months whose last equals the month card, with and without deposits', async () => {
    const { page } = ctx.app
    // Entries of earlier months, written as another month's program would have.
    const db = path.join(ctx.app.dataDir, 'domusfeld.db')
    const earlier = `${monthsFromNow(-3)}-10 09:00:00`
    await run('sqlite3', ['-cmd', '.timeout 5000', db,
      `INSERT INTO finance_record(type, amount, subject, remark, created_at) VALUES
       ('income', 3000, '租金收入', '', '${earlier}'), ('outcome', 500, '维修', '', '${earlier}'),
       ('income', 999, '租金收入', '', '${monthsFromNow(-12)}-15 09:00:00')`])
    await call(page, 'SaveFinance', { type: 'income', amount: 1000, subject: '押金收入', remark: '' })
    await call(page, 'SaveFinance', { type: 'outcome', amount: 200, subject: '维修水龙头', remark: '' })
    await openDashboard(page)

    await expectValue(async () => (await trendMonths(page)).length, 12, 'the trend months')
    const months = await trendMonths(page)
    assert.match(months[0], new RegExp(`^${label(monthsFromNow(-11))} · 收入 ¥0.00 · `))
    assert.equal(months[8], `${label(monthsFromNow(-3))} · 收入 ¥3,000.00 · 支出 ¥500.00 · 结余 ¥2,500.00`)
    const income = await monthFigure(page, 'income')
    const outcome = await monthFigure(page, 'outcome')
    assert.equal(await lastTrendMonth(page), `${label(MONTH)} · 收入 ${income} · 支出 ${outcome} · 结余 ¥800.00`)
    assert.equal(income, '¥1,000.00')

    // The chart is Chart.js on a canvas; hovering its last group names that month.
    const canvas = card(page, 'trend').locator('canvas')
    await canvas.waitFor()
    const box = await canvas.boundingBox()
    assert.ok(box.width > 300 && box.height > 200, JSON.stringify(box))
    await canvas.hover({ position: { x: box.width - 12, y: box.height / 2 } })
    await expectValue(
      async () => (await card(page, 'trend').locator('[data-test="trend-active"]').innerText()).trim(),
      `${label(MONTH)} · 收入 ¥1,000.00 · 支出 ¥200.00 · 结余 ¥800.00`,
      'the hovered month',
    )

    await card(page, 'trend').locator('[data-test="trend-deposits"]').click()
    await expectValue(() => lastTrendMonth(page), `${label(MONTH)} · 收入 ¥0.00 · 支出 ¥200.00 · 结余 ¥-200.00`, 'the month without deposits')
    await card(page, 'trend').locator('[data-test="trend-deposits"]').click()

    await call(page, 'SaveFinance', { type: 'outcome', amount: 5000, subject: '换热水器', remark: '' })
    await page.getByRole('button', { name: '刷新' }).click()
    await expectValue(() => lastTrendMonth(page), `${label(MONTH)} · 收入 ¥1,000.00 · 支出 ¥5,200.00 · 结余 ¥-4,200.00`, 'the month after a big expense')
    assert.equal(await monthFigure(page, 'outcome'), '¥5,200.00')
  })

  it('lets an ordinary user copy from the dashboard, without the trend or the settings', async () => {
    const { page, display } = ctx.app
    await signOut(page)
    await recordCalls(page)
    await signIn(page, 'clerk', 'clerk123')
    await waitForRoute(page, '/dashboard')
    const dialog = await copyFromDashboard(page, '张三')
    await dialog.getByRole('button', { name: '复制' }).click()
    await expectMessage(page, '已复制，可粘贴到微信发送', 'success')
    assert.match(await pasted(display), /^【clerk】张三您好/)
    assert.equal(await card(page, 'trend').count(), 0)
    assert.deepEqual(await recordedCalls(page, 'GetFinanceTrend'), [])

    await goTo(page, '/rent')
    await waitForRoute(page, '/rent')
    const row = tableRows(page).filter({ hasText: '李四' })
    await row.waitFor()
    assert.equal(await row.getByRole('button', { name: '催租' }).count(), 0)
    assert.match(await row.locator('[data-test="remind-stat"]').innerText(), /^已复制催租 2 次/)

    await goTo(page, '/settings')
    await waitForRoute(page, '/dashboard')
  })
})
