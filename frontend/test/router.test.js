import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { createAppRouter } from '../src/router'
import { session, loadSession } from '../src/session'

const admin = { id: 1, username: 'admin', role: 'admin', isAdmin: true }
const clerk = { id: 2, username: '张三', role: 'user', isAdmin: false }

function withBackend(getSession) {
  window.backend = { GetSession: vi.fn(getSession) }
  return window.backend.GetSession
}

async function land(path) {
  const router = createAppRouter(createMemoryHistory())
  await router.push(path)
  return router.currentRoute.value.fullPath
}

beforeEach(() => {
  session.ready = false
  session.user = null
  delete window.backend
})

describe('route guard', () => {
  it.each([
    ['/login', null, '/login'],
    ['/login', clerk, '/dashboard'],
    ['/dashboard', null, '/login'],
    ['/finance', null, '/login'],
    ['/', null, '/login'],
    ['/', clerk, '/dashboard'],
    ['/houses', clerk, '/houses'],
    ['/tenants', clerk, '/tenants'],
    ['/rent', clerk, '/rent'],
    ['/repairs', clerk, '/repairs'],
    ['/finance', clerk, '/dashboard'],
    ['/accounts', clerk, '/dashboard'],
    ['/settings', clerk, '/dashboard'],
    ['/finance', admin, '/finance'],
    ['/accounts', admin, '/accounts'],
    ['/settings', admin, '/settings'],
    ['/no/such/page', null, '/login'],
    ['/no/such/page', clerk, '/dashboard'],
    ['/no/such/page', admin, '/dashboard'],
  ])('%s with user %j lands on %s', async (path, user, expected) => {
    withBackend(async () => user)
    expect(await land(path)).toBe(expected)
    expect(session.ready).toBe(true)
    expect(session.user).toEqual(user)
  })

  it.each([
    ['the page has no bridge', null],
    ['GetSession fails', async () => { throw '数据库未就绪，请重启软件' }],
    ['GetSession answers nothing', async () => undefined],
  ])('treats the visitor as signed out when %s', async (_, getSession) => {
    if (getSession) withBackend(getSession)
    expect(await land('/dashboard')).toBe('/login')
    expect(session.ready).toBe(true)
    expect(session.user).toBe(null)
  })

  it('asks the backend only once', async () => {
    const getSession = withBackend(async () => clerk)
    await Promise.all([loadSession(), loadSession()])
    const router = createAppRouter(createMemoryHistory())
    await router.push('/houses')
    await router.push('/repairs')
    expect(getSession).toHaveBeenCalledTimes(1)
    expect(router.currentRoute.value.fullPath).toBe('/repairs')
  })

  it('follows the session as it changes without asking again', async () => {
    const getSession = withBackend(async () => null)
    const router = createAppRouter(createMemoryHistory())
    await router.push('/houses')
    expect(router.currentRoute.value.fullPath).toBe('/login')
    session.user = admin
    await router.push('/settings')
    expect(router.currentRoute.value.fullPath).toBe('/settings')
    session.user = null
    await router.push('/dashboard')
    expect(router.currentRoute.value.fullPath).toBe('/login')
    expect(getSession).toHaveBeenCalledTimes(1)
  })
})
