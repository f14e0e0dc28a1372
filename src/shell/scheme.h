#pragma once
// Serves the front-end build compiled into the executable under app://domusfeld/.
#include <QByteArray>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <functional>

namespace domus::shell {

inline constexpr char kScheme[] = "app";
inline constexpr char kHost[] = "domusfeld";

// The page's own origin: app://domusfeld/
QUrl appOrigin();
bool isAppUrl(const QUrl& url);

// Must run before the QApplication exists.
void registerAppScheme();

// Where the embedded files live among the Qt resources.
inline constexpr char kResourceRoot[] = ":/web";

// The MIME type the web view should see for a file name; empty when the type is not served.
QByteArray mimeTypeFor(const QString& fileName);

// index.html without the sign-in form drawn into it at build time (between <!--sign-in--> and
// <!--/sign-in-->); unchanged when it has none.
QByteArray withoutSignInForm(const QByteArray& page);

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
  // Whether index.html keeps its drawn sign-in form: asked on the pool (it may wait for the store)
  // before the page is served, so a first start, with no account yet, draws only the set-up form.
  void askSignInFirst(QThreadPool* pool, std::function<bool()> signInFirst) {
    pool_ = pool;
    signInFirst_ = std::move(signInFirst);
  }

 private:
  QThreadPool* pool_ = nullptr;
  std::function<bool()> signInFirst_;
};

}  // namespace domus::shell
