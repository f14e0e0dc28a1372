// Importing houses and tenants from a spreadsheet in the real window: the template, a refused row
// and skipping it, an ID number Excel turned into a number, an old .xls, and a tenant for a house
// the register already has. File dialogs are answered with xdotool; workbooks are made by openpyxl.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { mkdtemp, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { after, before, describe } from 'node:test'
import { promisify } from 'node:util'
import { answerFileDialog } from './lib/harness.mjs'
import {
  backend,
  exactly,
  expectMessage,
  goTo,
  reloadAt,
  tableRows,
  texts,
  useApp,
  waitFor,
  waitForRoute,
} from './lib/ui.mjs'

const run = promisify(execFile)
const MAKE = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'core', 'xlsx_make.py')
const PYTHON = '/usr/bin/python3'

// A workbook as Excel saves it (shared strings, numbers as numbers), one sheet of these rows.
async function workbook(file, rows) {
  const layout = file + '.json'
  await writeFile(layout, JSON.stringify({ sheets: [{ name: 'Sheet1', rows }] }))
  await run(PYTHON, [MAKE, file, layout])
  return file
}

// What openpyxl reads in the first sheet: one array of values per row.
async function readWorkbook(file) {
  const code = 'import json,sys,openpyxl\nws=openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n' +
    'print(json.dumps([[c.value for c in r] for r in ws.iter_rows()], ensure_ascii=False))'
  return JSON.parse((await run(PYTHON, ['-c', code, file])).stdout)
}

const houseRow = (page, name) =>
  tableRows(page).filter({ has: page.locator('.house-name', { hasText: exactly(name) }) })
const importDialog = (page) => page.locator('.import-dialog')
const summary = (page) => importDialog(page).locator('[data-test="import-summary"]')

