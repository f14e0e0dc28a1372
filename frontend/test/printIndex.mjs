// Prints index.html with the sign-in form drawn in, as the build writes it. The tests run it in a
// plain Node process: under the test's simulated DOM the library would render for a browser.
import { readFile } from 'node:fs/promises'
import { renderSignInMarkup, withSignIn } from '../prerender-sign-in.js'

const html = await readFile(new URL('../index.html', import.meta.url), 'utf8')
process.stdout.write(withSignIn(html, await renderSignInMarkup()))
