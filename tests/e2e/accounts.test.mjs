// The accounts screen in the real window: creating, resetting, disabling and deleting accounts,
// and what the signed-in administrator may not do to itself.
import assert from 'node:assert/strict'
import { describe } from 'node:test'
import {
  backend,
  callCount,
  expectMessage,
  goTo,
  loginForm,
  messageBox,
  recordCalls,
  recordedCalls,
  reloadAt,
  signIn,
  signOut,
  tableRows,
  useApp,
  waitFor,
  waitForRoute,
} from './lib/ui.mjs'

const rowOf = (page, username) =>
  tableRows(page).filter({ has: page.locator('.user-name', { hasText: new RegExp(`^${username}$`) }) })
const texts = async (locator) => (await locator.allInnerTexts()).map((s) => s.trim())
const rowCells = (row) => texts(row.locator('td'))
const rowActions = (row) => texts(row.locator('td').last().locator('.el-button'))

const createDialog = (page) => page.getByRole('dialog', { name: '新增账号' })
const resetDialog = (page) => page.getByRole('dialog', { name: '重置密码' })

async function openAccounts(page) {
  await goTo(page, '/accounts')
  await waitForRoute(page, '/accounts')
  await page.locator('.page-title', { hasText: '账号管理' }).waitFor()
  await tableRows(page).first().waitFor()
}

async function openCreate(page) {
  await page.getByRole('button', { name: '新增账号' }).click()
  const dialog = createDialog(page)
  await dialog.waitFor()
  return dialog
}

async function fillCreate(dialog, username, password, roleLabel) {
  await dialog.getByPlaceholder('2~20 位，支持中文、字母、数字、下划线').fill(username)
  await dialog.getByPlaceholder('至少 6 位').fill(password)
  if (roleLabel) await dialog.locator('.el-radio-button', { hasText: roleLabel }).click()
}

const activeRole = (dialog) => dialog.locator('.el-radio-button.is-active').innerText()
const fieldErrors = (dialog) => texts(dialog.locator('.el-form-item__error'))

// Opens the row's confirmation box and checks its title, text and buttons.
async function askOnRow(page, username, action, title, message, buttons) {
  await rowOf(page, username).getByRole('button', { name: action, exact: true }).click()
  const box = messageBox(page)
  await box.waitFor()
  assert.equal((await box.locator('.el-message-box__title').innerText()).trim(), title)
  assert.equal((await box.locator('.el-message-box__message').innerText()).trim(), message)
  assert.deepEqual(await texts(box.locator('.el-message-box__btns .el-button')), buttons)
  return box
}

async function answerBox(page, button) {
  const box = messageBox(page)
  await box.getByRole('button', { name: button, exact: true }).click()
  await box.waitFor({ state: 'hidden' })
}

