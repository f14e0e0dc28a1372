#pragma once
// A thin RAII layer over sqlite3. A Stmt is finalized and a Tx rolled back on every way out; caller
// values only ever reach SQL as bound parameters.
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace domus::db {

// The engine's text for the last failure on this handle. On a connection that takes no writes,
// readOnlyText (when given) stands for the engine's refusal of a write, so the user reads why.
std::string errorText(sqlite3* db, const char* readOnlyText = nullptr);
// Runs fixed SQL text (one or more statements, no parameters) on a handle.
Status execText(sqlite3* db, const char* sql, const char* readOnlyText = nullptr);
// True when an engine error is a UNIQUE constraint failure.
bool isUniqueViolation(const Error& e);
// The "file:" URI SQLite is to open for a plain path: "%", "?" and "#" percent-encoded, since the
// URI parser would otherwise cut the name at them.
std::string fileUri(std::string_view path);

// The length a listing had last time, so the next makes room for its rows at once: a list of
// thousands grown step by step costs a copy and fresh pages at every step. Lists are read again
// and again at much the same length (every screen reloads after each change).
class LengthHint {
 public:
  template <class T>
  void reserve(std::vector<T>& v) const {
    v.reserve(last_.load(std::memory_order_relaxed));
  }
  // Remembers v's length; an answer much shorter than the room made gives the rest back.
  template <class T>
  void keep(std::vector<T>& v) {
    last_.store(v.size(), std::memory_order_relaxed);
    if (v.capacity() > 2 * v.size() + 16) v.shrink_to_fit();
  }

 private:
  std::atomic<size_t> last_{0};  // calls come on any of the shell's threads
};

class Stmt {
 public:
  Stmt(sqlite3* db, sqlite3_stmt* stmt, const char* readOnlyText = nullptr)
      : db_(db), stmt_(stmt), readOnlyText_(readOnlyText) {}
  Stmt(Stmt&& o) noexcept
      : db_(o.db_), stmt_(std::exchange(o.stmt_, nullptr)), readOnlyText_(o.readOnlyText_), bindRc_(o.bindRc_) {}
  Stmt& operator=(Stmt&&) = delete;
  Stmt(const Stmt&) = delete;
  ~Stmt() { sqlite3_finalize(stmt_); }

  // Parameters are 1-based, in the order of the "?" in the statement.
  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Stmt& bind(int i, bool v) { return bind(i, static_cast<int64_t>(v ? 1 : 0)); }
  Stmt& bind(int i, double v);
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }

  template <class... A>
  Stmt& bindAll(const A&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // One step: true when a row is ready, false when done.
  Result<bool> step();
  // Steps to the end, for statements that give no rows.
  Status run();

  // Every row read into a record by read(stmt), with room made from the length the same reading
  // function (each its own instantiation, so one per listing) gave last time.
  template <class Read>
  auto collect(Read read) -> Result<std::vector<decltype(read(*this))>> {
    using Row = decltype(read(*this));
    // Read straight into the list's own slot: a record of twenty-odd strings moved in and the
    // reading destroyed costs as much as reading its numbers, on a list of tens of thousands.
    struct InPlace {
      Read& read;
      const Stmt& stmt;
      operator Row() const { return read(stmt); }
    };
    static LengthHint hint;
    std::vector<Row> out;
    hint.reserve(out);
    for (;;) {
      auto row = step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      out.emplace_back(InPlace{read, *this});
    }
    hint.keep(out);
    return out;
  }
  // The first row, or nothing when there is none.
  template <class Read>
  auto first(Read read) -> Result<std::optional<decltype(read(*this))>> {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    return read(*this);
  }

  int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  double real(int col) const { return sqlite3_column_double(stmt_, col); }
  std::string text(int col) const;
  // Truth values are stored as 0/1; only 1 reads as true.
  bool flag(int col) const { return sqlite3_column_int64(stmt_, col) == 1; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  const char* readOnlyText_;
  int bindRc_ = SQLITE_OK;
};

// Exclusive use of the store's one connection for as long as it lives. readOnlyText: see errorText.
class Lease {
 public:
  Lease(std::mutex& mu, sqlite3* db, const char* readOnlyText = nullptr)
      : lock_(mu), db_(db), readOnlyText_(readOnlyText) {}

  Result<Stmt> prepare(std::string_view sql) const;
  // Runs SQL text without parameters (fixed statements only).
  Status exec(const char* sql) const { return execText(db_, sql, readOnlyText_); }

  // A statement with its parameters bound in order.
  template <class... A>
  Result<Stmt> query(std::string_view sql, const A&... args) const {
    auto st = prepare(sql);
    if (st) st->bindAll(args...);
    return st;
  }
  // Runs a statement that gives no rows.
  template <class... A>
  Status run(std::string_view sql, const A&... args) const {
    auto st = query(sql, args...);
    if (!st) return std::unexpected(st.error());
    return st->run();
  }
  // The first column of the first row as an integer (COUNT and the like); 0 when there is no row.
  template <class... A>
  Result<int64_t> scalar(std::string_view sql, const A&... args) const {
    auto st = query(sql, args...);
    if (!st) return std::unexpected(st.error());
    auto v = st->first([](const Stmt& s) { return s.int64(0); });
    if (!v) return std::unexpected(v.error());
    return v->value_or(0);
  }
  int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
  int64_t changes() const { return sqlite3_changes64(db_); }
  sqlite3* handle() const { return db_; }

 private:
  std::unique_lock<std::mutex> lock_;
  sqlite3* db_;
  const char* readOnlyText_;
};

// A transaction on a leased connection; rolled back on destruction unless committed.
class Tx {
 public:
  enum class Kind { Deferred, Immediate };
  static Result<Tx> begin(const Lease& lease, Kind kind = Kind::Deferred);
  Tx(Tx&& o) noexcept : lease_(o.lease_), open_(std::exchange(o.open_, false)) {}
  Tx& operator=(Tx&&) = delete;
  ~Tx();
  Status commit();

 private:
  explicit Tx(const Lease& lease) : lease_(&lease), open_(true) {}
  const Lease* lease_;
  bool open_;
};

}  // namespace domus::db
