#pragma once
// What the benches of the export, backup and restore share: a folder for what they write, the
// peak memory of a piece of work, and the backup and restore loops run as the settings screen
// calls them.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop.h"

extern char** environ;

namespace domus::bench {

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

// What one piece of work adds to the resident set of a fresh program idling with w's data set
// open, in MiB, as domus_peak measures it (see there); dialogPath answers its dialogs. task: a
// method name and its JSON arguments, or "writeExport" and an export kind.
inline Result<double> peakGrowthMiB(const World& w, const std::string& dialogPath, const std::string& task,
                                    const std::string& argument) {
  std::vector<std::string> args{DOMUS_PEAK_TOOL, w.configHome(), dialogPath, task, argument};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return fail("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, DOMUS_PEAK_TOOL, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string answer;
  if (rc == 0) {
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (rc != 0) return fail(std::string("cannot start ") + DOMUS_PEAK_TOOL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty()) return fail("domus_peak: " + answer);
  return std::stod(answer) / 1024.0;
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
