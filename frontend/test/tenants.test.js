import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import Tenants from '../src/views/Tenants.vue'
import { session } from '../src/session'
import { button, deferred, messages, mountAsAdmin, mountAsUser } from './support'

const tenant = (fields) => ({
  id: 1, houseId: 1, name: '张三', phone: '13800000000', idCard: '', checkinDate: '', expireDate: '',
  payCycle: '月付', createdAt: '2024-05-01 10:00:00', houseName: 'A栋-101', deposit: 0, attachmentCount: 0,
  idCardCount: 0, contractCount: 0, ...fields,
})
const option = (id, roomNo, status) => ({ id, buildingName: 'A栋', roomNo, status })
const file = (fields) => ({
  id: 1, tenantId: 1, fileName: 'a.pdf', filePath: '/data/attachments/tenant_1/1_a.pdf', fileType: 'id_card',
  createdAt: '2024-05-01 10:00:00', exists: true, ...fields,
})

const tenantNames = (wrapper) => wrapper.findAll('.tenant-name').map((e) => e.text())
const rowButton = (wrapper, name, label) =>
  wrapper
    .findAll('.el-table__row')
    .find((r) => r.find('.tenant-name').text() === name)
    .findAll('button')
    .find((b) => b.text() === label)
const dialogTitled = (title) =>
  [...document.querySelectorAll('.el-dialog')].find((d) => d.querySelector('.el-dialog__title').textContent === title)
const visibleRows = (root) =>
  [...root.querySelectorAll('.el-tab-pane')]
    .filter((p) => p.style.display !== 'none')
    .flatMap((p) => [...p.querySelectorAll('.el-table__body .el-table__row')])
    .map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent.trim()))
const tabLabels = (root) => [...root.querySelectorAll('.el-tabs__item')].map((t) => t.textContent.trim())

// Answers the newest confirmation box (a closed one may linger in the page while it fades).
const answered = new WeakSet()
async function confirmBox(label) {
  let box
  await vi.waitFor(() => {
    box = [...document.querySelectorAll('.el-message-box')].find((b) => !answered.has(b))
    expect(box).toBeTruthy()
  })
  answered.add(box)
  const text = box.querySelector('.el-message-box__message').textContent.trim()
  button(box, label).click()
  await flushPromises()
  return text
}

async function openAttachments(wrapper, name) {
  await rowButton(wrapper, name, '附件').trigger('click')
  await flushPromises()
  return dialogTitled('租客附件')
}

