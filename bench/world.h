#pragma once
// A seeded database for one benchmark family: an App started on a temporary data folder with an
// administrator signed in, the seed SQL run through the store, and a plain sqlite3 connection of
// its own for the raw baseline.
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/methods.h"
#include "store/store.h"

namespace domus::bench {

// The administrator every data set is signed in as.
inline User admin() {
  return User{.ID = 1, .Username = "房东", .PasswordHash = "", .Role = "admin", .IsDisabled = false, .CreatedAt = ""};
}

class World {
 public:
  // ctx: the desktop the App asks for file dialogs, for families that need them.
  explicit World(const char* seedSql, Platform* ctx = nullptr) { error_ = setUp(seedSql, ctx); }
  ~World() {
    sqlite3_close_v2(raw_);
    app_.shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // "" when ready, else what went wrong.
  const std::string& error() const { return error_; }
  const Methods& methods() const { return methods_; }
  App& app() { return app_; }
  // The folder the App took for XDG_CONFIG_HOME; its data folder is inside.
  const std::string& configHome() const { return dir_; }
  sqlite3* raw() const { return raw_; }

  // Prints the engine's plan for a query to stderr, so a run shows which indexes serve it. A LIKE
  // pattern can change the plan, so its first parameter may be bound to the text the store binds.
  void printPlan(const char* label, const std::string& query, const char* firstParam = nullptr) const {
    sqlite3_stmt* st = nullptr;
    std::string sql = "EXPLAIN QUERY PLAN " + query;
    if (sqlite3_prepare_v2(raw_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s query plan: %s\n", label, sqlite3_errmsg(raw_));
      return;
    }
    if (firstParam) sqlite3_bind_text(st, 1, firstParam, -1, SQLITE_TRANSIENT);
    std::fprintf(stderr, "%s query plan:\n", label);
    while (sqlite3_step(st) == SQLITE_ROW)
      std::fprintf(stderr, "  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
  }

 private:
  std::string setUp(const char* seedSql, Platform* ctx) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "domus-bench-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    app_.startup(ctx);
    if (auto err = app_.initErr()) return err->text;
    if (auto ok = (*app_.requireStore())->lease().exec(seedSql); !ok) return ok.error().text;
    app_.setSession(admin());
    // A connection of its own, opened the plain way: the baseline owes nothing to the store.
    if (sqlite3_open_v2(app_.dbPath().c_str(), &raw_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      return sqlite3_errmsg(raw_);
    return {};
  }

  std::string dir_;
  App app_;
  Methods methods_{app_};
  sqlite3* raw_ = nullptr;
  std::string error_;
};

inline std::string columnText(sqlite3_stmt* st, int col) {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, col))) : std::string();
}

}  // namespace domus::bench
