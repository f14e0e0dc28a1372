import { describe, expect, it } from 'vitest'
import { addMonths, monthAfter, moveOutInput, proRata, renewedText } from '../src/composables/moveOut'

describe('moveOutInput', () => {
  it('tells a reading left empty from a reading of 0', () => {
    const cases = [
      [{ water: '', elec: null }, { waterGiven: false, water: 0, elecGiven: false, elec: 0 }],
      [{ water: 0, elec: 12.5 }, { waterGiven: true, water: 0, elecGiven: true, elec: 12.5 }],
      [{ water: '8760' }, { waterGiven: true, water: 8760, elecGiven: false, elec: 0 }],
    ]
    for (const [form, readings] of cases) expect(moveOutInput(form).readings).toEqual(readings)
  })

  it('sends only chosen treatments and lines with an amount', () => {
    const input = moveOutInput({
      moveOutDate: '2024-06-10',
      treatments: { 7: 'deduct', 8: '' },
      lines: [
        { kind: 'damage', description: ' 墙面 ', amount: 150 },
        { kind: 'cleaning', description: '', amount: null },
      ],
      refundMethod: '微信',
    })
    expect(input.billTreatments).toEqual([{ billId: 7, treatment: 'deduct' }])
    expect(input.lines).toEqual([{ kind: 'damage', description: '墙面', amount: 150 }])
    expect(input.utilityTreatment).toBe('deduct')
  })
})

describe('proRata', () => {
  it('returns paid rent for the unused days of the month, to the cent', () => {
    const cases = [
      [1500, '2024-06-10', 1000], // 20 of 30 days
      [1000, '2024-02-29', 0], // the last day: nothing unused
      [1000, '2024-01-01', 967.74], // 30 of 31 days: 967.7419…
      [0, '2024-06-10', 0],
    ]
    for (const [paid, date, back] of cases) expect(proRata(paid, date)).toBe(back)
  })
})

describe('renewal dates', () => {
  it('adds months and clamps to the month end', () => {
    const cases = [
      ['2024-12-31', 6, '2025-06-30'],
      ['2024-12-31', 12, '2025-12-31'],
      ['2024-08-31', 6, '2025-02-28'],
      ['2023-08-31', 6, '2024-02-29'],
      ['', 6, ''],
    ]
    for (const [from, n, to] of cases) expect(addMonths(from, n)).toBe(to)
    expect(monthAfter('2024-12-31')).toBe('2025-01')
  })

  it('says how many bills the renewal re-priced', () => {
    expect(renewedText('2025-12-31', 0)).toBe('已续租至 2025-12-31')
    expect(renewedText('2025-12-31', 2)).toBe('已续租至 2025-12-31；已调整 2 笔账单租金')
  })
})
