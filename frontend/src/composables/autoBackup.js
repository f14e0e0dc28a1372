// What the automatic-backup card shows, worked out from the backend's records.

export const TRIGGER_LABELS = { daily: '每日', exit: '退出', 'manual-auto': '手动', 'before-import': '导入前' }

export const triggerLabel = (trigger) => TRIGGER_LABELS[trigger] ?? trigger

// "2024-05-20 09:03:12" → "2024-05-20 09:03".
export const toMinute = (timestamp) => (timestamp || '').slice(0, 16)

export function formatSize(bytes) {
  const n = Number(bytes) || 0
  if (n < 1024) return `${n} B`
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`
  return `${(n / 1024 / 1024).toFixed(1)} MB`
}

// The job's own prefix is left out where the line already says it failed.
const FAILED_PREFIX = '自动备份失败: '
export const failureReason = (text) => (text.startsWith(FAILED_PREFIX) ? text.slice(FAILED_PREFIX.length) : text)

// The status line: the last failure (with its time) when it is newer than the last success.
export function statusLine(status) {
  if (!status) return { kind: 'info', text: '' }
  if (status.running) return { kind: 'info', text: '正在自动备份…' }
  if (status.lastError) {
    return { kind: 'danger', text: `自动备份失败：${failureReason(status.lastError)}（${toMinute(status.lastErrorAt)}）` }
  }
  if (status.lastAt) return { kind: 'success', text: `最近自动备份：${toMinute(status.lastAt)} · 已校验` }
  return { kind: 'info', text: '尚未自动备份' }
}

// Where the backups go: the chosen folder, or the default one under the data folder.
export function locationText(dir, savedDir, effectiveDir) {
  if (dir) return dir
  return (savedDir === '' && effectiveDir ? effectiveDir : '数据目录/backups') + '（默认）'
}

export const verificationText = (entry) => (entry.verified ? '已校验 ✓' : `校验失败：${entry.error}`)
