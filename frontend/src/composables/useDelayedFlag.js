import { onBeforeUnmount, ref, watch } from 'vue'

// A busy flag that turns on only once the work has taken `delay` ms: a quick answer never flashes
// a loading mask, nor costs the page the full layout the mask's fade-out forces.
export function useDelayedFlag(busy, delay = 200) {
  const shown = ref(false)
  let timer = null
  const stop = () => {
    clearTimeout(timer)
    timer = null
  }
  watch(
    busy,
    (on) => {
      stop()
      if (!on) shown.value = false
      else if (!shown.value) timer = setTimeout(() => (shown.value = true), delay)
    },
    { immediate: true },
  )
  onBeforeUnmount(stop)
  return shown
}
