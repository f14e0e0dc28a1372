#include "shell/shell.h"

#include <QApplication>
#include <QColor>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWebChannel>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#ifdef _WIN32
#include <QAbstractNativeEventFilter>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#endif
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "shell/bridge.h"
#include "shell/platform_qt.h"
#include "shell/scheme.h"
#include "shell/single_instance.h"

namespace domus::shell {

namespace {

// Only the app's own files (and data/blob URLs the page makes itself) are ever loaded: no remote
// content, no local files.
class LocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme();
    const bool allowed = isAppUrl(url) || scheme == QLatin1String("data") || scheme == QLatin1String("blob");
    info.block(!allowed);
  }
};

// The page never leaves the app's origin: other addresses, new windows and dropped files are refused.
// Scripted navigations also arrive as "link clicked", so nothing is handed to a browser either.
class AppPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (isAppUrl(url)) return true;
    // Frames the page builds itself (about:blank, srcdoc) hold no outside content.
    return !isMainFrame && url.scheme() == QLatin1String("about");
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

// A context menu with editing entries only: no back/forward/reload/view source.
class AppView : public QWebEngineView {
 public:
  using QWebEngineView::QWebEngineView;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    QWebEngineContextMenuRequest* request = lastContextMenuRequest();
    if (!request || (!request->isContentEditable() && request->selectedText().isEmpty())) return;
    QMenu menu(this);
    const QWebEnginePage::WebAction actions[] = {QWebEnginePage::Undo,  QWebEnginePage::Redo,
                                                 QWebEnginePage::Cut,   QWebEnginePage::Copy,
                                                 QWebEnginePage::Paste, QWebEnginePage::SelectAll};
    for (auto a : actions) {
      QAction* action = pageAction(a);
      if (action && action->isEnabled()) menu.addAction(action);
      if (a == QWebEnginePage::Redo || a == QWebEnginePage::Paste) menu.addSeparator();
    }
    if (!menu.isEmpty()) menu.exec(event->globalPos());
  }
};

#ifndef _WIN32
// SIGTERM/SIGINT/SIGHUP close the window like the user would, so the database is closed cleanly.
int gSignalPipe[2] = {-1, -1};

void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] auto n = ::write(gSignalPipe[1], &c, 1);
}

void watchSignals(QObject* owner, QWidget* window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [notifier, window = QPointer<QWidget>(window)] {
    char c;
    [[maybe_unused]] auto n = ::read(gSignalPipe[0], &c, 1);
    notifier->setEnabled(false);
    if (window) window->close();
  });
  struct sigaction sa = {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
}
#else
// Ctrl+C, Ctrl+Break and closing the console (when started from one) close the window as the
// signals do on Linux. The handler runs on a thread of the system's, so the close is posted to the
// window's thread; a closing console ends the process when the handler returns, so that one waits
// for the core to have shut down.
QPointer<QWidget> gSignalWindow;  // GUI thread only
HANDLE gShutDown = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        app,
        [] {
          if (gSignalWindow) gSignalWindow->close();
        },
        Qt::QueuedConnection);
  }
  // The system gives a closing console five seconds.
  if (event == CTRL_CLOSE_EVENT && gShutDown) WaitForSingleObject(gShutDown, 4500);
  return TRUE;
}

void watchSignals(QObject*, QWidget* window) {
  gSignalWindow = window;
  gShutDown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void signalsDone() {
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  if (gShutDown) SetEvent(gShutDown);
}

// Windows ends the process once the windows have answered WM_ENDSESSION, without the event loop
// ever returning: the shutdown is run inside the answer, once.
class EndSessionFilter : public QAbstractNativeEventFilter {
 public:
  explicit EndSessionFilter(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    const MSG* msg = static_cast<const MSG*>(message);
    if (type != "windows_generic_MSG" || msg->message != WM_ENDSESSION || !msg->wParam || !onEnd_) return false;
    std::exchange(onEnd_, nullptr)();
    return false;  // Qt's own handling follows
  }

 private:
  std::function<void()> onEnd_;
};
#endif

// The program writes no log: Qt's and Chromium's chatter is dropped in release builds.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type == QtFatalMsg) {
    // Qt cannot go on (no display, no platform plugin): report it the one way the program reports.
    reportStartFailure("无法打开窗口: " + msg.simplified().toStdString());
    std::_Exit(1);
  }
}

