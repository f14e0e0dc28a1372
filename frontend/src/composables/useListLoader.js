import { ref } from 'vue'
import { ElMessage } from 'element-plus'
import { errorText } from '../api'

// A list filled by a backend call. Calls run on worker threads and may answer out of order, so
// only the latest load may fill the list, clear the loading flag or show its failure.
// `fetch` makes the call with the screen's current filters and gives the answer's promise.
export function useListLoader(fetch) {
  const items = ref([])
  const loading = ref(false)
  let latest = 0

  // Resolves true when this load's answer filled the list.
  async function load() {
    const seq = ++latest
    loading.value = true
    try {
      const list = await fetch()
      if (seq !== latest) return false
      items.value = Array.isArray(list) ? list : []
      return true
    } catch (e) {
      if (seq === latest) ElMessage.error(errorText(e))
      return false
    } finally {
      if (seq === latest) loading.value = false
    }
  }

  // Fills the list with an answer got otherwise (a save that returns the new list); a load still
  // out no longer counts.
  function replace(list) {
    ++latest
    loading.value = false
    items.value = Array.isArray(list) ? list : []
  }

  return { items, loading, load, replace }
}
