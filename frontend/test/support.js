// Shared pieces of the component tests.
import { flushPromises, mount } from '@vue/test-utils'
import ElementPlus from 'element-plus'
import * as Icons from '@element-plus/icons-vue'
import { session } from '../src/session'

// The messages on screen, as "kind:text".
export const messages = () =>
  [...document.querySelectorAll('.el-message')].map(
    (el) => el.className.match(/el-message--(\w+)/)[1] + ':' + el.textContent.trim(),
  )

// A promise the test resolves when it chooses, to hold a backend answer back.
export function deferred() {
  let resolve
  const promise = new Promise((r) => (resolve = r))
  return { promise, resolve }
}

export const button = (root, label) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === label)

// Answers of the calls screens make beside the register's own ones (reminder texts, the ledger trend,
// meter prices, receipts, automatic backups, the deposit setting), for tests that do not look at them.
export const featureAnswers = () => ({
  ListRemindStats: async () => [],
  GetReminderTemplates: async () => ({ overdue: '', upcoming: '', payInfo: '' }),
  GetFinanceTrend: async () => ({ months: [], from: '', to: '' }),
  GetMeterSettings: async () => ({ waterPrice: 0, elecPrice: 0 }),
  GetReceiptSettings: async () => ({ title: '', prefix: 'SJ', payee: '', paper: 'a5', openAfter: true }),
  ListReceipts: async () => [],
  GetAutoBackupSettings: async () => ({ enabled: true, onExit: false, keepDays: 7, keepWeeks: 4, dir: '', effectiveDir: '' }),
  GetAutoBackupStatus: async () => ({ lastAt: '', lastFile: '', lastError: '', lastErrorAt: '', running: false }),
  ListAutoBackups: async () => [],
  GetDepositToLedger: async () => true,
})

const ADMIN = { id: 1, username: 'admin', role: 'admin', isAdmin: true }
const USER = { id: 2, username: 'clerk', role: 'user', isAdmin: false }

// Mounts a screen with an administrator signed in and the given stand-in for window.backend;
// plugins are installed besides Element Plus (a router, for screens that navigate).
export const mountAsAdmin = (component, backend, plugins) => mountAs(ADMIN, component, backend, plugins)
// The same with an ordinary user signed in.
export const mountAsUser = (component, backend) => mountAs(USER, component, backend)

async function mountAs(user, component, backend, plugins = []) {
  session.ready = true
  session.user = { ...user }
  window.backend = { ...featureAnswers(), ...backend }
  const wrapper = mount(component, {
    attachTo: document.body,
    global: { plugins: [ElementPlus, ...plugins], components: Icons },
  })
  await flushPromises()
  return wrapper
}
