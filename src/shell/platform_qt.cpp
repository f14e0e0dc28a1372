#include "shell/platform_qt.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace domus::shell {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QStringList patterns(const FileFilter& filter) {
  QStringList out;
  for (const QString& p : q(filter.pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    if (!p.trimmed().isEmpty()) out << p.trimmed();
  }
  return out;
}

// Qt's own dialogs rather than the desktop's: they look the same everywhere, follow the loaded
// Chinese translation and can be driven by tests.
void prepare(QFileDialog& dialog, const std::string& title, const FileFilter& filter) {
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setWindowTitle(q(title));
  dialog.setNameFilter(QtPlatform::nameFilter(filter));
  dialog.setWindowModality(Qt::WindowModal);  // open() would set it too; exec() needs it said
}

// The path is one argument of the opener, never part of a shell command line.
Status startOpener(const QString& path, const char* failure) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return fail(std::string(failure) + ": 系统中没有可用的文件打开程序（xdg-open）");
  if (!QProcess::startDetached(opener, {QFileInfo(path).absoluteFilePath()}))
    return fail(std::string(failure) + ": 无法启动 xdg-open");
  return {};
}

}  // namespace

QString QtPlatform::nameFilter(const FileFilter& filter) {
  const QStringList pats = patterns(filter);
  QString name = q(filter.displayName).trimmed();
  // A display name that already ends in its pattern list, "(*.a;*.b)", would show it twice; Qt also
  // wants the patterns separated by spaces inside the parentheses.
  static const QRegularExpression trailing(QStringLiteral(R"(\s*\(([^()]*)\)\s*$)"));
  if (auto m = trailing.match(name); m.hasMatch()) {
    QStringList inner;
    for (const QString& p : m.captured(1).split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts))
      inner << p;
    if (inner == pats) name = name.left(m.capturedStart());
  }
  if (name.isEmpty()) name = pats.join(QLatin1Char(' '));
  return QStringLiteral("%1 (%2)").arg(name, pats.isEmpty() ? QStringLiteral("*") : pats.join(QLatin1Char(' ')));
}

void QtPlatform::close() {
  closed_ = true;
  for (const QPointer<QFileDialog>& dialog : std::as_const(open_)) {
    if (dialog) dialog->reject();
  }
  open_.clear();
}

QStringList QtPlatform::ask(const std::function<void(QFileDialog&)>& setup) {
  if (closed_) return {};
  if (QThread::currentThread() == qApp->thread()) {
    QFileDialog dialog(window_);
    setup(dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList{};
  }
  // From a worker: the dialog is opened without a nested event loop (QDialog::open), so several
  // can be open at once and close in any order; the worker waits for its own one to finish.
  struct Wait {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    QStringList files;
  };
  auto wait = std::make_shared<Wait>();
  auto finish = [wait](const QStringList& files) {
    std::lock_guard lock(wait->mu);
    wait->files = files;
    wait->done = true;
    wait->cv.notify_one();
  };
  QMetaObject::invokeMethod(
      qApp,
      [this, &setup, finish] {
        if (closed_) return finish({});
        auto* dialog = new QFileDialog(window_);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        setup(*dialog);
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, finish](int result) {
          finish(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList{});
        });
        open_.removeAll(nullptr);
        open_.append(dialog);
        dialog->open();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(wait->mu);
  wait->cv.wait(lock, [&] { return wait->done; });
  return wait->files;
}

Result<std::string> QtPlatform::openFileDialog(const std::string& title, const FileFilter& filter) {
  const QStringList chosen = ask([&](QFileDialog& dialog) {
    prepare(dialog, title, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, true);  // no folder creation
  });
  return chosen.isEmpty() ? std::string() : chosen.first().toStdString();
}

Result<std::vector<std::string>> QtPlatform::openFilesDialog(const std::string& title, const FileFilter& filter) {
  const QStringList chosen = ask([&](QFileDialog& dialog) {
    prepare(dialog, title, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, true);
  });
  std::vector<std::string> out;
  for (const QString& f : chosen) out.push_back(f.toStdString());
  return out;
}

Result<std::string> QtPlatform::saveFileDialog(const std::string& title, const std::string& suggestedName,
                                               const FileFilter& filter, const std::string& defaultSuffix) {
  const QStringList chosen = ask([&](QFileDialog& dialog) {
    prepare(dialog, title, filter);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added before the dialog's own "replace it?" question, which then asks about the final name.
    if (!defaultSuffix.empty()) dialog.setDefaultSuffix(q(defaultSuffix));
    if (!suggestedName.empty()) dialog.selectFile(q(suggestedName));
  });
  return chosen.isEmpty() ? std::string() : chosen.first().toStdString();
}

Status QtPlatform::openWithDefaultProgram(const std::string& path) {
  const QString file = q(path);
  if (!QFileInfo(file).isFile()) return fail("打开文件失败: 文件不存在：" + path);
  return startOpener(file, "打开文件失败");
}

Result<std::string> QtPlatform::chooseFolderDialog(const std::string& title) {
  const QStringList chosen = ask([&](QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowTitle(q(title));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
  });
  return chosen.isEmpty() ? std::string() : chosen.first().toStdString();
}

Status QtPlatform::openFolder(const std::string& path) {
  const QString folder = q(path);
  if (!QFileInfo(folder).isDir()) return fail("打开文件夹失败: 文件夹不存在：" + path);
  return startOpener(folder, "打开文件夹失败");
}

}  // namespace domus::shell
