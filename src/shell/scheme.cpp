/*
 * Answers the web view's requests for the app's own origin from files among the Qt resources. A
 * request is checked for host, method and path before a file is opened, and its body then goes out
 * through a buffer tied to the job. index.html can take a detour: a pool worker decides whether
 * the sign-in form stays in it, and the reply is posted back to the GUI thread.
 */
#include "shell/scheme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace domus::shell {

QUrl appOrigin() { return QUrl(QStringLiteral("%1://%2/").arg(QLatin1String(kScheme), QLatin1String(kHost))); }

// Path, query and port play no part in the comparison.
bool isAppUrl(const QUrl& url) { return url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String(kHost); }

void registerAppScheme() {
  QWebEngineUrlScheme scheme(kScheme);
  // Standard: a real origin with host and absolute paths. Secure: a secure context like https.
  // CorsEnabled: module scripts (Vite emits them with crossorigin) are fetched in CORS mode.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QByteArray mimeTypeFor(const QString& fileName) {
  static const struct {
    const char* suffix;
    const char* type;
  } kTypes[] = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"avif", "image/avif"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"eot", "application/vnd.ms-fontobject"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
      {"webmanifest", "application/manifest+json"},
  };
  // Only the part after the last dot counts, in any case: "app.min.JS" gives "js". A name with no
  // dot falls through to the generic type.
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  for (const auto& t : kTypes) {
    if (suffix == QLatin1String(t.suffix)) return t.type;
  }
  return "application/octet-stream";
}

// Cuts the first marked block, markers included. In "a<!--sign-in-->F<!--/sign-in-->b" from is 1
// and to is 16, so 16 + 15 - 1 = 30 bytes go and "ab" remains. The closing marker is searched for
// only after the opening one.
QByteArray withoutSignInForm(const QByteArray& page) {
  static const QByteArray kOpen = "<!--sign-in-->", kClose = "<!--/sign-in-->";
  const qsizetype from = page.indexOf(kOpen);
  const qsizetype to = from < 0 ? -1 : page.indexOf(kClose, from);
  if (to < 0) return page;
  QByteArray out = page;
  return out.remove(from, to + kClose.size() - from);
}

namespace {

void replyWith(QWebEngineUrlRequestJob* job, const QByteArray& type, const QByteArray& data) {
  // The job reads the buffer after this function returns, so the job owns it and deletes it with
  // itself.
  auto* body = new QBuffer(job);
  body->setData(data);
  body->open(QIODevice::ReadOnly);
  job->reply(type, body);
}

}  // namespace

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String(kHost)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // QUrl has already resolved "." and ".." segments; the resource tree has nothing outside :/web.
  QString path = url.path(QUrl::FullyDecoded);
  if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) path += QStringLiteral("index.html");
  // Decoding can form dot segments that were not separate in the URL: "/a/..%2Fb" becomes
  // "/a/../b".
  if (path.contains(QLatin1String("/../")) || path.contains(QLatin1String("/./"))) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QFile file(QLatin1String(kResourceRoot) + path);
  if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  if (path == QLatin1String("/index.html") && signInFirst_) {
    // The job may be answered later; it is gone if the page went away meanwhile.
    QPointer<QWebEngineUrlRequestJob> held(job);
    // The file is read here, before the worker starts, and the worker only carries the job's
    // pointer; the job is tested and answered on the GUI thread.
    pool_->start([held, page = file.readAll(), ask = signInFirst_] {
      QByteArray served = ask() ? page : withoutSignInForm(page);
      QMetaObject::invokeMethod(
          qApp,
          [held, served = std::move(served)] {
            if (held) replyWith(held, "text/html", served);
          },
          Qt::QueuedConnection);
    });
    return;
  }
  replyWith(job, mimeTypeFor(path), file.readAll());
}

}  // namespace domus::shell
