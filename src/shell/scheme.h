#pragma once
// Serves the front-end build compiled into the executable under app://domusfeld/.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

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

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace domus::shell
