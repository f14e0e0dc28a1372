import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import RentBills from '../src/views/RentBills.vue'
import MeterDrawer from '../src/components/MeterDrawer.vue'
import { session } from '../src/session'
import {
  feeCents,
  feeHint,
  generatedText,
  meterLines,
  meterTag,
  preview,
  readingStatus,
  usageHundredths,
} from '../src/composables/meterMath'
import { button, messages, mountAsAdmin } from './support'

const bill = (fields) => ({
  id: 1, tenantId: 1, billMonth: '2024-05', rentFee: 1500, waterFee: 0, elecFee: 0, otherFee: 0, totalFee: 1500,
  isPaid: false, paidTime: '', dueDate: '2024-05-05', createdAt: '2024-04-30 10:00:00', houseName: 'A栋-101',
  tenantName: '张三', phone: '138', status: 'unpaid', daysOverdue: 0, daysToDue: 0, ...fields,
})
const houseMeter = (fields) => ({
  houseId: 1, houseName: 'A栋-101', tenantId: 1, tenantName: '张三', waterMetered: true, elecMetered: true,
  waterPriceOwn: false, waterPrice: 0, elecPriceOwn: false, elecPrice: 0, effectiveWaterPrice: 5,
  effectiveElecPrice: 1.5, lastReadingDate: '2024-04-30', lastWater: 1234.5, lastElec: 8650, ...fields,
})
const billMeter = (fields) => ({
  billId: 1, readingId: 2, prevReadingId: 1, prevDate: '2024-04-30', curDate: '2024-05-31', waterPrev: 1234.5,
  waterCur: 1250, waterUsage: 15.5, waterPrice: 5, waterFee: 77.5, waterReset: false, elecPrev: 8650, elecCur: 8716,
  elecUsage: 66, elecPrice: 1.5, elecFee: 99, elecReset: false, beforeWaterFee: 0, beforeElecFee: 0,
  appliedAt: '2024-06-01 10:00:00', appliedBy: '房东', manualOverride: false, ...fields,
})

const headers = (wrapper) => wrapper.findAll('.el-table__header-wrapper th').map((th) => th.text())
const dialogTitled = (title) =>
  [...document.querySelectorAll('.el-dialog')].find((d) => d.querySelector('.el-dialog__title').textContent === title)

async function typeInto(input, value) {
  input.value = String(value)
  input.dispatchEvent(new Event('input'))
  input.dispatchEvent(new Event('change'))
  await flushPromises()
}

afterEach(() => {
  document.body.innerHTML = ''
  delete window.backend
  session.user = null
})

