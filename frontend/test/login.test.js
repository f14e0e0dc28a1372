import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import ElementPlus from 'element-plus'
import * as Icons from '@element-plus/icons-vue'
import { createMemoryHistory } from 'vue-router'
import Login from '../src/views/Login.vue'
import { createAppRouter } from '../src/router'
import { session } from '../src/session'
import { messages } from './support'
import { api } from '../src/api'
import { askEarly } from '../src/early'

const admin = { id: 1, username: 'admin', role: 'admin', isAdmin: true }

let backend
let router

async function open(needsInit) {
  backend = {
    GetSession: vi.fn(async () => null),
    NeedsInitAdmin: vi.fn(typeof needsInit === 'function' ? needsInit : async () => needsInit),
    InitAdmin: vi.fn(async (username) => ({ ...admin, username })),
    Login: vi.fn(async (username, password) => {
      if (password !== ' pass word ') throw '用户名或密码错误'
      return { ...admin, username }
    }),
  }
  window.backend = backend
  router = createAppRouter(createMemoryHistory())
  await router.push('/login')
  const wrapper = mount(Login, {
    attachTo: document.body,
    global: { plugins: [ElementPlus, router], components: Icons },
  })
  await flushPromises()
  return wrapper
}


// The first entry to a screen loads its code, which takes longer than a promise flush.
const landsOn = (path) => vi.waitFor(() => expect(router.currentRoute.value.path).toBe(path))

async function fill(wrapper, values) {
  for (const [placeholder, value] of Object.entries(values)) {
    await wrapper.find(`input[placeholder="${placeholder}"]`).setValue(value)
  }
}

async function submit(wrapper) {
  await wrapper.find('form').trigger('submit')
  await flushPromises()
}

beforeEach(() => {
  session.ready = false
  session.user = null
})

afterEach(() => {
  document.body.innerHTML = ''
  delete window.backend
})

describe('set-up form', () => {
  const fields = (name, pwd, confirm) => ({
    '2~20 位，支持中文、字母、数字、下划线': name,
    '至少 6 位': pwd,
    '再次输入密码': confirm,
  })

  it.each([
    ['a blank user name', fields('  　 ', '123456', '123456'), '请输入管理员用户名'],
    ['a five-character password', fields('boss', '12345', '12345'), '密码至少 6 位'],
    ['an empty password', fields('boss', '', ''), '密码至少 6 位'],
    ['a mismatched confirmation', fields('boss', '123456', '123457'), '两次输入的密码不一致'],
  ])('refuses %s without a call', async (_, values, warning) => {
    const wrapper = await open(true)
    await fill(wrapper, values)
    await submit(wrapper)
    expect(messages()).toEqual(['warning:' + warning])
    expect(backend.InitAdmin).not.toHaveBeenCalled()
    expect(router.currentRoute.value.path).toBe('/login')
  })

  it('creates the administrator with the trimmed name and signs in', async () => {
    const wrapper = await open(true)
    expect(wrapper.find('[data-test=setup-form]').exists()).toBe(true)
    await fill(wrapper, fields('  张三_01 ', ' 六个中文字符', ' 六个中文字符'))
    await submit(wrapper)
    expect(backend.InitAdmin).toHaveBeenCalledWith('张三_01', ' 六个中文字符')
    expect(session.user).toEqual({ ...admin, username: '张三_01' })
    expect(messages()).toEqual(['success:管理员账号创建成功，已自动登录'])
    await landsOn('/dashboard')
  })

  it('shows the backend refusal and keeps the form filled', async () => {
    const wrapper = await open(true)
    backend.InitAdmin.mockImplementation(async () => {
      throw '用户名需 2~20 位，支持中文、字母、数字、下划线'
    })
    await fill(wrapper, fields('a', '123456', '123456'))
    await submit(wrapper)
    expect(messages()).toEqual(['error:用户名需 2~20 位，支持中文、字母、数字、下划线'])
    expect(wrapper.findAll('input').map((i) => i.element.value)).toEqual(['a', '123456', '123456'])
    expect(session.user).toBe(null)
    expect(wrapper.find('button').attributes('disabled')).toBeUndefined()
  })
})

