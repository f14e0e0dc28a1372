// The floor the program's start is held against: a bare Qt WebEngine window showing a trivial page
// with a password field, started with the engine-level settings the program uses (the software
// scene graph, no OpenGL probe of the X11 plugin, an off-the-record profile, the page loading
// before the window maps). The page marks "signin-ready" the way the sign-in page does, once the
// engine reports the first frame showing the field painted, so both are seen the same way.
// `make bench-app` starts it.
#include <QApplication>
#include <QMainWindow>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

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
  std::vector<char*> qtArgv(argv, argv + argc);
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
  page->setHtml(QString::fromUtf8(kPage), QUrl(QStringLiteral("about:blank")));
  window.show();
  int rc = app.exec();
  delete view;
  return rc;
}
