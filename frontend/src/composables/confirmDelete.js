import { ElMessageBox } from 'element-plus'

// The warning box before a delete, with the buttons 删除 and 取消; resolves true when confirmed.
export async function confirmDelete(message, title) {
  try {
    await ElMessageBox.confirm(message, title, { type: 'warning', confirmButtonText: '删除', cancelButtonText: '取消' })
    return true
  } catch {
    return false
  }
}
