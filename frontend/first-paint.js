// index.html rewritten at build time so that the sign-in form drawn into it paints at once: with the
// styles it needs cut from the page's own stylesheet and inlined, without waiting for the whole
// stylesheet (most of it the component library's rules for other screens) nor the app's script,
// which the boot script starts once the form has painted.
import postcss from 'postcss'

// The classes and scope ids of a piece of markup.
function markupNames(markup) {
  const classes = new Set()
  for (const [, list] of markup.matchAll(/\sclass="([^"]*)"/g)) for (const c of list.split(/\s+/)) if (c) classes.add(c)
  const scopes = new Set([...markup.matchAll(/\s(data-v-[0-9a-f]+)[\s=>/]/g)].map((m) => m[1]))
  return { classes, scopes }
}

// The selector without its :not(…) parts, which a missing class does not stop from matching.
function withoutNegations(selector) {
  let out = ''
  for (let i = 0; i < selector.length; ) {
    if (selector.startsWith(':not(', i)) {
      let depth = 0
      for (; i < selector.length; i++) {
        if (selector[i] === '(') depth++
        else if (selector[i] === ')' && --depth === 0) break
      }
      i++
    } else out += selector[i++]
  }
  return out
}

// Whether the selector can match an element of the markup: every class and scope id it requires
// is there. Lenient on purpose: a rule kept too many only costs bytes, one dropped would show.
function mayMatch(selector, { classes, scopes }) {
  const required = withoutNegations(selector)
  // Any-of lists: kept rather than reasoned about.
  if (/:(is|where|has|matches)\(/.test(required)) return true
  for (const [, scope] of required.matchAll(/\[(data-v-[0-9a-f]+)\]/g)) if (!scopes.has(scope)) return false
  const bare = required.replace(/\[[^\]]*\]/g, '').replace(/"[^"]*"|'[^']*'/g, '')
  for (const [, name] of bare.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)) if (!classes.has(name)) return false
  return true
}

// The rules of `css` that may apply to `markup`, in their order, each with only the selectors that
// may. `states` are classes the page sets on the markup before its script runs (a focused field's
// frame). Kept in the same order as the whole stylesheet, the cut draws the markup as the whole
// does, and once the whole has loaded after it, the whole alone decides.
export function criticalCss(css, markup, { states = [] } = {}) {
  const names = markupNames(markup)
  for (const s of states) names.classes.add(s)
  const root = postcss.parse(css)
  root.walkRules((rule) => {
    // Keyframe steps are kept with their @keyframes.
    if (rule.parent.type === 'atrule' && /keyframes$/.test(rule.parent.name)) return
    const kept = rule.selectors.filter((s) => mayMatch(s, names))
    if (kept.length) rule.selectors = kept
    else rule.remove()
  })
  // Conditional groups left empty go too.
  root.walkAtRules((at) => {
    if (at.nodes && !/keyframes$/.test(at.name) && !at.nodes.some((n) => n.type !== 'comment')) at.remove()
  })
  root.walkComments((c) => c.remove())
  return root.toString()
}

// Each stylesheet link of the page no longer holds the first paint: it becomes a preload, which the
// boot script (index.html) links once the form has painted, marked for the app to wait on
// (src/styles.js). The styles the markup needs come inline before them.
export function deferStylesheets(html, inlineCss) {
  let found = false
  const out = html.replace(/<link rel="stylesheet"([^>]*)>/g, (_, attrs) => {
    found = true
    return `<link rel="preload" as="style"${attrs} data-deferred>`
  })
  if (!found) throw new Error('index.html links no stylesheet to defer')
  return out.replace(/<link rel="preload"/, () => `<style>${inlineCss}</style>\n    <link rel="preload"`)
}

// The app's script is fetched at once but started by the boot script (index.html) once the form
// has painted.
export function preloadEntry(html) {
  const entry = /<script type="module" crossorigin src="([^"]+)"><\/script>/
  if (!entry.test(html)) throw new Error('index.html has no module script to preload')
  return html.replace(entry, (_, src) => `<link rel="modulepreload" crossorigin href="${src}" data-entry>`)
}
