// Text read back from the PDF files the program saves.
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'

const run = promisify(execFile)

// Qt names each embedded glyph by the lowest code point the font maps to it, and the CJK face
// shares some ideographs' glyphs with radicals (人 with ⼈ U+2F08, 民 with ⺠ U+2EA0): a reader
// extracts those radicals. NFKC folds the Kangxi radicals (and only them) back; the two supplement radicals of the
// receipt's words have no decomposition and are folded by hand.
const SUPPLEMENT_RADICALS = { '\u2EA0': '民', '\u2EC6': '角' }

// The text a PDF reader finds in the file.
export async function pdfText(file) {
  const { stdout } = await run('pdftotext', ['-layout', file, '-'])
  return stdout
    .replace(/[\u2F00-\u2FDF]/g, (c) => c.normalize('NFKC'))
    .replace(/[\u2EA0\u2EC6]/g, (c) => SUPPLEMENT_RADICALS[c])
}
