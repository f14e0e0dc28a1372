import { computed, reactive, ref } from 'vue'
import { ElMessage } from 'element-plus'
import { api, errorText } from '../api'

// The fields a column can be given to, in the order the dialog lists them; the keys are those of
// the backend's ImportMapping.
export const IMPORT_FIELDS = [
  { key: 'buildingName', label: '楼栋' },
  { key: 'roomNo', label: '房号' },
  { key: 'houseName', label: '房源（楼栋-房号）' },
  { key: 'roomType', label: '户型' },
  { key: 'area', label: '面积' },
  { key: 'rentPrice', label: '月租金' },
  { key: 'deposit', label: '押金' },
  { key: 'status', label: '状态' },
  { key: 'remark', label: '备注' },
  { key: 'name', label: '姓名' },
  { key: 'phone', label: '电话' },
  { key: 'idCard', label: '身份证号' },
  { key: 'checkinDate', label: '入住日期' },
  { key: 'expireDate', label: '到期日期' },
  { key: 'payCycle', label: '付款周期' },
]

// 列 C「月租金」，示例：1500 for each column of the sheet, after 不导入 (0).
export function columnOptions(sheet) {
  const sample = sheet?.sampleRows?.[0] ?? []
  const options = [{ value: 0, label: '不导入' }]
  for (const h of sheet?.headers ?? []) {
    const example = sample[h.column - 1]
    const name = h.text ? `列 ${h.letter}「${h.text}」` : `列 ${h.letter}`
    options.push({ value: h.column, label: example ? `${name}，示例：${example}` : name })
  }
  return options
}

export const summaryText = (p) =>
  `共 ${p.okCount + p.errorCount} 行：可导入 ${p.okCount} 行（新增房源 ${p.newHouses} 套、租客 ${p.newTenants} 位），` +
  `提示 ${p.noticeCount} 行，错误 ${p.errorCount} 行`

const ACTIONS = { house: '新增房源', both: '新增房源和租客', tenant: '仅导入租客' }
export const actionLabel = (action) => ACTIONS[action] ?? ''

const RESULTS = { ok: ['通过', 'success'], notice: ['提示', 'warning'], error: ['错误', 'danger'] }
export const resultTag = (result) => {
  const [label, type] = RESULTS[result] ?? ['', 'info']
  return { label, type }
}

export const visibleRows = (rows, onlyErrors) => (onlyErrors ? rows.filter((r) => r.result === 'error') : rows)

export const doneText = (r) => `已导入房源 ${r.housesCreated} 套、租客 ${r.tenantsCreated} 位`

export const sheetLabel = (s) => `${s.name}（${s.rowCount} 行）`

// The steps of the import dialog over one pending import: the file, the columns, the preview, the
// result. Every call runs one at a time; a failure is shown and leaves the step where it was.
export function useImport() {
  const step = ref(0)
  const busy = ref(false)
  const workbook = ref(null)
  const sheet = ref(null)
  const preview = ref(null)
  const result = ref(null)
  const onlyErrors = ref(false)
  const skipErrors = ref(false)
  const options = reactive({ sheetIndex: 0, headerRow: 0, mapping: {}, defaultBuilding: '' })

  const columns = computed(() => columnOptions(sheet.value))
  const rows = computed(() => visibleRows(preview.value?.rows ?? [], onlyErrors.value))

  async function run(call, then) {
    if (busy.value) return
    busy.value = true
    try {
      const value = await call()
      then?.(value)
    } catch (e) {
      ElMessage.error(errorText(e))
    } finally {
      busy.value = false
    }
  }

  function reset() {
    step.value = 0
    workbook.value = sheet.value = preview.value = result.value = null
    onlyErrors.value = skipErrors.value = false
    Object.assign(options, { sheetIndex: 0, headerRow: 0, mapping: {}, defaultBuilding: '' })
  }

  const choose = () =>
    run(api.chooseImportFile, (wb) => {
      if (!wb) return // cancelled: what was chosen before stays
      reset()
      workbook.value = wb
    })

  const loadSheet = () =>
    run(
      () => api.getImportSheet(workbook.value.token, options.sheetIndex, options.headerRow ?? 0),
      (s) => {
        sheet.value = s
        options.headerRow = s.headerRow
        options.mapping = { ...s.suggestedMapping }
        step.value = 1
      },
    )

  const check = () =>
    run(
      () => api.previewImport(workbook.value.token, { ...options }),
      (p) => {
        preview.value = p
        step.value = 2
      },
    )

  const commit = () =>
    run(
      () => api.commitImport(workbook.value.token, { ...options }, skipErrors.value),
      (r) => {
        result.value = r
        step.value = 3
      },
    )

  const saveErrors = () =>
    run(
      () => api.saveImportErrors(workbook.value.token, { ...options }),
      (path) => path && ElMessage.success(`错误行已保存到 ${path}`),
    )

  const saveTemplate = () =>
    run(api.saveImportTemplate, (path) => path && ElMessage.success(`模板已保存到 ${path}`))

  // Ends the import: the backend drops a file that was chosen and not imported (its answer does not
  // matter). True when rows were written. The steps stay as they were until the next start.
  function finish() {
    if (workbook.value && !result.value) api.cancelImport(workbook.value.token).catch(() => {})
    return !!result.value
  }

  return {
    step, busy, workbook, sheet, preview, result, onlyErrors, skipErrors, options, columns, rows,
    reset, choose, loadSheet, check, commit, saveErrors, saveTemplate, finish,
  }
}
