// Deposits, the move-out settlement and renewals in the real window: a deposit registered from
// 更多 with its tag and ledger entry, a renewal with a new rent, a settlement that deducts a bill
// and damage and archives the tenant, an untreated bill refused, and a plain delete that leaves a
// deposit to close; the deposit's receipt and the settlement's refund receipt saved as PDFs.
import assert from 'node:assert/strict'
import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, before, describe } from 'node:test'
import { answerFileDialog } from './lib/harness.mjs'
import { pdfText } from './lib/pdf.mjs'
import {
  backend,
  exactly,
  expectMessage,
  formItem,
  goTo,
  messageBox,
  pick,
  reloadAt,
  tableRows,
  texts,
  useApp,
  waitFor,
  waitForRoute,
} from './lib/ui.mjs'

const pad2 = (n) => String(n).padStart(2, '0')
const now = new Date()
const YEAR = now.getFullYear()
const MONTH = `${YEAR}-${pad2(now.getMonth() + 1)}`

describe('deposits and move-out', { timeout: 300000 }, () => {
  const ctx = useApp()
  const it = ctx.it
  let dir

  before(async () => {
    dir = await mkdtemp(path.join(tmpdir(), 'domusfeld-deposits-'))
  })
  after(async () => {
    if (dir) await rm(dir, { recursive: true, force: true })
  })

  const rowOf = (page, tenant) =>
    tableRows(page).filter({ has: page.locator('.tenant-name', { hasText: exactly(tenant) }) })
  async function more(page, tenant, item) {
    await rowOf(page, tenant).locator('[data-test="tenant-more"]').click()
    await page.locator('.el-dropdown-menu__item:visible', { hasText: exactly(item) }).click()
  }
  const dialog = (page, name) => page.locator(`[data-test="${name}"]`)
  const close = async (page, name) => {
    await dialog(page, name).locator('.el-dialog__headerbtn').click()
    await dialog(page, name).waitFor({ state: 'hidden' })
  }
  const subjects = async (page) => (await backend(page, 'ListFinances', '', '', '')).value.map((f) => f.subject).sort()
  // Issues the receipt the open receipt dialog offers and saves it through the save dialog; the
  // text of the saved PDF.
  async function issueAndSave(page, title, name, number) {
    // Each dialog that offers a receipt keeps its own receipt dialog in the page once opened.
    const r = page.locator('[data-test="receipt-dialog"]:visible')
    await r.waitFor()
    assert.equal((await r.locator('.el-dialog__title').innerText()).trim(), title)
    await r.getByRole('button', { name: '开具并保存 PDF' }).click()
    await expectMessage(page, `收据 ${number} 已开具`, 'success')
    await answerFileDialog(ctx.app, '保存收据', path.join(dir, name))
    const file = path.join(dir, `${name}.pdf`)
    await expectMessage(page, `收据已保存：${file}`, 'success')
    await r.locator('.el-dialog__headerbtn').click()
    await waitFor(async () => (await r.count()) === 0, 'the receipt dialog closed')
    return pdfText(file)
  }

  it('registers a deposit from 更多 and tags the tenant', async () => {
    const { page } = ctx.app
    assert.equal((await backend(page, 'InitAdmin', 'admin', 'secret1')).ok, true)
    const houses = [
      { buildingName: 'A栋', roomNo: '101', rentPrice: 1500, deposit: 1000 },
      { buildingName: 'B栋', roomNo: '201', rentPrice: 1200, deposit: 500 },
      { buildingName: 'C栋', roomNo: '301', rentPrice: 1500, deposit: 800 },
    ]
    for (const h of houses) assert.equal((await backend(page, 'SaveHouse', h)).ok, true)
    const ids = (await backend(page, 'ListHouses', '', 'all')).value.map((h) => h.id)
    const names = ['张三', '李四', '王五']
    for (let i = 0; i < 3; i++) {
      const t = { houseId: ids[i], name: names[i], checkinDate: `${YEAR}-01-01`, expireDate: `${YEAR}-12-31` }
      assert.equal((await backend(page, 'SaveTenant', t)).ok, true)
    }
    const tenants = (await backend(page, 'ListTenants', '', 0)).value
    for (const name of ['张三', '李四']) {
      const t = tenants.find((x) => x.name === name)
      assert.equal((await backend(page, 'SaveBill', { tenantId: t.id, billMonth: MONTH, rentFee: 800 })).ok, true)
    }

    await reloadAt(page, '/dashboard')
    await goTo(page, '/tenants')
    await waitForRoute(page, '/tenants')
    await rowOf(page, '张三').waitFor()
    assert.equal(await page.locator('[data-test="deposit-tag"]').count(), 0, 'no tags before any deposit')
    await more(page, '张三', '登记押金')
    const d = dialog(page, 'deposit-dialog')
    await d.waitFor()
    assert.equal((await d.locator('[data-test="deposit-expected"]').innerText()).trim(), '¥1,000.00')
    assert.equal(await formItem(d, '实收金额').locator('input').inputValue(), '1000.00')
    await d.locator('[data-test="deposit-save"]').click()
    await expectMessage(page, '押金已登记', 'success')
    await close(page, 'deposit-dialog')
    await waitFor(
      async () => (await rowOf(page, '张三').locator('[data-test="deposit-tag"]').innerText()).trim() === '押金 ¥1,000.00',
      'the deposit tag',
    )
    assert.equal((await rowOf(page, '李四').locator('[data-test="deposit-tag"]').innerText()).trim(), '未登记押金')
    const ledger = (await backend(page, 'ListFinances', MONTH, '', '')).value
    assert.deepEqual(
      ledger.map((f) => [f.type, f.subject, f.amount]),
      [['income', '押金收入', 1000]],
    )
  })

  it('issues the receipt of 张三\'s deposit and saves it as a PDF', async () => {
    const { page } = ctx.app
    // Opening the saved file would start a PDF viewer on the test display.
    const settings = { title: '', prefix: 'SJ', payee: '', paper: 'a5', openAfter: false }
    assert.equal((await backend(page, 'SaveReceiptSettings', settings)).ok, true)
    await more(page, '张三', '登记押金')
    const d = dialog(page, 'deposit-dialog')
    await d.waitFor()
    await d.locator('[data-test="deposit-receipt"]').first().click()
    const preview = dialog(page, 'receipt-preview')
    await preview.waitFor()
    const shown = await preview.innerText()
    for (const want of ['押金收据', '交款人：张三', '房号：A栋-101', '人民币（大写）壹仟元整', '¥1,000.00'])
      assert.ok(shown.includes(want), `${want} in ${shown}`)
    const text = await issueAndSave(page, '开具押金收据', '押金收据', `SJ${YEAR}000001`)
    for (const want of [`SJ${YEAR}000001`, '押金收据', '交款人：张三', '人民币（大写）壹仟元整', '1,000.00'])
      assert.ok(text.includes(want), `${want} in the PDF text:\n${text}`)
    await close(page, 'deposit-dialog')
  })

  it('refuses a move-out while a bill has no treatment, changing nothing', async () => {
    const { page } = ctx.app
    await more(page, '李四', '退租结算')
    const m = dialog(page, 'moveout-dialog')
    await m.waitFor()
    await m.locator('[data-test="moveout-next"]').click()
    await m.locator('[data-test="moveout-bill"]').waitFor()
    await m.locator('[data-test="moveout-next"]').click()
    await expectMessage(page, '还有 1 笔未收账单未选择处理方式（抵扣押金 / 现场收取 / 免除 / 记为欠款）', 'error')
    await close(page, 'moveout-dialog')
    assert.equal((await backend(page, 'ListTenants', '李四', 0)).value.length, 1)
  })

  it('settles 张三: the bill from the deposit, damage kept, the rest refunded, the tenant archived', async () => {
    const { page } = ctx.app
    await more(page, '张三', '退租结算')
    const m = dialog(page, 'moveout-dialog')
    await m.waitFor()
    await m.locator('[data-test="moveout-next"]').click()
    const bill = m.locator('[data-test="moveout-bill"]')
    await bill.waitFor()
    await bill.locator('.el-radio-button', { hasText: '抵扣押金' }).click()
    const damage = m.locator('[data-test="moveout-line-damage"] input')
    await damage.fill('150')
    await damage.press('Tab')
    await m.locator('.line-row').first().locator('input[placeholder="说明"]').fill('墙面损坏')
    await m.locator('[data-test="moveout-next"]').click()
    const result = m.locator('[data-test="moveout-result"]')
    await waitFor(async () => (await result.innerText()).trim() === '退还租客 ¥50.00', 'the refund')
    await pick(page, m.locator('[data-test="moveout-method"]'), '微信')
    const planned = m.locator('[data-test="moveout-ledger"] .el-table__body tr.el-table__row')
    await waitFor(async () => (await planned.count()) === 3, 'three planned entries')
    assert.deepEqual(
      (await texts(planned.locator('td:nth-child(2)'))),
      ['租金收入', '押金抵扣', '押金退还'],
    )
    await m.locator('[data-test="moveout-confirm"]').click()
    const box = messageBox(page)
    await box.waitFor()
    assert.equal(
      (await box.locator('.el-message-box__message').innerText()).trim(),
      '确认后将生成结算单并写入收支台账，该租客及其账单、附件将移入“历史租客”，此操作不可撤销。',
    )
    await box.getByRole('button', { name: '确认退租' }).click()
    await expectMessage(page, '退租结算已完成', 'success')
    await waitFor(async () => (await rowOf(page, '张三').count()) === 0, '张三 gone from the list')

    const house = (await backend(page, 'ListHouses', 'A栋', 'all')).value[0]
    assert.equal(house.status, 'vacant')
    assert.deepEqual(await subjects(page), ['押金抵扣', '押金收入', '押金退还', '租金收入'])

    await page.locator('[data-test="open-archive"]').click()
    const a = dialog(page, 'archive-dialog')
    await a.waitFor()
    const listed = a.locator('[data-test="archive-list"] .el-table__body tr.el-table__row')
    await waitFor(async () => (await listed.count()) === 1, 'one archived tenant')
    const cells = await texts(listed.first().locator('td'))
    assert.deepEqual([cells[0], cells[1], cells[3], cells[4]], ['张三', 'A栋-101', '¥1,000.00', '¥50.00'])
    await listed.first().getByRole('button', { name: '详情' }).click()
    const detail = a.locator('[data-test="archive-detail"]')
    await detail.waitFor()
    const shown = await detail.innerText()
    for (const want of [MONTH, '抵扣押金', '墙面损坏']) assert.ok(shown.includes(want), `${want} in ${shown}`)
    await close(page, 'archive-dialog')
  })

  it('issues the refund receipt of 张三\'s settlement from 历史租客, numbered after the deposit\'s', async () => {
    const { page } = ctx.app
    await page.locator('[data-test="open-archive"]').click()
    const a = dialog(page, 'archive-dialog')
    await a.waitFor()
    await a.locator('[data-test="archive-list"] .el-table__body tr.el-table__row').first().getByRole('button', { name: '详情' }).click()
    await a.locator('[data-test="refund-receipt"]').click()
    const text = await issueAndSave(page, '开具退款收据', '退款收据', `SJ${YEAR}000002`)
    for (const want of [`SJ${YEAR}000002`, '退款收据', '领款人：张三', '人民币（大写）伍拾元整', '退款方式：微信'])
      assert.ok(text.includes(want), `${want} in the PDF text:\n${text}`)
    await close(page, 'archive-dialog')
    const kinds = (await backend(page, 'ListReceipts', {})).value.map((r) => [r.receiptNo, r.kind])
    assert.deepEqual(kinds, [[`SJ${YEAR}000002`, 'refund'], [`SJ${YEAR}000001`, 'deposit']])
  })

  it('keeps the plain delete as it was and lists the deposit it leaves', async () => {
    const { page } = ctx.app
    const lisi = (await backend(page, 'ListTenants', '李四', 0)).value[0]
    const deposit = { tenantId: lisi.id, amount: 500, receivedDate: `${YEAR}-01-01`, payMethod: '现金' }
    assert.equal((await backend(page, 'SaveDeposit', deposit, false)).ok, true)
    await rowOf(page, '李四').getByRole('button', { name: '删除' }).click()
    const box = messageBox(page)
    await box.waitFor()
    assert.equal(
      (await box.locator('.el-message-box__message').innerText()).trim(),
      '确定删除租客「李四」吗？其账单与附件记录将一并删除。',
    )
    await box.getByRole('button', { name: '删除' }).click()
    await expectMessage(page, '租客已删除', 'success')

    await more(page, '王五', '登记押金')
    const d = dialog(page, 'deposit-dialog')
    await d.waitFor()
    await d.getByText('租客已删除，押金未结算').waitFor()
    await close(page, 'deposit-dialog')
  })

  it('renews a contract with a new rent and shows both contract rows', async () => {
    const { page } = ctx.app
    await more(page, '王五', '续租')
    const r = dialog(page, 'renew-dialog')
    await r.waitFor()
    await r.getByRole('button', { name: '+1 年' }).click()
    await r.locator('[data-test="renew-change"]').click()
    await formItem(r, '新月租').locator('input').fill('1600')
    await formItem(r, '新月租').locator('input').press('Tab')
    await r.locator('[data-test="renew-save"]').click()
    await expectMessage(page, `已续租至 ${YEAR + 1}-12-31`, 'success')
    await waitFor(async () => (await texts(rowOf(page, '王五').locator('td')))[4] === `${YEAR + 1}-12-31`, 'the new end')

    await more(page, '王五', '合同记录')
    const c = dialog(page, 'contracts-dialog')
    await c.waitFor()
    const rows = c.locator('.el-table__body tr.el-table__row')
    await waitFor(async () => (await rows.count()) === 2, 'two contract rows')
    assert.deepEqual((await texts(rows.nth(1).locator('td'))).slice(0, 5), [
      '续租', `${YEAR}-12-31`, `${YEAR + 1}-12-31`, '¥1,600.00', `${YEAR + 1}-01`,
    ])
    await close(page, 'contracts-dialog')

    // Generation of the new year's first month (王五 is the only tenant left), then the schedule, as
    // the generation dialog runs them.
    assert.equal((await backend(page, 'GenerateBills', `${YEAR + 1}-01`)).ok, true)
    assert.equal((await backend(page, 'ApplyRentSchedule', `${YEAR + 1}-01`)).value.applied, 1)
    const bills = (await backend(page, 'ListBills', { month: `${YEAR + 1}-01`, keyword: '王五' })).value
    assert.equal(bills[0].rentFee, 1600)
  })
})