describe('sign-in form', () => {
  const fields = (name, pwd) => ({ 请输入用户名: name, 请输入密码: pwd })

  it('shows when no set-up is needed, and when the question fails', async () => {
    let wrapper = await open(false)
    expect(wrapper.find('[data-test=signin-form]').exists()).toBe(true)
    expect(messages()).toEqual([])
    wrapper.unmount()
    document.body.innerHTML = ''
    wrapper = await open(async () => {
      throw '数据库未就绪，请重启软件'
    })
    expect(wrapper.find('[data-test=signin-form]').exists()).toBe(true)
    expect(messages()).toEqual(['error:数据库未就绪，请重启软件'])
  })

  it.each([
    [false, 'signin-form'],
    [true, 'setup-form'],
  ])('draws the form at once from an answer asked at start (%s)', async (needsInit, form) => {
    window.backend = { NeedsInitAdmin: vi.fn(async () => needsInit) }
    askEarly('needsInitAdmin', api.needsInitAdmin)
    await flushPromises()
    const asked = window.backend.NeedsInitAdmin
    const wrapper = await open(async () => !needsInit)
    expect(wrapper.find(`[data-test=${form}]`).exists()).toBe(true)
    expect(asked).toHaveBeenCalledTimes(1)
    expect(backend.NeedsInitAdmin).not.toHaveBeenCalled()
  })

  it('masks the form only when the set-up question takes long', async () => {
    // The page's clock only moves when the case moves it: a slow machine would otherwise let the
    // mask's delay pass while the form mounts.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    onTestFinished(() => vi.useRealTimers())
    let answer
    const wrapper = await open(() => new Promise((resolve) => (answer = resolve)))
    const mask = () => wrapper.find('.el-loading-mask')
    await vi.advanceTimersByTimeAsync(150)
    expect(mask().exists()).toBe(false)
    await vi.advanceTimersByTimeAsync(100)
    expect(mask().exists()).toBe(true)
    answer(false)
    await flushPromises()
    expect(wrapper.find('[data-test=signin-form]').exists()).toBe(true)
    await vi.waitFor(() => expect(mask().exists()).toBe(false))
  })

  it.each([
    ['a blank user name', fields(' ', 'secret'), '请输入用户名'],
    ['an empty password', fields('admin', ''), '请输入密码'],
  ])('refuses %s without a call', async (_, values, warning) => {
    const wrapper = await open(false)
    await fill(wrapper, values)
    await submit(wrapper)
    expect(messages()).toEqual(['warning:' + warning])
    expect(backend.Login).not.toHaveBeenCalled()
  })

  it.each([
    ['the form is submitted', submit],
    ['the button is pressed', async (wrapper) => {
      await wrapper.find('button').trigger('click')
      await flushPromises()
    }],
    ['Return is released in the password field', async (wrapper) => {
      await wrapper.find('input[placeholder="请输入密码"]').trigger('keyup', { key: 'Enter' })
      await flushPromises()
    }],
  ])('sends the trimmed name and the password as typed when %s', async (_, send) => {
    const wrapper = await open(false)
    await fill(wrapper, fields(' admin  ', ' pass word '))
    await send(wrapper)
    expect(backend.Login).toHaveBeenCalledTimes(1)
    expect(backend.Login).toHaveBeenCalledWith('admin', ' pass word ')
    expect(session.user).toEqual(admin)
    expect(messages()).toEqual(['success:欢迎回来，admin'])
    await landsOn('/dashboard')
  })

  it('keeps both fields after a wrong password', async () => {
    const wrapper = await open(false)
    await fill(wrapper, fields('admin', 'wrong'))
    await submit(wrapper)
    expect(messages()).toEqual(['error:用户名或密码错误'])
    expect(wrapper.findAll('input').map((i) => i.element.value)).toEqual(['admin', 'wrong'])
    expect(router.currentRoute.value.path).toBe('/login')
  })

  it('does not send a second sign-in while one is running', async () => {
    const wrapper = await open(false)
    let finish
    backend.Login.mockImplementation(() => new Promise((resolve) => { finish = resolve }))
    await fill(wrapper, fields('admin', ' pass word '))
    await wrapper.find('form').trigger('submit')
    await wrapper.find('form').trigger('submit')
    expect(backend.Login).toHaveBeenCalledTimes(1)
    finish(admin)
    await flushPromises()
    await landsOn('/dashboard')
  })
})
