#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

namespace domus::shell {

namespace {

// The folder as the file system names it, so two spellings of one folder get one name.
QString nameFor(const QString& folder) {
  QString canonical = QFileInfo(folder).canonicalFilePath();
  if (canonical.isEmpty()) canonical = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  const QByteArray digest = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
  return QStringLiteral("domusfeld-") + QString::fromLatin1(digest.left(24));
}

constexpr char kRaise[] = "raise\n";

}  // namespace

LockAttempt::LockAttempt(const QString& dataFolder)
    : name_(nameFor(dataFolder)),
      lock_(std::make_unique<QLockFile>(QDir::tempPath() + QLatin1Char('/') + name_ + QStringLiteral(".lock"))) {
  // Never stale by age: a window may stay open for weeks. A lock whose process is gone is still
  // taken over, as QLockFile checks the process it names.
  lock_->setStaleLockTime(0);
  if (!dataFolder.isEmpty())
    locked_ = std::async(std::launch::async, [lock = lock_.get()] { return lock->tryLock(0); });
}

SingleInstance::SingleInstance(LockAttempt attempt, QObject* parent)
    : QObject(parent),
      name_(std::move(attempt.name_)),
      lock_(std::move(attempt.lock_)),
      firstTry_(std::move(attempt.locked_)) {}

Result<SingleInstance::Claim> SingleInstance::claim() {
  // The owner may be just starting (locked, not yet listening) or just ending (listening no
  // more, not yet unlocked): keep trying either way for a few seconds.
  const QDeadlineTimer deadline(5000);
  do {
    if (firstTry_.valid() ? firstTry_.get() : lock_->tryLock(0)) {
      listen();
      return Claim::Mine;
    }
    // A folder for locks that cannot be written: run as before, without the guard.
    if (lock_->error() != QLockFile::LockFailedError) return Claim::Mine;
    if (askOwner()) return Claim::Raised;
    QThread::msleep(100);
  } while (!deadline.hasExpired());
  return fail("寓衡簿已在运行（使用同一个数据目录），但它的窗口没有应答");
}

bool SingleInstance::askOwner() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(1000)) return false;
  socket.write(kRaise, sizeof kRaise - 1);
  if (!socket.waitForBytesWritten(1000)) return false;
  // The owner closes once it has read the request, so this start never ends before it is seen.
  socket.waitForDisconnected(2000);
  return true;
}

void SingleInstance::listen() {
  // A socket left by a killed owner would refuse the name; the lock says it is ours now.
  QLocalServer::removeServer(name_);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(name_)) return;  // later starts then wait and end with the error above
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) return;
        socket->readAll();
        if (raise_) raise_();
        socket->disconnectFromServer();
      });
    }
  });
}

}  // namespace domus::shell
