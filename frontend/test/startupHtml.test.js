import { describe, expect, it } from 'vitest'
import { criticalCss, deferStylesheets, preloadEntry } from '../first-paint.js'

const markup = '<div class="card wide" data-v-1f2e><span class="el-input__wrapper">x</span><input class="field"></div>'
const selectorsOf = (css) => [...css.matchAll(/([^{}]+)\{/g)].map((m) => m[1])

describe('the sign-in form’s own styles', () => {
  it.each([
    ['.card', true],
    ['.card .field', true],
    ['.card.wide>.field', true],
    ['.other', false],
    ['.card .other', false],
    ['.card:not(.other)', true],
    ['.card:not(.wide .other)', true],
    ['.field:hover', true],
    ['.field::placeholder', true],
    ['.card[data-v-1f2e]', true],
    ['.card[data-v-9a9a]', false],
    ['[class*=el-col-]', true],
    ['.field[type="a.b"]', true],
    [':root', true],
    ['html,body', true],
    ['input', true],
    [':is(.other)', true],
    // Set by the page's boot script before the app runs.
    ['.el-input__wrapper.is-focus', true],
    ['.el-input__wrapper.is-disabled', false],
  ])('%s kept: %s', (selector, kept) => {
    const out = criticalCss(`${selector}{color:red}`, markup, { states: ['is-focus'] })
    expect(out).toBe(kept ? `${selector}{color:red}` : '')
  })

  it('keeps only the selectors of a list that may match, and the rules in their order', () => {
    const css = '.other,.card{color:red}.field{margin:0}.gone{margin:1px}.card{color:blue}'
    expect(criticalCss(css, markup)).toBe('.card{color:red}.field{margin:0}.card{color:blue}')
  })

  it('drops conditional groups left empty and keeps animations whole', () => {
    const css =
      '@media (max-width:10px){.other{color:red}}@media print{.card{color:red}.other{top:0}}' +
      '@keyframes spin{0%{top:0}to{top:1px}}/* note */.field{animation:spin 1s}'
    expect(criticalCss(css, markup)).toBe('@media print{.card{color:red}}@keyframes spin{0%{top:0}to{top:1px}}.field{animation:spin 1s}')
  })
})

describe('the page’s stylesheet loading beside the first paint', () => {
  it('inlines the styles before the links, turned into preloads', () => {
    const html = '<head><script type="module" src="/a.js"></script><link rel="stylesheet" crossorigin href="/a.css"><link rel="stylesheet" href="/b.css"></head>'
    expect(deferStylesheets(html, '.card{top:0}')).toBe(
      '<head><script type="module" src="/a.js"></script><style>.card{top:0}</style>\n    ' +
        '<link rel="preload" as="style" crossorigin href="/a.css" data-deferred>' +
        '<link rel="preload" as="style" href="/b.css" data-deferred></head>',
    )
  })

  it('refuses a page with no stylesheet', () => {
    expect(() => deferStylesheets('<head></head>', '')).toThrow(/no stylesheet/)
  })
})

describe('the app’s script', () => {
  it('is preloaded in place of its tag, for the boot script to start', () => {
    const html = '<head><script type="module" crossorigin src="/assets/index-1.js"></script></head>'
    expect(preloadEntry(html)).toBe('<head><link rel="modulepreload" crossorigin href="/assets/index-1.js" data-entry></head>')
    expect(() => preloadEntry('<head></head>')).toThrow(/no module script/)
  })
})
