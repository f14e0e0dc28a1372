/*
 * Carries calls from the page's script to the core and the answers back. The client script numbers
 * a request and keeps its promise under that id; a pool worker runs it, and the answer is posted
 * to the GUI thread, where the signal settles the promise. Answers may therefore arrive in another
 * order than the calls. At closing, new calls are stopped first and the pool is then drained.
 */
#include "shell/bridge.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <string>

#include "app/methods.h"

namespace domus::shell {

namespace {

// Everything between the channel and window.backend. The functions exist as soon as the document
// does; each waits for the channel before sending. Errors reach the page as plain strings.
constexpr char kClientScript[] = R"JS(
  var names = %NAMES%;
  var pending = new Map();
  // A fresh page must not take an answer still on its way to the page it replaced: ids start at
  // a random point (within the slot's int) instead of 1.
  var nextId = 1 + Math.floor(Math.random() * 0x3fffffff);
  var ready = new Promise(function (resolve) {
    function connect() {
      if (typeof qt === 'undefined' || !qt.webChannelTransport) { setTimeout(connect, 5); return; }
      new QWebChannel(qt.webChannelTransport, function (channel) {
        var bridge = channel.objects[%CHANNEL%];
        bridge.reply.connect(function (id, ok, text) {
          var p = pending.get(id);
          if (!p) return;
          pending.delete(id);
          if (!ok) { p.reject(String(text)); return; }
          var value;
          try { value = JSON.parse(text); } catch (e) { p.reject('返回数据格式错误'); return; }
          p.resolve(value);
        });
        resolve(bridge);
      });
    }
    connect();
  });
  var backend = {};
  names.forEach(function (name) {
    backend[name] = async function () {
      var args = Array.prototype.slice.call(arguments);
      var bridge = await ready;
      return new Promise(function (resolve, reject) {
        var id = nextId;
        nextId = nextId >= 0x7ffffff0 ? 1 : nextId + 1;
        pending.set(id, { resolve: resolve, reject: reject });
        var text;
        try { text = JSON.stringify(args); } catch (e) { pending.delete(id); reject('参数无法转换为 JSON'); return; }
        bridge.call(id, name, text);
      });
    };
  });
  Object.defineProperty(window, 'backend', { value: Object.freeze(backend), enumerable: true });
)JS";

}  // namespace

Bridge::Bridge(const Methods& methods, QThreadPool& pool, QObject* parent)
    : QObject(parent), methods_(methods), pool_(pool) {}

void configurePool(QThreadPool& pool) { pool.setMaxThreadCount(std::max(32, QThread::idealThreadCount())); }

void Bridge::call(int id, const QString& name, const QString& argsJson) {
  // No reply is emitted here, so the page's promise for this id stays pending.
  if (stopped_) return;
  QPointer<Bridge> self(this);
  // The worker takes this pointer rather than reaching through the bridge, which may be destroyed
  // while the call runs; the Methods object has to outlive the pool's work.
  const Methods* methods = &methods_;
  pool_.start([self, methods, started = started_, id, name, argsJson] {
    // Until runAfter is called the future has no shared state, and waiting on it would be
    // undefined.
    if (started.valid()) started.wait();
    auto result = methods->call(name.toStdString(), argsJson.toStdString());
    const bool ok = result.has_value();
    // Only a success is parsed as JSON by the page; an error crosses as bare text and becomes the
    // rejection reason.
    QString text = QString::fromStdString(ok ? *result : result.error().text);
    // Emit on the GUI thread: the web channel lives there.
    QMetaObject::invokeMethod(
        qApp,
        [self, id, ok, text = std::move(text)] {
          if (self) emit self->reply(id, ok, text);
        },
        Qt::QueuedConnection);
  });
}

// The future must be valid, as it is waited on unchecked. Only a successful answer of exactly
// "true" gives false; "false" or an error gives true.
bool signInFirst(const Methods& methods, const std::shared_future<void>& started) {
  started.wait();
  const auto answer = methods.call("NeedsInitAdmin", "[]");
  return !(answer && *answer == "true");
}

void drain(QThreadPool& pool) {
  while (!pool.waitForDone(20)) QCoreApplication::sendPostedEvents();
  // The last worker may post its reply after the loop's last delivery and just before the pool
  // reports done; this pass delivers it.
  QCoreApplication::sendPostedEvents();
}

QWebEngineScript Bridge::pageScript() {
  QFile lib(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString source;
  if (lib.open(QIODevice::ReadOnly)) source = QString::fromUtf8(lib.readAll());

  QJsonArray names;
  for (const auto& n : Methods::names()) names.append(QString::fromStdString(n));
  QString client = QString::fromUtf8(kClientScript);
  client.replace(QStringLiteral("%NAMES%"), QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)));
  client.replace(QStringLiteral("%CHANNEL%"), QStringLiteral("'%1'").arg(QLatin1String(kChannelName)));

  // One function scope: QWebChannel stays private to the bridge, only window.backend is global.
  QWebEngineScript script;
  script.setName(QStringLiteral("domusfeld-backend"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // The main world shares its window object with the page's own scripts; from an isolated world
  // they would not see backend.
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(QStringLiteral("(function () {\n") + source + QStringLiteral("\n") + client +
                       QStringLiteral("\n})();\n"));
  return script;
}

}  // namespace domus::shell
