#pragma once
// One window per data folder. Two windows on one folder would each keep a store open on the same
// file, and a restore in one would move the file out from under the other, whose later writes
// would land in the safety copy. The first start holds a lock named after the folder and listens
// on a local socket of the same name; a later start asks it to come to the front and ends.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <future>
#include <memory>

#include "base/result.h"

namespace domus::shell {

// The first try for a folder's lock, made on a thread of its own: QLockFile writes the file through
// to the disk, which on a busy disk takes longer than starting Qt. Made before QApplication, once the
// application name is set (the file records it); no folder, no try.
class LockAttempt {
 public:
  explicit LockAttempt(const QString& dataFolder);

 private:
  friend class SingleInstance;
  QString name_;
  std::unique_ptr<QLockFile> lock_;
  std::future<bool> locked_;
};

class SingleInstance : public QObject {
 public:
  explicit SingleInstance(LockAttempt attempt, QObject* parent = nullptr);

  enum class Claim {
    Mine,    // this process owns the folder (or nothing could be locked: it runs unguarded)
    Raised,  // another process owns it and was asked to show its window
  };
  // Fails when another process owns the folder but does not answer.
  Result<Claim> claim();
  // Called on the GUI thread each time a later start asks for the window.
  void onRaise(std::function<void()> fn) { raise_ = std::move(fn); }

 private:
  bool askOwner();
  void listen();

  QString name_;
  std::unique_ptr<QLockFile> lock_;
  std::future<bool> firstTry_;
  QLocalServer server_;
  std::function<void()> raise_;
};

}  // namespace domus::shell
