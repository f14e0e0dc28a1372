// Chart.js, fetched only when the trend card draws: neither the start-up script nor the dashboard's
// figures wait for it. Only the parts the card uses are registered.
let loading = null

export function loadChart() {
  if (!loading) {
    loading = import('chart.js').then((m) => {
      m.Chart.register(m.BarController, m.BarElement, m.LineController, m.LineElement, m.PointElement,
        m.CategoryScale, m.LinearScale, m.Tooltip, m.Legend)
      return m.Chart
    })
    // A failed fetch may be tried again at the next 刷新.
    loading.catch(() => (loading = null))
  }
  return loading
}
