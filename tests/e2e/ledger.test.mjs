// Repairs and the income and expense ledger in the real window: an ordinary user registers a
// repair, an administrator progresses it; the administrator keeps the ledger and reads its cards,
// which an ordinary user never reaches.
import assert from 'node:assert/strict'
import { describe } from 'node:test'
import {
  backend,
  callCount,
  exactly,
  expectMessage,
  fieldErrors,
  formItem,
  goTo,
  headLabels,
  menuLabels,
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

const localMonth = () => {
  const d = new Date()
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`
}
const monthText = (m) => `${Number(m.slice(0, 4))}年${Number(m.slice(5, 7))}月`

const rowCells = (row) => texts(row.locator('td'))
const rowWith = (page, text) => tableRows(page).filter({ hasText: text })
const dialogNamed = (page, title) => page.getByRole('dialog', { name: title })
const pageSub = async (page) => (await page.locator('.page-sub').innerText()).replace(/\s+/g, ' ').trim()

async function expectRows(page, count) {
  let seen
  await waitFor(async () => (seen = await tableRows(page).count()) === count, () => `${count} rows (seen ${seen})`)
}
async function expectSub(page, text) {
  let seen
  await waitFor(async () => (seen = await pageSub(page)) === text, () => `subtitle "${text}" (seen "${seen}")`)
}
async function open(page, route) {
  await goTo(page, route)
  await waitForRoute(page, route)
}

// The three cards' figures, and the balance's colour.
async function cards(page) {
  const values = await texts(page.locator('.summary-value'))
  const colour = await page.locator('[data-test="card-balance"] .summary-value').evaluate((e) => getComputedStyle(e).color)
  return { values, colour }
}
async function expectCards(page, values, colour) {
  let seen
  await waitFor(
    async () => {
      seen = await cards(page)
      return JSON.stringify(seen) === JSON.stringify({ values, colour })
    },
    () => `cards ${values} ${colour} (seen ${JSON.stringify(seen)})`,
  )
}
const DANGER = 'rgb(229, 72, 77)'
const DARK_BLUE = 'rgb(27, 44, 68)'

async function fillEntry(page, dialog, { type, amount, subject, remark }) {
  if (type) await dialog.locator('.el-radio', { hasText: exactly(type) }).click()
  if (amount !== undefined) await setNumber(dialog, '金额', amount)
  if (subject !== undefined) await formItem(dialog, '事项').locator('input').fill(subject)
  if (remark !== undefined) await formItem(dialog, '备注').locator('textarea').fill(remark)
}

describe('repairs and the ledger', { timeout: 300000 }, () => {
  const ctx = useApp()
  const it = ctx.it

  it('an ordinary user registers a repair and never reaches the ledger', async () => {
    const { page } = ctx.app
    for (const [method, ...args] of [
      ['InitAdmin', 'admin', 'secret1'],
      ['CreateUser', 'clerk', 'clerk123', 'user'],
      ['SaveHouse', { buildingName: '3栋', roomNo: '201' }],
      ['SaveHouse', { buildingName: '5栋', roomNo: '502' }],
    ]) {
      const r = await backend(page, method, ...args)
      assert.equal(r.ok, true, `${method}: ${JSON.stringify(r)}`)
    }
    await reloadAt(page, '/dashboard')
    await signOut(page)
    await signIn(page, 'clerk', 'clerk123')
    await waitForRoute(page, '/dashboard')
    assert.ok(!(await menuLabels(page)).includes('收支台账'))

    // Typed or bookmarked, the ledger's address still lands on the dashboard; the backend refuses too.
    await goTo(page, '/finance')
    await waitForRoute(page, '/dashboard')
    const refused = await backend(page, 'ListFinances', '', 'all', '')
    assert.deepEqual(refused, { ok: false, error: '无权限操作，请使用管理员账号', type: 'string' })

    await open(page, '/repairs')
    await recordCalls(page)
    await page.locator('.el-table__empty-text', { hasText: '暂无报修记录' }).waitFor()
    assert.equal(await pageSub(page), '共 0 条 · 待处理 0 · 处理中 0 · 已完成 0 · 维修支出 ¥0.00')
    assert.deepEqual(await headLabels(page), ['房源', '报修内容', '状态', '维修费用', '登记人', '登记时间'])

    await page.getByRole('button', { name: '登记报修' }).click()
    const dialog = dialogNamed(page, '登记报修')
    await dialog.waitFor()
    assert.ok(await dialog.getByText('提交后将进入待处理状态，由管理员安排维修。').isVisible())
    assert.deepEqual(await texts(dialog.locator('.el-form-item__label')), ['房源', '报修内容'])

    // No house: refused at the field, no call.
    await formItem(dialog, '报修内容').locator('textarea').fill('卫生间水龙头漏水')
    await dialog.getByRole('button', { name: '保存' }).click()
    await waitFor(async () => (await fieldErrors(dialog)).includes('请选择房源'), 'the house field error')
    assert.equal(await callCount(page, 'SaveRepair'), 0)

    // Blanks pass the form; the backend's refusal shows and the dialog stays.
    await pick(page, formItem(dialog, '房源').locator('.el-select'), '3栋-201')
    await formItem(dialog, '报修内容').locator('textarea').fill('   ')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '请输入报修内容', 'error')
    assert.ok(await dialog.isVisible())

    await formItem(dialog, '报修内容').locator('textarea').fill('卫生间水龙头漏水')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '报修已登记', 'success')
    await dialog.waitFor({ state: 'hidden' })
    await expectRows(page, 1)
    const cells = await rowCells(tableRows(page).first())
    assert.deepEqual(cells.slice(0, 5), ['3栋-201', '卫生间水龙头漏水', '待处理', '—', 'clerk'])
    assert.match(cells[5], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/)
    assert.equal(await pageSub(page), '共 1 条 · 待处理 1 · 处理中 0 · 已完成 0 · 维修支出 ¥0.00')
    assert.equal(await page.locator('.el-table__body .el-button').count(), 0)
  })

  it('an administrator progresses the repair, filters and deletes', async () => {
    const { page } = ctx.app
    await signOut(page)
    await signIn(page, 'admin', 'secret1')
    await waitForRoute(page, '/dashboard')
    await open(page, '/repairs')
    await expectRows(page, 1)
    assert.ok((await headLabels(page)).includes('操作'))

    for (const step of [
      { status: '处理中', cost: 120.5, cells: ['3栋-201', '门锁与水龙头', '处理中', '¥120.50', 'clerk'], sub: '共 1 条 · 待处理 0 · 处理中 1 · 已完成 0 · 维修支出 ¥120.50' },
      { status: '已完成', cost: 1300, cells: ['3栋-201', '门锁与水龙头', '已完成', '¥1,300.00', 'clerk'], sub: '共 1 条 · 待处理 0 · 处理中 0 · 已完成 1 · 维修支出 ¥1,300.00' },
    ]) {
      await tableRows(page).first().getByRole('button', { name: '编辑' }).click()
      const dialog = dialogNamed(page, '编辑报修')
      await dialog.waitFor()
      await formItem(dialog, '报修内容').locator('textarea').fill('  门锁与水龙头 ')
      await pick(page, formItem(dialog, '处理状态').locator('.el-select'), step.status)
      await setNumber(dialog, '维修费用', step.cost)
      await dialog.getByRole('button', { name: '保存' }).click()
      await expectMessage(page, '报修已更新', 'success')
      await dialog.waitFor({ state: 'hidden' })
      await expectSub(page, step.sub)
      assert.deepEqual((await rowCells(tableRows(page).first())).slice(0, 5), step.cells)
    }

    // An administrator's new record also starts pending and free.
    await page.getByRole('button', { name: '登记报修' }).click()
    const dialog = dialogNamed(page, '登记报修')
    await dialog.waitFor()
    await pick(page, formItem(dialog, '房源').locator('.el-select'), '5栋-502')
    await formItem(dialog, '报修内容').locator('textarea').fill('空调不制冷')
    await pick(page, formItem(dialog, '处理状态').locator('.el-select'), '已完成')
    await setNumber(dialog, '维修费用', 50)
    await dialog.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '报修已登记', 'success')
    await expectSub(page, '共 2 条 · 待处理 1 · 处理中 0 · 已完成 1 · 维修支出 ¥1,300.00')
    assert.deepEqual((await rowCells(rowWith(page, '空调不制冷'))).slice(0, 5), ['5栋-502', '空调不制冷', '待处理', '—', 'admin'])

    await pick(page, page.locator('.toolbar .el-select'), '已完成')
    await expectSub(page, '共 1 条 · 待处理 0 · 处理中 0 · 已完成 1 · 维修支出 ¥1,300.00')
    await pick(page, page.locator('.toolbar .el-select'), '全部状态')
    const search = page.getByPlaceholder('搜索报修内容 / 房源')
    await search.fill('502')
    await search.press('Enter')
    await expectSub(page, '共 1 条 · 待处理 1 · 处理中 0 · 已完成 0 · 维修支出 ¥0.00')
    assert.deepEqual((await recordedCalls(page, 'ListRepairs')).slice(-3).map((c) => c.args), [['', 'done'], ['', 'all'], ['502', 'all']])

    await rowWith(page, '空调不制冷').getByRole('button', { name: '删除' }).click()
    const box = messageBox(page)
    await box.waitFor()
    assert.equal((await box.locator('.el-message-box__title').innerText()).trim(), '删除报修')
    assert.equal((await box.locator('.el-message-box__message').innerText()).trim(), '确定删除这条报修记录吗？')
    await box.getByRole('button', { name: '删除', exact: true }).click()
    await expectMessage(page, '报修记录已删除', 'success')
    await page.locator('.el-table__empty-text', { hasText: '暂无报修记录' }).waitFor()
  })

  it('keeps the ledger: adds, edits and deletes entries and the cards follow', async () => {
    const { page } = ctx.app
    await open(page, '/finance')
    const month = localMonth()
    await page.locator('.el-table__empty-text', { hasText: '该月份暂无收支记录' }).waitFor()
    assert.equal(await pageSub(page), `${monthText(month)} · 共 0 条记录`)
    await expectCards(page, ['¥0.00', '¥0.00', '¥0.00'], DARK_BLUE)
    assert.deepEqual(await headLabels(page), ['时间', '类型', '金额', '事项', '备注', '操作'])

    // Amount 0 is refused before any call.
    await page.getByRole('button', { name: '新增收支' }).click()
    let dialog = dialogNamed(page, '新增收支')
    await dialog.waitFor()
    await fillEntry(page, dialog, { subject: '押金' })
    const saves = await callCount(page, 'SaveFinance')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '金额必须大于 0', 'warning')
    assert.equal(await callCount(page, 'SaveFinance'), saves)

    await fillEntry(page, dialog, { amount: 1000, subject: ' 押金 ', remark: '3栋-201 入住' })
    await dialog.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '收支记录已添加', 'success')
    await dialog.waitFor({ state: 'hidden' })

    await page.getByRole('button', { name: '新增收支' }).click()
    dialog = dialogNamed(page, '新增收支')
    await dialog.waitFor()
    assert.equal(await formItem(dialog, '事项').locator('input').inputValue(), '')
    await fillEntry(page, dialog, { type: '支出', amount: 1120, subject: '维修水龙头' })
    await dialog.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '收支记录已添加', 'success')
    await expectRows(page, 2)
    await expectCards(page, ['¥1,000.00', '¥1,120.00', '¥-120.00'], DANGER)
    assert.equal(await pageSub(page), `${monthText(month)} · 共 2 条记录`)
    const outcome = await rowCells(rowWith(page, '维修水龙头'))
    assert.deepEqual(outcome.slice(1, 5), ['支出', '-¥1,120.00', '维修水龙头', '—'])
    assert.ok(outcome[0].startsWith(month + '-'))
    assert.deepEqual((await rowCells(rowWith(page, '押金'))).slice(1, 5), ['收入', '+¥1,000.00', '押金', '3栋-201 入住'])

    // An edit keeps the entry's time.
    await rowWith(page, '维修水龙头').getByRole('button', { name: '编辑' }).click()
    dialog = dialogNamed(page, '编辑收支')
    await dialog.waitFor()
    assert.equal(await formItem(dialog, '金额').locator('input').inputValue(), '1120.00')
    await fillEntry(page, dialog, { amount: 800 })
    await dialog.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '收支记录已更新', 'success')
    await expectCards(page, ['¥1,000.00', '¥800.00', '¥200.00'], DARK_BLUE)
    assert.equal((await rowCells(rowWith(page, '维修水龙头')))[0], outcome[0])

    await pick(page, page.locator('.toolbar .el-select'), '收入')
    await expectRows(page, 1)
    await expectCards(page, ['¥1,000.00', '¥0.00', '¥1,000.00'], DARK_BLUE)
    await pick(page, page.locator('.toolbar .el-select'), '全部类型')
    await expectRows(page, 2)

    await rowWith(page, '押金').getByRole('button', { name: '删除' }).click()
    const box = messageBox(page)
    await box.waitFor()
    assert.equal((await box.locator('.el-message-box__title').innerText()).trim(), '删除收支')
    assert.equal((await box.locator('.el-message-box__message').innerText()).trim(), '确定删除「押金」这条收支记录吗？')
    await box.getByRole('button', { name: '删除', exact: true }).click()
    await expectMessage(page, '收支记录已删除', 'success')
    await expectRows(page, 1)
    await expectCards(page, ['¥0.00', '¥800.00', '¥-800.00'], DANGER)

    // Another month lists nothing of this one.
    const picker = page.getByPlaceholder('选择月份')
    await picker.fill('2020-01')
    await picker.press('Enter')
    await page.locator('.el-table__empty-text', { hasText: '该月份暂无收支记录' }).waitFor()
    await expectSub(page, '2020年1月 · 共 0 条记录')
    assert.deepEqual((await recordedCalls(page, 'ListFinances')).at(-1).args, ['2020-01', 'all', ''])
  })
})
