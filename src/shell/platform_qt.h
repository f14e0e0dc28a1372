#pragma once
// The desktop services the core asks for, done with Qt: file dialogs modal to the window and
// opening a file with the program the desktop associates with it.
#include <QPointer>
#include <QString>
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
                                     const FileFilter& filter) override;
  Status openWithDefaultProgram(const std::string& path) override;

  // From now on dialogs answer "cancelled" at once: the window is going away.
  void close() { closed_ = true; }

  // Qt's name-filter form of a filter: "display name (*.a *.b)".
  static QString nameFilter(const FileFilter& filter);

 private:
  // Runs fn on the GUI thread and waits for it; runs it directly when already there.
  bool onGuiThread(const std::function<void()>& fn);

  QPointer<QWidget> window_;
  std::atomic<bool> closed_ = false;
};

}  // namespace domus::shell
