import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import Repairs from '../src/views/Repairs.vue'
import { session } from '../src/session'
import { button, messages, mountAsAdmin, mountAsUser } from './support'

const repair = (fields) => ({
  id: 1, houseId: 1, content: '水龙头漏水', cost: 0, status: 'pending', createUser: 'clerk',
  createdAt: '2024-05-01 10:00:00', houseName: '3栋-201', ...fields,
})
const OPTIONS = [{ id: 1, buildingName: '3栋', roomNo: '201', status: 'rented' }]

const figures = (wrapper) => wrapper.find('[data-test="repair-figures"]').text().replace(/\s+/g, ' ')
const headLabels = (wrapper) => wrapper.findAll('.el-table__header th').map((th) => th.text())
const rowCells = (wrapper) => wrapper.findAll('.el-table__body-wrapper .el-table__row').map((r) => r.findAll('td').map((td) => td.text()))
const dialog = () => document.querySelector('.el-dialog')
const labels = (root) => [...root.querySelectorAll('.el-form-item__label')].map((l) => l.textContent.trim())

async function openDialog(wrapper) {
  await wrapper.findAll('button').find((b) => b.text() === '登记报修').trigger('click')
  await flushPromises()
}
// Picks a house the way the select's v-model would.
async function chooseHouse(wrapper, id) {
  const select = wrapper.findAllComponents({ name: 'ElSelect' }).find((s) => s.props('placeholder') === '请选择房源')
  select.vm.$emit('update:modelValue', id)
  await flushPromises()
}
async function typeContent(text) {
  const area = dialog().querySelector('textarea')
  area.value = text
  area.dispatchEvent(new Event('input'))
  await flushPromises()
}

