#pragma once
// The program as the maintenance benches run it: a desktop whose dialogs answer with a set path,
// and a fresh App on a data set's folder that has shown its screens. Shared by the benches and by
// domus_peak, which measures memory in a process of its own.
#include <stdlib.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/methods.h"
#include "app/platform.h"
#include "store/dates.h"
#include "world.h"

namespace domus::bench {

// Answers every dialog with the path it was last given.
class FixedAnswers : public Platform {
 public:
  void set(std::string path) {
    std::lock_guard lock(mu_);
    path_ = std::move(path);
  }
  Result<std::string> openFileDialog(const std::string&, const FileFilter&) override { return get(); }
  Result<std::vector<std::string>> openFilesDialog(const std::string&, const FileFilter&) override {
    return std::vector<std::string>{get()};
  }
  Result<std::string> saveFileDialog(const std::string&, const std::string&, const FileFilter&,
                                     const std::string&) override {
    return get();
  }
  Status openWithDefaultProgram(const std::string&) override { return {}; }
  Result<std::string> renderPdf(const PdfJob& job) override { return job.html; }
  Result<bool> printDocument(const PdfJob&) override { return true; }

 private:
  std::string get() {
    std::lock_guard lock(mu_);
    return path_;
  }
  std::mutex mu_;
  std::string path_;
};

inline FixedAnswers& answers() {
  static FixedAnswers a;
  return a;
}

// Starts app on the data folder under configHome (as XDG_CONFIG_HOME) with the scripted desktop,
// signs the administrator in and shows each screen once: the program as it idles in use. The
// lists remember their last lengths to make room at once, so a program that has never shown them
// would measure differently from one that has. "" when ready.
inline std::string startApp(App& app, const std::string& configHome) {
  ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  app.startup(&answers());
  if (auto err = app.initErr()) return err->text;
  app.setSession(admin());
  const std::string month = dates::CurrentMonth();
  const std::pair<const char*, std::string> screens[] = {
      {"GetDashboard", "[]"},           {"ListHouses", R"(["","all"])"},
      {"ListTenants", R"(["",0])"},     {"ListBills", R"([{"month":")" + month + R"(","status":"all","keyword":""}])"},
      {"ListRepairs", R"(["","all"])"}, {"ListFinances", R"([")" + month + R"(","all",""])"},
  };
  Methods methods(app);
  for (const auto& [method, args] : screens) {
    if (auto r = methods.call(method, args); !r) return r.error().text;
  }
  return {};
}

}  // namespace domus::bench
