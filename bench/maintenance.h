#pragma once
// What the benches of the export, backup and restore share: a desktop whose dialogs answer with a
// set path, a folder for what they write, the peak memory of a piece of work, and the backup and
// restore loops run as the settings screen calls them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform.h"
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

// Where the workbooks and backups go; removed at exit.
inline const std::string& outDir() {
  struct Dir {
    std::string path =
        (std::filesystem::temp_directory_path() / ("domus-bench-out-" + std::to_string(::getpid()))).string();
    Dir() { std::filesystem::create_directories(path); }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Dir dir;
  return dir.path;
}

inline double fileMiB(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<double>(size) / (1 << 20);
}

inline long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

// Work measured in a process of its own: forked from the bench, it first opens what it needs, as
// the program has before it idles, then calls begin() and does the work; gives "" or what failed.
using ChildWork = std::function<std::string(const std::function<void()>& begin)>;

// The growth of the child's resident set from begin() to its peak, in MiB. At begin() the child
// hands its free heap back to the system and resets its peak, so memory the bench freed earlier
// cannot hide what the work takes, and nothing it allocates is counted twice. A fork rather than
// the bench's own process: the peak counter of a process can only be reset, never read for a
// stretch, and the bench's other data sets would sit inside its figures.
inline Result<double> peakGrowthMiB(const ChildWork& work) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return fail("pipe failed");
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return fail("fork failed");
  if (pid == 0) {
    ::close(pipeFds[0]);
    long base = -1;
    bool reset = false;
    std::string err = work([&] {
      ::malloc_trim(0);
      int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
      reset = fd >= 0 && ::write(fd, "5", 1) == 1;
      if (fd >= 0) ::close(fd);
      base = statusKiB("VmRSS");
    });
    long peak = statusKiB("VmHWM");
    std::string answer = !err.empty()                         ? "E" + err
                         : !reset || base < 0 || peak < 0     ? std::string("Ethe peak of the resident set cannot be reset")
                                                              : std::to_string(peak - base);
    (void)!::write(pipeFds[1], answer.data(), answer.size());
    ::_exit(0);  // none of the bench's exit work: its data sets belong to the parent
  }
  ::close(pipeFds[1]);
  std::string answer;
  char buf[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (answer.empty()) return fail("the measuring process ended without an answer");
  if (answer[0] == 'E') return fail(answer.substr(1));
  return std::stol(answer) / 1024.0;
}

// A fresh App on a data set's folder, signed in, with the scripted desktop: the program as it idles
// after start-up. "" when ready.
inline std::string startApp(App& app, const World& w) {
  ::setenv("XDG_CONFIG_HOME", w.configHome().c_str(), 1);
  app.startup(&answers());
  if (auto err = app.initErr()) return err->text;
  app.setSession(admin());
  return {};
}

// BackupDatabase through the method table, to a file in outDir().
inline void backupLoop(benchmark::State& state, World& w, const std::string& name) {
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  const std::string path = outDir() + "/" + name;
  for (auto _ : state) {
    answers().set(path);
    auto r = w.methods().call("BackupDatabase", "[]");
    if (!r) return state.SkipWithError(r.error().text.c_str());
  }
  state.counters["db_MiB"] = fileMiB(path);
}

// RestoreDatabase through the method table from a backup of the data set just taken; each restore
// signs out, so the administrator is signed in again between runs, untimed.
inline void restoreLoop(benchmark::State& state, World& w, const std::string& name) {
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  const std::string source = outDir() + "/" + name;
  answers().set(source);
  if (auto r = w.methods().call("BackupDatabase", "[]"); !r) return state.SkipWithError(r.error().text.c_str());
  for (auto _ : state) {
    answers().set(source);
    auto r = w.methods().call("RestoreDatabase", "[]");
    if (!r || *r != "true") return state.SkipWithError(r ? ("restored: " + *r).c_str() : r.error().text.c_str());
    state.PauseTiming();
    w.app().setSession(admin());
    state.ResumeTiming();
  }
  state.counters["db_MiB"] = fileMiB(source);
}

}  // namespace domus::bench
