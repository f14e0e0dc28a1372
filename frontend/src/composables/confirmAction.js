import { ElMessage, ElMessageBox } from 'element-plus'
import { errorText } from '../api'
import { setSessionUser } from '../session'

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

// Restores a backup once the user has read the warning; on success the page signs out to the
// sign-in form, since the restored file's accounts decide who comes in. `busy` is `value` meanwhile
// and `idle` after.
export async function restoreAndSignOut({ run, router, busy, value = true, idle = false }) {
  const warning = '恢复备份会覆盖当前所有数据，且恢复后需要重新登录。建议先备份当前数据再恢复。'
  if (!(await confirmed(warning, '恢复数据库', '继续恢复'))) return
  busy.value = value
  try {
    if (await run()) {
      ElMessage.success('数据库已恢复，请重新登录')
      setSessionUser(null)
      setTimeout(() => router.replace('/login'), 600)
    }
  } catch (e) {
    ElMessage.error(errorText(e))
  } finally {
    busy.value = idle
  }
}
