#pragma once
// The page's way to the core: window.backend.<Method>(...args) → Bridge::call on the GUI thread →
// Methods::call on a worker → Bridge::reply back to the page, matched by id. Arguments and results
// cross as JSON text so the core sees exactly what the page sent (QJsonObject would reorder keys).
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QWebEngineScript>

#include <future>

namespace domus {
class Methods;
}

namespace domus::shell {

class Bridge : public QObject {
  Q_OBJECT
 public:
  // The name under which the bridge object is registered on the web channel.
  static constexpr char kChannelName[] = "domusfeldBridge";

  // The pool belongs to the caller, so it outlives the bridge whatever the page does to the object.
  Bridge(const Methods& methods, QThreadPool& pool, QObject* parent = nullptr);

  // Calls wait on their worker until started is ready (the core opening its store).
  void runAfter(std::shared_future<void> started) { started_ = std::move(started); }

  // Calls arriving from now on are dropped: the window is closing.
  void stop() { stopped_ = true; }

  // The script that defines window.backend before any page script runs.
  static QWebEngineScript pageScript();

 public slots:
  void call(int id, const QString& name, const QString& argsJson);

 signals:
  void reply(int id, bool ok, const QString& text);

 private:
  const Methods& methods_;
  QThreadPool& pool_;
  std::shared_future<void> started_;
  bool stopped_ = false;
};

// A pool big enough for calls that block for a while (a dialog open, the store busy).
void configurePool(QThreadPool& pool);

// Whether the page opens on the sign-in form rather than the set-up form, once the store is open.
// Anything but a plain "no account yet" (a store that failed to open, say) counts as sign-in.
bool signInFirst(const Methods& methods, const std::shared_future<void>& started);

// Waits until every call handed to a worker has answered, keeping the GUI thread's queue moving
// meanwhile so a worker waiting for the GUI thread (a file dialog) can finish.
void drain(QThreadPool& pool);

}  // namespace domus::shell