describe('meter arithmetic on the page', () => {
  it('gives the usage and fee the backend will bill', () => {
    const cases = [
      // prev, cur, reset, old final, new start, price → usage in hundredths, fee in cents
      [1200, 1266, false, 0, 0, 1.5, 6600, 9900],
      [1234.5, 1250, false, 0, 0, 5, 1550, 7750],
      [9990, 25, true, 9999.9, 0, 1, 3490, 3490],
      [1200, 30, true, 1210, 5, 1.2, 3500, 4200],
      [100, 133.33, false, 0, 0, 0.6588, 3333, 2196],
      [1000, 1000.01, false, 0, 0, 0.5, 1, 1],
      [1000, 1000.01, false, 0, 0, 0.49, 1, 0],
      // The largest reading at the highest price stays exact.
      [0, 99999999.99, false, 0, 0, 100, 9999999999, 999999999900],
    ]
    for (const [prev, cur, reset, old, start, price, usage, fee] of cases) {
      expect(usageHundredths(prev, cur, reset, old, start)).toBe(usage)
      expect(feeCents(usage, price)).toBe(fee)
    }
  })

  it('previews a drawer row only once every metered reading is typed', () => {
    const row = { ...houseMeter({}), waterPrice: 5, elecPrice: 1.5, last: { water: 1234.5, elec: 8716 }, water: 1250, elec: null }
    expect(preview(row).fee).toBe(null)
    row.elec = 40
    row.elecReset = true
    row.elecOldFinal = 8720
    row.elecNewStart = 0
    expect(preview(row)).toMatchObject({ usageText: '用水 15.5 吨 · 用电 44 度', fee: 143.5, feeParts: '水 ¥77.50 · 电 ¥66.00' })
    expect(preview({ ...row, waterMetered: false })).toMatchObject({ usageText: '用电 44 度', fee: 66, feeParts: '' })
  })

  it('words the calculation for the bill table, its dialog and the generation message', () => {
    expect(meterLines(billMeter({}))).toEqual(['水表 1234.5→1250.0，15.5 吨 × 5.00', '电表 8650.0→8716.0，66 度 × 1.50'])
    expect(meterLines(billMeter({ waterPrice: 0 }))).toEqual(['电表 8650.0→8716.0，66 度 × 1.50'])
    expect(meterTag(billMeter({}))).toEqual({ label: '已计费', type: 'success' })
    expect(meterTag(billMeter({ manualOverride: true }))).toEqual({ label: '手改', type: 'warning' })
    expect(meterTag(undefined)).toBe(null)
    expect(feeHint(billMeter({}), 'water', 77.5)).toBe('')
    expect(feeHint(billMeter({}), 'water', 80)).toBe('与抄表计算值 ¥77.50 不同，保存后视为手工改价')
    expect(feeHint(billMeter({ elecPrice: 0 }), 'elec', 5)).toBe('')
    expect(generatedText(3, 1)).toBe('已生成 3 条账单；已按抄表计算 1 条账单的水电费')
    expect(generatedText(0, 2)).toBe('该账期账单已存在，无需重复生成；已按抄表计算 2 条账单的水电费')
    expect(generatedText(3, 0)).toBe('已生成 3 条账单')
    const statuses = [
      [{ reading: null, bill: null, billMeter: null }, '未抄表'],
      [{ reading: {}, bill: bill({}), billMeter: null }, '已抄表'],
      [{ reading: {}, bill: bill({ isPaid: true }), billMeter: null }, '已收租'],
      [{ reading: {}, bill: bill({}), billMeter: billMeter({}) }, '已计费'],
      [{ reading: {}, bill: bill({}), billMeter: billMeter({ manualOverride: true }) }, '手改'],
    ]
    for (const [state, label] of statuses) expect(readingStatus(state)).toBe(label)
  })
})

const rentBackend = (over = {}) => ({
  ListTenants: vi.fn(async () => []),
  ListHouses: vi.fn(async () => []),
  ListBills: vi.fn(async () => [bill({ id: 1 }), bill({ id: 2, tenantName: '李四', houseName: 'A栋-102' })]),
  ListHouseMeters: vi.fn(async () => [houseMeter({})]),
  ListBillMeters: vi.fn(async () => [billMeter({ billId: 1 })]),
  GenerateBills: vi.fn(async () => 2),
  ApplyRentSchedule: vi.fn(async () => ({ month: '', applied: 0, skipped: [] })),
  ApplyMeterCharges: vi.fn(async () => ({
    month: '2024-05',
    applied: 1,
    skipped: [{ billId: 2, houseName: 'A栋-102', tenantName: '李四', reason: '已手工填写水电费' }],
  })),
  ...over,
})

