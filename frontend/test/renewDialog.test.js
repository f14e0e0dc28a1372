import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import RenewDialog from '../src/components/RenewDialog.vue'
import { session } from '../src/session'
import { deferred, mountAsAdmin } from './support'

const tenant = { id: 7, houseId: 3, name: '张三', checkinDate: '2024-01-01', expireDate: '2024-12-31' }

async function openDialog(backend) {
  const wrapper = await mountAsAdmin(RenewDialog, {
    ListContracts: async () => [],
    ListHouses: async () => [{ id: 3, rentPrice: 1500 }],
    ...backend,
  })
  await wrapper.setProps({ tenant, modelValue: true })
  await flushPromises()
  return wrapper
}

const previewLine = () => document.querySelector('[data-test="renew-preview"]')?.textContent.trim() ?? null

const FIELDS = { 'renew-change': 'ElSwitch', 'renew-end': 'ElDatePicker', 'renew-from': 'ElDatePicker', 'renew-rent': 'ElInputNumber' }

async function setField(wrapper, testId, value) {
  const field = wrapper.findAllComponents({ name: FIELDS[testId] }).find((c) => c.vm.$attrs['data-test'] === testId)
  field.vm.$emit('update:modelValue', value)
  await flushPromises()
}

afterEach(() => {
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('renewal dialog preview', () => {
  it('asks the backend what the renewal would re-price once the rent changes, and follows the form', async () => {
    const PreviewRenewal = vi.fn(async (id, input) => ({ adjusted: input.rentFromMonth === '2025-01' ? 2 : 0, skipped: [] }))
    const wrapper = await openDialog({ PreviewRenewal })
    expect(PreviewRenewal).not.toHaveBeenCalled()
    expect(previewLine()).toBe(null)

    await setField(wrapper, 'renew-change', true)
    expect(PreviewRenewal).toHaveBeenLastCalledWith(7, {
      newEndDate: '2025-12-31',
      changeRent: true,
      newRent: 1500,
      rentFromMonth: '2025-01',
      updateHouseRent: false,
      remark: '',
    })
    expect(previewLine()).toBe('将调整 2 笔未收账单的租金')

    await setField(wrapper, 'renew-from', '2025-03')
    expect(PreviewRenewal.mock.lastCall[1].rentFromMonth).toBe('2025-03')
    expect(previewLine()).toBe('将调整 0 笔未收账单的租金')

    // A refused renewal has no count; the refusal shows when it is saved.
    PreviewRenewal.mockRejectedValueOnce('2025-01 的账单已收租，调租只能从之后的月份开始')
    await setField(wrapper, 'renew-rent', 1600)
    expect(previewLine()).toBe(null)

    await setField(wrapper, 'renew-change', false)
    const calls = PreviewRenewal.mock.calls.length
    expect(previewLine()).toBe(null)
    await setField(wrapper, 'renew-end', '2026-06-30')
    expect(PreviewRenewal.mock.calls.length).toBe(calls)
  })

  it('shows the count of the latest form when an older answer arrives last', async () => {
    const slow = deferred()
    const PreviewRenewal = vi
      .fn()
      .mockReturnValueOnce(slow.promise)
      .mockResolvedValueOnce({ adjusted: 4, skipped: [] })
    const wrapper = await openDialog({ PreviewRenewal })
    await setField(wrapper, 'renew-change', true)
    await setField(wrapper, 'renew-from', '2024-09')
    expect(previewLine()).toBe('将调整 4 笔未收账单的租金')
    slow.resolve({ adjusted: 1, skipped: [] })
    await flushPromises()
    expect(previewLine()).toBe('将调整 4 笔未收账单的租金')
  })
})
