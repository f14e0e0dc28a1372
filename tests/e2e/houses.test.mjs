// The houses screen in the real window: adding, editing, filtering and deleting houses, and what
// an ordinary user is not offered.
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

const rowOf = (page, name) =>
  tableRows(page).filter({ has: page.locator('.house-name', { hasText: exactly(name) }) })
const rowCells = (row) => texts(row.locator('td'))
const houseNames = (page) => texts(page.locator('.el-table__body .house-name'))
const subtitle = async (page) => (await page.locator('[data-test="house-counts"]').innerText()).trim()
const recordCount = async (page) => (await page.locator('[data-test="house-total"]').innerText()).trim()
const houseDialog = (page, title) => page.getByRole('dialog', { name: title })

async function fillHouse(page, dialog, h) {
  await formItem(dialog, '楼栋').locator('input').fill(h.building)
  await formItem(dialog, '房号').locator('input').fill(h.room)
  if (h.type) await pick(page, formItem(dialog, '户型').locator('.el-select'), h.type)
  if (h.area !== undefined) await setNumber(dialog, '面积(㎡)', h.area)
  if (h.rent !== undefined) await setNumber(dialog, '月租金', h.rent)
  if (h.deposit !== undefined) await setNumber(dialog, '押金', h.deposit)
  if (h.status) await pick(page, formItem(dialog, '状态').locator('.el-select'), h.status)
  if (h.remark !== undefined) await formItem(dialog, '备注').locator('textarea').fill(h.remark)
}

// Waits until the list shows exactly these houses, in this order.
async function expectHouses(page, names) {
  let seen
  await waitFor(async () => JSON.stringify((seen = await houseNames(page))) === JSON.stringify(names), () => `houses ${names} (seen ${seen})`)
}

const HOUSES = [
  {
    building: 'A栋', room: '101', type: '一室一厅', area: 35.5, rent: 1200, deposit: 2400, status: null, remark: '',
    cells: ['A栋-101 一室一厅', '35.5 ㎡', '¥1,200.00', '¥2,400.00', '空置', '—', '—'],
  },
  {
    building: 'A栋', room: '102', rent: 850.5, status: '已出租', remark: '朝南，带阳台',
    cells: ['A栋-102 单间', '-', '¥850.50', '¥0.00', '已出租', '—', '朝南，带阳台'],
  },
  {
    building: ' B栋 ', room: '201', type: '商铺', area: 60, rent: 12345.67, deposit: 5000, status: '维修中',
    cells: ['B栋-201 商铺', '60 ㎡', '¥12,345.67', '¥5,000.00', '维修中', '—', '—'],
  },
  { building: 'B栋', room: '202', type: '两室一厅', area: 48, rent: 1600, cells: null },
  { building: 'C栋', room: '301', type: '其他', area: 20, rent: 600, cells: null },
]

