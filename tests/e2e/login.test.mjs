// Signing in and out in the real window: the first-administrator set-up, the sign-in form, the
// route guard, the side menu and the change-password dialog.
import assert from 'node:assert/strict'
import { describe } from 'node:test'
import {
  backend,
  expectMessage,
  forgetMessages,
  goTo,
  loginForm,
  menuLabels,
  recordCalls,
  recordedCalls,
  signIn,
  signOut,
  useApp,
  waitForRoute,
} from './lib/ui.mjs'

const USER_NAME_RULE = '用户名需 2~20 位，支持中文、字母、数字、下划线'
const ALL_ENTRIES = ['首页概览', '房源管理', '租客管理', '租金账单', '报修管理', '收支台账', '账号管理', '系统设置']

async function fillSetup(page, username, password, confirm = password) {
  await page.getByPlaceholder('2~20 位，支持中文、字母、数字、下划线').fill(username)
  await page.getByPlaceholder('至少 6 位').fill(password)
  await page.getByPlaceholder('再次输入密码').fill(confirm)
  await forgetMessages(page)
  await page.getByRole('button', { name: '创建并进入' }).click()
}

async function expectRoutes(page, table) {
  for (const [from, to] of table) {
    await goTo(page, from)
    await waitForRoute(page, to)
  }
}

async function openChangePassword(page) {
  await page.locator('[data-test="user-chip"]').click()
  await page.getByRole('menuitem', { name: '修改密码' }).click()
  const dialog = page.getByRole('dialog', { name: '修改密码' })
  await dialog.waitFor({ state: 'visible' })
  return dialog
}

async function submitChangePassword(page, dialog, [oldPassword, newPassword, confirm]) {
  await dialog.getByPlaceholder('请输入原密码').fill(oldPassword)
  await dialog.getByPlaceholder('6~64 位').fill(newPassword)
  await dialog.getByPlaceholder('再次输入新密码').fill(confirm)
  await forgetMessages(page)
  await dialog.getByRole('button', { name: '保存' }).click()
}

