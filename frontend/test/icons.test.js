// Screens name icons by text (icon="Plus", icon: 'Tools') or as tags (<ArrowDown />); both only
// resolve through the global registration, which holds a chosen few. A name missing from it draws
// nothing and says nothing, so every name the sources use is checked here.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import * as all from '@element-plus/icons-vue'
import { icons } from '../src/icons'

const src = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src')

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = path.join(dir, name)
    if (statSync(p).isDirectory()) return sources(p)
    return /\.(vue|js)$/.test(name) ? [p] : []
  })
}

// Icon names a source uses: quoted names and tags that are names of the icon set.
function namesIn(text) {
  const found = new Set()
  for (const m of text.matchAll(/['"]([A-Z][A-Za-z]+)['"]|<([A-Z][A-Za-z]+)[\s/>]/g)) {
    const name = m[1] || m[2]
    if (Object.hasOwn(all, name)) found.add(name)
  }
  return found
}

describe('registered icons', () => {
  it('finds names the way the screens write them', () => {
    expect([...namesIn(`<el-button icon="Plus" /><ArrowDown /> { icon: 'Tools' } 'Nope'`)].sort()).toEqual([
      'ArrowDown',
      'Plus',
      'Tools',
    ])
  })

  it('holds every icon a screen names', () => {
    const missing = []
    for (const file of sources(src)) {
      for (const name of namesIn(readFileSync(file, 'utf8'))) {
        if (!icons[name]) missing.push(`${path.relative(src, file)}: ${name}`)
      }
    }
    expect(missing).toEqual([])
  })

  it('registers them under their own names', () => {
    for (const [name, component] of Object.entries(icons)) expect(component).toBe(all[name])
  })
})
