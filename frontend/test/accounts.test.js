import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import Accounts from '../src/views/Accounts.vue'
import { session } from '../src/session'
import { button, deferred, messages, mountAsAdmin } from './support'

const admin = { id: 1, username: 'admin', role: 'admin', isDisabled: false, createdAt: '2024-05-01 10:00:00' }
const clerk = { id: 2, username: 'clerk', role: 'user', isDisabled: false, createdAt: '2024-05-02 10:00:00' }

const open = (backend) => mountAsAdmin(Accounts, backend)

const userNames = (wrapper) => wrapper.findAll('.user-name').map((e) => e.text())

async function confirmOnRow(wrapper, username, action) {
  const row = wrapper.findAll('.el-table__row').find((r) => r.find('.user-name').text() === username)
  await row.findAll('button').find((b) => b.text() === action).trigger('click')
  await vi.waitFor(() => expect(document.querySelector('.el-message-box')).not.toBe(null))
  button(document.querySelector('.el-message-box'), action === '删除' ? '删除' : '确定').click()
  await flushPromises()
}

afterEach(() => {
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('accounts screen', () => {
  it('shows 暂无账号 for an empty list', async () => {
    const wrapper = await open({ ListUsers: async () => [] })
    expect(wrapper.find('.el-table__empty-text').text()).toBe('暂无账号')
  })

  it('shows a refused disable with its text and does not reload', async () => {
    const ListUsers = vi.fn(async () => [admin, { ...clerk, role: 'admin' }])
    const SetUserDisabled = vi.fn(async () => {
      throw '至少保留一个启用的管理员'
    })
    const wrapper = await open({ ListUsers, SetUserDisabled })
    await confirmOnRow(wrapper, 'clerk', '禁用')
    expect(SetUserDisabled).toHaveBeenCalledWith(2, true)
    expect(messages()).toEqual(['error:至少保留一个启用的管理员'])
    expect(ListUsers).toHaveBeenCalledTimes(1)
  })

  it('keeps the old list when a reload fails', async () => {
    const ListUsers = vi.fn(async () => [admin, clerk])
    const wrapper = await open({ ListUsers, DeleteUser: async () => null })
    ListUsers.mockImplementation(async () => {
      throw '数据库未就绪，请重启软件'
    })
    await confirmOnRow(wrapper, 'clerk', '删除')
    await flushPromises()
    expect(messages()).toEqual(['success:账号已删除', 'error:数据库未就绪，请重启软件'])
    expect(userNames(wrapper)).toEqual(['admin', 'clerk'])
    expect(wrapper.find('.el-loading-mask').exists() && wrapper.find('.el-loading-mask').isVisible()).toBe(false)
  })

  it('shows the latest list when an earlier load answers last', async () => {
    const first = deferred()
    const ListUsers = vi.fn().mockReturnValueOnce(first.promise).mockResolvedValueOnce([admin, clerk])
    const wrapper = await open({ ListUsers, CreateUser: async () => null })
    // The initial load is still out; a create starts a second one that answers first.
    await wrapper.findAll('button').find((b) => b.text() === '新增账号').trigger('click')
    await flushPromises()
    const dialog = document.querySelector('.el-dialog')
    for (const [placeholder, value] of [['2~20 位，支持中文、字母、数字、下划线', 'clerk'], ['至少 6 位', 'clerk123']]) {
      const input = dialog.querySelector(`input[placeholder="${placeholder}"]`)
      input.value = value
      input.dispatchEvent(new Event('input'))
    }
    await flushPromises()
    button(dialog, '创建').click()
    await vi.waitFor(() => expect(ListUsers).toHaveBeenCalledTimes(2))
    await flushPromises()
    expect(userNames(wrapper)).toEqual(['admin', 'clerk'])
    first.resolve([admin])
    await flushPromises()
    expect(userNames(wrapper)).toEqual(['admin', 'clerk'])
  })
})
