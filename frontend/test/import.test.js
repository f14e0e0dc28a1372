import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import Houses from '../src/views/Houses.vue'
import { session } from '../src/session'
import { actionLabel, columnOptions, doneText, resultTag, summaryText, visibleRows } from '../src/composables/useImport'
import { button, messages, mountAsAdmin, mountAsUser } from './support'

afterEach(() => {
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

const WORKBOOK = { token: 't1', fileName: '房源.xlsx', sheets: [{ index: 0, name: 'Sheet1', rowCount: 4, columnCount: 3 }] }
const SHEET = {
  headerRow: 1,
  headers: [
    { column: 1, letter: 'A', text: '楼栋' },
    { column: 2, letter: 'B', text: '房号' },
    { column: 3, letter: 'C', text: '月租金' },
  ],
  sampleRows: [['A栋', '101', '1500']],
  suggestedMapping: { buildingName: 1, roomNo: 2, rentPrice: 3 },
}
const row = (rowNo, result, messages = [], action = 'house') => ({
  rowNo, values: { buildingName: 'A栋', roomNo: String(100 + rowNo), name: '', phone: '', checkinDate: '', expireDate: '' },
  action, result, messages,
})
const PREVIEW = {
  rows: [row(2, 'ok'), row(3, 'notice', ['房源已存在，仅导入租客'], 'tenant'), row(4, 'error', ['该楼栋房号已存在（与第 2 行重复）'])],
  okCount: 2, errorCount: 1, noticeCount: 1, newHouses: 1, newTenants: 1,
}

describe('import dialog logic', () => {
  it('labels columns with their header and first value', () => {
    expect(columnOptions(SHEET).map((o) => o.label)).toEqual([
      '不导入', '列 A「楼栋」，示例：A栋', '列 B「房号」，示例：101', '列 C「月租金」，示例：1500',
    ])
    expect(columnOptions({ headers: [{ column: 4, letter: 'D', text: '' }], sampleRows: [] })[1]).toEqual({ value: 4, label: '列 D' })
  })

  it('words the preview and the result', () => {
    expect(summaryText(PREVIEW)).toBe('共 3 行：可导入 2 行（新增房源 1 套、租客 1 位），提示 1 行，错误 1 行')
    expect(doneText({ housesCreated: 3, tenantsCreated: 1 })).toBe('已导入房源 3 套、租客 1 位')
    expect(['house', 'both', 'tenant'].map(actionLabel)).toEqual(['新增房源', '新增房源和租客', '仅导入租客'])
    expect(['ok', 'notice', 'error'].map((r) => resultTag(r).label)).toEqual(['通过', '提示', '错误'])
    expect(visibleRows(PREVIEW.rows, true).map((r) => r.rowNo)).toEqual([4])
    expect(visibleRows(PREVIEW.rows, false)).toHaveLength(3)
  })
})

describe('import dialog on the houses screen', () => {
  const dialog = () => document.querySelector('.import-dialog')
  async function click(label) {
    button(dialog() ?? document.body, label).click()
    await flushPromises()
  }

  // The mapping step's dozen selects take seconds to mount in jsdom alone, more on a busy machine.
  it('goes from the file to the result, refused until the errors are skipped', async () => {
    const ListHouses = vi.fn(async () => [])
    const CommitImport = vi.fn(async (token, options, skip) => {
      if (!skip) throw '仍有 1 行未通过校验，请修正后重新导入，或勾选“跳过错误行”'
      return { housesCreated: 1, tenantsCreated: 1, skipped: 1, backupPath: '' }
    })
    const backend = {
      ListHouses,
      ChooseImportFile: vi.fn(async () => WORKBOOK),
      GetImportSheet: vi.fn(async () => SHEET),
      PreviewImport: vi.fn(async () => PREVIEW),
      CommitImport,
      CancelImport: vi.fn(async () => null),
    }
    const wrapper = await mountAsAdmin(Houses, backend)
    await wrapper.findAll('button').find((b) => b.text() === 'Excel 导入').trigger('click')
    await flushPromises()
    expect(dialog().querySelector('.el-dialog__title').textContent).toBe('从 Excel 导入房源与租客')
    expect(button(dialog(), '下一步').disabled).toBe(true)

    await click('选择文件')
    expect(dialog().textContent).toContain('房源.xlsx')
    await click('下一步')
    expect(backend.GetImportSheet).toHaveBeenCalledWith('t1', 0, 0)
    expect(dialog().querySelector('[data-test="import-mapping"]')).not.toBeNull()

    await click('预览校验')
    expect(backend.PreviewImport).toHaveBeenCalledWith('t1', {
      sheetIndex: 0, headerRow: 1, mapping: { buildingName: 1, roomNo: 2, rentPrice: 3 }, defaultBuilding: '',
    })
    expect(dialog().querySelector('[data-test="import-summary"]').textContent).toBe(
      '共 3 行：可导入 2 行（新增房源 1 套、租客 1 位），提示 1 行，错误 1 行',
    )
    expect(dialog().textContent).toContain('该楼栋房号已存在（与第 2 行重复）')
    expect(dialog().textContent).toContain('跳过错误行，仅导入其余 2 行')

    await click('开始导入')
    expect(messages()).toEqual(['error:仍有 1 行未通过校验，请修正后重新导入，或勾选“跳过错误行”'])
    expect(dialog().querySelector('[data-test="import-preview"]')).not.toBeNull()

    dialog().querySelector('.el-checkbox input').click()
    await flushPromises()
    await click('开始导入')
    expect(CommitImport).toHaveBeenLastCalledWith('t1', expect.objectContaining({ headerRow: 1 }), true)
    expect(dialog().querySelector('[data-test="import-done"]').textContent).toContain('已导入房源 1 套、租客 1 位')
    expect(dialog().textContent).not.toContain('导入前已自动备份')

    const loads = ListHouses.mock.calls.length
    await click('完成')
    await vi.waitFor(() => expect(ListHouses.mock.calls.length).toBe(loads + 1))
    expect(backend.CancelImport).not.toHaveBeenCalled()
  }, 60000)

  it('stays on the first step with the guidance for an old .xls, and lets go of a file on closing', async () => {
    const guidance = '.xls 为旧版 Excel 格式，请在 Excel 或 WPS 中“另存为” .xlsx 后再导入'
    const ChooseImportFile = vi.fn()
    ChooseImportFile.mockRejectedValueOnce(guidance).mockResolvedValueOnce(WORKBOOK)
    const backend = { ListHouses: vi.fn(async () => []), ChooseImportFile, CancelImport: vi.fn(async () => null) }
    const wrapper = await mountAsAdmin(Houses, backend)
    await wrapper.findAll('button').find((b) => b.text() === 'Excel 导入').trigger('click')
    await flushPromises()
    await click('选择文件')
    expect(messages()).toEqual([`error:${guidance}`])
    expect(dialog().querySelector('[data-test="import-file"]')).not.toBeNull()
    expect(button(dialog(), '下一步').disabled).toBe(true)

    await click('选择文件')
    await click('取消')
    await vi.waitFor(() => expect(backend.CancelImport).toHaveBeenCalledWith('t1'))
    expect(backend.ListHouses).toHaveBeenCalledTimes(1)
  })

  it('offers no import to an ordinary user', async () => {
    const wrapper = await mountAsUser(Houses, { ListHouses: async () => [] })
    expect(wrapper.findAll('button').map((b) => b.text())).not.toContain('Excel 导入')
  })
})
