// Water and electricity from meter readings in the real window: a landlord who never meters sees
// the rent screen as before; prices in the settings, metering turned on for one house, a baseline
// and the month's readings in the drawer, generation with the meter step, the fees and the 抄表
// column on the bill, a refused lower reading and a meter change, undoing a calculation to fix a
// reading, a fee typed by hand kept, the readings exported, and the readings shown in the bill's
// reminder text and on its receipt.
import assert from 'node:assert/strict'
import { mkdtemp, rm, stat } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, describe } from 'node:test'
import { answerFileDialog } from './lib/harness.mjs'
import {
  backend,
  exactly,
  expectMessage,
  formItem,
  goTo,
  pick,
  reloadAt,
  setNumber,
  texts,
  useApp,
  waitFor,
  waitForRoute,
} from './lib/ui.mjs'

const MAY = '2024-05'
const JUNE = '2024-06'

// The bill table's own head: the drawer's tables stay in the page while it is closed.
const billHeads = (page) => texts(page.locator('.table-card .el-table__header th'))
const billRow = (page, tenant) => page.locator('.table-card .el-table__body tr.el-table__row').filter({ has: page.locator('.tenant-name', { hasText: exactly(tenant) }) })
const cells = (row) => texts(row.locator('td'))
const drawer = (page) => page.getByRole('dialog', { name: '抄表计费' })
const drawerRow = (page, table, house) =>
  drawer(page).locator(`[data-test="${table}"] .el-table__body tr.el-table__row`).filter({ hasText: house })

async function typeMonth(input, month) {
  await input.fill(month)
  await input.press('Enter')
}
async function typeNumber(locator, value) {
  const input = locator.locator('input')
  await input.fill(String(value))
  await input.press('Tab')
}
async function showMonth(page, month) {
  await typeMonth(page.getByPlaceholder('选择账期').first(), month)
}
async function openDrawer(page) {
  await page.getByRole('button', { name: '抄表录入' }).click()
  await drawer(page).waitFor()
}
async function closeDrawer(page) {
  await drawer(page).locator('.el-drawer__close-btn').click()
  await drawer(page).waitFor({ state: 'hidden' })
}
async function generate(page, month, expectBox) {
  await page.getByRole('button', { name: '批量生成' }).click()
  const dialog = page.getByRole('dialog', { name: '批量生成账单' })
  await dialog.waitFor()
  assert.equal(await dialog.getByText('生成后按抄表读数计算水电费').count(), expectBox ? 1 : 0)
  await typeMonth(dialog.getByPlaceholder('选择账期'), month)
  await dialog.getByRole('button', { name: '开始生成' }).click()
  return dialog
}