void loadTranslations(QApplication& app) {
  auto load = [&app](const char* name, const QString& dir) {
    auto* t = new QTranslator(&app);
    if (t->load(QLatin1String(name), dir))
      QCoreApplication::installTranslator(t);
    else
      delete t;
  };
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* name : {"qtbase_zh_CN", "qtwebengine_zh_CN"}) load(name, dir);
#ifdef _WIN32
  // Installed, the program carries windeployqt's one catalogue of the modules it uses beside it.
  load("qt_zh_CN", QCoreApplication::applicationDirPath() + QStringLiteral("/translations"));
#endif
}

// The icon the package installs in the theme, carried in the executable too, so the title bar
// and the task switcher show it however the program was started.
QIcon appIcon() {
  QIcon icon;
  // Picked by suffix, not by a name filter: matching one compiles a regular expression, which for
  // this alone pages in PCRE2 and its JIT (about a mebibyte of the process).
  QDirIterator it(QStringLiteral(":/icons/hicolor"), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    if (file.endsWith(QLatin1String(".png"))) icon.addFile(file);
  }
  return icon;
}

Status checkDisplay() {
#ifdef _WIN32
  return {};  // a desktop session always has its display
#else
  // Without a display Qt would abort the process; say so instead.
  if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return {};
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return {};
  return fail("无法打开窗口: 没有可用的图形显示（DISPLAY 未设置）");
#endif
}

}  // namespace

void reportStartFailure(const std::string& reason) {
  std::fprintf(stderr, "Error: %s\n", reason.c_str());
#ifdef _WIN32
  const std::wstring text = QString::fromStdString(reason).toStdWString();
  MessageBoxW(nullptr, text.c_str(), L"寓衡簿 Domusfeld", MB_OK | MB_ICONERROR);
#endif
}

Result<int> run(int argc, char** argv, const WindowDescription& desc) {
  if (!desc.methods) return fail("无法打开窗口: 没有绑定后端对象");
  if (auto ok = checkDisplay(); !ok) return std::unexpected(ok.error());

#ifdef NDEBUG
  qInstallMessageHandler(quietMessages);
#endif
  registerAppScheme();
  // The window is forms and tables: the software renderer draws it as quickly as OpenGL does, and
  // spares the driver's memory (with no GPU, Mesa's software OpenGL took 100 MiB more and slowed
  // every first frame). QT_QUICK_BACKEND still picks another renderer.
  const bool software = !qEnvironmentVariableIsSet("QT_QUICK_BACKEND");
  // Without OpenGL in use, the X11 plugin need not load and probe the driver either (about 80 ms
  // of every start). Set only while the application starts, so no program opened later inherits it.
  const bool skipGlProbe = software && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
  if (software)
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  else
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (skipGlProbe) qputenv("QT_XCB_GL_INTEGRATION", "none");
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));

  // QApplication keeps references to argc and argv for its lifetime. The web engine takes its
  // switches from them; in release builds it is told to keep its own log to itself as well.
  static std::vector<char*> qtArgv;
  qtArgv.assign(argv, argv + argc);
#ifdef NDEBUG
  static char engineArgs[] = "--webEngineArgs";
  static char quietEngine[] = "--log-level=3";
  qtArgv.push_back(engineArgs);
  qtArgv.push_back(quietEngine);
