#include "shell/platform_qt.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextDocument>
#include <QThread>
#include <QUrl>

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

#ifdef _WIN32
// The program Explorer would open it with (ShellExecute underneath). The shell's handlers want
// the COM set-up of the window's thread, so the call is made there.
Status startOpener(const QString& path, const char* failure) {
  const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
  bool started = false;
  auto open = [&] { started = QDesktopServices::openUrl(url); };
  if (QThread::currentThread() == qApp->thread())
    open();
  else
    QMetaObject::invokeMethod(qApp, open, Qt::BlockingQueuedConnection);
  if (!started) return fail(std::string(failure) + ": 系统没有可以打开它的程序");
  return {};
}
#else
// The path is one argument of the opener, never part of a shell command line.
Status startOpener(const QString& path, const char* failure) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return fail(std::string(failure) + ": 系统中没有可用的文件打开程序（xdg-open）");
  if (!QProcess::startDetached(opener, {QFileInfo(path).absoluteFilePath()}))
    return fail(std::string(failure) + ": 无法启动 xdg-open");
  return {};
}
#endif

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
  for (const QPointer<QDialog>& dialog : std::as_const(openPrint_)) {
    if (dialog) dialog->reject();
  }
  openPrint_.clear();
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

Status QtPlatform::setClipboardText(const std::string& text) {
  const QString value = q(text);
  // Only the GUI thread may touch the clipboard; a worker hands the text over and waits for it.
  auto put = [this, value]() -> bool {
    if (closed_) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(value, QClipboard::Clipboard);
    return clipboard->text(QClipboard::Clipboard) == value;
  };
  bool done = false;
  if (QThread::currentThread() == qApp->thread()) {
    done = put();
  } else {
    struct Wait {
      std::mutex mu;
      std::condition_variable cv;
      bool finished = false;
      bool ok = false;
    };
    auto wait = std::make_shared<Wait>();
    // Queued, never blocking: while the window closes the shell still runs posted calls, and a
    // closed platform answers at once.
    QMetaObject::invokeMethod(
        qApp,
        [put, wait] {
          bool ok = put();
          std::lock_guard lock(wait->mu);
          wait->ok = ok;
          wait->finished = true;
          wait->cv.notify_one();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(wait->mu);
    wait->cv.wait(lock, [&] { return wait->finished; });
    done = wait->ok;
  }
  if (!done) return fail(kNoClipboard);
  return {};
}

// ---- Printed documents ----

namespace {

QPageLayout layoutOf(const PdfJob& job) {
  const qreal m = job.marginsMm;
  return QPageLayout(QPageSize(job.pageSize == "A4" ? QPageSize::A4 : QPageSize::A5),
                     job.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(m, m, m, m),
                     QPageLayout::Millimeter);
}

// The core's HTML laid out on the device's pages, embedded as CID fonts with their Unicode map so
// the text stays searchable. Latin letters and digits come from a Latin face first: in a Latin run
// the CJK face shapes digits with glyphs its character map lacks, which would leave them out of
// the PDF's text (the receipt number would not be found).
void render(const PdfJob& job, QPagedPaintDevice& device) {
  QTextDocument doc;
  QFont font;
  font.setFamilies(
      {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei")});
  font.setPointSizeF(10);
  doc.setDefaultFont(font);
  doc.setHtml(q(job.html));
  doc.print(&device);
}

}  // namespace

void QtPlatform::onGui(const std::function<void(std::function<void()> done)>& fn) {
  if (QThread::currentThread() == qApp->thread()) {
    fn([] {});
    return;
  }
  struct Wait {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto wait = std::make_shared<Wait>();
  auto done = [wait] {
    std::lock_guard lock(wait->mu);
    wait->done = true;
    wait->cv.notify_one();
  };
  QMetaObject::invokeMethod(
      qApp, [&fn, done] { fn(done); }, Qt::QueuedConnection);
  std::unique_lock lock(wait->mu);
  wait->cv.wait(lock, [&] { return wait->done; });
}

Result<std::string> QtPlatform::renderPdf(const PdfJob& job) {
  Result<std::string> out;
  onGui([&](std::function<void()> done) {
    QByteArray bytes;
    {
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      QPdfWriter writer(&buffer);
      writer.setResolution(300);
      writer.setTitle(q(job.title));
      writer.setCreator(QStringLiteral("寓衡簿 Domusfeld"));
      writer.setPageLayout(layoutOf(job));
      render(job, writer);
    }  // the document is complete once the writer is gone
    if (bytes.isEmpty())
      out = fail("生成 PDF 失败");
    else
      out = bytes.toStdString();
    done();
  });
  return out;
}

Result<bool> QtPlatform::printDocument(const PdfJob& job) {
  Result<bool> out = false;
  if (closed_) return out;
  auto print = [&out, &job](QPrinter& printer) {
    render(job, printer);
    out = printer.printerState() != QPrinter::Error;
    if (!*out) out = fail("打印机报告了错误");
  };
  if (QThread::currentThread() == qApp->thread()) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(layoutOf(job));
    printer.setDocName(q(job.title));
    QPrintDialog dialog(&printer, window_);
    dialog.setWindowTitle(QStringLiteral("打印收据"));
    if (dialog.exec() == QDialog::Accepted) print(printer);
    return out;
  }
  onGui([&](std::function<void()> done) {
    if (closed_) return done();
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(layoutOf(job));
    printer->setDocName(q(job.title));
    auto* dialog = new QPrintDialog(printer.get(), window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("打印收据"));
    dialog->setWindowModality(Qt::WindowModal);
    // Opened without a nested event loop, as the file dialogs are from a worker.
    QObject::connect(dialog, &QDialog::finished, dialog, [&print, printer, done](int result) {
      if (result == QDialog::Accepted) print(*printer);
      done();
    });
    openPrint_.removeAll(nullptr);
    openPrint_.append(dialog);
    dialog->open();
  });
  return out;
}

}  // namespace domus::shell
