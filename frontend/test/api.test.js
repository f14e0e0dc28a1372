import { afterEach, describe, expect, it, vi } from 'vitest'
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { api, apiName, callBackend, errorText } from '../src/api'
import methodNames from '../src/methods.json'

afterEach(() => {
  delete window.backend
})

describe('errorText', () => {
  const fallback = '操作失败，请稍后重试'
  it.each([
    ['null', null, fallback],
    ['undefined', undefined, fallback],
    ['empty text', '', fallback],
    ['false', false, fallback],
    ['a text', '请先登录', '请先登录'],
    ['an Error with a message', new Error('账号不存在'), '账号不存在'],
    ['an object with a message', { message: '原密码错误' }, '原密码错误'],
    ['an Error with an empty message', new Error(''), 'Error'],
    ['a number', 42, '42'],
    ['zero', 0, '0'],
    ['an object without message', { code: 1 }, '[object Object]'],
  ])('%s', (_, failure, expected) => {
    expect(errorText(failure)).toBe(expected)
  })
})

describe('callBackend', () => {
  it('fails when the page has no bridge object', async () => {
    await expect(callBackend('GetSession')).rejects.toThrow(
      '未检测到本地服务，请在“寓衡簿”桌面客户端中运行',
    )
  })

  it.each([
    ['a name the bridge lacks', 'NoSuchMethod'],
    ['a name every object inherits', 'toString'],
    ['a property that is not a function', 'version'],
  ])('fails for %s', async (_, name) => {
    window.backend = { Login: async () => null, version: '1' }
    await expect(callBackend(name)).rejects.toThrow('接口不存在：' + name)
  })

  it('passes the arguments unchanged and answers with the result', async () => {
    const house = { id: 0, building: '3栋', room: '201' }
    const fn = vi.fn(async () => ({ id: 7 }))
    window.backend = { SaveHouse: fn }
    await expect(callBackend('SaveHouse', house, 12, true)).resolves.toEqual({ id: 7 })
    expect(fn).toHaveBeenCalledWith(house, 12, true)
    expect(fn.mock.calls[0][0]).toBe(house)
  })

  it.each([
    ['a plain text', '用户名或密码错误', '用户名或密码错误'],
    ['an empty text', '', '操作失败，请稍后重试'],
    ['an Error', new Error('数据库未就绪，请重启软件'), '数据库未就绪，请重启软件'],
    ['undefined', undefined, '操作失败，请稍后重试'],
  ])('turns a rejection with %s into an Error with its text', async (_, reason, message) => {
    window.backend = { Login: () => Promise.reject(reason) }
    const failure = await callBackend('Login', 'a', 'b').catch((e) => e)
    expect(failure).toBeInstanceOf(Error)
    expect(failure.message).toBe(message)
  })

  it('turns a function that throws at once into a rejection', async () => {
    window.backend = {
      Logout: () => {
        throw '请先登录'
      },
    }
    await expect(callBackend('Logout')).rejects.toThrow('请先登录')
  })
})

describe('api', () => {
  // The backend's method table as `make methods` writes it; a core test keeps it equal to the table.
  const methods = methodNames

  it('has exactly one function per bound method, named in lower camel case', () => {
    expect(methods.length).toBeGreaterThan(0)
    expect(Object.keys(api).sort()).toEqual(methods.map(apiName).sort())
    expect(apiName('MarkBillPaid')).toBe('markBillPaid')
  })

  it.each(methods)('%s is called through its api function', async (method) => {
    const calls = []
    window.backend = Object.fromEntries(
      methods.map((m) => [m, async (...args) => { calls.push([m, args]); return m }]),
    )
    await expect(api[apiName(method)]('x', 2, false)).resolves.toBe(method)
    expect(calls).toEqual([[method, ['x', 2, false]]])
  })

  it('has every function the screens call', () => {
    const src = join(process.cwd(), 'src')
    const files = readdirSync(src, { recursive: true }).filter((f) => /\.(vue|js)$/.test(f))
    const used = new Set()
    for (const f of files) {
      const text = readFileSync(join(src, f), 'utf8')
      for (const m of text.matchAll(/\bapi\.([A-Za-z]+)\(/g)) used.add(m[1])
    }
    expect(used.size).toBeGreaterThan(10)
    expect([...used].filter((name) => typeof api[name] !== 'function')).toEqual([])
  })
})
