import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import ElementPlus from 'element-plus'
import * as Icons from '@element-plus/icons-vue'
import { createMemoryHistory } from 'vue-router'
import App from '../src/App.vue'
import { createAppRouter } from '../src/router'
import { session } from '../src/session'
import { featureAnswers, messages } from './support'

const admin = { id: 1, username: 'admin', role: 'admin', isAdmin: true }
const clerk = { id: 2, username: '张三', role: 'user', isAdmin: false }

let router

async function open(user, backend = {}) {
  // The layout opens on the dashboard, which asks for its figures.
  window.backend = { ...featureAnswers(), GetSession: async () => user, NeedsInitAdmin: async () => false, GetDashboard: async () => null, ...backend }
  router = createAppRouter(createMemoryHistory())
  await router.push('/dashboard')
  const wrapper = mount(App, {
    attachTo: document.body,
    global: { plugins: [ElementPlus, router], components: Icons },
  })
  await vi.waitFor(() => expect(wrapper.find('.side-menu').exists()).toBe(true))
  await flushPromises()
  return wrapper
}


async function choose(wrapper, label) {
  await wrapper.find('[data-test=user-chip]').trigger('click')
  // The menu is drawn on its first opening.
  const item = await vi.waitFor(() => {
    const found = [...document.querySelectorAll('.el-dropdown-menu__item')].find((el) => el.textContent.trim() === label)
    expect(found).toBeDefined()
    return found
  })
  item.click()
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

describe('layout', () => {
  it.each([
    [clerk, ['首页概览', '房源管理', '租客管理', '租金账单', '报修管理'], '张', false],
    [admin, ['首页概览', '房源管理', '租客管理', '租金账单', '报修管理', '收支台账', '账号管理', '系统设置'], 'A', true],
    [{ ...clerk, username: '' }, ['首页概览', '房源管理', '租客管理', '租金账单', '报修管理'], 'U', false],
  ])('shows %j its menu and chip', async (user, labels, letter, tagged) => {
    const wrapper = await open(user)
    expect(wrapper.findAll('.side-menu .el-menu-item').map((e) => e.text())).toEqual(labels)
    expect(wrapper.find('.user-avatar').text()).toBe(letter)
    expect(wrapper.find('.user-chip').text().includes('管理员')).toBe(tagged)
    expect(wrapper.find('.side-menu .is-active').text()).toBe('首页概览')
    expect(wrapper.find('.sidebar-foot').text()).toBe('寓衡簿 v1.2')
  })

  it('draws the user menu only once it is first opened', async () => {
    const wrapper = await open(admin)
    const items = () => [...document.querySelectorAll('.el-dropdown-menu__item')].map((e) => e.textContent.trim())
    expect(items()).toEqual([])
    await wrapper.find('[data-test=user-chip]').trigger('click')
    await vi.waitFor(() => expect(items()).toEqual(['修改密码', '退出登录']))
  })

  it('navigates to the chosen entry', async () => {
    const wrapper = await open(clerk)
    await wrapper.findAll('.side-menu .el-menu-item')[3].trigger('click')
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/rent'))
  })

  it.each([
    ['answers', async () => null],
    ['cannot be reached', async () => { throw '数据库未就绪，请重启软件' }],
  ])('signs out to /login when the backend %s', async (_, logout) => {
    const Logout = vi.fn(logout)
    const wrapper = await open(admin, { Logout })
    await choose(wrapper, '退出登录')
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/login'))
    expect(Logout).toHaveBeenCalledTimes(1)
    expect(session.user).toBe(null)
    expect(messages()).toEqual([])
  })
})

describe('change-password dialog', () => {
  async function openDialog(ChangePassword) {
    const wrapper = await open(clerk, { ChangePassword })
    await choose(wrapper, '修改密码')
    return wrapper
  }

  async function fill(values) {
    for (const [placeholder, value] of Object.entries(values)) {
      const input = document.querySelector(`.el-dialog input[placeholder="${placeholder}"]`)
      input.value = value
      input.dispatchEvent(new Event('input'))
    }
    await flushPromises()
  }

  async function save() {
    const button = [...document.querySelectorAll('.el-dialog button')].find(
      (b) => b.textContent.trim() === '保存',
    )
    button.click()
    await flushPromises()
  }

  const dialogOpen = () => {
    const dialog = document.querySelector('.el-dialog')
    return !!dialog && dialog.closest('.el-overlay').style.display !== 'none'
  }

  const fields = (old, next, confirm) => ({ 请输入原密码: old, '6~64 位': next, 再次输入新密码: confirm })

  it.each([
    ['an empty old password', fields('', 'abcdef', 'abcdef'), '请输入原密码'],
    ['an empty new password', fields('old', '', ''), '新密码至少 6 位'],
    ['a five-character new password', fields('old', 'abcde', 'abcde'), '新密码至少 6 位'],
    ['a mismatched confirmation', fields('old', 'abcdef', 'abcdeg'), '两次输入的新密码不一致'],
  ])('refuses %s without a call', async (_, values, warning) => {
    const ChangePassword = vi.fn(async () => null)
    await openDialog(ChangePassword)
    await fill(values)
    await save()
    expect(messages()).toEqual(['warning:' + warning])
    expect(ChangePassword).not.toHaveBeenCalled()
    expect(dialogOpen()).toBe(true)
  })

  it('saves, closes, and opens empty the next time', async () => {
    const ChangePassword = vi.fn(async () => null)
    const wrapper = await openDialog(ChangePassword)
    expect(document.querySelector('.el-dialog__title').textContent).toBe('修改密码')
    await fill(fields('old pw', '六个中文字符', '六个中文字符'))
    await save()
    expect(ChangePassword).toHaveBeenCalledWith('old pw', '六个中文字符')
    expect(messages()).toEqual(['success:密码已修改'])
    await vi.waitFor(() => expect(dialogOpen()).toBe(false))
    await choose(wrapper, '修改密码')
    const values = [...document.querySelectorAll('.el-dialog input')].map((i) => i.value)
    expect(values).toEqual(['', '', ''])
  })

  it('keeps the dialog open with the backend refusal', async () => {
    await openDialog(async () => { throw '原密码错误' })
    await fill(fields('wrong', 'abcdef', 'abcdef'))
    await save()
    expect(messages()).toEqual(['error:原密码错误'])
    expect(dialogOpen()).toBe(true)
  })
})
