import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import Finance from '../src/views/Finance.vue'
import { session } from '../src/session'
import { localMonth, monthLabel } from '../src/format'
import { button, messages, mountAsAdmin } from './support'

const entry = (fields) => ({
  id: 1, type: 'income', amount: 100, subject: '租金收入', remark: '', createdAt: '2024-05-02 09:00:00', ...fields,
})

const card = (wrapper, name) => wrapper.find(`[data-test="card-${name}"] .summary-value`)
const cards = (wrapper) => ['income', 'expense', 'balance'].map((n) => card(wrapper, n).text())
const rowCells = (wrapper) =>
  wrapper.findAll('.el-table__body-wrapper .el-table__row').map((r) => r.findAll('td').map((td) => td.text()))
const dialog = () => document.querySelector('.el-dialog')
const open = (backend) => mountAsAdmin(Finance, backend)

async function openCreate(wrapper) {
  await wrapper.findAll('button').find((b) => b.text() === '新增收支').trigger('click')
  await flushPromises()
}
async function type(placeholder, text) {
  const input = dialog().querySelector(`[placeholder="${placeholder}"]`)
  input.value = text
  input.dispatchEvent(new Event('input'))
  await flushPromises()
}

afterEach(() => {
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('finance screen', () => {
  it('opens on the current month and totals the loaded entries', async () => {
    const ListFinances = vi.fn(async () => [
      entry({ id: 3, type: 'outcome', amount: 220, subject: '维修水龙头', remark: '换阀芯' }),
      entry({ id: 2, type: 'income', amount: 100.5 }),
      entry({ id: 1, type: 'other', amount: 0.5, subject: '杂项' }),
    ])
    const wrapper = await open({ ListFinances })
    expect(ListFinances).toHaveBeenCalledWith(localMonth(), 'all', '')
    expect(wrapper.find('[data-test="finance-sub"]').text()).toBe(`${monthLabel(localMonth())} · 共 3 条记录`)
    // Anything that is not income counts as expense; a negative balance turns red.
    expect(cards(wrapper)).toEqual(['¥100.50', '¥220.50', '¥-120.00'])
    expect(card(wrapper, 'balance').classes()).toContain('text-danger')
    expect(rowCells(wrapper).map((c) => c.slice(0, 5))).toEqual([
      ['2024-05-02 09:00:00', '支出', '-¥220.00', '维修水龙头', '换阀芯'],
      ['2024-05-02 09:00:00', '收入', '+¥100.50', '租金收入', '—'],
      ['2024-05-02 09:00:00', '支出', '-¥0.50', '杂项', '—'],
    ])
  })

  it('shows a balance that is not negative in its own colour', async () => {
    const wrapper = await open({ ListFinances: async () => [entry({ amount: 1200 })] })
    expect(cards(wrapper)).toEqual(['¥1,200.00', '¥0.00', '¥1,200.00'])
    expect(card(wrapper, 'balance').classes()).not.toContain('text-danger')
    expect(card(wrapper, 'income').classes()).toContain('text-success')
    expect(card(wrapper, 'expense').classes()).toContain('text-danger')
  })

  it('reloads with each filter and sends "all" for no month', async () => {
    const ListFinances = vi.fn(async () => [])
    const wrapper = await open({ ListFinances })
    expect(wrapper.find('.el-table__empty-text').text()).toBe('该月份暂无收支记录')
    const picker = wrapper.findComponent({ name: 'ElDatePicker' })
    picker.vm.$emit('update:modelValue', '2024-05')
    picker.vm.$emit('change', '2024-05')
    await flushPromises()
    expect(ListFinances).toHaveBeenLastCalledWith('2024-05', 'all', '')
    expect(wrapper.find('[data-test="finance-sub"]').text()).toBe('2024年5月 · 共 0 条记录')

    const select = wrapper.findComponent({ name: 'ElSelect' })
    select.vm.$emit('update:modelValue', 'outcome')
    select.vm.$emit('change', 'outcome')
    await flushPromises()
    expect(ListFinances).toHaveBeenLastCalledWith('2024-05', 'outcome', '')

    const search = wrapper.find('input[placeholder="搜索事项 / 备注"]')
    await search.setValue(' 水费 ')
    expect(ListFinances).toHaveBeenCalledTimes(3)
    await search.trigger('keyup', { key: 'Enter' })
    await flushPromises()
    expect(ListFinances).toHaveBeenLastCalledWith('2024-05', 'outcome', '水费')

    picker.vm.$emit('update:modelValue', '')
    picker.vm.$emit('change', '')
    await flushPromises()
    expect(ListFinances).toHaveBeenLastCalledWith('all', 'outcome', '水费')
  })

  it('warns about an amount of 0 without a call, then adds the entry', async () => {
    const SaveFinance = vi.fn(async () => null)
    const ListFinances = vi.fn(async () => [])
    const wrapper = await open({ ListFinances, SaveFinance })
    await openCreate(wrapper)
    expect(dialog().querySelector('.el-dialog__title').textContent).toBe('新增收支')
    await type('如：维修水龙头、水电缴费', '水电缴费')
    button(dialog(), '保存').click()
    await vi.waitFor(() => expect(messages()).toEqual(['warning:金额必须大于 0']))
    expect(SaveFinance).not.toHaveBeenCalled()

    const amount = wrapper.findComponent({ name: 'ElInputNumber' })
    amount.vm.$emit('update:modelValue', 86.5)
    await flushPromises()
    const outcome = [...dialog().querySelectorAll('.el-radio')].find((r) => r.textContent.trim() === '支出')
    outcome.querySelector('input').click()
    await flushPromises()
    await type('可选', '  ')
    button(dialog(), '保存').click()
    await vi.waitFor(() => expect(SaveFinance).toHaveBeenCalledTimes(1))
    expect(SaveFinance).toHaveBeenCalledWith({ id: 0, type: 'outcome', amount: 86.5, subject: '水电缴费', remark: '  ' })
    await flushPromises()
    expect(messages()).toContain('success:收支记录已添加')
    expect(ListFinances).toHaveBeenCalledTimes(2)
  })

  it('asks for a cleared amount and a blank subject at their fields without a call', async () => {
    const SaveFinance = vi.fn(async () => null)
    const wrapper = await open({ ListFinances: async () => [], SaveFinance })
    await openCreate(wrapper)
    wrapper.findComponent({ name: 'ElInputNumber' }).vm.$emit('update:modelValue', null)
    await type('如：维修水龙头、水电缴费', '   ')
    button(dialog(), '保存').click()
    await vi.waitFor(() =>
      expect([...dialog().querySelectorAll('.el-form-item__error')].map((e) => e.textContent.trim())).toEqual([
        '请输入金额',
        '请输入收支事项',
      ]),
    )
    expect(SaveFinance).not.toHaveBeenCalled()
    expect(messages()).toEqual([])
  })

  it('edits an entry without its timestamp and deletes after naming it', async () => {
    const row = entry({ id: 9, amount: 1200, remark: '租金账单#3（3栋-201 2024-05）' })
    const SaveFinance = vi.fn(async () => {
      throw '收支类型不正确'
    })
    const DeleteFinance = vi.fn(async () => null)
    const ListFinances = vi.fn(async () => [row])
    const wrapper = await open({ ListFinances, SaveFinance, DeleteFinance })
    const rowButton = (label) => wrapper.findAll('.el-table__row button').find((b) => b.text() === label)

    await rowButton('编辑').trigger('click')
    await flushPromises()
    expect(dialog().querySelector('.el-dialog__title').textContent).toBe('编辑收支')
    button(dialog(), '保存').click()
    await vi.waitFor(() => expect(SaveFinance).toHaveBeenCalledTimes(1))
    expect(SaveFinance).toHaveBeenCalledWith({
      id: 9, type: 'income', amount: 1200, subject: '租金收入', remark: '租金账单#3（3栋-201 2024-05）',
    })
    await flushPromises()
    expect(messages()).toEqual(['error:收支类型不正确'])
    expect(ListFinances).toHaveBeenCalledTimes(1)

    await rowButton('删除').trigger('click')
    await vi.waitFor(() => expect(document.querySelector('.el-message-box')).not.toBe(null))
    const box = document.querySelector('.el-message-box')
    expect(box.querySelector('.el-message-box__title').textContent.trim()).toBe('删除收支')
    expect(box.querySelector('.el-message-box__message').textContent.trim()).toBe('确定删除「租金收入」这条收支记录吗？')
    button(box, '取消').click()
    await flushPromises()
    expect(DeleteFinance).not.toHaveBeenCalled()
  })
})
