// Answers asked for ahead of the screen that shows them, so they travel while its code loads and
// draws. Each is taken once, and only while fresh.
const FRESH_MS = 5000
const asked = new Map()

export function askEarly(key, request) {
  // ok: the answer came and is in value; failed: the request failed with error. Until either, a
  // taker awaits promise.
  const entry = { at: Date.now(), ok: false, value: undefined, failed: false, error: undefined }
  entry.promise = request().then(
    (value) => {
      Object.assign(entry, { ok: true, value })
      return value
    },
    (error) => {
      Object.assign(entry, { failed: true, error })
      throw error
    },
  )
  // Whoever takes it sees the failure; unclaimed, it must not count as unhandled.
  entry.promise.catch(() => {})
  asked.set(key, entry)
}

// The early request if one is fresh, else null.
export function takeEarly(key) {
  const entry = asked.get(key)
  asked.delete(key)
  return entry && Date.now() - entry.at < FRESH_MS ? entry : null
}
