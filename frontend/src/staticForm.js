// The sign-in form drawn into index.html at build time (prerender.js) shows and takes input before
// the app's script has run. The app takes its elements over where they stand (hydration), with what
// was typed into them, the focus, and a press of 登 录 its boot script noted meanwhile.
import { nextTick } from 'vue'

const boot = () => (typeof window === 'undefined' ? undefined : window.__signInBoot)

function stopBoot() {
  const b = boot()
  if (!b || b.stopped) return b
  b.stopped = true
  b.stop()
  return b
}

// Right before the app mounts on the form: its own handlers serve it from now on.
export const takeOverStaticForm = stopBoot

// The page starts on another screen (or on the set-up form): the prerendered form goes unused.
export function dropStaticForm(container) {
  stopBoot()
  delete window.__signInBoot
  container.textContent = ''
}

// What the prerendered form holds as the app takes it over, or null when there is none.
export function staticSignIn() {
  const b = boot()
  if (!b || b.taken) return null
  const [username, password] = b.form.querySelectorAll('input')
  return { username: username.value, password: password.value, submitted: b.submitted }
}

// Once the app has taken the form over. The focused field is announced to the library, which saw
// no focus event for it, once the library listens (after the mount's own effects).
export function releaseStaticForm() {
  const b = boot()
  if (!b || b.taken) return
  b.taken = true
  nextTick(() => {
    const focused = document.activeElement
    if (focused && b.form.contains(focused)) focused.dispatchEvent(new FocusEvent('focus'))
  })
}
