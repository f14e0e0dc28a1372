#pragma once
// The desktop services the core asks for, done with Qt: file dialogs modal to the window and
// opening a file with the program the desktop associates with it.
#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>

#include "app/platform.h"

namespace domus::shell {

class QtPlatform : public Platform {
 public:
  explicit QtPlatform(QWidget* window) : window_(window) {}

  Result<std::string> openFileDialog(const std::string& title, const FileFilter& filter) override;
  Result<std::vector<std::string>> openFilesDialog(const std::string& title, const FileFilter& filter) override;
  Result<std::string> saveFileDialog(const std::string& title, const std::string& suggestedName,
                                     const FileFilter& filter, const std::string& defaultSuffix) override;
  Status openWithDefaultProgram(const std::string& path) override;
  // Through QClipboard, on the GUI thread that owns it.
  Status setClipboardText(const std::string& text) override;

  // ---- Printed documents: rendered by Qt's text engine on the GUI thread ----
  Result<std::string> renderPdf(const PdfJob& job) override;
  Result<bool> printDocument(const PdfJob& job) override;
  Result<std::string> chooseFolderDialog(const std::string& title) override;
  Status openFolder(const std::string& path) override;

  // The window is going away: open dialogs are cancelled, later ones answer "cancelled" at once.
  // Called on the GUI thread.
  void close();

  // Qt's name-filter form of a filter: "display name (*.a *.b)".
  static QString nameFilter(const FileFilter& filter);

 private:
  // Shows a file dialog set up by `setup` on the GUI thread, modal to the window, and waits for it;
  // gives the chosen files, none when cancelled.
  QStringList ask(const std::function<void(QFileDialog&)>& setup);

  // Runs fn on the GUI thread and waits for it; at once when called there.
  void onGui(const std::function<void(std::function<void()> done)>& fn);

  QPointer<QWidget> window_;
  std::atomic<bool> closed_ = false;
  QList<QPointer<QFileDialog>> open_;   // GUI thread only
  QList<QPointer<QDialog>> openPrint_;  // GUI thread only
};

}  // namespace domus::shell
