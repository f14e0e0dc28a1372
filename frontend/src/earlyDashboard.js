import { api } from './api'

// The dashboard's figures are asked for the moment sign-in succeeds, so they travel while the
// layout and the dashboard draw. The answer is taken once, and only while fresh.
const FRESH_MS = 5000
let early = null

export function askDashboardEarly() {
  const entry = { at: Date.now(), settled: false, value: undefined, failed: false }
  entry.promise = api.getDashboard().then(
    (value) => {
      Object.assign(entry, { settled: true, value })
      return value
    },
    (failure) => {
      Object.assign(entry, { settled: true, failed: true })
      throw failure
    },
  )
  // Whoever takes it sees the failure; unclaimed, it must not count as unhandled.
  entry.promise.catch(() => {})
  early = entry
}

// The early request if one is fresh (its promise, and its answer once it came), else null.
export function takeEarlyDashboard() {
  const entry = early
  early = null
  return entry && Date.now() - entry.at < FRESH_MS ? entry : null
}
