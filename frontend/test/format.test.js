import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  avatarLetter, billStatusLabel, billStatusTagType, charCount, dashIfEmpty, financeTypeLabel,
  formatMoney, houseStatusLabel, houseStatusTagType, localMonth, localToday, monthLabel,
  repairStatusLabel, repairStatusTagType, twoDecimals,
} from '../src/format'

describe('formatMoney', () => {
  it.each([
    [0, '¥0.00'],
    [undefined, '¥0.00'],
    [null, '¥0.00'],
    [1234.5, '¥1,234.50'],
    [1234567.891, '¥1,234,567.89'],
    [-12.5, '¥-12.50'],
    [999999.999, '¥1,000,000.00'],
  ])('%s gives %s', (amount, text) => {
    expect(formatMoney(amount)).toBe(text)
  })
})

describe('twoDecimals writes what Intl writes', () => {
  const intl = new Intl.NumberFormat('zh-CN', { minimumFractionDigits: 2, maximumFractionDigits: 2 })
  // Rounding at the half (in decimal, not in binary), carries into the next group, the sign of
  // zero, magnitudes written with an exponent, and what is not a finite number.
  const cases = [
    0, -0, 0.005, 0.004999, 1.005, 1.015, 2.675, -2.675, 0.125, -0.001, -0.005, 9.995, 99.995,
    999.995, 999999.995, 1234567.891, 1e15 + 0.3, 123456789012.345, 2 ** 53, 1e21, 1.5e22, 1e-7,
    -1e-7, 5e-3, 4.9e-3, 1e300, Number.MAX_VALUE, Number.MIN_VALUE, NaN, Infinity, -Infinity,
  ]
  it.each(cases.map((v) => [v]))('%s', (value) => {
    expect(twoDecimals(value)).toBe(intl.format(value))
  })

  it('agrees on amounts as the ledger holds them and on arbitrary doubles', () => {
    let seed = 7
    const random = () => ((seed = (seed * 48271) % 2147483647) / 2147483647)
    const values = []
    for (let i = 0; i < 4000; i++) {
      values.push(Math.round(random() * 1e9) / 1000) // three decimals, so half-cents occur
      values.push((random() - 0.5) * 10 ** Math.floor(random() * 30 - 8))
    }
    const differing = values.filter((v) => twoDecimals(v) !== intl.format(v))
    expect(differing.map((v) => [v, twoDecimals(v), intl.format(v)])).toEqual([])
  })
})

describe('monthLabel', () => {
  it.each([
    ['2024-11', '2024年11月'],
    ['2024-01', '2024年1月'],
    ['2024-03-15', '2024年3月'],
    ['abc', 'abc'],
    ['2024-', '2024-'],
    ['-03', '-03'],
    ['2024-ab', '2024-ab'],
    ['', '-'],
    [null, '-'],
    [undefined, '-'],
  ])('%s gives %s', (month, label) => {
    expect(monthLabel(month)).toBe(label)
  })
})

describe('dashIfEmpty', () => {
  it.each([
    [null, '-'],
    [undefined, '-'],
    ['', '-'],
    [0, 0],
    [false, false],
    [' ', ' '],
    ['张三', '张三'],
  ])('%j gives %j', (value, result) => {
    expect(dashIfEmpty(value)).toBe(result)
  })
})

describe('status maps', () => {
  it.each([
    ['houseStatusLabel', houseStatusLabel, { vacant: '空置', rented: '已出租', repairing: '维修中' }, '未知'],
    ['houseStatusTagType', houseStatusTagType, { vacant: 'info', rented: 'success', repairing: 'warning' }, 'info'],
    ['billStatusLabel', billStatusLabel, { paid: '已收租', overdue: '欠费', upcoming: '即将到期', unpaid: '未收租' }, '未收租'],
    ['billStatusTagType', billStatusTagType, { paid: 'success', overdue: 'danger', upcoming: 'warning', unpaid: 'info' }, 'info'],
    ['repairStatusLabel', repairStatusLabel, { pending: '待处理', processing: '处理中', done: '已完成' }, '待处理'],
    ['repairStatusTagType', repairStatusTagType, { pending: 'info', processing: 'warning', done: 'success' }, 'info'],
    ['financeTypeLabel', financeTypeLabel, { income: '收入', expense: '支出' }, '支出'],
  ])('%s', (_, helper, map, fallback) => {
    for (const [code, result] of Object.entries(map)) expect(helper(code)).toBe(result)
    for (const other of ['', undefined, null, 'Paid', 'toString', 'constructor']) {
      expect(helper(other)).toBe(fallback)
    }
  })
})

describe('local dates', () => {
  afterEach(() => {
    vi.useRealTimers()
  })

  it.each([
    [new Date(2024, 0, 5, 0, 0, 1), '2024-01-05'],
    [new Date(2024, 11, 31, 23, 59, 59), '2024-12-31'],
  ])('%s is %s in local time', (now, day) => {
    vi.useFakeTimers()
    vi.setSystemTime(now)
    expect(localToday()).toBe(day)
    expect(localMonth()).toBe(day.slice(0, 7))
  })
})

describe('avatarLetter and charCount', () => {
  it.each([
    ['admin', 'A'],
    ['张三', '张'],
    ['', 'U'],
    [undefined, 'U'],
    ['𠀀x', '𠀀'],
  ])('avatar of %j is %s', (name, letter) => {
    expect(avatarLetter(name)).toBe(letter)
  })

  it.each([
    ['abcde', 5],
    ['六个中文字符', 6],
    ['𠀀𠀀𠀀𠀀𠀀', 5],
    ['', 0],
  ])('%s has %i characters', (text, n) => {
    expect(charCount(text)).toBe(n)
  })
})
