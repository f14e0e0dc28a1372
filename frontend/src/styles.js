// The page's whole stylesheet is linked by the boot script (index.html) once the sign-in form has
// painted with the styles it needs inlined (first-paint.js). Everything else the page draws (the
// form's messages, any other screen) needs the whole stylesheet: the app mounts once it is in.
export function stylesheetsLoaded(doc = document) {
  const links = [...doc.querySelectorAll('link[rel="stylesheet"][data-deferred]')]
  return Promise.all(
    links.map(
      (link) =>
        new Promise((resolve) => {
          if (link.sheet) return resolve()
          link.addEventListener('load', resolve, { once: true })
          // Without it the page still works, if unstyled.
          link.addEventListener('error', resolve, { once: true })
        }),
    ),
  )
}
