import { describe, expect, it } from 'vitest'
import { useFormDialog } from '../src/composables/useFormDialog'

const blankForm = () => ({ id: 0, name: '', houseId: null, payCycle: '月付', tags: [] })

describe('form dialog', () => {
  it('opens each time from a blank form, keeping nothing of the record shown before', async () => {
    const dialog = useFormDialog(blankForm)
    await dialog.show({ id: 7, name: '张三', houseId: 3, payCycle: '季付', tags: ['a'], createdAt: '2024-05-01' })
    expect(dialog.form).toEqual({ id: 7, name: '张三', houseId: 3, payCycle: '季付', tags: ['a'], createdAt: '2024-05-01' })

    await dialog.show({ name: '李四' })
    expect(dialog.form).toEqual({ ...blankForm(), name: '李四' })
    expect(dialog.visible.value).toBe(true)

    await dialog.show()
    expect(dialog.form).toEqual(blankForm())
  })

  it('gives each opening a blank of its own, not one shared with the last', async () => {
    const dialog = useFormDialog(blankForm)
    await dialog.show({})
    dialog.form.tags.push('x')
    await dialog.show({})
    expect(dialog.form.tags).toEqual([])
  })
})