afterEach(() => {
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('repairs screen', () => {
  it('counts the loaded rows in its head and dashes free repairs', async () => {
    const rows = [
      repair({ id: 4, status: 'done' }),
      repair({ id: 3, status: 'processing', createUser: '' }),
      repair({ id: 2 }),
      repair({ id: 1 }),
    ]
    const wrapper = await mountAsAdmin(Repairs, { ListHouseOptions: async () => OPTIONS, ListRepairs: async () => rows })
    expect(figures(wrapper)).toBe('共 4 条 · 待处理 2 · 处理中 1 · 已完成 1 · 维修支出 ¥0.00')
    expect(rowCells(wrapper).map((c) => c[3])).toEqual(['—', '—', '—', '—'])
    expect(rowCells(wrapper)[1].slice(0, 6)).toEqual(['3栋-201', '水龙头漏水', '处理中', '—', '-', '2024-05-01 10:00:00'])
    expect(headLabels(wrapper)).toContain('操作')
  })

  it('sums the costs and counts only what the filter loaded', async () => {
    const ListRepairs = vi.fn(async () => [repair({ id: 2, status: 'done', cost: 1234.5 }), repair({ cost: 0.25 })])
    const wrapper = await mountAsAdmin(Repairs, { ListHouseOptions: async () => OPTIONS, ListRepairs })
    expect(figures(wrapper)).toBe('共 2 条 · 待处理 1 · 处理中 0 · 已完成 1 · 维修支出 ¥1,234.75')
    expect(rowCells(wrapper)[0][3]).toBe('¥1,234.50')

    ListRepairs.mockResolvedValueOnce([repair({ id: 2, status: 'done', cost: 1234.5 })])
    const status = wrapper.findAllComponents({ name: 'ElSelect' })[0]
    status.vm.$emit('update:modelValue', 'done')
    status.vm.$emit('change', 'done')
    await flushPromises()
    expect(ListRepairs).toHaveBeenLastCalledWith('', 'done')
    expect(figures(wrapper)).toBe('共 1 条 · 待处理 0 · 处理中 0 · 已完成 1 · 维修支出 ¥1,234.50')
  })

  it('reloads on Enter and on 查询, not while typing', async () => {
    const ListRepairs = vi.fn(async () => [])
    const wrapper = await mountAsAdmin(Repairs, { ListHouseOptions: async () => [], ListRepairs })
    const input = wrapper.find('input[placeholder="搜索报修内容 / 房源"]')
    await input.setValue('  201 ')
    await flushPromises()
    expect(ListRepairs).toHaveBeenCalledTimes(1)
    await input.trigger('keyup', { key: 'Enter' })
    await flushPromises()
    expect(ListRepairs).toHaveBeenLastCalledWith('201', 'all')
    await wrapper.findAll('button').find((b) => b.text() === '查询').trigger('click')
    await flushPromises()
    expect(ListRepairs).toHaveBeenCalledTimes(3)
  })

  it('loads the house options first and still lists when they fail', async () => {
    const order = []
    const wrapper = await mountAsAdmin(Repairs, {
      ListHouseOptions: async () => {
        order.push('options')
        throw '数据库未就绪，请重启软件'
      },
      ListRepairs: async () => {
        order.push('list')
        return [repair({})]
      },
    })
    expect(order).toEqual(['options', 'list'])
    expect(messages()).toEqual(['error:数据库未就绪，请重启软件'])
    expect(rowCells(wrapper)).toHaveLength(1)
  })

  it('lets an ordinary user register but not edit or delete', async () => {
    const SaveRepair = vi.fn(async () => null)
    const ListRepairs = vi.fn(async () => [repair({})])
    const wrapper = await mountAsUser(Repairs, { ListHouseOptions: async () => OPTIONS, ListRepairs, SaveRepair })
    expect(headLabels(wrapper)).not.toContain('操作')
    expect(wrapper.findAll('.el-table__row button')).toHaveLength(0)

    await openDialog(wrapper)
    expect(dialog().querySelector('.el-dialog__title').textContent).toBe('登记报修')
    expect(labels(dialog())).toEqual(['房源', '报修内容'])
    expect(dialog().textContent).toContain('提交后将进入待处理状态，由管理员安排维修。')
    await chooseHouse(wrapper, 1)
    await typeContent('门锁坏了')
    button(dialog(), '保存').click()
    await vi.waitFor(() => expect(SaveRepair).toHaveBeenCalledTimes(1))
    expect(SaveRepair).toHaveBeenCalledWith({ id: 0, houseId: 1, content: '门锁坏了', cost: 0, status: 'pending' })
    await flushPromises()
    expect(messages()).toEqual(['success:报修已登记'])
    expect(ListRepairs).toHaveBeenCalledTimes(2)
  })

  it('refuses a missing house at the field without a call', async () => {
    const SaveRepair = vi.fn(async () => null)
    const wrapper = await mountAsUser(Repairs, { ListHouseOptions: async () => OPTIONS, ListRepairs: async () => [], SaveRepair })
    await openDialog(wrapper)
    await typeContent('门锁坏了')
    button(dialog(), '保存').click()
    await vi.waitFor(() =>
      expect([...dialog().querySelectorAll('.el-form-item__error')].map((e) => e.textContent.trim())).toEqual(['请选择房源']),
    )
    expect(SaveRepair).not.toHaveBeenCalled()
  })

  it('shows the backend’s refusal of blank content and keeps the dialog', async () => {
    const SaveRepair = vi.fn(async () => {
      throw '请输入报修内容'
    })
    const wrapper = await mountAsAdmin(Repairs, { ListHouseOptions: async () => OPTIONS, ListRepairs: async () => [], SaveRepair })
    await openDialog(wrapper)
    expect(labels(dialog())).toEqual(['房源', '报修内容', '处理状态', '维修费用'])
    await chooseHouse(wrapper, 1)
    await typeContent('   ')
    button(dialog(), '保存').click()
    await vi.waitFor(() => expect(SaveRepair).toHaveBeenCalledTimes(1))
    expect(SaveRepair).toHaveBeenCalledWith({ id: 0, houseId: 1, content: '   ', cost: 0, status: 'pending' })
    await flushPromises()
    expect(messages()).toEqual(['error:请输入报修内容'])
    expect(dialog().querySelector('.el-dialog__title').textContent).toBe('登记报修')
    expect(button(dialog(), '保存').classList.contains('is-loading')).toBe(false)
  })

  it('edits a row with its own values and deletes after confirmation', async () => {
    const row = repair({ id: 7, status: 'processing', cost: 80, content: '空调不制冷' })
    const SaveRepair = vi.fn(async () => null)
    const DeleteRepair = vi.fn(async () => null)
    const ListRepairs = vi.fn(async () => [row])
    const wrapper = await mountAsAdmin(Repairs, { ListHouseOptions: async () => OPTIONS, ListRepairs, SaveRepair, DeleteRepair })
    const rowButton = (label) => wrapper.findAll('.el-table__row button').find((b) => b.text() === label)

    await rowButton('编辑').trigger('click')
    await flushPromises()
    expect(dialog().querySelector('.el-dialog__title').textContent).toBe('编辑报修')
    button(dialog(), '保存').click()
    await vi.waitFor(() => expect(SaveRepair).toHaveBeenCalledTimes(1))
    expect(SaveRepair).toHaveBeenCalledWith({ id: 7, houseId: 1, content: '空调不制冷', cost: 80, status: 'processing' })
    await flushPromises()
    expect(messages()).toEqual(['success:报修已更新'])

    await rowButton('删除').trigger('click')
    await vi.waitFor(() => expect(document.querySelector('.el-message-box')).not.toBe(null))
    const box = document.querySelector('.el-message-box')
    expect(box.querySelector('.el-message-box__title').textContent.trim()).toBe('删除报修')
    expect(box.querySelector('.el-message-box__message').textContent.trim()).toBe('确定删除这条报修记录吗？')
    button(box, '删除').click()
    await flushPromises()
    expect(DeleteRepair).toHaveBeenCalledWith(7)
    expect(messages()).toContain('success:报修记录已删除')
    expect(ListRepairs).toHaveBeenCalledTimes(3)
  })
})
