// The rent bills screen in the real window: generating a month, collecting a bill with its ledger
// entry read back from the database, taking it back, editing fees with the live total, deleting
// after confirmation, and what an ordinary user is not offered.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import path from 'node:path'
import { describe } from 'node:test'
import { promisify } from 'node:util'
import {
  backend,
  exactly,
  expectMessage,
  formItem,
  goTo,
  headLabels,
  messageBox,
  pick,
  recordCalls,
  recordedCalls,
  reloadAt,
  setNumber,
  signIn,
  signOut,
  tableRows,
  texts,
  useApp,
  waitFor,
  waitForRoute,
} from './lib/ui.mjs'

const run = promisify(execFile)

// Local calendar arithmetic, as the program derives a bill's status from the computer's date.
const pad2 = (n) => String(n).padStart(2, '0')
const now = new Date()
const TODAY = `${now.getFullYear()}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`
const monthsFromNow = (k) => {
  const d = new Date(now.getFullYear(), now.getMonth() + k, 1)
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}`
}
const label = (month) => `${month.slice(0, 4)}年${Number(month.slice(5))}月`
const daysSince = (date) => {
  const [y, m, d] = date.split('-').map(Number)
  return Math.round((Date.UTC(now.getFullYear(), now.getMonth(), now.getDate()) - Date.UTC(y, m - 1, d)) / 86400000)
}
// A month whose bills, due on its 5th, are long overdue.
const PAST = monthsFromNow(-2)
const OVERDUE_DAYS = daysSince(`${PAST}-05`)

const rowOf = (page, tenant) => tableRows(page).filter({ has: page.locator('.tenant-name', { hasText: exactly(tenant) }) })
const rowCells = (row) => texts(row.locator('td'))
const tenantNames = (page) => texts(page.locator('.el-table__body .tenant-name'))
const subtitle = async (page) => (await page.locator('[data-test="bill-subtitle"]').innerText()).trim()
const summary = (page) => texts(page.locator('.summary-box'))
const billDialog = (page, title) => page.getByRole('dialog', { name: title })
const rowTint = (row) => row.evaluate((r) => ['row-overdue', 'row-upcoming'].filter((c) => r.classList.contains(c)).join(''))

// Types a month into a month picker and confirms it with Enter.
async function typeMonth(input, month) {
  await input.fill(month)
  await input.press('Enter')
}

async function expectTenants(page, names) {
  let seen
  await waitFor(async () => JSON.stringify((seen = await tenantNames(page))) === JSON.stringify(names), () => `tenants ${names} (seen ${seen})`)
}

describe('rent bills screen', { timeout: 300000 }, () => {
  const ctx = useApp()
  const it = ctx.it
  // The ledger's rows straight from the database file the program writes.
  const ledger = async () => {
    const db = path.join(ctx.app.dataDir, 'domusfeld.db')
    const { stdout } = await run('sqlite3', ['-json', db, 'SELECT type, amount, subject, remark FROM finance_record ORDER BY id'])
    return stdout.trim() ? JSON.parse(stdout) : []
  }
  const billIds = {}

  it('shows an empty month with its head, figures, toolbar and columns', async () => {
    const { page } = ctx.app
    const calls = [
      ['InitAdmin', 'admin', 'secret1'],
      ['CreateUser', 'clerk', 'clerk123', 'user'],
      ['SaveHouse', { buildingName: 'A栋', roomNo: '101', rentPrice: 1500 }],
      ['SaveHouse', { buildingName: 'A栋', roomNo: '102', rentPrice: 980.5 }],
    ]
    for (const [method, ...args] of calls) {
      const r = await backend(page, method, ...args)
      assert.equal(r.ok, true, `${method}: ${JSON.stringify(r)}`)
    }
    const houses = (await backend(page, 'ListHouses', '', 'all')).value
    for (const [name, phone, room] of [['张三', '13800000001', '101'], ['李四', '', '102']]) {
      const house = houses.find((h) => h.roomNo === room)
      const r = await backend(page, 'SaveTenant', { houseId: house.id, name, phone })
      assert.equal(r.ok, true, `SaveTenant: ${JSON.stringify(r)}`)
    }
    await reloadAt(page, '/dashboard')
    await goTo(page, '/rent')
    await waitForRoute(page, '/rent')
    await recordCalls(page)
    await page.locator('.el-table__empty-text', { hasText: '该账期暂无账单' }).waitFor()

    assert.equal(await subtitle(page), `${label(monthsFromNow(0))} · 共 0 笔 · 已收 ¥0.00 · 待收 ¥0.00`)
    assert.deepEqual(await summary(page), ['账单总数 0', '已收租 0 笔 · ¥0.00', '未收租 0 笔 · ¥0.00', '其中欠费 0 笔 · ¥0.00'])
    assert.equal(await page.getByPlaceholder('选择账期').first().inputValue(), monthsFromNow(0))
    assert.ok(await page.getByPlaceholder('搜索租客 / 电话 / 房源').isVisible())
    assert.equal((await page.locator('.legend').innerText()).replace(/\s+/g, ' ').trim(), '欠费 即将到期')
    assert.deepEqual(await headLabels(page), ['账期', '房源', '租客', '租金', '水电/其他', '合计', '应收日', '状态', '收款日期', '操作'])
  })

  it('generates a past month, switches to it, and a second run creates nothing', async () => {
    const { page } = ctx.app
    await page.getByRole('button', { name: '批量生成' }).click()
    const dialog = billDialog(page, '批量生成账单')
    await dialog.waitFor()
    assert.ok(await dialog.getByText('将按当前房源的月租金，为该账期所有在租租客生成账单；已存在的账单会自动跳过。').isVisible())
    const month = dialog.getByPlaceholder('选择账期')
    assert.equal(await month.inputValue(), monthsFromNow(0))
    await typeMonth(month, PAST)
    await dialog.getByRole('button', { name: '开始生成' }).click()
    await expectMessage(page, '已生成 2 条账单', 'success')
    await dialog.waitFor({ state: 'hidden' })
    await expectTenants(page, ['张三', '李四'])
    assert.equal(await page.getByPlaceholder('选择账期').first().inputValue(), PAST)

    const hint = `欠费 逾期 ${OVERDUE_DAYS} 天`
    assert.deepEqual(await rowCells(rowOf(page, '张三')), [PAST, 'A栋-101', '张三 13800000001', '¥1,500.00', '¥0.00', '¥1,500.00', `${PAST}-05`, hint, '—', '收租 催租 编辑 删除'])
    assert.deepEqual(await rowCells(rowOf(page, '李四')), [PAST, 'A栋-102', '李四 -', '¥980.50', '¥0.00', '¥980.50', `${PAST}-05`, hint, '—', '收租 催租 编辑 删除'])
    assert.equal(await rowTint(rowOf(page, '张三')), 'row-overdue')
    assert.equal(await subtitle(page), `${label(PAST)} · 共 2 笔 · 已收 ¥0.00 · 待收 ¥2,480.50`)
    assert.deepEqual(await summary(page), ['账单总数 2', '已收租 0 笔 · ¥0.00', '未收租 2 笔 · ¥2,480.50', '其中欠费 2 笔 · ¥2,480.50'])

    for (const b of (await backend(page, 'ListBills', { month: PAST })).value) billIds[b.tenantName] = b.id

    await page.getByRole('button', { name: '批量生成' }).click()
    await dialog.waitFor()
    assert.equal(await month.inputValue(), PAST)
    await dialog.getByRole('button', { name: '开始生成' }).click()
    await expectMessage(page, '该账期账单已存在，无需重复生成', 'success')
    assert.deepEqual((await recordedCalls(page, 'GenerateBills')).map((c) => c.args), [[PAST], [PAST]])
  })

  it('collects a bill into the ledger without asking, and takes it back', async () => {
    const { page } = ctx.app
    await rowOf(page, '张三').getByRole('button', { name: '收租' }).click()
    await expectMessage(page, '已标记为收租，收支台账已同步', 'success')
    assert.equal(await messageBox(page).count(), 0)
    await waitFor(async () => (await rowCells(rowOf(page, '张三')))[7] === '已收租', 'the bill shown as collected')
    const cells = await rowCells(rowOf(page, '张三'))
    assert.deepEqual(cells.slice(7), ['已收租', TODAY, '取消收租 收据 编辑 删除'])
    assert.equal(await rowTint(rowOf(page, '张三')), '')
    assert.deepEqual(await summary(page), ['账单总数 2', '已收租 1 笔 · ¥1,500.00', '未收租 1 笔 · ¥980.50', '其中欠费 1 笔 · ¥980.50'])
    assert.deepEqual(await ledger(), [
      { type: 'income', amount: 1500, subject: '租金收入', remark: `租金账单#${billIds['张三']}（A栋-101 ${PAST}）` },
    ])

    await rowOf(page, '张三').getByRole('button', { name: '取消收租' }).click()
    await expectMessage(page, '已取消收租', 'success')
    await waitFor(async () => (await rowCells(rowOf(page, '张三')))[8] === '—', 'the paid date cleared')
    assert.equal(await rowTint(rowOf(page, '张三')), 'row-overdue')
    assert.deepEqual(await ledger(), [])
    assert.deepEqual((await recordedCalls(page, 'MarkBillPaid')).map((c) => c.args), [[billIds['张三'], true], [billIds['张三'], false]])
  })

  it('edits the fees with a live total and refuses a second bill for the month', async () => {
    const { page } = ctx.app
    await rowOf(page, '李四').getByRole('button', { name: '编辑' }).click()
    const dialog = billDialog(page, '编辑账单')
    await dialog.waitFor()
    const total = async () => (await dialog.locator('[data-test="form-total"]').innerText()).trim()
    assert.equal(await total(), '合计应收：¥980.50')
    assert.equal(await formItem(dialog, '应收日期').locator('input').inputValue(), `${PAST}-05`)
    await setNumber(dialog, '水费', 12.3)
    await waitFor(async () => (await total()) === '合计应收：¥992.80', 'the total with water')
    await setNumber(dialog, '电费', 45.67)
    await waitFor(async () => (await total()) === '合计应收：¥1,038.47', 'the total with electricity')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '账单已更新', 'success')
    await dialog.waitFor({ state: 'hidden' })
    await waitFor(async () => (await rowCells(rowOf(page, '李四')))[5] === '¥1,038.47', 'the new total in the row')
    assert.deepEqual((await rowCells(rowOf(page, '李四'))).slice(3, 6), ['¥980.50', '¥57.97', '¥1,038.47'])
    assert.deepEqual((await recordedCalls(page, 'SaveBill')).at(-1).args[0], {
      id: billIds['李四'], tenantId: (await backend(page, 'ListBills', { month: PAST })).value.find((b) => b.tenantName === '李四').tenantId,
      billMonth: PAST, rentFee: 980.5, waterFee: 12.3, elecFee: 45.67, otherFee: 0, totalFee: 1038.47, dueDate: `${PAST}-05`,
    })

    // A new bill for 李四 in the month shown: the rent comes from the house, the backend refuses the pair.
    await page.getByRole('button', { name: '新增账单' }).click()
    const created = billDialog(page, '新增账单')
    await created.waitFor()
    assert.equal(await formItem(created, '账期').locator('input').inputValue(), PAST)
    await pick(page, formItem(created, '租客').locator('.el-select'), '李四（A栋-102）')
    assert.equal(await formItem(created, '租金').locator('input').inputValue(), '980.50')
    await created.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '该租客该账期已存在账单', 'error')
    assert.ok(await created.isVisible())
    await created.getByRole('button', { name: '取消' }).click()
    await created.waitFor({ state: 'hidden' })
  })

  it('deletes a bill after confirmation; cancelling makes no call', async () => {
    const { page } = ctx.app
    const ask = async () => {
      await rowOf(page, '张三').getByRole('button', { name: '删除' }).click()
      const box = messageBox(page)
      await box.waitFor()
      assert.equal((await box.locator('.el-message-box__title').innerText()).trim(), '删除账单')
      assert.equal((await box.locator('.el-message-box__message').innerText()).trim(), `确定删除「A栋-101 · 张三」${label(PAST)}的账单吗？`)
      return box
    }
    let box = await ask()
    await box.getByRole('button', { name: '取消', exact: true }).click()
    await box.waitFor({ state: 'hidden' })
    assert.equal((await recordedCalls(page, 'DeleteBill')).length, 0)

    box = await ask()
    await box.getByRole('button', { name: '删除', exact: true }).click()
    await expectMessage(page, '账单已删除', 'success')
    await expectTenants(page, ['李四'])
    assert.equal(await subtitle(page), `${label(PAST)} · 共 1 笔 · 已收 ¥0.00 · 待收 ¥1,038.47`)
  })

  it('an ordinary user sees the bills but no control that changes data', async () => {
    const { page } = ctx.app
    await signOut(page)
    await signIn(page, 'clerk', 'clerk123')
    await waitForRoute(page, '/dashboard')
    await goTo(page, '/rent')
    await waitForRoute(page, '/rent')
    await page.locator('.el-table__empty-text', { hasText: '该账期暂无账单' }).waitFor()
    await typeMonth(page.getByPlaceholder('选择账期').first(), PAST)
    await expectTenants(page, ['李四'])
    assert.deepEqual(await headLabels(page), ['账期', '房源', '租客', '租金', '水电/其他', '合计', '应收日', '状态', '收款日期'])
    assert.equal(await page.getByRole('button', { name: '批量生成' }).count(), 0)
    assert.equal(await page.getByRole('button', { name: '新增账单' }).count(), 0)
    assert.equal(await page.locator('.el-table__body .el-button').count(), 0)
    assert.deepEqual(await summary(page), ['账单总数 1', '已收租 0 笔 · ¥0.00', '未收租 1 笔 · ¥1,038.47', '其中欠费 1 笔 · ¥1,038.47'])
  })
})
