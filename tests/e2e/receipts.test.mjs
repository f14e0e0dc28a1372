// Receipts in the real window: the header set on the settings screen, a receipt issued for a
// collected bill and saved through the save dialog as a PDF whose text is read back with
// pdftotext, a reprint under the same number, a reissue after the bill was edited, and the
// receipts exported from the settings screen.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { mkdtemp, readFile, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { after, before, describe } from 'node:test'
import { promisify } from 'node:util'
import { answerFileDialog } from './lib/harness.mjs'
import { pdfText } from './lib/pdf.mjs'
import {
  backend,
  exactly,
  expectMessage,
  formItem,
  goTo,
  messageBox,
  reloadAt,
  tableRows,
  texts,
  useApp,
  waitFor,
  waitForRoute,
} from './lib/ui.mjs'

const run = promisify(execFile)
// Reads a workbook back as Debian's openpyxl sees it, as the core's export tests do.
const XLSX_DUMP = fileURLToPath(new URL('../core/xlsx_dump.py', import.meta.url))

const pad2 = (n) => String(n).padStart(2, '0')
const now = new Date()
const YEAR = String(now.getFullYear())
const MONTH = `${YEAR}-${pad2(now.getMonth() + 1)}`
const TODAY = `${MONTH}-${pad2(now.getDate())}`
const NO1 = `SJ${YEAR}000001`
const NO2 = `SJ${YEAR}000002`
const UPPER = '壹仟陆佰柒拾陆元伍角'

