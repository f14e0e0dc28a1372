import { nextTick, reactive, ref } from 'vue'
import { ElMessage } from 'element-plus'
import { errorText } from '../api'

// An edit dialog over one form: opening starts from a blank form, so nothing of the record shown
// before is left in it, fills it and clears old field errors; saving validates, makes one call at
// a time, and closes on success or keeps the dialog open with the failure shown.
export function useFormDialog(blankForm) {
  const visible = ref(false)
  const saving = ref(false)
  const formRef = ref()
  const form = reactive(blankForm())

  async function show(values) {
    const fresh = { ...blankForm(), ...values }
    for (const key of Object.keys(form)) if (!(key in fresh)) delete form[key]
    Object.assign(form, fresh)
    visible.value = true
    await nextTick()
    formRef.value?.clearValidate()
  }

  // `prepare` runs once the rules pass and gives { run, success, then }, or nothing to stop
  // (having said why).
  async function submit(prepare) {
    if (saving.value) return
    const valid = await formRef.value.validate().catch(() => false)
    if (!valid) return
    const step = prepare()
    if (!step) return
    saving.value = true
    try {
      await step.run()
      ElMessage.success(step.success)
      visible.value = false
      if (step.then) step.then()
    } catch (e) {
      ElMessage.error(errorText(e))
    } finally {
      saving.value = false
    }
  }

  return { visible, saving, formRef, form, show, submit }
}
