#include "store/store.h"

#include <utility>

#include "base/os.h"

namespace domus {

const char* const kNewerFile = "该数据文件由更新版本的寓衡簿创建，请升级软件后再打开";

namespace {

// Inserted at every open after the steps, in their transaction; a failure here is reported as the
// engine gives it.
constexpr const char* kDefaultConfig =
    "INSERT OR IGNORE INTO sys_config(config_key, config_value, remark) "
    "VALUES('rent_reminder_days', '7', '租金到期提前提醒天数')";

// The connection settings; reading journal_mode also makes the engine touch the file, so an
// unusable file fails here rather than at the first page call.
Status setUpConnection(sqlite3* db) {
  if (sqlite3_busy_timeout(db, 5000) != SQLITE_OK) return fail(db::errorText(db));
  // FULL: a commit is on the disk before it is answered, so a power cut loses no acknowledged
  // write (the engine's default here too, set so no build of it can differ).
  return db::execText(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;");
}

constexpr const char* kInitFailed = "初始化数据表失败";

// Runs every schema step and the default row in one transaction and records the last step. Steps a
// file already has change nothing, so one that lost an index gets it back. A file whose
// user_version lies beyond the last step was written by a newer version: it is left exactly as it
// is and true comes back. Files from before the steps were counted have 0, so they count as older.
Result<bool> upgrade(const db::Lease& l) {
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return fail(kInitFailed, tx.error());
  auto had = l.scalar("PRAGMA user_version");
  if (!had) return fail(kInitFailed, had.error());
  const int64_t last = Store::SchemaVersion();
  if (*had > last) return true;
  // The default row right after the step that makes its table, so that a settings table it cannot
  // go into answers with the engine's own text before any later step's setting is tried.
  bool first = true;
  for (const char* step : schemaSteps()) {
    if (auto ok = l.exec(step); !ok) return fail(kInitFailed, ok.error());
    if (std::exchange(first, false))
      if (auto ok = l.exec(kDefaultConfig); !ok) return std::unexpected(ok.error());
  }
  if (*had != last) {
    std::string record = "PRAGMA user_version = " + std::to_string(last);
    if (auto ok = l.exec(record.c_str()); !ok) return fail(kInitFailed, ok.error());
  }
  if (auto ok = tx->commit(); !ok) return fail(kInitFailed, ok.error());
  return false;
}

}  // namespace

Result<std::unique_ptr<Store>> Store::Open(const std::string& path) {
  auto slash = os::lastSeparator(path);
  if (slash != std::string::npos && slash > 0) {
    if (auto made = createDirectories(path.substr(0, slash)); !made) return fail("创建数据目录失败", made.error());
  }

  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(db::fileUri(path).c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db::errorText(db);
    sqlite3_close_v2(db);
    return fail("打开数据库失败", Error{text});
  }
  // From here on every failure closes the handle first.
  std::unique_ptr<Store> store(new Store(db, path));
  if (auto ok = setUpConnection(db); !ok) return fail("连接数据库失败", ok.error());
  auto newer = upgrade(store->lease());
  if (!newer) return std::unexpected(newer.error());
  if (*newer) {
    // Read as it is, never written: the engine refuses every write on this connection, and the
    // store tells the user why.
    if (auto ok = db::execText(db, "PRAGMA query_only = ON"); !ok) return fail("连接数据库失败", ok.error());
    store->newer_ = true;
  }
  return store;
}

Store::~Store() { (void)Close(); }

bool Store::isOpen() const { return db_ != nullptr; }

// Takes the same mutex as a lease, so it waits for running work and would block forever if called
// by a thread holding one. The handle is cleared even when closing reports an error, so a second
// call, including the destructor's, does nothing.
Status Store::Close() {
  std::lock_guard lock(mu_);
  if (!db_) return {};
  int rc = sqlite3_close_v2(db_);
  db_ = nullptr;
  if (rc != SQLITE_OK) return fail(sqlite3_errstr(rc));
  return {};
}

db::Lease Store::lease() { return db::Lease(mu_, db_, newer_ ? kNewerFile : nullptr); }

Result<int64_t> Store::CountTables() {
  auto l = lease();
  // Leaves out the engine's own tables, such as the sqlite_sequence that AUTOINCREMENT brings; a
  // database holding just the schema above counts 8.
  auto st = l.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
  if (!st) return std::unexpected(st.error());
  // COUNT gives one row even over nothing, so only an error is checked before reading it.
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  return st->int64(0);
}

}  // namespace domus

namespace domus {
namespace {

// A full checkpoint on a held connection. The pragma reports a checkpoint it could not finish
// (another process reading) in its first column rather than as an error.
Status checkpointHeld(const db::Lease& l) {
  // The caller's lease has to be outside a transaction, as SQLite refuses to checkpoint within
  // one. On a store from Open, other processes get the 5 second busy timeout before this reports
  // busy.
  auto busy = l.scalar("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!busy) return std::unexpected(busy.error());
  if (*busy != 0) return fail("数据库正被其他程序使用，无法整理");
  return {};
}

}  // namespace

constexpr const char* kDamaged = "文件已损坏或不完整";

Result<std::unique_ptr<Store>> Store::OpenReadOnly(const std::string& path) {
  // immutable: exactly the bytes of the file are read, which is what a copy of it carries.
  sqlite3* db = nullptr;
  // The query string is appended directly, so fileUri must return a URI without one.
  int rc = sqlite3_open_v2((db::fileUri(path) + "?mode=ro&immutable=1").c_str(), &db,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db::errorText(db);
    sqlite3_close_v2(db);
    return fail("打开数据库失败", Error{text});
  }
  std::unique_ptr<Store> store(new Store(db, path));
  sqlite3_busy_timeout(db, 3000);
  // Opening alone does not read the file; this query makes SQLite read the header and the schema,
  // so a file that is no database is noticed here.
  if (auto ok = db::execText(db, "SELECT 1 FROM sqlite_master LIMIT 1"); !ok) {
    // Extended codes carry the basic one in their low byte: 779 & 0xff is 11, SQLITE_CORRUPT.
    int code = sqlite3_errcode(db) & 0xff;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return fail(kDamaged);
    return fail("连接数据库失败", ok.error());
  }
  return store;
}

Result<bool> Store::IsIntact() {
  auto l = lease();
  // The argument 1 stops the check at the first problem, which is enough for a yes or no.
  auto st = l.query("PRAGMA integrity_check(1)");
  if (!st) return std::unexpected(st.error());
  auto first = st->first([](const db::Stmt& s) { return s.text(0); });
  if (!first) {
    // Damage can also break off the check itself. Those two codes then mean false, and other
    // failures stay errors. The lease is still held, so the code belongs to this statement.
    int code = sqlite3_errcode(l.handle()) & 0xff;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return false;
    return std::unexpected(first.error());
  }
  return first->value_or("") == "ok";
}

Result<int64_t> Store::CountTables(const std::vector<std::string>& names) {
  // Without this, an empty list would still produce one placeholder with nothing bound to it.
  if (names.empty()) return 0;
  std::string sql = "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN (?";
  // One placeholder per name: three names give "IN (?,?,?)". A repeated name is counted once, so
  // comparing the result with names.size() needs distinct names.
  for (size_t i = 1; i < names.size(); ++i) sql += ",?";
  sql += ")";
  auto l = lease();
  auto st = l.prepare(sql);
  if (!st) return std::unexpected(st.error());
  for (size_t i = 0; i < names.size(); ++i) st->bind(static_cast<int>(i + 1), names[i]);
  auto n = st->first([](const db::Stmt& s) { return s.int64(0); });
  if (!n) return std::unexpected(n.error());
  return n->value_or(0);
}

Status Store::Checkpoint() { return checkpointHeld(lease()); }

// fn runs with the lease held and must not call Store methods that take one, or it would wait on
// itself. Its own failure is returned without the added prefix.
Status Store::WhileCheckpointed(const std::function<Status()>& fn) {
  auto l = lease();
  if (auto ok = checkpointHeld(l); !ok) return fail("整理数据库失败", ok.error());
  return fn();
}

}  // namespace domus
