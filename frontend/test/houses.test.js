import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import Houses from '../src/views/Houses.vue'
import { session } from '../src/session'
import { button, deferred, messages, mountAsAdmin } from './support'

const house = (fields) => ({
  id: 1, buildingName: 'A栋', roomNo: '101', roomType: '单间', area: 0, rentPrice: 0, deposit: 0,
  status: 'vacant', remark: '', createdAt: '2024-05-01 10:00:00', tenantId: 0, tenantName: '', ...fields,
})

const open = (backend) => mountAsAdmin(Houses, backend)

const houseNames = (wrapper) => wrapper.findAll('.house-name').map((e) => e.text())
const rowButton = (wrapper, name, label) =>
  wrapper
    .findAll('.el-table__row')
    .find((r) => r.find('.house-name').text() === name)
    .findAll('button')
    .find((b) => b.text() === label)

async function search(wrapper, text) {
  const input = wrapper.find('input[placeholder="搜索楼栋 / 房号 / 租客"]')
  await input.setValue(text)
  await input.trigger('keyup', { key: 'Enter' })
}

afterEach(() => {
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('houses screen', () => {
  it('edits a row without a room type as 单间 and shows its tenant', async () => {
    const row = house({ id: 7, roomType: '', area: 12.5, rentPrice: 900, tenantId: 3, tenantName: '李四', remark: '靠楼梯' })
    const SaveHouse = vi.fn(async () => null)
    const wrapper = await open({ ListHouses: async () => [row], SaveHouse })
    const cells = wrapper.findAll('.el-table__row td').map((td) => td.text())
    expect(cells.slice(0, 7)).toEqual(['A栋-101单间', '12.5 ㎡', '¥900.00', '¥0.00', '空置', '李四', '靠楼梯'])

    await rowButton(wrapper, 'A栋-101', '编辑').trigger('click')
    await flushPromises()
    const dialog = document.querySelector('.el-dialog')
    expect(dialog.querySelector('.el-dialog__title').textContent).toBe('编辑房源')
    button(dialog, '保存').click()
    await vi.waitFor(() => expect(SaveHouse).toHaveBeenCalledTimes(1))
    expect(SaveHouse).toHaveBeenCalledWith({
      id: 7, buildingName: 'A栋', roomNo: '101', roomType: '单间', area: 12.5, rentPrice: 900, deposit: 0,
      status: 'vacant', remark: '靠楼梯',
    })
    await flushPromises()
    expect(messages()).toEqual(['success:房源已更新'])
  })

  it('shows a refused delete with its text and keeps the list', async () => {
    const ListHouses = vi.fn(async () => [house({ tenantName: '李四', status: 'rented' })])
    const DeleteHouse = vi.fn(async () => {
      throw '该房源下仍有租客，请先删除租客'
    })
    const wrapper = await open({ ListHouses, DeleteHouse })
    await rowButton(wrapper, 'A栋-101', '删除').trigger('click')
    await vi.waitFor(() => expect(document.querySelector('.el-message-box')).not.toBe(null))
    button(document.querySelector('.el-message-box'), '删除').click()
    await flushPromises()
    expect(DeleteHouse).toHaveBeenCalledWith(1)
    expect(messages()).toEqual(['error:该房源下仍有租客，请先删除租客'])
    expect(ListHouses).toHaveBeenCalledTimes(1)
    expect(houseNames(wrapper)).toEqual(['A栋-101'])
  })

  it('keeps the list and its counts when a reload fails', async () => {
    const ListHouses = vi.fn(async () => [house({}), house({ id: 2, roomNo: '102', status: 'rented' })])
    const wrapper = await open({ ListHouses })
    ListHouses.mockImplementation(async () => {
      throw '数据库未就绪，请重启软件'
    })
    await search(wrapper, 'A')
    await flushPromises()
    expect(messages()).toEqual(['error:数据库未就绪，请重启软件'])
    expect(houseNames(wrapper)).toEqual(['A栋-101', 'A栋-102'])
    expect(wrapper.find('[data-test="house-counts"]').text()).toBe('共 2 套 · 已出租 1 · 空置 1 · 维修中 0')
  })

  it('shows the latest filter’s answer when an earlier load answers last', async () => {
    const slow = deferred()
    const ListHouses = vi.fn(async () => [house({}), house({ id: 2, buildingName: 'B栋' })])
    const wrapper = await open({ ListHouses })
    ListHouses.mockReturnValueOnce(slow.promise).mockResolvedValueOnce([house({ id: 2, buildingName: 'B栋' })])
    await search(wrapper, 'A')
    await search(wrapper, 'B')
    await flushPromises()
    expect(ListHouses.mock.calls.slice(1)).toEqual([['A', 'all'], ['B', 'all']])
    expect(houseNames(wrapper)).toEqual(['B栋-101'])
    slow.resolve([house({})])
    await flushPromises()
    expect(houseNames(wrapper)).toEqual(['B栋-101'])
    expect(wrapper.find('[data-test="house-total"]').text()).toBe('共 1 条记录')
  })
})