describe('sign-in screens', { timeout: 180000 }, () => {
  const ctx = useApp()
  const it = ctx.it
  const page = () => ctx.app.page

  // Whether the page as the program served it held the sign-in form drawn at build time: only once
  // an account exists, so that a first start draws the set-up form alone.
  const servedSignIn = () =>
    page().evaluate(() => {
      const request = new XMLHttpRequest()
      request.open('GET', '/', false)
      request.send()
      return request.responseText.includes('class="login-page"')
    })

  it('a fresh database shows the set-up form', async () => {
    assert.equal(await loginForm(page()), 'setup')
    await page().getByRole('heading', { name: '创建管理员账号' }).waitFor()
    assert.equal(await servedSignIn(), false)
    await recordCalls(page())
  })

  it('set-up warns about a five-character password without calling the backend', async () => {
    await fillSetup(page(), 'admin', '12345')
    await expectMessage(page(), '密码至少 6 位', 'warning')
    assert.deepEqual(await recordedCalls(page(), 'InitAdmin'), [])
  })

  it('set-up sends a one-character user name and shows the backend message', async () => {
    await fillSetup(page(), 'a', 'secret1')
    await expectMessage(page(), USER_NAME_RULE, 'error')
    assert.deepEqual(await recordedCalls(page(), 'InitAdmin'), [{ name: 'InitAdmin', args: ['a', 'secret1'] }])
    assert.equal(await page().getByPlaceholder('2~20 位，支持中文、字母、数字、下划线').inputValue(), 'a')
  })

  it('creating the administrator opens the dashboard signed in', async () => {
    await fillSetup(page(), 'admin', 'secret1')
    await expectMessage(page(), '管理员账号创建成功，已自动登录', 'success')
    await waitForRoute(page(), '/dashboard')
    const chip = page().locator('[data-test="user-chip"]')
    assert.match(await chip.innerText(), /admin[\s\S]*管理员/)
    assert.deepEqual(await menuLabels(page()), ALL_ENTRIES)
    const session = await backend(page(), 'GetSession')
    assert.deepEqual(session.value, { id: session.value?.id, username: 'admin', role: 'admin', isAdmin: true })
  })

  it('signed in, /login and unknown paths land on the dashboard', async () => {
    await expectRoutes(page(), [
      ['/login', '/dashboard'],
      ['/no/such/page', '/dashboard'],
      ['/finance', '/finance'],
      ['/', '/dashboard'],
    ])
  })

  it('the change-password dialog warns before calling and reports the backend answer', async () => {
    const dialog = await openChangePassword(page())
    const warnings = [
      [['', 'newpass1', 'newpass1'], '请输入原密码'],
      [['secret1', '', ''], '新密码至少 6 位'],
      [['secret1', '12345', '12345'], '新密码至少 6 位'],
      [['secret1', 'newpass1', 'newpass2'], '两次输入的新密码不一致'],
    ]
    for (const [fields, warning] of warnings) {
      await submitChangePassword(page(), dialog, fields)
      await expectMessage(page(), warning, 'warning')
    }
    assert.deepEqual(await recordedCalls(page(), 'ChangePassword'), [])

    await submitChangePassword(page(), dialog, ['wrong-old', 'newpass1', 'newpass1'])
    await expectMessage(page(), '原密码错误', 'error')
    assert.equal(await dialog.isVisible(), true, 'the dialog stays open after a failure')

    await submitChangePassword(page(), dialog, ['secret1', 'newpass1', 'newpass1'])
    await expectMessage(page(), '密码已修改', 'success')
    await dialog.waitFor({ state: 'hidden' })
  })

  it('sign-out returns to the sign-in form', async () => {
    const created = await backend(page(), 'CreateUser', '张三', 'zhangsan1', 'user')
    assert.deepEqual(created, { ok: true, value: null })
    await signOut(page())
    assert.equal(await loginForm(page()), 'signin')
    assert.deepEqual(await backend(page(), 'GetSession'), { ok: true, value: null })
  })

  it('a wrong password shows the message and keeps both fields', async () => {
    await forgetMessages(page())
    await signIn(page(), 'admin', 'secret1')
    await expectMessage(page(), '用户名或密码错误', 'error')
    assert.equal(await page().getByPlaceholder('请输入用户名').inputValue(), 'admin')
    assert.equal(await page().getByPlaceholder('请输入密码').inputValue(), 'secret1')
    assert.equal(await ctx.app.page.evaluate(() => location.hash), '#/login')
  })

  it('blanks around the user name still sign in, and an ordinary user sees five entries', async () => {
    await forgetMessages(page())
    await signIn(page(), '  张三 ', 'zhangsan1')
    await expectMessage(page(), '欢迎回来，张三', 'success')
    await waitForRoute(page(), '/dashboard')
    assert.deepEqual(await menuLabels(page()), ALL_ENTRIES.slice(0, 5))
    assert.doesNotMatch(await page().locator('[data-test="user-chip"]').innerText(), /管理员/)
  })

  it('an ordinary user is kept off the administrator screens', async () => {
    await expectRoutes(page(), [
      ['/finance', '/dashboard'],
      ['/houses', '/houses'],
      ['/accounts', '/dashboard'],
      ['/settings', '/dashboard'],
      ['/login', '/dashboard'],
    ])
  })

  it('signed out, any address lands on the sign-in form', async () => {
    await signOut(page())
    await expectRoutes(page(), [
      ['/no/such/page', '/login'],
      ['/dashboard', '/login'],
    ])
    assert.equal(await loginForm(page()), 'signin')
    await page().reload()
    assert.equal(await loginForm(page()), 'signin')
    assert.equal(await servedSignIn(), true)
  })

  it('the drawn form looks the same with its inline styles alone, untouched and typed into', async () => {
    // The page's whole stylesheet, which the form's first paint does without.
    const wholeSheet = (on) =>
      page().evaluate((on) => {
        const links = document.querySelectorAll('link[rel="stylesheet"][data-deferred]')
        for (const link of links) link.disabled = !on
        return links.length
      }, on)
    const looks = async () => {
      const shots = []
      for (const on of [true, false]) {
        assert.equal(await wholeSheet(on), 1)
        shots.push(await page().screenshot({ animations: 'disabled' }))
      }
      await wholeSheet(true)
      return shots
    }
    const [whole, inline] = await looks()
    assert.ok(whole.equals(inline), 'the untouched form')
    await page().getByPlaceholder('请输入用户名').fill('admin')
    await page().getByPlaceholder('请输入密码').fill('secret1')
    const [wholeTyped, inlineTyped] = await looks()
    assert.ok(wholeTyped.equals(inlineTyped), 'the form typed into, its password field focused')
    assert.ok(!whole.equals(wholeTyped))
  })

  it('the changed administrator password signs in', async () => {
    await forgetMessages(page())
    await signIn(page(), 'admin', 'newpass1')
    await expectMessage(page(), '欢迎回来，admin', 'success')
    await waitForRoute(page(), '/dashboard')
    assert.deepEqual(await menuLabels(page()), ALL_ENTRIES)
  })
})