describe('excel import', { timeout: 600000 }, () => {
  const ctx = useApp()
  const it = ctx.it
  let dir

  before(async () => {
    dir = await mkdtemp(path.join(tmpdir(), 'domusfeld-import-'))
  })
  after(async () => {
    if (dir) await rm(dir, { recursive: true, force: true })
  })

  async function openImport(page) {
    await page.getByRole('button', { name: 'Excel 导入' }).click()
    await importDialog(page).waitFor()
    await importDialog(page).locator('[data-test="import-file"]').waitFor()
  }

  // From the first step to the preview of the chosen file.
  async function previewOf(page, file) {
    await openImport(page)
    await importDialog(page).getByRole('button', { name: '选择文件' }).click()
    await answerFileDialog(ctx.app, '选择 Excel 文件', file)
    await importDialog(page).getByText(path.basename(file)).waitFor()
    await importDialog(page).getByRole('button', { name: '下一步' }).click()
    await importDialog(page).locator('[data-test="import-mapping"]').waitFor()
    await importDialog(page).getByRole('button', { name: '预览校验' }).click()
    await summary(page).waitFor()
    return (await summary(page).innerText()).trim()
  }

  async function finishImport(page, doneText) {
    await importDialog(page).getByRole('button', { name: '开始导入' }).click()
    await importDialog(page).locator('[data-test="import-done"]').getByText(doneText).waitFor()
    await importDialog(page).getByRole('button', { name: '完成' }).click()
    await importDialog(page).waitFor({ state: 'hidden' })
  }

  async function closeImport(page) {
    await importDialog(page).locator('.el-dialog__headerbtn').click()
    await importDialog(page).waitFor({ state: 'hidden' })
  }

  const resultCells = (page) => texts(importDialog(page).locator('.el-table__body tr.el-table__row td:last-child'))

  it('the template, filled with three rooms, imports them with the one tenant', async () => {
    const { page } = ctx.app
    assert.equal((await backend(page, 'InitAdmin', 'admin', 'secret1')).ok, true)
    await reloadAt(page, '/dashboard')
    await goTo(page, '/houses')
    await waitForRoute(page, '/houses')
    await openImport(page)
    await importDialog(page).getByText('下载导入模板').click()
    await answerFileDialog(ctx.app, '下载导入模板', path.join(dir, '模板'))
    const template = path.join(dir, '模板.xlsx')
    await expectMessage(page, `模板已保存到 ${template}`, 'success')
    await closeImport(page)

    // The landlord keeps the example row for a room with its tenant and adds two empty rooms.
    const fill = 'import sys,openpyxl\nwb=openpyxl.load_workbook(sys.argv[1]);ws=wb.worksheets[0]\n' +
      'ws.append(["A栋","102","单间",20,900,900,"空置"])\nws.append(["B栋","201","商铺",60,5000])\nwb.save(sys.argv[1])'
    await run(PYTHON, ['-c', fill, template])
    assert.equal(await previewOf(page, template), '共 3 行：可导入 3 行（新增房源 3 套、租客 1 位），提示 0 行，错误 0 行')
    await finishImport(page, '已导入房源 3 套、租客 1 位')

    await houseRow(page, 'B栋-201').waitFor()
    const cells = await texts(houseRow(page, 'A栋-101').locator('td'))
    assert.deepEqual(cells.slice(4, 6), ['已出租', '张三'])
    assert.equal((await texts(houseRow(page, 'A栋-102').locator('td')))[4], '空置')
  })

  it('a repeated room is refused until the errors are skipped, and the refused rows can be saved', async () => {
    const { page } = ctx.app
    const file = await workbook(path.join(dir, 'dup.xlsx'), [['楼栋', '房号', '月租金'], ['C栋', '301', 800], ['C栋', '302', 800], ['C栋', '301', 850]])
    assert.equal(await previewOf(page, file), '共 3 行：可导入 2 行（新增房源 2 套、租客 0 位），提示 0 行，错误 1 行')
    assert.ok((await resultCells(page)).includes('错误 该楼栋房号已存在（与第 2 行重复）'))

    await importDialog(page).getByRole('button', { name: '开始导入' }).click()
    await expectMessage(page, '仍有 1 行未通过校验，请修正后重新导入，或勾选“跳过错误行”', 'error')
    assert.ok(await importDialog(page).locator('[data-test="import-preview"]').isVisible())

    await importDialog(page).getByRole('button', { name: '导出错误行' }).click()
    await answerFileDialog(ctx.app, '导出错误行', path.join(dir, 'errors.xlsx'))
    await expectMessage(page, `错误行已保存到 ${path.join(dir, 'errors.xlsx')}`, 'success')
    assert.deepEqual(await readWorkbook(path.join(dir, 'errors.xlsx')), [
      ['楼栋', '房号', '月租金', '错误原因'],
      ['C栋', '301', 850, '该楼栋房号已存在（与第 2 行重复）'],
    ])

    await importDialog(page).getByText('跳过错误行，仅导入其余 2 行').click()
    await finishImport(page, '已导入房源 2 套、租客 0 位')
    await houseRow(page, 'C栋-302').waitFor()
  })

  it('an ID number stored as a number refuses its row', async () => {
    const { page } = ctx.app
    const file = await workbook(path.join(dir, 'id.xlsx'), [['楼栋', '房号', '姓名', '身份证号'], ['D栋', '401', '王五', 440301199001011000]])
    assert.equal(await previewOf(page, file), '共 1 行：可导入 0 行（新增房源 0 套、租客 0 位），提示 0 行，错误 1 行')
    assert.deepEqual(await resultCells(page), ['错误 身份证号在表格中是数字格式，后几位可能已丢失，请将该列设为文本后重新录入'])
    await closeImport(page)
  })

  it('an old .xls is sent back with the 另存为 guidance and the dialog stays on its first step', async () => {
    const { page } = ctx.app
    const file = path.join(dir, 'old.xls')
    await writeFile(file, Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0, 0, 0, 0]))
    await openImport(page)
    await importDialog(page).getByRole('button', { name: '选择文件' }).click()
    await answerFileDialog(ctx.app, '选择 Excel 文件', file)
    await expectMessage(page, '.xls 为旧版 Excel 格式，请在 Excel 或 WPS 中“另存为” .xlsx 后再导入', 'error')
    assert.ok(await importDialog(page).locator('[data-test="import-file"]').isVisible())
    assert.equal(await importDialog(page).getByRole('button', { name: '下一步' }).isDisabled(), true)
    await closeImport(page)
  })

  it('a tenant row for a vacant house already in the register imports only the tenant', async () => {
    const { page } = ctx.app
    const file = await workbook(path.join(dir, 'tenant.xlsx'), [['楼栋', '房号', '姓名', '联系电话', '入住日期'], ['A栋', '102', '赵六', 13900139000, '2024/3/1']])
    assert.equal(await previewOf(page, file), '共 1 行：可导入 1 行（新增房源 0 套、租客 1 位），提示 1 行，错误 0 行')
    const row = importDialog(page).locator('.el-table__body tr.el-table__row').first()
    assert.deepEqual((await texts(row.locator('td'))).slice(7), ['仅导入租客', '提示 房源已存在，仅导入租客'])
    await finishImport(page, '已导入房源 0 套、租客 1 位')
    await waitFor(async () => (await texts(houseRow(page, 'A栋-102').locator('td')))[5] === '赵六', 'A栋-102 with its tenant')
    assert.equal((await texts(houseRow(page, 'A栋-102').locator('td')))[4], '已出租')
    const tenants = await backend(page, 'ListTenants', '赵六', 0)
    assert.equal(tenants.value[0].checkinDate, '2024-03-01')
    assert.equal(tenants.value[0].phone, '13900139000')
  })
})