afterEach(() => {
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('tenants screen', () => {
  it('loads the house options first, then the list, and shows each row', async () => {
    const order = []
    const options = deferred()
    const ListHouseOptions = vi.fn(() => {
      order.push('options')
      return options.promise
    })
    const ListTenants = vi.fn(async () => {
      order.push('tenants')
      return [
        tenant({ id: 2, name: '', phone: '', idCard: '', idCardCount: 2 }),
        tenant({ id: 3, name: 'Li', idCard: '110101199001011234', checkinDate: '2024-03-01', expireDate: '2025-02-28',
          payCycle: '季付', contractCount: 1, idCardCount: undefined }),
      ]
    })
    const wrapper = await mountAsAdmin(Tenants, { ListHouseOptions, ListTenants })
    expect(order).toEqual(['options'])
    options.resolve([option(1, '101', 'rented')])
    await flushPromises()
    expect(order).toEqual(['options', 'tenants'])
    expect(ListTenants).toHaveBeenCalledWith('', 0)

    const rows = wrapper.findAll('.el-table__body-wrapper .el-table__row').map((r) => r.findAll('td').map((td) => td.text()))
    expect(rows.map((r) => r.slice(0, 7))).toEqual([
      ['?未填写电话', 'A栋-101', '-', '-', '-', '月付', '证件 2合同 0'],
      ['LLi13800000000', 'A栋-101', '110101199001011234', '2024-03-01', '2025-02-28', '季付', '证件 0合同 1'],
    ])
    expect(wrapper.find('[data-test="tenant-counts"]').text()).toBe('共 2 位租客 · 身份证附件 2 份 · 合同附件 1 份')
    expect(wrapper.find('[data-test="tenant-total"]').text()).toBe('共 2 条记录')
  })

  it('offers rented houses only to their own tenant and saves the edited form', async () => {
    const ListHouseOptions = vi.fn(async () => [
      option(1, '101', 'rented'), option(2, '102', 'rented'), option(3, '103', 'vacant'), option(4, '104', 'repairing'),
    ])
    const ListTenants = vi.fn(async () => [tenant({ checkinDate: '2024-03-01', payCycle: '' })])
    const SaveTenant = vi.fn(async () => null)
    const wrapper = await mountAsAdmin(Tenants, { ListHouseOptions, ListTenants, SaveTenant })

    await rowButton(wrapper, '张三', '编辑').trigger('click')
    await flushPromises()
    const dialog = dialogTitled('编辑租客')
    const options = [...document.querySelectorAll('.el-select-dropdown__item')].filter((o) =>
      o.textContent.includes('A栋-10'),
    )
    const state = Object.fromEntries(
      options.slice(-4).map((o) => [o.textContent.trim(), o.classList.contains('is-disabled')]),
    )
    expect(state).toEqual({
      'A栋-101（已出租）': false, // the edited tenant's own house
      'A栋-102（已出租）': true,
      'A栋-103（空置）': false,
      'A栋-104（维修中）': false,
    })

    button(dialog, '保存').click()
    await vi.waitFor(() => expect(SaveTenant).toHaveBeenCalledTimes(1))
    expect(SaveTenant).toHaveBeenCalledWith({
      id: 1, houseId: 1, name: '张三', phone: '13800000000', idCard: '', checkinDate: '2024-03-01', expireDate: '',
      payCycle: '月付',
    })
    await flushPromises()
    expect(messages()).toEqual(['success:租客信息已更新'])
    expect(ListTenants).toHaveBeenCalledTimes(2)
    expect(ListHouseOptions).toHaveBeenCalledTimes(2)
  })

  it('refuses a new tenant without a house before calling anything', async () => {
    const SaveTenant = vi.fn(async () => null)
    const wrapper = await mountAsAdmin(Tenants, { ListHouseOptions: async () => [], ListTenants: async () => [], SaveTenant })
    await wrapper.findAll('button').find((b) => b.text() === '新增租客').trigger('click')
    await flushPromises()
    const dialog = dialogTitled('新增租客')
    const name = dialog.querySelector('input[placeholder="请输入租客姓名"]')
    name.value = '王五'
    name.dispatchEvent(new Event('input'))
    button(dialog, '保存').click()
    await vi.waitFor(() => expect(dialog.querySelector('.el-form-item__error')?.textContent).toBe('请选择房源'))
    expect(SaveTenant).not.toHaveBeenCalled()
  })

  it('keeps the dialog open with the refusal text', async () => {
    const SaveTenant = vi.fn(async () => {
      throw '该房源已有租客，请先在租客列表中处理'
    })
    const ListTenants = vi.fn(async () => [tenant({})])
    const wrapper = await mountAsAdmin(Tenants, { ListHouseOptions: async () => [option(1, '101', 'rented')], ListTenants, SaveTenant })
    await rowButton(wrapper, '张三', '编辑').trigger('click')
    await flushPromises()
    button(dialogTitled('编辑租客'), '保存').click()
    await flushPromises()
    expect(messages()).toEqual(['error:该房源已有租客，请先在租客列表中处理'])
    expect(dialogTitled('编辑租客').closest('.el-overlay').style.display).not.toBe('none')
    expect(ListTenants).toHaveBeenCalledTimes(1)
  })

  it('confirms a delete with the tenant’s name and reloads list and options', async () => {
    const ListTenants = vi.fn(async () => [tenant({})])
    const ListHouseOptions = vi.fn(async () => [])
    const DeleteTenant = vi.fn(async () => null)
    const wrapper = await mountAsAdmin(Tenants, { ListTenants, ListHouseOptions, DeleteTenant })
    await rowButton(wrapper, '张三', '删除').trigger('click')
    expect(await confirmBox('取消')).toBe('确定删除租客「张三」吗？其账单与附件记录将一并删除。')
    expect(DeleteTenant).not.toHaveBeenCalled()
    await rowButton(wrapper, '张三', '删除').trigger('click')
    await confirmBox('删除')
    expect(DeleteTenant).toHaveBeenCalledWith(1)
    expect(messages()).toEqual(['success:租客已删除'])
    expect(ListTenants).toHaveBeenCalledTimes(2)
    expect(ListHouseOptions).toHaveBeenCalledTimes(2)
  })

  it('shows the latest filter’s answer when an earlier load answers last', async () => {
    const slow = deferred()
    const ListTenants = vi.fn(async () => [tenant({})])
    const wrapper = await mountAsAdmin(Tenants, { ListHouseOptions: async () => [], ListTenants })
    ListTenants.mockReturnValueOnce(slow.promise).mockResolvedValueOnce([tenant({ id: 2, name: '李四' })])
    const input = wrapper.find('input[placeholder="搜索姓名 / 电话 / 房源"]')
    await input.setValue(' 张 ')
    await input.trigger('keyup', { key: 'Enter' })
    await input.setValue('李')
    await input.trigger('keyup', { key: 'Enter' })
    await flushPromises()
    expect(ListTenants.mock.calls.slice(1)).toEqual([['张', 0], ['李', 0]])
    slow.resolve([tenant({})])
    await flushPromises()
    expect(tenantNames(wrapper)).toEqual(['李四'])
  })

  it('gives an ordinary user only the attachments button and the backend’s refusal on upload', async () => {
    const AddAttachments = vi.fn(async () => {
      throw '无权限操作，请使用管理员账号'
    })
    const ListAttachments = vi.fn(async () => [file({})])
    const wrapper = await mountAsUser(Tenants, {
      ListHouseOptions: async () => [], ListTenants: async () => [tenant({})], ListAttachments, AddAttachments,
    })
    expect(wrapper.findAll('button').some((b) => b.text() === '新增租客')).toBe(false)
    expect(wrapper.find('.el-table__row').findAll('button').map((b) => b.text())).toEqual(['附件'])

    const dialog = await openAttachments(wrapper, '张三')
    expect(visibleRows(dialog)).toEqual([['PDFa.pdf', '正常', '2024-05-01 10:00:00', '打开']])
    button(dialog, '上传身份证').click()
    await flushPromises()
    expect(AddAttachments).toHaveBeenCalledWith(1, 'id_card')
    expect(messages()).toEqual(['error:无权限操作，请使用管理员账号'])
  })
})

describe('tenant attachments dialog', () => {
  async function setUp(files, extra = {}) {
    const ListTenants = vi.fn(async () => [tenant({})])
    const ListAttachments = vi.fn(async () => files)
    const backend = { ListHouseOptions: async () => [], ListTenants, ListAttachments, ...extra }
    const wrapper = await mountAsAdmin(Tenants, backend)
    const dialog = await openAttachments(wrapper, '张三')
    return { wrapper, dialog, ListTenants, ListAttachments }
  }

  it('splits the files by tab with their badges, states and empty texts', async () => {
    const { dialog } = await setUp([
      file({ id: 1, fileName: '正面.JPG' }),
      file({ id: 2, fileName: 'README', exists: false, createdAt: '' }),
      file({ id: 3, fileName: '合同.pdf', fileType: 'contract' }),
    ])
    expect(dialog.querySelector('.tenant-band').textContent).toContain('张三')
    expect(dialog.querySelector('.tenant-band').textContent).toContain('A栋-101')
    expect(tabLabels(dialog)).toEqual(['身份证附件2', '合同附件1'])
    expect(visibleRows(dialog)).toEqual([
      ['JPG正面.JPG', '正常', '2024-05-01 10:00:00', '打开删除'],
      ['FILEREADME', '文件丢失', '-', '打开删除'],
    ])
    dialog.querySelector('#tab-contract').click()
    await flushPromises()
    expect(visibleRows(dialog)).toEqual([['PDF合同.pdf', '正常', '2024-05-01 10:00:00', '打开删除']])
    expect(button(dialog, '上传合同')).toBeTruthy()
  })

  it('shows the missing-file text when opening a vanished copy', async () => {
    const OpenAttachment = vi.fn(async () => {
      throw '文件已丢失：/data/attachments/tenant_1/1_a.pdf'
    })
    const { dialog } = await setUp([file({ exists: false })], { OpenAttachment })
    button(dialog, '打开').click()
    await flushPromises()
    expect(OpenAttachment).toHaveBeenCalledWith(1)
    expect(messages()).toEqual(['error:文件已丢失：/data/attachments/tenant_1/1_a.pdf'])
  })

  it('deleting the last contract empties its tab and reloads the tenant counts', async () => {
    const DeleteAttachment = vi.fn(async () => null)
    const { dialog, ListTenants, ListAttachments } = await setUp([file({ id: 5, fileName: '合同.pdf', fileType: 'contract' })], {
      DeleteAttachment,
    })
    dialog.querySelector('#tab-contract').click()
    await flushPromises()
    ListAttachments.mockResolvedValue([])
    button(dialog, '删除').click()
    expect(await confirmBox('删除')).toBe('确定删除附件「合同.pdf」的记录吗？')
    expect(DeleteAttachment).toHaveBeenCalledWith(5)
    expect(messages()).toEqual(['success:附件记录已删除'])
    expect(visibleRows(dialog)).toEqual([])
    expect([...dialog.querySelectorAll('.el-empty__description')].map((e) => e.textContent.trim())).toContain('尚未上传合同附件')
    expect(tabLabels(dialog)).toEqual(['身份证附件0', '合同附件0'])
    expect(ListTenants).toHaveBeenCalledTimes(2)
  })

  it('replaces the list after an upload and keeps the button busy meanwhile', async () => {
    const answer = deferred()
    const AddAttachments = vi.fn(() => answer.promise)
    const { dialog, ListTenants } = await setUp([], { AddAttachments })
    button(dialog, '上传身份证').click()
    await flushPromises()
    expect(button(dialog, '上传身份证').classList.contains('is-loading')).toBe(true)
    answer.resolve([file({ fileName: '新.png' })])
    await flushPromises()
    expect(button(dialog, '上传身份证').classList.contains('is-loading')).toBe(false)
    expect(visibleRows(dialog)).toEqual([['PNG新.png', '正常', '2024-05-01 10:00:00', '打开删除']])
    expect(messages()).toEqual(['success:附件已添加'])
    expect(ListTenants).toHaveBeenCalledTimes(2)
  })

  it('keeps the upload’s list when the opening load answers after it', async () => {
    const opening = deferred()
    const ListAttachments = vi.fn(() => opening.promise)
    const AddAttachments = vi.fn(async () => [file({ fileName: '新.png' })])
    const wrapper = await mountAsAdmin(Tenants, {
      ListHouseOptions: async () => [], ListTenants: async () => [tenant({})], ListAttachments, AddAttachments,
    })
    const dialog = await openAttachments(wrapper, '张三')
    button(dialog, '上传身份证').click()
    await flushPromises()
    opening.resolve([])
    await flushPromises()
    expect(visibleRows(dialog)).toEqual([['PNG新.png', '正常', '2024-05-01 10:00:00', '打开删除']])
  })

  it('shows the files recorded before an upload stopped', async () => {
    const AddAttachments = vi.fn(async () => {
      throw '仅支持 jpg / jpeg / png / pdf 文件'
    })
    const { dialog, ListAttachments, ListTenants } = await setUp([], { AddAttachments })
    ListAttachments.mockResolvedValue([file({ fileName: '第一份.pdf' })])
    button(dialog, '上传身份证').click()
    await flushPromises()
    expect(messages()).toEqual(['error:仅支持 jpg / jpeg / png / pdf 文件'])
    expect(visibleRows(dialog)).toEqual([['PDF第一份.pdf', '正常', '2024-05-01 10:00:00', '打开删除']])
    expect(ListTenants).toHaveBeenCalledTimes(2)
    expect(button(dialog, '上传身份证').classList.contains('is-loading')).toBe(false)
  })

  it('starts on the ID-card tab with a fresh list each time it opens', async () => {
    const { wrapper, dialog, ListAttachments } = await setUp([file({ fileType: 'contract' })])
    dialog.querySelector('#tab-contract').click()
    await flushPromises()
    const later = deferred()
    ListAttachments.mockReturnValueOnce(later.promise)
    button(dialog, '关闭').click()
    await flushPromises()
    await openAttachments(wrapper, '张三')
    expect(dialog.querySelector('.el-tabs__item.is-active').textContent.trim()).toBe('身份证附件0')
    expect(tabLabels(dialog)).toEqual(['身份证附件0', '合同附件0'])
    later.resolve([file({}), file({ id: 2, fileType: 'contract' })])
    await flushPromises()
    expect(tabLabels(dialog)).toEqual(['身份证附件1', '合同附件1'])
    expect(ListAttachments).toHaveBeenCalledTimes(2)
  })
})