describe('accounts screen', { timeout: 300000 }, () => {
  const ctx = useApp()
  const it = ctx.it

  it('shows the signed-in administrator with 当前登录 and only 重置密码', async () => {
    const { page } = ctx.app
    const made = await backend(page, 'InitAdmin', 'admin', 'secret1')
    assert.equal(made.ok, true, JSON.stringify(made))
    await reloadAt(page, '/dashboard')
    await openAccounts(page)
    await recordCalls(page)

    assert.equal(
      (await page.locator('.page-sub').innerText()).trim(),
      '管理员拥有全部权限；普通用户只能查看房源租客、登记报修。',
    )
    assert.deepEqual(await texts(page.locator('.el-table__header th')), ['用户名', '角色', '状态', '创建时间', '操作'])
    assert.equal(await tableRows(page).count(), 1)
    const own = rowOf(page, 'admin')
    const [name, role, status, created] = await rowCells(own)
    assert.match(name, /^a\s*admin\s*当前登录$/)
    assert.equal(role, '管理员')
    assert.equal(status, '正常')
    assert.match(created, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/)
    assert.deepEqual(await rowActions(own), ['重置密码'])
  })

  it('refuses empty fields and a short password without calling CreateUser', async () => {
    const { page } = ctx.app
    const dialog = await openCreate(page)
    assert.equal(await activeRole(dialog), '普通用户')
    assert.equal(
      (await dialog.locator('.form-note').innerText()).trim(),
      '普通用户只能查看房源租客、登记报修，不能修改租金、删除数据或导出。',
    )
    // Leaving the empty name field marks it at once.
    await dialog.getByPlaceholder('2~20 位，支持中文、字母、数字、下划线').focus()
    await dialog.getByPlaceholder('至少 6 位').focus()
    await waitFor(async () => (await fieldErrors(dialog)).includes('请输入用户名'), 'the name field error')

    await dialog.getByRole('button', { name: '创建' }).click()
    await waitFor(async () => (await fieldErrors(dialog)).length === 2, 'both field errors')
    assert.deepEqual(await fieldErrors(dialog), ['请输入用户名', '请输入密码'])

    await fillCreate(dialog, 'shorty', '12345')
    await dialog.getByRole('button', { name: '创建' }).click()
    await expectMessage(page, '密码至少 6 位', 'warning')
    assert.equal(await callCount(page, 'CreateUser'), 0)
    assert.ok(await dialog.isVisible())
    await dialog.getByRole('button', { name: '取消' }).click()
    await dialog.waitFor({ state: 'hidden' })
  })

  it('creates an ordinary user and an administrator and reloads the list', async () => {
    const { page } = ctx.app
    const cases = [
      { typed: '  clerk  ', username: 'clerk', password: 'clerk123', roleLabel: null, role: 'user', tag: '普通用户' },
      { typed: '老板', username: '老板', password: 'boss1234', roleLabel: '管理员', role: 'admin', tag: '管理员' },
    ]
    for (const c of cases) {
      const listsBefore = await callCount(page, 'ListUsers')
      const dialog = await openCreate(page)
      await fillCreate(dialog, c.typed, c.password, c.roleLabel)
      await dialog.getByRole('button', { name: '创建' }).click()
      await expectMessage(page, '账号已创建', 'success')
      await dialog.waitFor({ state: 'hidden' })
      const sent = (await recordedCalls(page, 'CreateUser')).at(-1)
      assert.deepEqual(sent.args, [c.username, c.password, c.role])

      const row = rowOf(page, c.username)
      await row.waitFor()
      const [name, role, status] = await rowCells(row)
      assert.doesNotMatch(name, /当前登录/)
      assert.deepEqual([role, status], [c.tag, '正常'])
      assert.deepEqual(await rowActions(row), ['重置密码', '禁用', '删除'])
      assert.equal(await callCount(page, 'ListUsers'), listsBefore + 1)
    }
    assert.equal(await tableRows(page).count(), 3)
  })

  it('keeps the dialog filled when the user name is taken', async () => {
    const { page } = ctx.app
    const dialog = await openCreate(page)
    // Opening again starts from a clear form, role back to ordinary user.
    assert.equal(await dialog.getByPlaceholder('2~20 位，支持中文、字母、数字、下划线').inputValue(), '')
    assert.equal(await dialog.getByPlaceholder('至少 6 位').inputValue(), '')
    assert.equal(await activeRole(dialog), '普通用户')

    await fillCreate(dialog, 'clerk', 'another1', '管理员')
    await dialog.getByRole('button', { name: '创建' }).click()
    await expectMessage(page, '用户名已存在', 'error')
    assert.ok(await dialog.isVisible())
    assert.equal(await dialog.getByPlaceholder('2~20 位，支持中文、字母、数字、下划线').inputValue(), 'clerk')
    assert.equal(await dialog.getByPlaceholder('至少 6 位').inputValue(), 'another1')
    assert.equal(await activeRole(dialog), '管理员')
    await dialog.getByRole('button', { name: '取消' }).click()
    await dialog.waitFor({ state: 'hidden' })
    assert.equal(await tableRows(page).count(), 3)
  })

  it('cancelling a confirmation makes no call and changes nothing', async () => {
    const { page } = ctx.app
    const cases = [
      ['禁用', '禁用账号', '确定禁用账号「clerk」吗？', ['取消', '确定'], 'SetUserDisabled'],
      ['删除', '删除账号', '确定删除账号「clerk」吗？删除后无法恢复。', ['取消', '删除'], 'DeleteUser'],
    ]
    const listsBefore = await callCount(page, 'ListUsers')
    for (const [action, title, message, buttons, method] of cases) {
      await askOnRow(page, 'clerk', action, title, message, buttons)
      await answerBox(page, '取消')
      assert.equal(await callCount(page, method), 0, `${method} was called`)
    }
    assert.equal(await callCount(page, 'ListUsers'), listsBefore)
    const [, , status] = await rowCells(rowOf(page, 'clerk'))
    assert.equal(status, '正常')
    assert.equal(await tableRows(page).count(), 3)
  })

  it('resets a password without reloading, and the new one signs in', async () => {
    const { page } = ctx.app
    const listsBefore = await callCount(page, 'ListUsers')
    await rowOf(page, 'clerk').getByRole('button', { name: '重置密码' }).click()
    const dialog = resetDialog(page)
    await dialog.waitFor()
    assert.equal((await dialog.locator('.form-note').innerText()).trim(), '正在重置账号「clerk」的登录密码。')
    const input = dialog.getByPlaceholder('请输入新密码（至少 6 位）')
    assert.equal(await input.inputValue(), '')

    for (const short of ['', '12345']) {
      await input.fill(short)
      await dialog.getByRole('button', { name: '确认重置' }).click()
      await expectMessage(page, '新密码至少 6 位', 'warning')
    }
    assert.equal(await callCount(page, 'ResetPassword'), 0)

    await input.fill('fresh-pass')
    await dialog.getByRole('button', { name: '确认重置' }).click()
    await expectMessage(page, '已重置「clerk」的密码', 'success')
    await dialog.waitFor({ state: 'hidden' })
    assert.equal(await callCount(page, 'ListUsers'), listsBefore)

    await signOut(page)
    assert.equal(await loginForm(page), 'signin')
    await signIn(page, 'clerk', 'clerk123')
    await expectMessage(page, '用户名或密码错误', 'error')
    await signIn(page, 'clerk', 'fresh-pass')
    await waitForRoute(page, '/dashboard')
    await signOut(page)
    await signIn(page, 'admin', 'secret1')
    await waitForRoute(page, '/dashboard')
    await openAccounts(page)
  })

  it('with two administrators disables, enables and deletes the other one', async () => {
    const { page } = ctx.app
    const steps = [
      ['禁用', '禁用账号', '确定禁用账号「老板」吗？', '确定', '账号已禁用', '已禁用', ['重置密码', '启用', '删除']],
      ['启用', '启用账号', '确定启用账号「老板」吗？', '确定', '账号已启用', '正常', ['重置密码', '禁用', '删除']],
    ]
    for (const [action, title, message, button, done, status, actions] of steps) {
      const listsBefore = await callCount(page, 'ListUsers')
      await askOnRow(page, '老板', action, title, message, ['取消', button])
      await answerBox(page, button)
      await expectMessage(page, done, 'success')
      const row = rowOf(page, '老板')
      await waitFor(async () => (await rowCells(row))[2] === status, `status ${status}`)
      assert.deepEqual(await rowActions(row), actions)
      assert.equal(await callCount(page, 'ListUsers'), listsBefore + 1)
    }
    assert.deepEqual((await recordedCalls(page, 'SetUserDisabled')).map((c) => c.args.slice(1)), [[true], [false]])

    const listsBefore = await callCount(page, 'ListUsers')
    await askOnRow(page, '老板', '删除', '删除账号', '确定删除账号「老板」吗？删除后无法恢复。', ['取消', '删除'])
    await answerBox(page, '删除')
    await expectMessage(page, '账号已删除', 'success')
    await rowOf(page, '老板').waitFor({ state: 'detached' })
    assert.equal(await callCount(page, 'ListUsers'), listsBefore + 1)
    assert.equal(await tableRows(page).count(), 2)
    assert.deepEqual(await rowActions(rowOf(page, 'admin')), ['重置密码'])
  })

  it('a disabled account cannot sign in', async () => {
    const { page } = ctx.app
    await askOnRow(page, 'clerk', '禁用', '禁用账号', '确定禁用账号「clerk」吗？', ['取消', '确定'])
    await answerBox(page, '确定')
    await expectMessage(page, '账号已禁用', 'success')
    await signOut(page)
    await signIn(page, 'clerk', 'fresh-pass')
    await expectMessage(page, '账号已被禁用，请联系管理员', 'error')
    await waitForRoute(page, '/login')
  })
})
