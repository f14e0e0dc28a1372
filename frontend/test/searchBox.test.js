import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import Houses from '../src/views/Houses.vue'
import Tenants from '../src/views/Tenants.vue'
import RentBills from '../src/views/RentBills.vue'
import { session } from '../src/session'
import { mountAsAdmin } from './support'

// Each list screen, the backend call its search box drives, and where that call carries the keyword.
const screens = [
  ['houses', Houses, 'ListHouses', '搜索楼栋 / 房号 / 租客', (args) => args[0]],
  ['tenants', Tenants, 'ListTenants', '搜索姓名 / 电话 / 房源', (args) => args[0]],
  ['rent bills', RentBills, 'ListBills', '搜索租客 / 电话 / 房源', (args) => args[0].keyword],
]

afterEach(() => {
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('list search box', () => {
  it.each(screens)('on the %s screen searches on Enter and when cleared, not while typing', async (_, screen, list, placeholder, keywordOf) => {
    const backend = { ListHouses: vi.fn(async () => []), ListHouseOptions: vi.fn(async () => []), ListTenants: vi.fn(async () => []), ListBills: vi.fn(async () => []) }
    const wrapper = await mountAsAdmin(screen, backend)
    const keywords = () => backend[list].mock.calls.map(keywordOf)
    expect(keywords()).toEqual([''])

    const input = wrapper.find(`input[placeholder="${placeholder}"]`)
    await input.setValue(' 张三 ')
    await flushPromises()
    expect(keywords()).toEqual([''])

    await input.trigger('keyup', { key: 'Enter' })
    await flushPromises()
    expect(keywords()).toEqual(['', '张三'])

    await input.trigger('focus')
    await wrapper.find('.el-input__clear').trigger('click')
    await flushPromises()
    expect(input.element.value).toBe('')
    expect(keywords()).toEqual(['', '张三', ''])
  })
})
