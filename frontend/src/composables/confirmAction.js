import { ElMessage, ElMessageBox } from 'element-plus'
import { errorText } from '../api'

// The library's warning box with the buttons `confirmButtonText` and 取消; resolves true when confirmed.
async function confirmed(message, title, confirmButtonText) {
  try {
    await ElMessageBox.confirm(message, title, { type: 'warning', confirmButtonText, cancelButtonText: '取消' })
    return true
  } catch {
    return false
  }
}

// Asks first; on confirmation makes the call, then shows `success` and runs `then` (a reload),
// or shows the call's failure.
export async function confirmAction({ message, title, confirmButtonText = '删除', run, success, then }) {
  if (!(await confirmed(message, title, confirmButtonText))) return
  try {
    await run()
    ElMessage.success(success)
    if (then) then()
  } catch (e) {
    ElMessage.error(errorText(e))
  }
}
