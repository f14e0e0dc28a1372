// The tenants screen in the real window: adding, editing, moving and deleting tenants with the house
// statuses following on the houses screen; attachments uploaded through the real file dialog,
// listed, opened with a stand-in opener and deleted; what an ordinary user may do.
import assert from 'node:assert/strict'
import { chmod, mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises'
import { existsSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, describe } from 'node:test'
import { answerFileDialog, chooseAllShown } from './lib/harness.mjs'
import {
  backend,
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
  signIn,
  signOut,
  tableRows,
  texts,
  useApp,
  waitFor,
  waitForRoute,
} from './lib/ui.mjs'

const DIALOG_TITLE = '选择附件（身份证 / 合同）'

// A stand-in opener found first on the program's PATH: it records the arguments it was given.
const work = await mkdtemp(path.join(tmpdir(), 'domusfeld-tenants-'))
const opened = path.join(work, 'opened.txt')
await mkdir(path.join(work, 'bin'))
await writeFile(path.join(work, 'bin', 'xdg-open'), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${opened}'; done\n`)
await chmod(path.join(work, 'bin', 'xdg-open'), 0o755)
process.env.PATH = `${path.join(work, 'bin')}:${process.env.PATH}`

// Files to choose, in a folder of their own.
const picks = path.join(work, 'picks')
await mkdir(picks)
const pickFile = async (name, content = `content of ${name}`) => {
  const p = path.join(picks, name)
  await writeFile(p, content)
  return p
}

const rowOf = (page, name) => tableRows(page).filter({ has: page.locator('.tenant-name', { hasText: exactly(name) }) })
const houseRow = (page, name) => tableRows(page).filter({ has: page.locator('.house-name', { hasText: exactly(name) }) })
const tenantNames = (page) => texts(page.locator('.el-table__body .tenant-name'))
const tenantDialog = (page, title) => page.getByRole('dialog', { name: title })
const filesDialog = (page) => page.getByRole('dialog', { name: '租客附件' })
const subtitle = async (page) => (await page.locator('[data-test="tenant-counts"]').innerText()).trim()
const activeRows = (dialog) => dialog.locator('.el-tab-pane:visible .el-table__body tr.el-table__row')

async function expectTexts(read, want, what) {
  let seen
  await waitFor(async () => JSON.stringify((seen = await read())) === JSON.stringify(want), () => `${what} ${JSON.stringify(want)} (seen ${JSON.stringify(seen)})`)
}

// The houses screen's status and current tenant of each house, then back to the tenants screen.
async function houseStates(page, names) {
  await goTo(page, '/houses')
  await waitForRoute(page, '/houses')
  await page.locator('.house-name').first().waitFor()
  const out = {}
  for (const name of names) {
    const cells = await texts(houseRow(page, name).locator('td'))
    out[name] = `${cells[4]} ${cells[5]}`
  }
  await goTo(page, '/tenants')
  await waitForRoute(page, '/tenants')
  await page.locator('.tenant-name').first().waitFor().catch(() => {})
  return out
}

async function fillTenant(page, dialog, t) {
  if (t.name !== undefined) await formItem(dialog, '姓名').locator('input').fill(t.name)
  if (t.phone !== undefined) await formItem(dialog, '联系电话').locator('input').fill(t.phone)
  if (t.house) await pick(page, formItem(dialog, '房源').locator('.el-select'), t.house)
  if (t.idCard !== undefined) await formItem(dialog, '身份证号').locator('input').fill(t.idCard)
  for (const [label, value] of [['入住日期', t.checkin], ['到期日期', t.expire]]) {
    if (value === undefined) continue
    const input = formItem(dialog, label).locator('input')
    await input.click()
    await input.fill(value)
    await input.press('Enter')
    await page.locator('.el-picker__popper:visible').waitFor({ state: 'hidden' }).catch(() => {})
  }
  if (t.cycle) await pick(page, formItem(dialog, '付款周期').locator('.el-select'), t.cycle)
}

// The house options of the form's drop-down as "label:disabled".
async function houseChoices(page, dialog) {
  await formItem(dialog, '房源').locator('.el-select').click()
  const options = page.locator('.el-select-dropdown:visible .el-select-dropdown__item')
  await options.first().waitFor()
  const out = []
  for (const o of await options.all()) out.push(`${(await o.innerText()).trim()}:${(await o.getAttribute('aria-disabled')) === 'true'}`)
  await page.keyboard.press('Escape')
  return out
}

// Presses the dialog's upload button and chooses the files in the file dialog it opens.
async function upload(app, dialog, buttonLabel, files) {
  const clicked = dialog.getByRole('button', { name: buttonLabel }).click()
  await answerFileDialog(app, DIALOG_TITLE, files)
  await clicked
}

describe('tenants screen', { timeout: 600000 }, () => {
  const ctx = useApp()
  const it = ctx.it
  after(() => rm(work, { recursive: true, force: true }))

  it('starts empty, with its head, toolbar and columns', async () => {
    const { page } = ctx.app
    for (const [method, ...args] of [
      ['InitAdmin', 'admin', 'secret1'],
      ['CreateUser', 'clerk', 'clerk123', 'user'],
      ['SaveHouse', { buildingName: 'A栋', roomNo: '101', rentPrice: 1000, deposit: 2000 }],
      ['SaveHouse', { buildingName: 'A栋', roomNo: '102', rentPrice: 900 }],
      ['SaveHouse', { buildingName: 'B栋', roomNo: '201', status: 'repairing' }],
    ]) {
      const r = await backend(page, method, ...args)
      assert.equal(r.ok, true, `${method}: ${JSON.stringify(r)}`)
    }
    await reloadAt(page, '/dashboard')
    await goTo(page, '/tenants')
    await waitForRoute(page, '/tenants')
    await recordCalls(page)
    await page.locator('.el-table__empty-text', { hasText: '暂无租客记录' }).waitFor()
    assert.equal(await subtitle(page), '共 0 位租客 · 身份证附件 0 份 · 合同附件 0 份')
    assert.ok(await page.getByPlaceholder('搜索姓名 / 电话 / 房源').isVisible())
    assert.deepEqual(await headLabels(page), ['租客', '房源', '身份证号', '入住日期', '到期日期', '付款周期', '附件', '操作'])
  })

  it('adds tenants through the dialog and their houses become rented', async () => {
    const { page } = ctx.app
    await page.getByRole('button', { name: '新增租客' }).click()
    let dialog = tenantDialog(page, '新增租客')
    await dialog.waitFor()
    // Nothing chosen: both messages under their fields, no call.
    await dialog.getByRole('button', { name: '保存' }).click()
    await waitFor(async () => (await fieldErrors(dialog)).length === 2, 'two field errors')
    assert.deepEqual(await fieldErrors(dialog), ['请输入租客姓名', '请选择房源'])
    assert.equal((await recordedCalls(page, 'SaveTenant')).length, 0)

    await fillTenant(page, dialog, {
      name: '张三', phone: '13800000000', house: 'A栋-101（空置）', idCard: '110101199001011234',
      checkin: '2024-03-01', expire: '2025-02-28', cycle: '季付',
    })
    await dialog.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '租客已添加', 'success')
    await dialog.waitFor({ state: 'hidden' })
    const sent = (await recordedCalls(page, 'SaveTenant'))[0].args[0]
    assert.deepEqual(sent, {
      id: 0, houseId: 1, name: '张三', phone: '13800000000', idCard: '110101199001011234',
      checkinDate: '2024-03-01', expireDate: '2025-02-28', payCycle: '季付',
    })
    await expectTexts(() => tenantNames(page), ['张三'], 'tenants')
    assert.deepEqual(await texts(rowOf(page, '张三').locator('td')), [
      '张 张三 13800000000', 'A栋-101', '110101199001011234', '2024-03-01', '2025-02-28', '季付', '证件 0 合同 0', '附件 编辑 删除',
    ])

    // Reopened, the drop-down shows the house as rented and refuses it.
    await page.getByRole('button', { name: '新增租客' }).click()
    dialog = tenantDialog(page, '新增租客')
    await dialog.waitFor()
    assert.deepEqual(await houseChoices(page, dialog), ['A栋-101（已出租）:true', 'A栋-102（空置）:false', 'B栋-201（维修中）:false'])
    await fillTenant(page, dialog, { name: '李四', phone: '', house: 'A栋-102（空置）', idCard: '', checkin: '', expire: '' })
    await dialog.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '租客已添加', 'success')
    await dialog.waitFor({ state: 'hidden' })
    await expectTexts(() => tenantNames(page), ['张三', '李四'], 'tenants')
    assert.deepEqual(await texts(rowOf(page, '李四').locator('td')), [
      '李 李四 未填写电话', 'A栋-102', '-', '-', '-', '月付', '证件 0 合同 0', '附件 编辑 删除',
    ])
    assert.deepEqual(await houseStates(page, ['A栋-101', 'A栋-102', 'B栋-201']), {
      'A栋-101': '已出租 张三', 'A栋-102': '已出租 李四', 'B栋-201': '维修中 —',
    })
  })

  it('a second tenant for an occupied house is refused with its text', async () => {
    const { page } = ctx.app
    const r = await backend(page, 'SaveTenant', { houseId: 1, name: '王五' })
    assert.deepEqual(r, { ok: false, error: '该房源已有租客，请先在租客列表中处理', type: 'string' })
    const moved = await backend(page, 'SaveTenant', { id: 2, houseId: 1, name: '李四' })
    assert.deepEqual(moved, { ok: false, error: '目标房源已有租客', type: 'string' })
  })

  it('moving a tenant to a house under repair frees the old house', async () => {
    const { page } = ctx.app
    await expectTexts(() => tenantNames(page), ['张三', '李四'], 'tenants')
    await rowOf(page, '张三').getByRole('button', { name: '编辑' }).click()
    const dialog = tenantDialog(page, '编辑租客')
    await dialog.waitFor()
    // Its own house stays selectable; the other tenant's does not.
    assert.deepEqual(await houseChoices(page, dialog), ['A栋-101（已出租）:false', 'A栋-102（已出租）:true', 'B栋-201（维修中）:false'])
    assert.equal(await formItem(dialog, '入住日期').locator('input').inputValue(), '2024-03-01')
    await fillTenant(page, dialog, { house: 'B栋-201（维修中）' })
    await dialog.getByRole('button', { name: '保存' }).click()
    await expectMessage(page, '租客信息已更新', 'success')
    await dialog.waitFor({ state: 'hidden' })
    await expectTexts(async () => (await texts(rowOf(page, '张三').locator('td')))[1], 'B栋-201', 'house of 张三')
    assert.deepEqual(await houseStates(page, ['A栋-101', 'A栋-102', 'B栋-201']), {
      'A栋-101': '空置 —', 'A栋-102': '已出租 李四', 'B栋-201': '已出租 张三',
    })
  })

  it('the houses screen refuses to delete a house that has a tenant', async () => {
    const { page } = ctx.app
    await goTo(page, '/houses')
    await waitForRoute(page, '/houses')
    await houseRow(page, 'A栋-102').getByRole('button', { name: '删除' }).click()
    const box = messageBox(page)
    await box.waitFor()
    await box.getByRole('button', { name: '删除' }).click()
    await expectMessage(page, '该房源下仍有租客，请先删除租客', 'error')
    assert.equal((await texts(houseRow(page, 'A栋-102').locator('td')))[5], '李四')
    await goTo(page, '/tenants')
    await waitForRoute(page, '/tenants')
    await expectTexts(() => tenantNames(page), ['李四', '张三'], 'tenants') // by building: A栋 before B栋
  })

  it('form controls draw in the page’s font', async () => {
    const { page } = ctx.app
    await rowOf(page, '张三').getByRole('button', { name: '编辑' }).click()
    const dialog = tenantDialog(page, '编辑租客')
    await dialog.waitFor()
    const faces = await page.evaluate(() => {
      const body = getComputedStyle(document.body).fontFamily
      const of = (el) => (el ? getComputedStyle(el).fontFamily : 'missing')
      const dlg = [...document.querySelectorAll('.el-dialog')].find((d) => d.offsetParent !== null)
      return {
        body,
        input: of(dlg.querySelector('input[placeholder="手机号 / 座机"]')),
        date: of(dlg.querySelector('.el-date-editor input')),
        button: of(dlg.querySelector('.el-dialog__footer button')),
      }
    })
    assert.match(faces.body, /sans-serif/)
    for (const k of ['input', 'date', 'button']) assert.equal(faces[k], faces.body, k)
    await dialog.getByRole('button', { name: '取消' }).click()
    await dialog.waitFor({ state: 'hidden' })
  })

  it('uploads files through the file dialog and lists them on their tab', async () => {
    const { page } = ctx.app
    const front = await pickFile('身份证 正面.jpg')
    const back = await pickFile('scan.PNG')
    await rowOf(page, '张三').getByRole('button', { name: '附件' }).click()
    const dialog = filesDialog(page)
    await dialog.waitFor()
    await dialog.locator('.el-table__empty-text', { hasText: '尚未上传身份证附件' }).waitFor()
    assert.deepEqual(await texts(dialog.locator('.el-tabs__item')), ['身份证附件0', '合同附件0'])

    await upload(ctx.app, dialog, '上传身份证', [front, back])
    await expectMessage(page, '附件已添加', 'success')
    await expectTexts(() => texts(activeRows(dialog).locator('.file-name')), ['身份证 正面.jpg', 'scan.PNG'], 'files')
    const cells = await texts(activeRows(dialog).first().locator('td'))
    assert.deepEqual([cells[0], cells[1], cells[3]], ['JPG 身份证 正面.jpg', '正常', '打开 删除'])
    assert.match(cells[2], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/)
    assert.deepEqual(await texts(dialog.locator('.el-tabs__item')), ['身份证附件2', '合同附件0'])

    const stored = (await readdir(path.join(ctx.app.dataDir, 'attachments', 'tenant_1'))).sort()
    assert.equal(stored.length, 2)
    assert.ok(stored.some((n) => /^\d{19}_身份证_正面\.jpg$/.test(n)), stored.join())
    assert.ok(stored.some((n) => /^\d{19}_scan\.PNG$/.test(n)), stored.join())

    // The contract tab, with its own button, and a stop part-way that keeps the file before it.
    await dialog.getByRole('tab', { name: /合同附件/ }).click()
    await dialog.locator('.el-table__empty-text', { hasText: '尚未上传合同附件' }).waitFor()
    await upload(ctx.app, dialog, '上传合同', [await pickFile('合同.pdf'), await pickFile('说明.txt'), await pickFile('补充.pdf')])
    await expectMessage(page, '仅支持 jpg / jpeg / png / pdf 文件', 'error')
    await expectTexts(() => texts(activeRows(dialog).locator('.file-name')), ['合同.pdf'], 'contract files')
    assert.deepEqual(await texts(dialog.locator('.el-tabs__item')), ['身份证附件2', '合同附件1'])

    await dialog.getByRole('button', { name: '关闭', exact: true }).click()
    await dialog.waitFor({ state: 'hidden' })
    await expectTexts(async () => (await texts(rowOf(page, '张三').locator('td')))[6], '证件 2 合同 1', 'counts')
    assert.equal(await subtitle(page), '共 2 位租客 · 身份证附件 2 份 · 合同附件 1 份')
  })

  it('the dialog’s filter lists exactly the accepted files of a folder', async () => {
    const { page } = ctx.app
    const folder = path.join(work, 'mixed')
    await mkdir(folder)
    for (const name of ['a.jpg', 'b.jpeg', 'c.png', 'd.pdf', 'e.txt', 'f.docx']) await writeFile(path.join(folder, name), name)
    await rowOf(page, '李四').getByRole('button', { name: '附件' }).click()
    const dialog = filesDialog(page)
    await dialog.waitFor()
    await dialog.locator('.el-table__empty-text', { hasText: '尚未上传身份证附件' }).waitFor()
    // Into the folder, then every file the dialog shows: only what the filter lets through.
    const clicked = dialog.getByRole('button', { name: '上传身份证' }).click()
    await answerFileDialog(ctx.app, DIALOG_TITLE, folder)
    await chooseAllShown(ctx.app.display, DIALOG_TITLE)
    await clicked
    await expectTexts(() => texts(activeRows(dialog).locator('.file-name')), ['a.jpg', 'b.jpeg', 'c.png', 'd.pdf'], 'files shown')
    await dialog.getByRole('button', { name: '关闭', exact: true }).click()
    await dialog.waitFor({ state: 'hidden' })
  })

  it('opens a file with the desktop’s program, reports a vanished copy and deletes records', async () => {
    const { page } = ctx.app
    await rowOf(page, '张三').getByRole('button', { name: '附件' }).click()
    const dialog = filesDialog(page)
    await dialog.waitFor()
    await expectTexts(() => texts(activeRows(dialog).locator('.file-name')), ['身份证 正面.jpg', 'scan.PNG'], 'files')
    const [front, back] = (await backend(page, 'ListAttachments', 1)).value

    await activeRows(dialog).first().getByRole('button', { name: '打开' }).click()
    await waitFor(() => existsSync(opened), 'the opener to run')
    await waitFor(async () => (await readFile(opened, 'utf8')) === front.filePath + '\n', 'the opener to record its argument')

    // The second copy vanishes outside the program.
    await rm(back.filePath)
    await dialog.getByRole('button', { name: '关闭', exact: true }).click()
    await dialog.waitFor({ state: 'hidden' })
    await rowOf(page, '张三').getByRole('button', { name: '附件' }).click()
    await dialog.waitFor()
    await expectTexts(() => texts(activeRows(dialog).locator('td:nth-child(2)')), ['正常', '文件丢失'], 'states')
    await activeRows(dialog).nth(1).getByRole('button', { name: '打开' }).click()
    await expectMessage(page, `文件已丢失：${back.filePath}`, 'error')

    await activeRows(dialog).first().getByRole('button', { name: '删除' }).click()
    const box = messageBox(page)
    await box.waitFor()
    assert.equal((await box.locator('.el-message-box__message').innerText()).trim(), '确定删除附件「身份证 正面.jpg」的记录吗？')
    await box.getByRole('button', { name: '删除' }).click()
    await expectMessage(page, '附件记录已删除', 'success')
    await expectTexts(() => texts(activeRows(dialog).locator('.file-name')), ['scan.PNG'], 'files')
    assert.equal(existsSync(front.filePath), false)
    await dialog.getByRole('button', { name: '关闭', exact: true }).click()
    await dialog.waitFor({ state: 'hidden' })
    await expectTexts(async () => (await texts(rowOf(page, '张三').locator('td')))[6], '证件 1 合同 1', 'counts')
  })

  it('deleting a tenant removes its files and frees its house', async () => {
    const { page } = ctx.app
    const files = (await backend(page, 'ListAttachments', 1)).value
    assert.equal(files.length, 2)
    await rowOf(page, '张三').getByRole('button', { name: '删除' }).click()
    const box = messageBox(page)
    await box.waitFor()
    assert.equal((await box.locator('.el-message-box__message').innerText()).trim(), '确定删除租客「张三」吗？其账单与附件记录将一并删除。')
    await box.getByRole('button', { name: '删除' }).click()
    await expectMessage(page, '租客已删除', 'success')
    await expectTexts(() => tenantNames(page), ['李四'], 'tenants')
    for (const f of files) assert.equal(existsSync(f.filePath), false, f.filePath)
    assert.deepEqual(await houseStates(page, ['A栋-101', 'B栋-201']), { 'A栋-101': '空置 —', 'B栋-201': '空置 —' })
  })

  it('an ordinary user sees only 附件 and is refused on upload', async () => {
    const { page } = ctx.app
    await signOut(page)
    await signIn(page, 'clerk', 'clerk123')
    await waitForRoute(page, '/dashboard')
    await goTo(page, '/tenants')
    await waitForRoute(page, '/tenants')
    await expectTexts(() => tenantNames(page), ['李四'], 'tenants')
    assert.equal(await page.getByRole('button', { name: '新增租客' }).count(), 0)
    assert.deepEqual(await texts(rowOf(page, '李四').locator('td:last-child button')), ['附件'])
    await rowOf(page, '李四').getByRole('button', { name: '附件' }).click()
    const dialog = filesDialog(page)
    await dialog.waitFor()
    await expectTexts(() => texts(activeRows(dialog).locator('.file-name')), ['a.jpg', 'b.jpeg', 'c.png', 'd.pdf'], 'files')
    assert.equal(await activeRows(dialog).getByRole('button', { name: '删除' }).count(), 0)
    await dialog.getByRole('button', { name: '上传身份证' }).click()
    await expectMessage(page, '无权限操作，请使用管理员账号', 'error')
  })
})
