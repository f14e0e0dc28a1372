#pragma once
// Shared test fixtures: a fresh temporary folder per test, and an App started on it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/methods.h"
#include "app/password.h"
#include "store/store.h"
#include "fake_platform.h"

namespace domus::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "domus-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Points XDG_CONFIG_HOME at a folder for one test and restores it afterwards.
class ScopedConfigHome {
 public:
  explicit ScopedConfigHome(const std::string& dir) {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~ScopedConfigHome() {
    if (old_.empty()) ::unsetenv("XDG_CONFIG_HOME");
    else ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

// A bcrypt hash of "secret1" made once: hashing at cost 10 takes tens of milliseconds.
inline const std::string& secretHash() {
  static const std::string hash = *password::Hash("secret1");
  return hash;
}

// An App started on a fresh data folder, with helpers to sign in as an admin or a user.
class AppFixture : public ::testing::Test {
 protected:
  AppFixture() : home_(dir_.path()) { app_.startup(&platform_); }

  Store& store() { return *app_.requireStore().value(); }

  int64_t addUser(const std::string& name, const std::string& role) {
    return store().CreateUser(name, secretHash(), role).value();
  }
  SessionUser signIn(const std::string& name, const std::string& role) {
    auto existing = store().GetUserByUsername(name).value();
    if (!existing) addUser(name, role);
    return app_.setSession(*store().GetUserByUsername(name).value());
  }
  std::string dbPath() const { return dir_ / "Domusfeld/domusfeld.db"; }

  TempDir dir_;
  ScopedConfigHome home_;
  FakePlatform platform_;
  App app_;
  Methods methods_{app_};
};

// The error text of a Result, or "" when it succeeded.
template <class T>
std::string errorOf(const Result<T>& r) {
  return r ? std::string() : r.error().text;
}

}  // namespace domus::testing
