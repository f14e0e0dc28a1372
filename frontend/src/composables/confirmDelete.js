import { ElMessageBox } from 'element-plus'

// The library's warning box with the buttons `confirmButtonText` and 取消; resolves true when confirmed.
export async function confirmed(message, title, confirmButtonText = '删除') {
  try {
    await ElMessageBox.confirm(message, title, { type: 'warning', confirmButtonText, cancelButtonText: '取消' })
    return true
  } catch {
    return false
  }
}

// The warning box before a delete, with the buttons 删除 and 取消; resolves true when confirmed.
export const confirmDelete = (message, title) => confirmed(message, title, '删除')