describe('rent screen with meters', () => {
  it('shows the 抄表 column and the generation checkbox only while some house is metered', async () => {
    const metered = await mountAsAdmin(RentBills, rentBackend())
    expect(headers(metered)).toContain('抄表')
    expect(headers(metered).indexOf('抄表')).toBe(headers(metered).indexOf('水电/其他') + 1)
    expect(metered.findAll('[data-test="meter-tag"]').map((t) => t.text())).toEqual(['已计费'])
    expect(button(document.body, '抄表录入')).toBeTruthy()
    button(document.body, '批量生成').click()
    await flushPromises()
    expect(dialogTitled('批量生成账单').textContent).toContain('生成后按抄表读数计算水电费')
    metered.unmount()
    document.body.innerHTML = ''

    const b = rentBackend({ ListHouseMeters: vi.fn(async () => [houseMeter({ waterMetered: false, elecMetered: false })]) })
    const plain = await mountAsAdmin(RentBills, b)
    expect(headers(plain)).not.toContain('抄表')
    expect(b.ListBillMeters).not.toHaveBeenCalled()
    button(document.body, '批量生成').click()
    await flushPromises()
    expect(dialogTitled('批量生成账单').textContent).not.toContain('生成后按抄表读数计算水电费')
    button(dialogTitled('批量生成账单'), '开始生成').click()
    await flushPromises()
    expect(b.ApplyMeterCharges).not.toHaveBeenCalled()
    expect(messages()).toEqual(['success:已生成 2 条账单'])
  })

  it('runs the meter step after generation when ticked and appends its count', async () => {
    const b = rentBackend()
    await mountAsAdmin(RentBills, b)
    button(document.body, '批量生成').click()
    await flushPromises()
    const dialog = dialogTitled('批量生成账单')
    button(dialog, '开始生成').click()
    await flushPromises()
    expect(b.ApplyMeterCharges).toHaveBeenCalledWith(expect.any(String), false)
    expect(b.GenerateBills.mock.invocationCallOrder[0]).toBeLessThan(b.ApplyMeterCharges.mock.invocationCallOrder[0])
    expect(messages()).toEqual([
      'success:已生成 2 条账单；已按抄表计算 1 条账单的水电费',
      'warning:以下账单未按抄表计费：A栋-102 李四：已手工填写水电费',
    ])

    // Unticked, generation is the generateBills call alone.
    b.ApplyMeterCharges.mockClear()
    button(document.body, '批量生成').click()
    await flushPromises()
    dialog.querySelector('[data-test="apply-meters"] input').click()
    await flushPromises()
    button(dialog, '开始生成').click()
    await flushPromises()
    expect(b.ApplyMeterCharges).not.toHaveBeenCalled()
  })

  it('shows a priced bill’s calculation in its dialog, hints at a changed fee and undoes it', async () => {
    const b = rentBackend({ UnapplyMeterCharge: vi.fn(async () => null) })
    const wrapper = await mountAsAdmin(RentBills, b)
    const edit = wrapper
      .findAll('.el-table__fixed-body-wrapper .el-table__row, .el-table__body-wrapper .el-table__row')
      .filter((r) => r.text().includes('张三'))
      .flatMap((r) => r.findAll('button'))
      .find((x) => x.text() === '编辑')
    await edit.trigger('click')
    await flushPromises()
    const dialog = dialogTitled('编辑账单')
    expect(dialog.querySelector('[data-test="meter-band"]').textContent).toContain(
      '水表 1234.5→1250.0，15.5 吨 × 5.00；电表 8650.0→8716.0，66 度 × 1.50',
    )
    expect(dialog.querySelector('[data-test="meter-fee-hint"]').textContent).toBe(
      '与抄表计算值 ¥77.50 不同，保存后视为手工改价',
    )
    button(dialog, '撤销抄表计费').click()
    await flushPromises()
    expect(b.UnapplyMeterCharge).toHaveBeenCalledWith(1)
    expect(messages()).toEqual(['success:已撤销抄表计费'])
  })

  it('keeps the plain rent screen when the meter calls fail', async () => {
    const b = rentBackend({
      ListHouseMeters: vi.fn(async () => {
        throw '数据库未就绪，请重启软件'
      }),
    })
    const wrapper = await mountAsAdmin(RentBills, b)
    expect(headers(wrapper)).not.toContain('抄表')
    expect(messages()).toEqual([])
  })
})

const drawerBackend = (over = {}) => ({
  ListHouseMeters: vi.fn(async () => [
    houseMeter({}),
    houseMeter({ houseId: 2, houseName: 'A栋-102', tenantId: 2, tenantName: '李四', waterMetered: false, lastElec: 500 }),
    houseMeter({ houseId: 3, houseName: 'B栋-201', tenantId: 3, waterMetered: false, elecMetered: false }),
  ]),
  GetMeterSettings: vi.fn(async () => ({ waterPrice: 5, elecPrice: 1.5 })),
  ListReadings: vi.fn(async () => []),
  ListBills: vi.fn(async () => [bill({ id: 1, tenantId: 1 })]),
  ListBillMeters: vi.fn(async () => []),
  SaveReadings: vi.fn(async (month, rows) =>
    rows.map((r, i) => ({ readingId: 10 + i, billId: r.houseId === 1 ? 1 : 0, applied: r.houseId === 1, note: '', warnings: [] })),
  ),
  ...over,
})

async function openDrawer(backend) {
  const wrapper = await mountAsAdmin(MeterDrawer, backend)
  await wrapper.setProps({ modelValue: true, month: '2024-05' })
  await flushPromises()
  return wrapper
}
const drawerRows = () => [...document.querySelectorAll('[data-test="meter-rows"] .el-table__body-wrapper .el-table__row')]