describe('houses screen', { timeout: 300000 }, () => {
  const ctx = useApp()
  const it = ctx.it

  it('shows an empty register with its head, toolbar and columns', async () => {
    const { page } = ctx.app
    for (const [method, ...args] of [['InitAdmin', 'admin', 'secret1'], ['CreateUser', 'clerk', 'clerk123', 'user']]) {
      const r = await backend(page, method, ...args)
      assert.equal(r.ok, true, `${method}: ${JSON.stringify(r)}`)
    }
    await reloadAt(page, '/dashboard')
    await goTo(page, '/houses')
    await waitForRoute(page, '/houses')
    await recordCalls(page)
    await page.locator('.el-table__empty-text', { hasText: '暂无房源，点击右上角新增' }).waitFor()

    assert.equal(await subtitle(page), '共 0 套 · 已出租 0 · 空置 0 · 维修中 0')
    assert.equal(await recordCount(page), '共 0 条记录')
    assert.ok(await page.getByRole('button', { name: '新增房源' }).isVisible())
    assert.ok(await page.getByPlaceholder('搜索楼栋 / 房号 / 租客').isVisible())
    assert.deepEqual(await headLabels(page), ['房源', '面积', '月租金', '押金', '状态', '当前租客', '备注', '操作'])
  })

  it('adds houses through the dialog and shows them formatted', async () => {
    const { page } = ctx.app
    for (const h of HOUSES) {
      await page.getByRole('button', { name: '新增房源' }).click()
      const dialog = houseDialog(page, '新增房源')
      await dialog.waitFor()
      await fillHouse(page, dialog, h)
      await dialog.getByRole('button', { name: '保存' }).click()
      await expectMessage(page, '房源已添加', 'success')
      await dialog.waitFor({ state: 'hidden' })
    }
    await expectHouses(page, ['A栋-101', 'A栋-102', 'B栋-201', 'B栋-202', 'C栋-301'])
    for (const h of HOUSES.filter((x) => x.cells)) {
      const cells = await rowCells(rowOf(page, `${h.building.trim()}-${h.room}`))
      assert.deepEqual(cells, [...h.cells, '编辑 删除'])
    }
    assert.equal(await subtitle(page), '共 5 套 · 已出租 1 · 空置 3 · 维修中 1')
    assert.equal(await recordCount(page), '共 5 条记录')

    // The dialog sends the whole form; a new house has id 0 and the defaults it was not given.
    const first = (await recordedCalls(page, 'SaveHouse'))[0].args[0]
    assert.deepEqual(first, {
      id: 0, buildingName: 'A栋', roomNo: '101', roomType: '一室一厅', area: 35.5,
      rentPrice: 1200, deposit: 2400, status: 'vacant', remark: '',
    })
  })

  it('a new house starts from a blank form', async () => {
    const { page } = ctx.app
    await page.getByRole('button', { name: '新增房源' }).click()
    const dialog = houseDialog(page, '新增房源')
    await dialog.waitFor()
    const values = {}
    for (const label of ['楼栋', '房号', '面积(㎡)', '月租金', '押金']) values[label] = await formItem(dialog, label).locator('input').inputValue()
    for (const label of ['户型', '状态']) values[label] = (await formItem(dialog, label).locator('.el-select').innerText()).trim()
    values['备注'] = await formItem(dialog, '备注').locator('textarea').inputValue()
    assert.deepEqual(values, {
      楼栋: '', 房号: '', '面积(㎡)': '0.0', 月租金: '0.00', 押金: '0.00', 户型: '单间', 状态: '空置', 备注: '',
    })
    await dialog.getByRole('button', { name: '取消' }).click()
    await dialog.waitFor({ state: 'hidden' })
  })

  it('an empty building or room shows its message under the field without a call', async () => {
    const { page } = ctx.app
    const saves = await callCount(page, 'SaveHouse')
    await page.getByRole('button', { name: '新增房源' }).click()
    const dialog = houseDialog(page, '新增房源')
    await dialog.waitFor()
    // Leaving the empty field is enough to mark it.
    await formItem(dialog, '楼栋').locator('input').focus()
    await formItem(dialog, '房号').locator('input').focus()
    await waitFor(async () => (await fieldErrors(dialog)).includes('请输入楼栋名称'), 'the building field error')

    await formItem(dialog, '房号').locator('input').fill('999')
    await formItem(dialog, '楼栋').locator('input').fill('   ')
    await dialog.getByRole('button', { name: '保存' }).click()
    await waitFor(async () => (await fieldErrors(dialog)).length === 1, 'one field error')
    assert.deepEqual(await texts(formItem(dialog, '楼栋').locator('.el-form-item__error')), ['请输入楼栋名称'])

    await formItem(dialog, '楼栋').locator('input').fill('D栋')
    await formItem(dialog, '房号').locator('input').fill('')
    await dialog.getByRole('button', { name: '保存' }).click()
    await waitFor(async () => (await texts(formItem(dialog, '房号').locator('.el-form-item__error'))).includes('请输入房号'), 'the room field error')
    assert.equal(await callCount(page, 'SaveHouse'), saves)
    assert.ok(await dialog.isVisible())
    await dialog.getByRole('button', { name: '取消' }).click()
    await dialog.waitFor({ state: 'hidden' })
  })

  it('edits a house, keeping the dialog open on a duplicate', async () => {
    const { page } = ctx.app
    await rowOf(page, 'A栋-102').getByRole('button', { name: '编辑' }).click()
    const dialog = houseDialog(page, '编辑房源')
    await dialog.waitFor()
    assert.equal(await formItem(dialog, '房号').locator('input').inputValue(), '102')
    assert.equal(await formItem(dialog, '月租金').locator('input').inputValue(), '850.50')
    assert.equal((await formItem(dialog, '状态').locator('.el-select').innerText()).trim(), '已出租')
    assert.equal(await formItem(dialog, '备注').locator('textarea').inputValue(), '朝南，带阳台')

    await formItem(dialog, '房号').locator('input').fill('101')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '该楼栋房号已存在', 'error')
    assert.ok(await dialog.isVisible())
    assert.equal(await formItem(dialog, '房号').locator('input').inputValue(), '101')

    await fillHouse(page, dialog, { building: 'A栋', room: '103', rent: 900, status: '空置', remark: '' })
    await dialog.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '房源已更新', 'success')
    await dialog.waitFor({ state: 'hidden' })
    await expectHouses(page, ['A栋-101', 'A栋-103', 'B栋-201', 'B栋-202', 'C栋-301'])
    assert.deepEqual(await rowCells(rowOf(page, 'A栋-103')), ['A栋-103 单间', '-', '¥900.00', '¥0.00', '空置', '—', '—', '编辑 删除'])
    const sent = (await recordedCalls(page, 'SaveHouse')).at(-1).args[0]
    assert.notEqual(sent.id, 0)
    assert.equal(await subtitle(page), '共 5 套 · 已出租 0 · 空置 4 · 维修中 1')
  })

  it('filters by status and keyword, and the counts follow the filter', async () => {
    const { page } = ctx.app
    const lists = () => recordedCalls(page, 'ListHouses')
    const before = (await lists()).length
    const statusSelect = page.locator('.toolbar .el-select')
    const search = page.getByPlaceholder('搜索楼栋 / 房号 / 租客')

    await pick(page, statusSelect, '维修中')
    await expectHouses(page, ['B栋-201'])
    assert.equal(await subtitle(page), '共 1 套 · 已出租 0 · 空置 0 · 维修中 1')

    await pick(page, statusSelect, '空置')
    await expectHouses(page, ['A栋-101', 'A栋-103', 'B栋-202', 'C栋-301'])
    assert.equal(await subtitle(page), '共 4 套 · 已出租 0 · 空置 4 · 维修中 0')
    assert.equal(await recordCount(page), '共 4 条记录')

    await search.fill('  B栋 ')
    await search.press('Enter')
    await expectHouses(page, ['B栋-202'])
    assert.equal(await subtitle(page), '共 1 套 · 已出租 0 · 空置 1 · 维修中 0')

    await pick(page, statusSelect, '全部状态')
    await expectHouses(page, ['B栋-201', 'B栋-202'])

    // Typing alone does not search; 查询 does.
    await search.fill('30')
    await page.waitForTimeout(300)
    await expectHouses(page, ['B栋-201', 'B栋-202'])
    await page.getByRole('button', { name: '查询' }).click()
    await expectHouses(page, ['C栋-301'])

    await search.hover()
    await page.locator('.toolbar .el-input__clear').click()
    await expectHouses(page, ['A栋-101', 'A栋-103', 'B栋-201', 'B栋-202', 'C栋-301'])
    assert.equal(await subtitle(page), '共 5 套 · 已出租 0 · 空置 4 · 维修中 1')

    const sent = (await lists()).slice(before).map((c) => c.args)
    assert.deepEqual(sent, [
      ['', 'repairing'],
      ['', 'vacant'],
      ['B栋', 'vacant'],
      ['B栋', 'all'],
      ['30', 'all'],
      ['', 'all'],
    ])
  })

  it('deletes a house after confirmation; cancelling makes no call', async () => {
    const { page } = ctx.app
    const ask = async () => {
      await rowOf(page, 'C栋-301').getByRole('button', { name: '删除' }).click()
      const box = messageBox(page)
      await box.waitFor()
      assert.equal((await box.locator('.el-message-box__title').innerText()).trim(), '删除房源')
      assert.equal((await box.locator('.el-message-box__message').innerText()).trim(), '确定删除房源「C栋-301」吗？')
      assert.deepEqual(await texts(box.locator('.el-message-box__btns .el-button')), ['取消', '删除'])
      return box
    }
    const lists = await callCount(page, 'ListHouses')
    // Once with 取消, once with the box's close button.
    for (const close of [(box) => box.getByRole('button', { name: '取消', exact: true }), (box) => box.locator('.el-message-box__headerbtn')]) {
      const box = await ask()
      await close(box).click()
      await box.waitFor({ state: 'hidden' })
    }
    assert.equal(await callCount(page, 'DeleteHouse'), 0)
    assert.equal(await callCount(page, 'ListHouses'), lists)
    assert.equal(await tableRows(page).count(), 5)

    const box = await ask()
    await box.getByRole('button', { name: '删除', exact: true }).click()
    await expectMessage(page, '房源已删除', 'success')
    await expectHouses(page, ['A栋-101', 'A栋-103', 'B栋-201', 'B栋-202'])
    assert.equal(await callCount(page, 'DeleteHouse'), 1)
    assert.equal(await subtitle(page), '共 4 套 · 已出租 0 · 空置 3 · 维修中 1')
  })

  it('an ordinary user sees neither 新增房源 nor the 操作 column', async () => {
    const { page } = ctx.app
    await signOut(page)
    await signIn(page, 'clerk', 'clerk123')
    await waitForRoute(page, '/dashboard')
    await goTo(page, '/houses')
    await waitForRoute(page, '/houses')
    await expectHouses(page, ['A栋-101', 'A栋-103', 'B栋-201', 'B栋-202'])
    assert.deepEqual(await headLabels(page), ['房源', '面积', '月租金', '押金', '状态', '当前租客', '备注'])
    assert.equal(await page.getByRole('button', { name: '新增房源' }).count(), 0)
    assert.equal(await page.locator('.el-table__body .el-button').count(), 0)
    assert.equal(await subtitle(page), '共 4 套 · 已出租 0 · 空置 3 · 维修中 1')
  })
})
