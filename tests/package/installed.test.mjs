// The program as the package installs it: started the way the menu entry starts it, it opens the
// set-up form in a data folder of its own, and its window carries the entry's class and the
// installed icon.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { existsSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { describe } from 'node:test'
import { inflateSync } from 'node:zlib'
import { waitForWindow } from '../e2e/lib/harness.mjs'
import { loginForm, useApp } from '../e2e/lib/ui.mjs'

const TITLE = '寓衡簿 Domusfeld'

function desktopEntry(file) {
  const entry = {}
  let group = null
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    if (line.startsWith('[')) group = line.trim()
    else if (group === '[Desktop Entry]' && line.includes('=')) {
      const at = line.indexOf('=')
      entry[line.slice(0, at)] = line.slice(at + 1)
    }
  }
  return entry
}

function xprop(display, args) {
  return new Promise((resolve, reject) => {
    execFile('xprop', args, { env: { ...process.env, DISPLAY: display }, maxBuffer: 64 << 20 }, (err, out, stderr) =>
      err ? reject(new Error(`xprop ${args.join(' ')}: ${stderr || err.message}`)) : resolve(out),
    )
  })
}

// _NET_WM_ICON: width, height, then width*height ARGB pixels, repeated for each size.
function parseNetWmIcon(text) {
  const numbers = text
    .slice(text.indexOf('=') + 1)
    .split(',')
    .map((s) => Number(s.trim()))
  const icons = new Map()
  for (let i = 0; i + 2 <= numbers.length; ) {
    const [w, h] = [numbers[i], numbers[i + 1]]
    icons.set(`${w}x${h}`, numbers.slice(i + 2, i + 2 + w * h))
    i += 2 + w * h
  }
  return icons
}

// Decodes the 8-bit RGBA, non-interlaced PNGs the icon tree holds, into ARGB numbers.
function readPng(file) {
  const data = readFileSync(file)
  let pos = 8
  let width, height, depth, colour, interlace
  const idat = []
  while (pos < data.length) {
    const len = data.readUInt32BE(pos)
    const type = data.toString('latin1', pos + 4, pos + 8)
    const body = data.subarray(pos + 8, pos + 8 + len)
    if (type === 'IHDR') [width, height, depth, colour, interlace] = [body.readUInt32BE(0), body.readUInt32BE(4), body[8], body[9], body[12]]
    if (type === 'IDAT') idat.push(body)
    pos += 12 + len
  }
  assert.deepEqual([depth, colour, interlace], [8, 6, 0], `${file} is not 8-bit RGBA without interlacing`)
  const raw = inflateSync(Buffer.concat(idat))
  const stride = width * 4
  const out = Buffer.alloc(stride * height)
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]
    for (let x = 0; x < stride; x++) {
      const v = raw[y * (stride + 1) + 1 + x]
      const a = x >= 4 ? out[y * stride + x - 4] : 0
      const b = y > 0 ? out[(y - 1) * stride + x] : 0
      const c = x >= 4 && y > 0 ? out[(y - 1) * stride + x - 4] : 0
      const p = a + b - c
      const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)]
      const paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c
      const pred = [0, a, b, (a + b) >> 1, paeth][filter]
      out[y * stride + x] = (v + pred) & 0xff
    }
  }
  const pixels = []
  for (let i = 0; i < out.length; i += 4) pixels.push(((out[i + 3] << 24) | (out[i] << 16) | (out[i + 1] << 8) | out[i + 2]) >>> 0)
  return { width, height, pixels }
}

// Channels may differ by rounding where the window system's copy went through premultiplied alpha.
function differentPixels(a, b) {
  let count = 0
  for (let i = 0; i < a.length; i++) {
    const alphaA = a[i] >>> 24
    const alphaB = b[i] >>> 24
    if (Math.abs(alphaA - alphaB) > 2) count++
    else if (alphaA > 32) {
      for (const shift of [16, 8, 0]) {
        if (Math.abs(((a[i] >>> shift) & 0xff) - ((b[i] >>> shift) & 0xff)) > 8) {
          count++
          break
        }
      }
    }
  }
  return count
}

describe('the installed program', { timeout: 180000 }, () => {
  const entry = desktopEntry(process.env.DOMUSFELD_DESKTOP_FILE)
  const iconDir = process.env.DOMUSFELD_ICON_DIR
  const ctx = useApp()
  const it = ctx.it

  it('opens the set-up form with its database in a data folder of its own', async () => {
    const { page, configHome, dataDir } = ctx.app
    assert.equal(await loginForm(page), 'setup')
    await page.getByRole('heading', { name: '创建管理员账号' }).waitFor()
    assert.equal(await page.title(), TITLE)
    assert.equal(path.dirname(dataDir), configHome)
    assert.ok(existsSync(path.join(dataDir, 'domusfeld.db')), `no database in ${dataDir}`)
  })

  it("has the desktop entry's window class and the installed icon", async () => {
    const { display } = ctx.app
    const win = await waitForWindow(display, TITLE)
    const wmClass = await xprop(display, ['-id', win, 'WM_CLASS'])
    const names = [...wmClass.matchAll(/"([^"]*)"/g)].map((m) => m[1])
    assert.deepEqual(names, [path.basename(process.env.DOMUSFELD_EXE), entry.StartupWMClass])

    const icons = parseNetWmIcon(await xprop(display, ['-id', win, '-notype', '32c', '_NET_WM_ICON']))
    for (const size of ['16x16', '32x32', '48x48', '64x64']) {
      assert.ok(icons.has(size), `the window has no ${size} icon (it has ${[...icons.keys()].join(' ')})`)
      const png = readPng(path.join(iconDir, size, 'apps', `${entry.Icon}.png`))
      assert.equal(icons.get(size).length, png.width * png.height)
      assert.equal(differentPixels(icons.get(size), png.pixels), 0, `the ${size} window icon is not the installed one`)
    }
  })
})
