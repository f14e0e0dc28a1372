// The floor the program's start is held against: a bare Qt WebEngine window showing a trivial page
// with a password field, started with the engine-level settings the program uses (the software
// scene graph, no OpenGL probe of the X11 plugin, an off-the-record profile, the page loading
// before the window maps). The page marks "signin-ready" the way the sign-in page does, once the
// engine reports the first frame showing the field painted, so both are seen the same way.
// `make bench-app` starts it, and starts it again with `--page FILE`, which shows that file instead:
// the program's own drawn sign-in form without its scripts, which is what the form's looks cost
// on their own.
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <string_view>
#include <vector>

namespace {

constexpr const char* kPage = R"html(<!doctype html>
<html lang="zh-CN">
  <head><meta charset="UTF-8" /><title>寓衡簿 Domusfeld</title></head>
  <body>
    <input type="password" placeholder="请输入密码" />
    <script>
      new PerformanceObserver((list, observer) => {
        observer.disconnect()
        performance.mark('signin-ready')
      }).observe({ type: 'paint' })
    </script>
  </body>
</html>
)html";

}  // namespace

int main(int argc, char** argv) {
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  qputenv("QT_XCB_GL_INTEGRATION", "none");
  QString pageFile;
  std::vector<char*> qtArgv;
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--page" && i + 1 < argc) pageFile = QString::fromLocal8Bit(argv[++i]);
    else qtArgv.push_back(argv[i]);
  }
  static char engineArgs[] = "--webEngineArgs";
  static char quietEngine[] = "--log-level=3";
  qtArgv.push_back(engineArgs);
  qtArgv.push_back(quietEngine);
  int qtArgc = static_cast<int>(qtArgv.size());
  qtArgv.push_back(nullptr);
  QApplication app(qtArgc, qtArgv.data());
  qunsetenv("QT_XCB_GL_INTEGRATION");

  QMainWindow window;
  window.resize(1280, 800);
  auto* profile = new QWebEngineProfile(&window);
  auto* view = new QWebEngineView(&window);
  auto* page = new QWebEnginePage(profile, view);
  view->setPage(page);
  window.setCentralWidget(view);
  QString html = QString::fromUtf8(kPage);
  if (!pageFile.isEmpty()) {
    QFile file(pageFile);
    if (!file.open(QIODevice::ReadOnly)) {
      qCritical("cannot read %s", qPrintable(pageFile));
      return 1;
    }
    html = QString::fromUtf8(file.readAll());
  }
  page->setHtml(html, QUrl(QStringLiteral("about:blank")));
  window.show();
  int rc = app.exec();
  delete view;
  return rc;
}