describe('receipts', { timeout: 300000 }, () => {
  const ctx = useApp()
  const it = ctx.it
  let dir
  let billId

  before(async () => {
    dir = await mkdtemp(path.join(tmpdir(), 'domusfeld-receipts-'))
  })
  after(async () => {
    if (dir) await rm(dir, { recursive: true, force: true })
  })

  const rowOf = (page, tenant) =>
    tableRows(page).filter({ has: page.locator('.tenant-name', { hasText: exactly(tenant) }) })
  const receiptDialog = (page) => page.locator('[data-test="receipt-dialog"]')
  const dialogTitle = async (page) => (await receiptDialog(page).locator('.el-dialog__title').innerText()).trim()
  const closeDialog = async (page) => {
    await receiptDialog(page).locator('.el-dialog__headerbtn').click()
    await receiptDialog(page).waitFor({ state: 'hidden' })
  }
  // Starts saving from the dialog and answers the save dialog with a path typed without a suffix.
  async function savePdfAs(page, buttonName, name) {
    await receiptDialog(page).getByRole('button', { name: buttonName }).click()
    await answerFileDialog(ctx.app, '保存收据', path.join(dir, name))
    const file = path.join(dir, `${name}.pdf`)
    await expectMessage(page, `收据已保存：${file}`, 'success')
    return file
  }

  it('sets the receipt header on the settings screen', async () => {
    const { page } = ctx.app
    assert.equal((await backend(page, 'InitAdmin', 'admin', 'secret1')).ok, true)
    assert.equal((await backend(page, 'SaveHouse', { buildingName: 'A栋', roomNo: '101', rentPrice: 1500 })).ok, true)
    const house = (await backend(page, 'ListHouses', '', 'all')).value[0]
    assert.equal((await backend(page, 'SaveTenant', { houseId: house.id, name: '张三' })).ok, true)
    const tenant = (await backend(page, 'ListTenants', '', 0)).value[0]
    const bill = { tenantId: tenant.id, billMonth: MONTH, rentFee: 1500, waterFee: 77.5, elecFee: 99, otherFee: 0 }
    assert.equal((await backend(page, 'SaveBill', bill)).ok, true)
    billId = (await backend(page, 'ListBills', { month: MONTH })).value[0].id
    assert.equal((await backend(page, 'MarkBillPaid', billId, true)).ok, true)

    await reloadAt(page, '/dashboard')
    await goTo(page, '/settings')
    await waitForRoute(page, '/settings')
    const card = page.locator('[data-test="receipt-card"]')
    await card.waitFor()
    assert.equal(await formItem(card, '编号前缀').locator('input').inputValue(), 'SJ')
    await formItem(card, '抬头').locator('input').fill('阳光公寓')
    // Opening the saved file would start a PDF viewer on the test display.
    await formItem(card, '保存后打开').locator('.el-switch').click()
    await card.getByRole('button', { name: '保存收据设置' }).click()
    await expectMessage(page, '收据设置已保存', 'success')
    assert.deepEqual((await backend(page, 'GetReceiptSettings')).value, {
      title: '阳光公寓', prefix: 'SJ', payee: '', paper: 'a5', openAfter: false,
    })
  })

  it('issues a receipt for a collected bill and saves it as a PDF through the save dialog', async () => {
    const { page } = ctx.app
    await goTo(page, '/rent')
    await waitForRoute(page, '/rent')
    await rowOf(page, '张三').getByRole('button', { name: '收据' }).click()
    await receiptDialog(page).waitFor()
    assert.equal(await dialogTitle(page), '开具收据')
    const preview = receiptDialog(page).locator('[data-test="receipt-preview"]')
    const shown = await preview.innerText()
    for (const text of ['阳光公寓收款收据', '交款人：张三', '房号：A栋-101', `人民币（大写）${UPPER}`, '¥1,676.50'])
      assert.ok(shown.includes(text), `${text} in ${shown}`)
    assert.ok(await receiptDialog(page).getByText('开具后收据编号与金额不可更改，如有错误请作废后重开').isVisible())
    await receiptDialog(page).locator('.el-radio', { hasText: '微信' }).click()
    await waitFor(async () => (await preview.innerText()).includes('收款方式：微信'), 'the preview with 微信')

    await receiptDialog(page).getByRole('button', { name: '开具并保存 PDF' }).click()
    await expectMessage(page, `收据 ${NO1} 已开具`, 'success')
    await answerFileDialog(ctx.app, '保存收据', path.join(dir, '收据一'))
    const file = path.join(dir, '收据一.pdf')
    await expectMessage(page, `收据已保存：${file}`, 'success')
    await waitFor(async () => (await dialogTitle(page)) === `收据 ${NO1}`, 'the dialog showing the issued receipt')

    const bytes = await readFile(file)
    assert.equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-')
    const { stdout: info } = await run('pdfinfo', [file])
    assert.match(info, new RegExp(`^Title:\\s+${NO1}$`, 'm'))
    assert.match(info, /^Page size:\s+595 x 420 pts \(A5\)$/m)  // landscape: wider than high
    assert.match(info, /^Pages:\s+1$/m)
    const text = await pdfText(file)
    for (const want of [NO1, `人民币（大写）${UPPER}`, '1,676.50', '阳光公寓收款收据', '收款方式：微信'])
      assert.ok(text.includes(want), `${want} in the PDF text:\n${text}`)
    assert.ok(!text.includes('补打'))

    await closeDialog(page)
    await waitFor(async () => (await texts(rowOf(page, '张三').locator('td')))[7] === '已收租 已开收据', 'the row marked')
  })

  it('reprints under the same number, marked as the second copy', async () => {
    const { page } = ctx.app
    await rowOf(page, '张三').getByRole('button', { name: '收据' }).click()
    await receiptDialog(page).waitFor()
    await waitFor(async () => (await dialogTitle(page)) === `收据 ${NO1}`, 'the receipt dialog')
    const file = await savePdfAs(page, '补打', '收据补打')
    const text = await pdfText(file)
    for (const want of [NO1, UPPER, '补打（第 2 次）']) assert.ok(text.includes(want), `${want} in:\n${text}`)
    await closeDialog(page)
  })

  it('flags an edited bill and reissues its receipt under the next number', async () => {
    const { page } = ctx.app
    const bill = (await backend(page, 'ListBills', { month: MONTH })).value[0]
    assert.equal((await backend(page, 'SaveBill', { ...bill, waterFee: 80 })).ok, true)
    await page.getByRole('button', { name: '查询' }).click()
    await waitFor(
      async () => (await texts(rowOf(page, '张三').locator('td')))[7] === '已收租 收据与账单不一致',
      'the row flagged',
    )
    await rowOf(page, '张三').getByRole('button', { name: '收据' }).click()
    await receiptDialog(page).waitFor()
    await receiptDialog(page).getByText('收据与账单不一致（金额不一致）').waitFor()
    await receiptDialog(page).getByRole('button', { name: '作废并重开' }).click()
    const box = messageBox(page)
    await box.waitFor()
    assert.equal(await box.locator('input').inputValue(), '账单已修改')
    await box.getByRole('button', { name: '确定' }).click()
    await expectMessage(page, `已作废 ${NO1}，重开为 ${NO2}`, 'success')
    await waitFor(async () => (await dialogTitle(page)) === `收据 ${NO2}`, 'the new receipt')
    assert.ok((await receiptDialog(page).innerText()).includes('¥1,679.00'))
    const file = await savePdfAs(page, '保存 PDF', '收据二')
    const text = await pdfText(file)
    for (const want of [NO2, '壹仟陆佰柒拾玖元整', '80.00']) assert.ok(text.includes(want), `${want} in:\n${text}`)
    await closeDialog(page)
  })

  it('lists every receipt in 收据记录, the voided one with its reason', async () => {
    const { page } = ctx.app
    await page.getByRole('button', { name: '收据记录' }).click()
    const records = page.locator('[data-test="receipt-records"]')
    await records.waitFor()
    const rows = records.locator('.el-table__body tr.el-table__row')
    await waitFor(async () => (await rows.count()) === 2, 'two receipts listed')
    const cells = async (i) => texts(rows.nth(i).locator('td'))
    assert.deepEqual((await cells(0)).slice(0, 8), [NO2, TODAY, '张三', 'A栋-101', MONTH, '¥1,679.00', '有效', '1'])
    assert.deepEqual((await cells(1)).slice(6, 8), ['作废（账单已修改）', '2'])
    assert.equal((await cells(1))[0], NO1)
  })

  it('exports the receipts through the 收据 button of the second export row', async () => {
    const { page } = ctx.app
    await goTo(page, '/settings')
    await waitForRoute(page, '/settings')
    await page.locator('[data-test="extra-exports"]').getByRole('button', { name: '收据', exact: true }).click()
    await answerFileDialog(ctx.app, '导出数据', path.join(dir, '收据导出'))
    const file = path.join(dir, '收据导出.xlsx')
    await expectMessage(page, `导出成功：${file}`, 'success')
    const { stdout } = await run('/usr/bin/python3', [XLSX_DUMP, file])
    const sheets = JSON.parse(stdout).sheets
    assert.deepEqual(sheets.map((s) => s.name), ['收据'])
    const rows = sheets[0].rows.map((r) => r.map((c) => c[0]))
    assert.deepEqual(rows.slice(1).map((r) => [r[0], r[9], r[14], r[15]]), [
      [NO2, 1679, '有效', null],
      [NO1, 1676.5, '作废', '账单已修改'],
    ])
  })
})
