import { ElMessage, ElMessageBox } from 'element-plus'
import { api, errorText } from '../api'

// How each kind of receipt is looked up and issued, by its source's id: a bill, a deposit record,
// or a move-out settlement for what it paid back.
const SOURCE_CALLS = {
  bill: { get: (id) => api.getBillReceipt(id), issue: (id, form) => api.issueReceipt(id, form) },
  deposit: { get: (id) => api.getDepositReceipt(id), issue: (id, form) => api.issueDepositReceipt(id, form) },
  refund: { get: (id) => api.getRefundReceipt(id), issue: (id, form) => api.issueRefundReceipt(id, form) },
}
export const receiptCalls = (kind) => SOURCE_CALLS[kind] || SOURCE_CALLS.bill

// Asks for the reason of a void (or of a void and reissue); null when the user backs out.
export async function askReason(title, initial = '') {
  try {
    const { value } = await ElMessageBox.prompt('请填写作废原因', title, {
      confirmButtonText: '确定',
      cancelButtonText: '取消',
      inputValue: initial,
      inputValidator: (v) => ((v || '').trim() ? true : '请填写作废原因'),
    })
    return value.trim()
  } catch {
    return null
  }
}

// Saves the receipt's PDF through the save dialog; the path, '' when cancelled, null on failure.
export async function saveReceiptPdf(receipt) {
  try {
    const path = await api.saveReceiptPdf(receipt.id)
    if (path) ElMessage.success(`收据已保存：${path}`)
    return path || ''
  } catch (e) {
    ElMessage.error(errorText(e))
    return null
  }
}

// Prints the receipt through the print dialog; true when printed.
export async function printReceipt(receipt) {
  try {
    const printed = await api.printReceipt(receipt.id)
    if (printed) ElMessage.success(`收据 ${receipt.receiptNo} 已打印`)
    return !!printed
  } catch (e) {
    ElMessage.error(errorText(e))
    return false
  }
}

// Voids the receipt after asking for the reason; true when voided.
export async function voidReceipt(receipt) {
  const reason = await askReason(`作废收据 ${receipt.receiptNo}`)
  if (reason === null) return false
  try {
    await api.voidReceipt(receipt.id, reason)
    ElMessage.success(`收据 ${receipt.receiptNo} 已作废`)
    return true
  } catch (e) {
    ElMessage.error(errorText(e))
    return false
  }
}
