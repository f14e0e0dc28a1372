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

// Makes the call with `busy` (a ref, or nothing) on, then shows `success`, or the failure's sentence
// after `failed` has put the form back; resolves whether the call succeeded.
export async function busyCall(busy, run, { success, failed } = {}) {
  if (busy) busy.value = true
  try {
    await run()
    if (success) ElMessage.success(success)
    return true
  } catch (e) {
    if (failed) failed(e)
    ElMessage.error(errorText(e))
    return false
  } finally {
    if (busy) busy.value = false
  }
}

// Asks first; on confirmation makes the call, then shows `success` and runs `then` (a reload),
// or shows the call's failure.
export async function confirmAction({ message, title, confirmButtonText = '删除', run, success, then }) {
  if (!(await confirmed(message, title, confirmButtonText))) return
  if ((await busyCall(null, run, { success })) && then) then()
}
