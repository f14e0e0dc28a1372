#pragma once
// The desktop as the core tests script it: each dialog answers with the next queued answer (a
// path, "" for cancel, or an error) and every question asked is recorded.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform.h"

namespace domus::testing {

class FakePlatform : public Platform {
 public:
  struct Question {
    std::string kind;  // "open", "open-many", "save", "run"
    std::string title;
    std::string suggestedName;
    FileFilter filter;
    std::string defaultSuffix;
  };

  // Queues the answer of the next dialog.
  void answer(Result<std::string> a) {
    std::lock_guard lock(mu_);
    answers_.push_back(std::move(a));
  }
  std::vector<Question> asked() const {
    std::lock_guard lock(mu_);
    return asked_;
  }

  Result<std::string> openFileDialog(const std::string& title, const FileFilter& filter) override {
    return next({"open", title, "", filter, ""});
  }
  Result<std::vector<std::string>> openFilesDialog(const std::string& title, const FileFilter& filter) override {
    auto one = next({"open-many", title, "", filter, ""});
    if (!one) return std::unexpected(one.error());
    if (one->empty()) return std::vector<std::string>{};
    return std::vector<std::string>{*one};
  }
  // Like Qt's dialog: a name typed without any suffix gets the default one.
  Result<std::string> saveFileDialog(const std::string& title, const std::string& suggestedName,
                                     const FileFilter& filter, const std::string& defaultSuffix) override {
    auto path = next({"save", title, suggestedName, filter, defaultSuffix});
    if (!path || path->find_first_not_of(" \t") == std::string::npos || defaultSuffix.empty()) return path;
    auto slash = path->find_last_of('/');
    std::string base = slash == std::string::npos ? *path : path->substr(slash + 1);
    if (base.find('.') == std::string::npos) return *path + "." + defaultSuffix;
    return path;
  }
  Status openWithDefaultProgram(const std::string& path) override {
    (void)next({"run", path, "", {}, ""});
    return {};
  }

 private:
  Result<std::string> next(Question q) {
    std::lock_guard lock(mu_);
    asked_.push_back(std::move(q));
    if (answers_.empty()) return std::string();
    auto a = std::move(answers_.front());
    answers_.pop_front();
    return a;
  }

  mutable std::mutex mu_;
  std::deque<Result<std::string>> answers_;
  std::vector<Question> asked_;
};

}  // namespace domus::testing
