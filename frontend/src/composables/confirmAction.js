import { ElMessage } from 'element-plus'
import { errorText } from '../api'
import { confirmed } from './confirmDelete'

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
