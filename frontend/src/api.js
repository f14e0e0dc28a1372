// Bridge client: every backend call goes through window.backend, which the desktop window
// puts into the page before any script runs (one async function per bound method).

import methodNames from './methods.json'

export const DEFAULT_ERROR = '操作失败，请稍后重试'
export const NO_BRIDGE_ERROR = '未检测到本地服务，请在“寓衡簿”桌面客户端中运行'

export function errorText(failure) {
  if (failure === null || failure === undefined || failure === '' || failure === false) {
    return DEFAULT_ERROR
  }
  if (typeof failure === 'string') return failure
  const message = failure.message
  if (message !== undefined && message !== null && message !== '') return String(message)
  return String(failure)
}

function bridgeFunction(method) {
  const backend = typeof window === 'undefined' ? undefined : window.backend
  if (!backend) throw new Error(NO_BRIDGE_ERROR)
  const fn = backend[method]
  // Names such as "toString" are not methods of the backend even though every object has them.
  if (typeof fn !== 'function' || fn === Object.prototype[method]) {
    throw new Error('接口不存在：' + method)
  }
  return fn
}

export async function callBackend(method, ...args) {
  const fn = bridgeFunction(method)
  try {
    return await fn.apply(window.backend, args)
  } catch (failure) {
    throw new Error(errorText(failure))
  }
}

// One function per bound method, named like it with a lower-case first letter. The names are the
// backend's method table, written out by `make methods`; a core test keeps the two equal.
export const apiName = (method) => method.charAt(0).toLowerCase() + method.slice(1)

export const api = Object.fromEntries(
  methodNames.map((method) => [apiName(method), (...args) => callBackend(method, ...args)]),
)
