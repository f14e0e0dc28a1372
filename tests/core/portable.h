#pragma once
// What the tests need from the system, on Linux and on Windows alike: temporary folders, variables
// set for one test, UTF-8 paths for streams, the local time zone by name, symbolic links, and the
// cases that only one of the two can run.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "base/os.h"

namespace domus::testing {

// The path for a std::ifstream or std::ofstream: on Windows a narrow name would pass through the
// ANSI code page, which has no room for Chinese.
inline std::filesystem::path fsPath(const std::string& path) { return os::fsPath(path); }

// A fresh folder of its own for one test, removed with everything in it afterwards. Its path has
// "/" between the parts on every system.
class TempDir {
 public:
  TempDir() {
    std::string base = os::pathText(std::filesystem::temp_directory_path());
    while (base.size() > 1 && base.back() == '/') base.pop_back();  // Windows ends it with one
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      unsigned char r[6];
      os::randomBytes(r, sizeof r);
      std::string name = base + "/domus-test-";
      for (unsigned char c : r) name += "abcdefghijklmnopqrstuvwxyz0123456789"[c % 36];
      if (os::makeFolder(name) == 0) path_ = name;
    }
  }
  ~TempDir() {
    std::error_code ec;
    const auto p = fsPath(path_);
    std::filesystem::permissions(p, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(p, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or, given std::nullopt, removes) an environment variable for one test and restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name), old_(os::environment(name)) {
    os::setEnvironment(name, value);
  }
  ~ScopedEnv() { os::setEnvironment(name_, old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The variable the data folder is found from: XDG_CONFIG_HOME, or APPDATA on Windows.
#ifdef _WIN32
inline constexpr const char* kConfigHomeVariable = "APPDATA";
#else
inline constexpr const char* kConfigHomeVariable = "XDG_CONFIG_HOME";
#endif

// Points the data folder's parent at a folder for one test.
class ScopedConfigHome : public ScopedEnv {
 public:
  explicit ScopedConfigHome(const std::string& dir) : ScopedEnv(kConfigHomeVariable, dir) {}
};

// China's time (UTC+8, no summer time) as TZ names it: a zone name on Linux, the C runtime's
// "name, offset west" form on Windows.
#ifdef _WIN32
inline constexpr const char* kChinaTime = "CST-8";
#else
inline constexpr const char* kChinaTime = "Asia/Shanghai";
#endif

// Sets TZ for one test and restores it afterwards.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) : old_(os::environment("TZ")) {
    os::setEnvironment("TZ", std::string(zone));
    apply();
  }
  ~ScopedZone() {
    os::setEnvironment("TZ", old_);
    apply();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  static void apply() {
#ifdef _WIN32
    ::_tzset();
#else
    ::tzset();
#endif
  }
  std::optional<std::string> old_;
};

// A symbolic link at `link` to `target`; false where the system lets this user make none
// (Windows without developer mode or the privilege), and the test is then skipped.
inline bool makeSymlink(const std::string& target, const std::string& link) {
  std::error_code ec;
  if (os::isFolder(target))
    std::filesystem::create_directory_symlink(fsPath(target), fsPath(link), ec);
  else
    std::filesystem::create_symlink(fsPath(target), fsPath(link), ec);
  return !ec;
}

// Skips the rest of a test where its subject exists only on Linux.
#ifdef _WIN32
#define DOMUS_LINUX_ONLY(why) GTEST_SKIP() << "Linux only: " << (why)
#else
#define DOMUS_LINUX_ONLY(why) (void)0
#endif

// What a Python script prints, its errors included (Linux only: the tests that need Python, for
// openpyxl, start with DOMUS_LINUX_ONLY).
inline std::string python(const std::string& args) {
#ifdef _WIN32
  (void)args;
  return "no Python here";
#else
  std::string cmd = std::string(DOMUS_PYTHON) + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
#endif
}

}  // namespace domus::testing
