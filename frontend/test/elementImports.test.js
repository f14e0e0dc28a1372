import { describe, expect, it } from 'vitest'
import { createApp } from 'vue'
import { compileScript, parse } from 'vue/compiler-sfc'
import * as ElementPlus from 'element-plus'
import { elementImports } from '../element-imports.js'

// A screen compiled as the page build compiles it, then put through the plugin.
function build(template) {
  const source = `<script setup>\nconst on = true\n</script>\n<template>${template}</template>`
  const { descriptor } = parse(source, { filename: 'Probe.vue' })
  const code = compileScript(descriptor, { id: 'probe', inlineTemplate: true }).content
  return { code, out: elementImports(ElementPlus, { globals: ['Bell', 'RouterView'] }).transform(code, '/src/Probe.vue') }
}

const importsOf = (code) => [...code.matchAll(/import \{ (\w+) as \w+ \} from 'element-plus'/g)].map((m) => m[1]).sort()

// What a global install of the library registers, to check each import against.
const installed = createApp({}).use(ElementPlus)._context
const registered = new Set([...Object.values(installed.components), ...Object.values(installed.directives)])

describe('element imports', () => {
  it.each([
    ['<el-button />', ['ElButton']],
    ['<el-select-v2 />', ['ElSelectV2']],
    ['<ElButton />', ['ElButton']],
    ['<el-table><el-table-column /></el-table>', ['ElTable', 'ElTableColumn']],
    ['<div v-loading="on" />', ['vLoading']],
    ['<ul v-infinite-scroll="on" />', ['ElInfiniteScroll']],
    ['<el-button v-popover="on" />', ['ElButton', 'ElPopoverDirective']],
  ])('imports what %s looks up', (template, expected) => {
    const { out } = build(template)
    expect(importsOf(out.code)).toEqual(expected)
    expect(out.code).not.toMatch(/resolve(Component|Directive)\(/)
    for (const name of expected) expect(registered.has(ElementPlus[name])).toBe(true)
  })

  it('leaves the app’s own registrations to be found by name', () => {
    const { code, out } = build('<el-icon><Bell /></el-icon><router-view />')
    expect(importsOf(out.code)).toEqual(['ElIcon'])
    for (const call of ['_resolveComponent("Bell")', '_resolveComponent("router-view")']) {
      expect(code).toContain(call)
      expect(out.code).toContain(call)
    }
  })

  it.each([
    ['<el-nonexistent />', '<el-nonexistent> is no component of element-plus'],
    ['<ElNonexistent />', '<ElNonexistent> is no component of element-plus'],
    ['<el-message />', '<el-message> is no component of element-plus'],
    ['<Serach />', '<Serach> is no component of element-plus'],
    ['<div v-nonexistent="on" />', 'v-nonexistent is no directive of element-plus'],
  ])('fails the build on %s', (template, message) => {
    expect(() => build(template)).toThrow(`/src/Probe.vue: ${message} nor registered by the app`)
  })
})
