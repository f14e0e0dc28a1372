#pragma once
// What the core needs from the desktop. The shell passes the Qt implementation; tests pass a
// scripted fake. Every function may be called from any worker thread.
#include <string>
#include <vector>

#include "base/result.h"

namespace domus {

// One filter of a file dialog: a display name and patterns separated by ";" ("*.db;*.bak").
struct FileFilter {
  std::string displayName;
  std::string pattern;
};

// The answer of a call that needs a desktop dialog when the program runs without one.
inline constexpr const char* kNoDialog = "当前环境无法打开文件选择窗口";
// The answer of a copy when the program runs without a clipboard.
inline constexpr const char* kNoClipboard = "当前环境无法使用剪贴板";

// ---- Printed documents ----
// A document to render: rich text in the subset Qt's text engine draws (tables by attributes,
// cellpadding rather than CSS padding), every user text already escaped.
struct PdfJob {
  std::string html;
  std::string title;            // the PDF's /Title
  std::string pageSize = "A5";  // "A5" or "A4"
  bool landscape = true;
  double marginsMm = 10;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Each returns the chosen path (or paths); empty when the user cancels.
  virtual Result<std::string> openFileDialog(const std::string& title, const FileFilter& filter) = 0;
  virtual Result<std::vector<std::string>> openFilesDialog(const std::string& title, const FileFilter& filter) = 0;
  // defaultSuffix ("db", no dot) is added by the dialog itself to a name typed without one, so its
  // question about replacing an existing file is asked for the name that will be written.
  virtual Result<std::string> saveFileDialog(const std::string& title, const std::string& suggestedName,
                                             const FileFilter& filter, const std::string& defaultSuffix) = 0;
  // Opens the file with the program the desktop associates with its type.
  virtual Status openWithDefaultProgram(const std::string& path) = 0;
  // Puts plain text on the desktop's clipboard. A desktop without one keeps this answer.
  virtual Status setClipboardText(const std::string& text) {
    (void)text;
    return fail(kNoClipboard);
  }

  // ---- Printed documents ----
  // Renders the document as the bytes of a PDF file; the caller puts them in place.
  virtual Result<std::string> renderPdf(const PdfJob& job) = 0;
  // Shows the print dialog and prints the document on the chosen printer; false when cancelled.
  virtual Result<bool> printDocument(const PdfJob& job) = 0;

  // Chooses a folder; empty when the user cancels.
  virtual Result<std::string> chooseFolderDialog(const std::string&) { return fail(kNoDialog); }
  // Shows a folder in the desktop's file manager.
  virtual Status openFolder(const std::string&) { return fail("打开文件夹失败: 当前环境无法启动文件管理器"); }
};

}  // namespace domus
