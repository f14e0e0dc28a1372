/*
 * Carries out the SQLite calls behind the database wrapper and turns their result codes into error
 * values. A lease prepares a statement, parameters are bound, and stepping it gives a row, the end
 * or an error. Bind failures don't surface at once; they wait for the first step. Transactions are
 * plain BEGIN, COMMIT and ROLLBACK texts run on the leased connection.
 */
#include "store/db.h"

namespace domus::db {

std::string errorText(sqlite3* db, const char* readOnlyText) {
  // Extended result codes carry the primary code in their low byte, so the mask catches the
  // read-only variants too.
  if (readOnlyText && db && (sqlite3_errcode(db) & 0xff) == SQLITE_READONLY) return readOnlyText;
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  return msg ? msg : "out of memory";
}

bool isUniqueViolation(const Error& e) { return e.text.find("UNIQUE") != std::string::npos; }

std::string fileUri(std::string_view path) {
  std::string uri = "file:";
  for (char c : path) {
    switch (c) {
      case '%': uri += "%25"; break;
      case '?': uri += "%3f"; break;
      case '#': uri += "%23"; break;
#ifdef _WIN32
      case '\\': uri += '/'; break;
#endif
      default: uri += c;
    }
  }
  return uri;
}

Stmt& Stmt::bind(int i, int64_t v) {
  // The first bind failure is kept and later ones don't overwrite it, so step reports the cause,
  // not a follow-up.
  if (int rc = sqlite3_bind_int64(stmt_, i, v); rc != SQLITE_OK && bindRc_ == SQLITE_OK) bindRc_ = rc;
  return *this;
}

Stmt& Stmt::bind(int i, double v) {
  if (int rc = sqlite3_bind_double(stmt_, i, v); rc != SQLITE_OK && bindRc_ == SQLITE_OK) bindRc_ = rc;
  return *this;
}

Stmt& Stmt::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before the
  // step.
  int rc = sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && bindRc_ == SQLITE_OK) bindRc_ = rc;
  return *this;
}

Result<bool> Stmt::step() {
  if (bindRc_ != SQLITE_OK) return fail(sqlite3_errstr(bindRc_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(errorText(db_, readOnlyText_));
}

Status Stmt::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

std::string Stmt::text(int col) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  // The byte count is asked for after the text, since the text call may convert the value. Using
  // the count also keeps embedded zero bytes.
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

Result<Stmt> Lease::prepare(std::string_view sql) const {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(errorText(db_, readOnlyText_));
  }
  return Stmt(db_, stmt, readOnlyText_);
}

Status execText(sqlite3* db, const char* sql, const char* readOnlyText) {
  char* err = nullptr;
  if (int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
    bool refused = readOnlyText && (rc & 0xff) == SQLITE_READONLY;
    std::string text = refused ? readOnlyText : err ? err : errorText(db);
    sqlite3_free(err);
    return fail(text);
  }
  return {};
}

Result<Tx> Tx::begin(const Lease& lease, Kind kind) {
  auto ok = lease.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  if (!ok) return std::unexpected(ok.error());
  return Tx(lease);
}

Tx::~Tx() {
  if (open_) sqlite3_exec(lease_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Status Tx::commit() {
  auto ok = lease_->exec("COMMIT");
  if (!ok) return ok;  // still open: the destructor rolls back
  open_ = false;
  return {};
}

}  // namespace domus::db