#endif
  static int qtArgc;
  qtArgc = static_cast<int>(qtArgv.size());
  qtArgv.push_back(nullptr);
  // The window's class is the application name: the desktop entry's StartupWMClass names it, so
  // launchers group the window with its entry. Set first, as the folder's lock records it.
  QApplication::setApplicationName(QStringLiteral("Domusfeld"));
  // Before anything of the window or the store: a second start on this data folder only brings
  // the first window to the front. The lock is tried while Qt starts.
  LockAttempt lockAttempt(QString::fromStdString(desc.dataFolder));
  QApplication app(qtArgc, qtArgv.data());
  if (skipGlProbe) qunsetenv("QT_XCB_GL_INTEGRATION");
  // On Wayland the desktop file name groups the window with its entry.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.domusfeld.Domusfeld"));
  QApplication::setWindowIcon(appIcon());
  loadTranslations(app);

  SingleInstance instance(std::move(lockAttempt));
  if (!desc.dataFolder.empty()) {
    auto claimed = instance.claim();
    if (!claimed) return std::unexpected(claimed.error());
    if (*claimed == SingleInstance::Claim::Raised) return 0;
  }

  if (!QFile::exists(QLatin1String(kResourceRoot) + QStringLiteral("/index.html")))
    return fail("无法打开窗口: 程序中缺少页面文件 index.html");
  if (!QFile::exists(QStringLiteral(":/qtwebchannel/qwebchannel.js")))
    return fail("无法打开窗口: Qt WebChannel 缺少 qwebchannel.js");

  const QColor background(desc.background.r, desc.background.g, desc.background.b, desc.background.a);

  QMainWindow window;
  window.setWindowTitle(QString::fromStdString(desc.title));
  window.resize(desc.width, desc.height);
  if (desc.resizable)
    window.setMinimumSize(desc.minWidth, desc.minHeight);
  else
    window.setFixedSize(desc.width, desc.height);
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, background);
  window.setPalette(palette);
  window.setAutoFillBackground(true);

  // An off-the-record profile: nothing of the web view is written to disk.
  auto* profile = new QWebEngineProfile(&window);
  profile->setHttpAcceptLanguage(QStringLiteral("zh-CN,zh"));
  profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  auto* scheme = new AppSchemeHandler(profile);
  profile->installUrlSchemeHandler(kScheme, scheme);
  profile->setUrlRequestInterceptor(new LocalOnlyInterceptor(profile));
  profile->scripts()->insert(Bridge::pageScript());

  auto* view = new AppView(&window);
  auto* page = new AppPage(profile, view);
  page->setBackgroundColor(background);
  QWebEngineSettings* settings = page->settings();
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  view->setPage(page);

  QThreadPool pool;
  configurePool(pool);
  QPointer<Bridge> bridge = new Bridge(*desc.methods, pool, &window);
  auto* channel = new QWebChannel(page);
  channel->registerObject(QLatin1String(Bridge::kChannelName), bridge);
  page->setWebChannel(channel);

  window.setCentralWidget(view);

  QtPlatform platform(&window);
  instance.onRaise([&window] {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
  });
  watchSignals(&window, &window);

  // The store opens on a thread of its own while the web engine loads the page and the window
  // maps: this thread then serves the page's first requests sooner. Calls wait until it is open.
  std::shared_future<void> started = std::async(std::launch::async, [&desc, &platform] {
                                       if (desc.onStartup) desc.onStartup(&platform);
                                     }).share();
  bridge->runAfter(started);
  scheme->askSignInFirst(&pool, [methods = desc.methods, started] { return signInFirst(*methods, started); });
  // The page is the whole program: a window that cannot show it (the web engine's renderer would
  // not run, say) is a start that failed, not a blank window to be closed by hand.
  bool shown = false, pageFailed = false;
  QObject::connect(page, &QWebEnginePage::loadFinished, &window, [&](bool ok) {
    if (shown) return;  // later loads are the page's own reloads
    shown = ok;
    // A load cut short by closing the window is no failure.
    if (!ok && window.isVisible()) {
      pageFailed = true;
      window.close();
    }
  });
  view->setUrl(appOrigin());
  window.show();

  // Closing: no new dialogs, let every running call answer, then let the core shut down.
  bool closedDown = false;
  auto closeDown = [&] {
    if (std::exchange(closedDown, true)) return;
    platform.close();
    if (bridge) bridge->stop();
    drain(pool);
    started.wait();
    if (desc.onShutdown) desc.onShutdown();
  };
#ifdef _WIN32
  EndSessionFilter endSession([&] {
    window.close();
    closeDown();
  });
  app.installNativeEventFilter(&endSession);
#endif

  const int status = app.exec();
  closeDown();
#ifdef _WIN32
  signalsDone();
#endif
  // The page must go before its profile, which the window would delete first.
  delete view;
  if (pageFailed) return fail("无法打开窗口: 页面加载失败");
  return status;
}

}  // namespace domus::shell