describe('meter drawer', () => {
  it('lists the metered houses with their last reading, previews the fee and saves the month', async () => {
    const b = drawerBackend()
    const emitted = await openDrawer(b)
    expect(b.ListReadings).toHaveBeenCalledWith(0, '2024-05')
    const rows = drawerRows()
    expect(rows.map((r) => r.querySelector('td').textContent)).toEqual(['A栋-101', 'A栋-102'])
    expect(rows[0].textContent).toContain('2024-04-30 水 1234.5 / 电 8650')
    expect(rows[0].querySelector('[data-test="status"]').textContent).toBe('未抄表')

    await typeInto(rows[0].querySelector('[data-test="water-reading"] input'), 1250)
    await typeInto(rows[0].querySelector('[data-test="elec-reading"] input'), 8716)
    expect(rows[0].querySelector('[data-test="usage"]').textContent).toBe('用水 15.5 吨 · 用电 66 度')
    expect(rows[0].querySelector('[data-test="fee"]').textContent).toBe('¥176.50')

    // A reset shows the old meter's final and the new one's start for that utility.
    rows[1].querySelector('[data-test="elec-reset"] input').click()
    await flushPromises()
    await typeInto(rows[1].querySelector('[data-test="elec-old-final"] input'), 520)
    await typeInto(rows[1].querySelector('[data-test="elec-reading"] input'), 30)
    expect(rows[1].querySelector('[data-test="usage"]').textContent).toBe('用电 50 度')

    button(document.body, '保存读数并计入账单').click()
    await flushPromises()
    expect(b.SaveReadings).toHaveBeenCalledTimes(1)
    const [month, sent] = b.SaveReadings.mock.calls[0]
    expect(month).toBe('2024-05')
    expect(sent.map((r) => [r.houseId, r.kind, r.billMonth, r.waterReading, r.elecReading, r.elecReset, r.elecOldFinal]))
      .toEqual([
        [1, 'regular', '2024-05', 1250, 8716, false, 0],
        [2, 'regular', '2024-05', 0, 30, true, 520],
      ])
    expect(messages()).toEqual(['success:已保存 2 条读数，1 条已计入账单'])
    expect(emitted.emitted('changed')).toHaveLength(1)
  })

  it('refuses a row with a metered reading missing and lists the bills left out', async () => {
    const b = drawerBackend({
      SaveReadings: vi.fn(async () => [{ readingId: 10, billId: 1, applied: false, note: '已手工填写水电费', warnings: ['本期用水 28 吨，明显高于前几期平均 4 吨，请核对读数'] }]),
    })
    await openDrawer(b)
    const rows = drawerRows()
    await typeInto(rows[0].querySelector('[data-test="water-reading"] input'), 1250)
    button(document.body, '保存读数并计入账单').click()
    await flushPromises()
    expect(messages()).toEqual(['warning:请填写「A栋-101」的全部读数'])
    expect(b.SaveReadings).not.toHaveBeenCalled()

    await typeInto(rows[0].querySelector('[data-test="elec-reading"] input'), 8716)
    button(document.body, '保存读数并计入账单').click()
    await flushPromises()
    expect(messages().slice(1)).toEqual([
      'success:已保存 1 条读数，0 条已计入账单',
      'warning:以下账单未计入：A栋-101 张三：已手工填写水电费',
      'warning:A栋-101：本期用水 28 吨，明显高于前几期平均 4 吨，请核对读数',
    ])
  })

  it('shows a billed month reading locked with its status', async () => {
    const b = drawerBackend({
      ListReadings: vi.fn(async () => [
        { id: 2, houseId: 1, houseName: 'A栋-101', readingDate: '2024-05-31', billMonth: '2024-05', kind: 'regular',
          waterReading: 1250, elecReading: 8716, waterReset: false, waterOldFinal: 0, waterNewStart: 0, elecReset: false,
          elecOldFinal: 0, elecNewStart: 0, remark: '', createdAt: '', createdBy: '', waterUsage: 15.5, elecUsage: 66,
          billedBillId: 1, billedMonth: '2024-05', frozen: true },
      ]),
      ListHouseMeters: vi.fn(async () => [houseMeter({ lastReadingDate: '2024-05-31', lastWater: 1250, lastElec: 8716 })]),
      ListBillMeters: vi.fn(async () => [billMeter({ billId: 1, manualOverride: true })]),
    })
    await openDrawer(b)
    const [row] = drawerRows()
    expect(row.textContent).toContain('水 1234.5 / 电 8650')
    expect(row.querySelector('[data-test="status"]').textContent).toBe('手改')
    expect(row.querySelector('[data-test="water-reading"] input').disabled).toBe(true)
  })
})