describe('meter billing', { timeout: 400000 }, () => {
  const ctx = useApp()
  const it = ctx.it
  let dir
  after(async () => {
    if (dir) await rm(dir, { recursive: true, force: true })
  })

  it('a landlord who never meters sees the plain rent screen', async () => {
    const { page } = ctx.app
    assert.equal((await backend(page, 'InitAdmin', 'admin', 'secret1')).ok, true)
    for (const [room, rent] of [['101', 1500], ['102', 1000]]) {
      assert.equal((await backend(page, 'SaveHouse', { buildingName: 'A栋', roomNo: room, rentPrice: rent })).ok, true)
    }
    const houses = (await backend(page, 'ListHouses', '', 'all')).value
    for (const [name, room] of [['张三', '101'], ['李四', '102']]) {
      const house = houses.find((h) => h.roomNo === room)
      assert.equal((await backend(page, 'SaveTenant', { houseId: house.id, name })).ok, true)
    }
    await reloadAt(page, '/dashboard')
    await goTo(page, '/rent')
    await waitForRoute(page, '/rent')
    await page.locator('.el-table__empty-text', { hasText: '该账期暂无账单' }).waitFor()
    assert.deepEqual(await billHeads(page), ['账期', '房源', '租客', '租金', '水电/其他', '合计', '应收日', '状态', '收款日期', '操作'])
    const dialog = await generate(page, '2024-03', false)
    await expectMessage(page, '已生成 2 条账单', 'success')
    await dialog.waitFor({ state: 'hidden' })
    await waitFor(async () => (await page.locator('.table-card .el-table__body tr.el-table__row').count()) === 2, 'the generated bills')
    assert.deepEqual(await billHeads(page), ['账期', '房源', '租客', '租金', '水电/其他', '合计', '应收日', '状态', '收款日期', '操作'])
  })

  it('sets the unit prices on the settings screen', async () => {
    const { page } = ctx.app
    await goTo(page, '/settings')
    await waitForRoute(page, '/settings')
    const card = page.locator('[data-test="meter-price-card"]')
    await card.waitFor()
    assert.ok(await card.getByText('水电单价', { exact: true }).isVisible())
    await typeNumber(card.locator('[data-test="water-price"]'), 5)
    await typeNumber(card.locator('[data-test="elec-price"]'), 1.5)
    await card.getByRole('button', { name: '保存单价' }).click()
    await expectMessage(page, '水电单价已保存', 'success')
    assert.deepEqual((await backend(page, 'GetMeterSettings')).value, { waterPrice: 5, elecPrice: 1.5 })
  })

  it('turns metering on for one house and registers its baseline', async () => {
    const { page } = ctx.app
    await goTo(page, '/rent')
    await waitForRoute(page, '/rent')
    await openDrawer(page)
    await drawer(page).getByRole('tab', { name: '计量设置' }).click()
    const row = drawerRow(page, 'meter-settings', 'A栋-101')
    await row.waitFor()
    await row.locator('[data-test="water-metered"]').click()
    await row.locator('[data-test="elec-metered"]').click()
    await row.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '计量设置已保存', 'success')

    await drawer(page).getByRole('tab', { name: '读数记录' }).click()
    await drawer(page).getByRole('button', { name: '登记起始读数' }).click()
    const dialog = page.getByRole('dialog', { name: '登记起始读数' })
    await dialog.waitFor()
    await typeMonth(formItem(dialog, '抄表日期').locator('input'), '2024-04-30')
    await setNumber(dialog, '水表读数', 1234.5)
    await setNumber(dialog, '电表读数', 8650)
    await dialog.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '读数已保存', 'success')
    await dialog.waitFor({ state: 'hidden' })
    const log = drawer(page).locator('[data-test="reading-log"] .el-table__body tr.el-table__row')
    await waitFor(async () => (await log.count()) === 1, 'the baseline in the log')
    assert.deepEqual((await cells(log.first())).slice(0, 4), ['2024-04-30', '起始读数', '1234.5', '8650'])
  })

  it('enters the May readings, previews the fees and bills them at generation', async () => {
    const { page } = ctx.app
    await drawer(page).getByRole('tab', { name: '本月抄表' }).click()
    await typeMonth(drawer(page).getByPlaceholder('选择账期').first(), MAY)
    const row = drawerRow(page, 'meter-rows', 'A栋-101')
    await row.waitFor()
    assert.equal(await drawer(page).locator('[data-test="meter-rows"] .el-table__body tr.el-table__row').count(), 1)
    assert.ok((await row.innerText()).includes('2024-04-30 水 1234.5 / 电 8650'))
    await typeNumber(row.locator('[data-test="water-reading"]'), 1250)
    await typeNumber(row.locator('[data-test="elec-reading"]'), 8716)
    await waitFor(async () => (await row.locator('[data-test="fee"]').innerText()) === '¥176.50', 'the fee preview')
    assert.equal(await row.locator('[data-test="usage"]').innerText(), '用水 15.5 吨 · 用电 66 度')
    await drawer(page).getByRole('button', { name: '保存读数并计入账单' }).click()
    await expectMessage(page, '已保存 1 条读数，0 条已计入账单', 'success')
    await closeDrawer(page)

    const dialog = await generate(page, MAY, true)
    await expectMessage(page, '已生成 2 条账单；已按抄表计算 1 条账单的水电费', 'success')
    await dialog.waitFor({ state: 'hidden' })
    await waitFor(async () => (await cells(billRow(page, '张三')))[5] === '已计费', 'the 抄表 tag')
    assert.deepEqual(await billHeads(page), ['账期', '房源', '租客', '租金', '水电/其他', '抄表', '合计', '应收日', '状态', '收款日期', '操作'])
    assert.deepEqual((await cells(billRow(page, '张三'))).slice(3, 7), ['¥1,500.00', '¥176.50', '已计费', '¥1,676.50'])
    assert.deepEqual((await cells(billRow(page, '李四'))).slice(3, 7), ['¥1,000.00', '¥0.00', '—', '¥1,000.00'])
  })

  it('refuses a lower reading, and prices a meter change', async () => {
    const { page } = ctx.app
    await openDrawer(page)
    await typeMonth(drawer(page).getByPlaceholder('选择账期').first(), JUNE)
    const row = drawerRow(page, 'meter-rows', 'A栋-101')
    await waitFor(async () => (await row.innerText()).includes('水 1250 / 电 8716'), 'the May reading as the last')
    await typeNumber(row.locator('[data-test="water-reading"]'), 1260)
    await typeNumber(row.locator('[data-test="elec-reading"]'), 8600)
    await drawer(page).getByRole('button', { name: '保存读数并计入账单' }).click()
    const refusal = page.locator('.el-message--error', { hasText: '本次电表读数 8600 小于上次读数 8716（' })
    await refusal.waitFor()
    assert.match(await refusal.innerText(), /^A栋-101: 本次电表读数 8600 小于上次读数 8716（\d{4}-\d\d-\d\d）。如已换表或表数归零，请勾选“换表\/归零”并填写旧表止码和新表起码$/)
    assert.equal((await backend(page, 'ListReadings', 0, JUNE)).value.length, 0)

    await row.locator('[data-test="elec-reset"]').click()
    await typeNumber(row.locator('[data-test="elec-old-final"]'), 8720)
    await typeNumber(row.locator('[data-test="elec-new-start"]'), 0)
    await typeNumber(row.locator('[data-test="elec-reading"]'), 40)
    await waitFor(async () => (await row.locator('[data-test="usage"]').innerText()) === '用水 10 吨 · 用电 44 度', 'the usage across the change')
    assert.equal(await row.locator('[data-test="fee"]').innerText(), '¥116.00')
    assert.equal(await row.locator('[data-test="fee-parts"]').innerText(), '水 ¥50.00 · 电 ¥66.00')
    await closeDrawer(page)
  })

  it('keeps a billed reading locked until the calculation is undone on the bill', async () => {
    const { page } = ctx.app
    await openDrawer(page)
    await drawer(page).getByRole('tab', { name: '读数记录' }).click()
    const log = drawer(page).locator('[data-test="reading-log"] .el-table__body tr.el-table__row')
    await waitFor(async () => (await log.count()) === 2, 'both readings in the log')
    assert.equal(await log.first().locator('[data-test="frozen"]').count(), 1)
    assert.equal(await log.first().getByRole('button', { name: '编辑' }).count(), 0)
    const may = (await backend(page, 'ListReadings', 0, MAY)).value[0]
    const refused = await backend(page, 'SaveReading', { ...may, waterReading: 1252 }, false)
    assert.equal(refused.error, '该读数已用于 2024-05 账单计费，如需修改请先在账单中撤销抄表计费')
    await closeDrawer(page)

    await billRow(page, '张三').getByRole('button', { name: '编辑' }).click()
    const dialog = page.getByRole('dialog', { name: '编辑账单' })
    await dialog.waitFor()
    assert.equal(
      (await dialog.locator('[data-test="meter-band"]').innerText()).replace(/\s+/g, ' ').trim(),
      '水表 1234.5→1250.0，15.5 吨 × 5.00；电表 8650.0→8716.0，66 度 × 1.50 撤销抄表计费',
    )
    await setNumber(dialog, '水费', 80)
    assert.equal(await dialog.locator('[data-test="meter-fee-hint"]').innerText(), '与抄表计算值 ¥77.50 不同，保存后视为手工改价')
    await dialog.getByRole('button', { name: '撤销抄表计费' }).click()
    await expectMessage(page, '已撤销抄表计费', 'success')
    await dialog.waitFor({ state: 'hidden' })
    await waitFor(async () => (await cells(billRow(page, '张三')))[5] === '—', 'the calculation gone')
    assert.deepEqual((await cells(billRow(page, '张三'))).slice(4, 7), ['¥0.00', '—', '¥1,500.00'])

    // Now the reading can be fixed; saving it prices the existing bill at once.
    await openDrawer(page)
    await drawer(page).getByRole('tab', { name: '读数记录' }).click()
    await waitFor(async () => (await log.first().getByRole('button', { name: '编辑' }).count()) === 1, 'the edit button')
    await log.first().getByRole('button', { name: '编辑' }).click()
    const edit = page.getByRole('dialog', { name: '编辑读数' })
    await edit.waitFor()
    await setNumber(edit, '水表读数', 1252)
    await edit.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '读数已保存', 'success')
    await closeDrawer(page)
    await waitFor(async () => (await cells(billRow(page, '张三')))[4] === '¥186.50', 'the new fees')
    assert.deepEqual((await cells(billRow(page, '张三'))).slice(4, 7), ['¥186.50', '已计费', '¥1,686.50'])
  })

  it('keeps a water fee typed by hand and names it in the warning', async () => {
    const { page } = ctx.app
    await showMonth(page, JUNE)
    await page.locator('.el-table__empty-text', { hasText: '该账期暂无账单' }).waitFor()
    await page.getByRole('button', { name: '新增账单' }).click()
    const dialog = page.getByRole('dialog', { name: '新增账单' })
    await dialog.waitFor()
    await pick(page, formItem(dialog, '租客').locator('.el-select'), '张三（A栋-101）')
    await setNumber(dialog, '水费', 30)
    await dialog.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '账单已创建', 'success')

    await openDrawer(page)
    const row = drawerRow(page, 'meter-rows', 'A栋-101')
    await waitFor(async () => (await row.innerText()).includes('电 8716'), 'the June row')
    await typeNumber(row.locator('[data-test="water-reading"]'), 1260)
    await typeNumber(row.locator('[data-test="elec-reading"]'), 8800)
    await drawer(page).getByRole('button', { name: '保存读数并计入账单' }).click()
    await expectMessage(page, '已保存 1 条读数，0 条已计入账单', 'success')
    await expectMessage(page, '以下账单未计入：A栋-101 张三：已手工填写水电费', 'warning')
    await closeDrawer(page)

    const gen = await generate(page, JUNE, true)
    await expectMessage(page, '已生成 1 条账单', 'success')
    await expectMessage(page, '以下账单未按抄表计费：A栋-101 张三：已手工填写水电费', 'warning')
    await gen.waitFor({ state: 'hidden' })
    await waitFor(async () => (await page.locator('.table-card .el-table__body tr.el-table__row').count()) === 2, 'both June bills')
    assert.deepEqual((await cells(billRow(page, '张三'))).slice(4, 7), ['¥30.00', '—', '¥1,530.00'])
  })

  it('exports the readings through the second row of export buttons', async () => {
    const { page } = ctx.app
    dir = await mkdtemp(path.join(tmpdir(), 'domusfeld-meters-'))
    await goTo(page, '/settings')
    await waitForRoute(page, '/settings')
    const row = page.locator('[data-test="extra-exports"]')
    assert.deepEqual(await texts(row.locator('button')), ['抄表记录', '收据', '押金与退租结算', '历史租客', '全部附加数据'])
    await row.getByRole('button', { name: '抄表记录' }).click()
    await answerFileDialog(ctx.app, '导出数据', path.join(dir, '抄表'))
    const file = path.join(dir, '抄表.xlsx')
    await expectMessage(page, `导出成功：${file}`, 'success')
    assert.ok((await stat(file)).size > 0)
  })

  it("shows the May readings in the bill's reminder text and on its receipt", async () => {
    const { page } = ctx.app
    await goTo(page, '/rent')
    await waitForRoute(page, '/rent')
    await showMonth(page, MAY)
    await waitFor(async () => (await cells(billRow(page, '张三')))[5] === '已计费', 'the priced May bill')

    await billRow(page, '张三').getByRole('button', { name: '催租' }).click()
    const reminder = page.getByRole('dialog', { name: '催租文案' })
    await reminder.waitFor()
    const area = reminder.locator('textarea')
    await waitFor(async () => (await area.inputValue()).includes('房租 1,500.00 元'), 'the reminder text')
    const lines = (await area.inputValue()).split('\n')
    assert.ok(lines.includes('水费 87.50 元（1234.5→1252，17.5 吨×5.00）'), lines.join('\n'))
    assert.ok(lines.includes('电费 99.00 元（8650→8716，66 度×1.50）'), lines.join('\n'))
    await reminder.getByRole('button', { name: '取消' }).click()
    await reminder.waitFor({ state: 'hidden' })

    const bill = (await backend(page, 'ListBills', { month: MAY })).value.find((b) => b.tenantName === '张三')
    assert.equal((await backend(page, 'MarkBillPaid', bill.id, true)).ok, true)
    await page.getByRole('button', { name: '查询' }).click()
    await billRow(page, '张三').getByRole('button', { name: '收据' }).waitFor()
    await billRow(page, '张三').getByRole('button', { name: '收据' }).click()
    const dialog = page.locator('[data-test="receipt-dialog"]')
    await dialog.waitFor()
    await dialog.getByRole('button', { name: '开具并保存 PDF' }).click()
    await answerFileDialog(ctx.app, '保存收据', null)
    const items = dialog.locator('[data-test="receipt-preview"] tr')
    await waitFor(async () => (await dialog.locator('[data-test="receipt-no"]').innerText()).startsWith('SJ'), 'the issued receipt')
    const row = async (item) => texts(items.filter({ has: page.locator('td', { hasText: exactly(item) }) }).locator('td'))
    assert.deepEqual(await row('水费'), ['水费', '上次 1234.5 → 本次 1252.0，17.5 吨 × 5.00 元/吨', '87.50'])
    assert.deepEqual(await row('电费'), ['电费', '上次 8650 → 本次 8716，66 度 × 1.50 元/度', '99.00'])
    await dialog.locator('.el-dialog__headerbtn').click()
    await dialog.waitFor({ state: 'hidden' })
  })
})
