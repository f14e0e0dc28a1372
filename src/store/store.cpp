#include "store/store.h"

#include "base/os.h"

namespace domus {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sys_user (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'user',
  is_disabled INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS house (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  building_name TEXT NOT NULL,
  room_no TEXT NOT NULL,
  room_type TEXT NOT NULL DEFAULT '单间',
  area REAL NOT NULL DEFAULT 0,
  rent_price REAL NOT NULL DEFAULT 0,
  deposit REAL NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'vacant',
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_house_unique ON house(building_name, room_no);
CREATE TABLE IF NOT EXISTS tenant (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  house_id INTEGER NOT NULL REFERENCES house(id) ON DELETE RESTRICT,
  name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  id_card TEXT NOT NULL DEFAULT '',
  checkin_date TEXT NOT NULL DEFAULT '',
  expire_date TEXT NOT NULL DEFAULT '',
  pay_cycle TEXT NOT NULL DEFAULT '月付',
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_tenant_house ON tenant(house_id);
CREATE TABLE IF NOT EXISTS tenant_attachment (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id INTEGER NOT NULL REFERENCES tenant(id) ON DELETE CASCADE,
  file_name TEXT NOT NULL,
  file_path TEXT NOT NULL,
  file_type TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_attachment_tenant ON tenant_attachment(tenant_id);
CREATE TABLE IF NOT EXISTS rent_bill (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id INTEGER NOT NULL REFERENCES tenant(id) ON DELETE CASCADE,
  bill_month TEXT NOT NULL,
  rent_fee REAL NOT NULL DEFAULT 0,
  water_fee REAL NOT NULL DEFAULT 0,
  elec_fee REAL NOT NULL DEFAULT 0,
  other_fee REAL NOT NULL DEFAULT 0,
  total_fee REAL NOT NULL DEFAULT 0,
  is_paid INTEGER NOT NULL DEFAULT 0,
  paid_time TEXT NOT NULL DEFAULT '',
  due_date TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  UNIQUE (tenant_id, bill_month)
);
CREATE INDEX IF NOT EXISTS idx_bill_tenant ON rent_bill(tenant_id);
CREATE INDEX IF NOT EXISTS idx_bill_month ON rent_bill(bill_month);
CREATE TABLE IF NOT EXISTS repair_record (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  house_id INTEGER NOT NULL REFERENCES house(id) ON DELETE RESTRICT,
  content TEXT NOT NULL,
  cost REAL NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'pending',
  create_user TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_repair_house ON repair_record(house_id);
CREATE TABLE IF NOT EXISTS finance_record (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT NOT NULL,
  amount REAL NOT NULL DEFAULT 0,
  subject TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_finance_created ON finance_record(created_at);
CREATE TABLE IF NOT EXISTS sys_config (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  config_key TEXT NOT NULL UNIQUE,
  config_value TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT ''
);
-- Indexes for the ledger month and the dashboard, added to existing files at the next open.
-- LIKE is case-insensitive, so only an index in NOCASE order can serve the month prefix.
CREATE INDEX IF NOT EXISTS idx_finance_created_nocase ON finance_record(created_at COLLATE NOCASE);
-- The unpaid bills in due-date order, without reading the paid ones.
CREATE INDEX IF NOT EXISTS idx_bill_unpaid_due ON rent_bill(due_date) WHERE is_paid = 0;
CREATE INDEX IF NOT EXISTS idx_tenant_expire ON tenant(expire_date);
)sql";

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

}  // namespace

Result<std::unique_ptr<Store>> Store::Open(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto made = createDirectories(path.substr(0, slash)); !made) return fail("创建数据目录失败", made.error());
  }

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(db::fileUri(path).c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db::errorText(db);
    sqlite3_close_v2(db);
    return fail("打开数据库失败", Error{text});
  }
  // From here on every failure closes the handle first.
  std::unique_ptr<Store> store(new Store(db, path));
  if (auto ok = setUpConnection(db); !ok) return fail("连接数据库失败", ok.error());
  if (auto ok = db::execText(db, kSchema); !ok) return fail("初始化数据表失败", ok.error());
  if (auto ok = db::execText(db, kDefaultConfig); !ok) return std::unexpected(ok.error());
  if (auto ok = db::execText(db, kReceiptSchema); !ok) return fail("初始化数据表失败", ok.error());
  return store;
}

Store::~Store() { (void)Close(); }

bool Store::isOpen() const { return db_ != nullptr; }

Status Store::Close() {
  std::lock_guard lock(mu_);
  if (!db_) return {};
  int rc = sqlite3_close_v2(db_);
  db_ = nullptr;
  if (rc != SQLITE_OK) return fail(sqlite3_errstr(rc));
  return {};
}

db::Lease Store::lease() { return db::Lease(mu_, db_); }

Result<int64_t> Store::CountTables() {
  auto l = lease();
  auto st = l.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
  if (!st) return std::unexpected(st.error());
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
  int rc = sqlite3_open_v2((db::fileUri(path) + "?mode=ro&immutable=1").c_str(), &db,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db::errorText(db);
    sqlite3_close_v2(db);
    return fail("打开数据库失败", Error{text});
  }
  std::unique_ptr<Store> store(new Store(db, path));
  sqlite3_busy_timeout(db, 3000);
  if (auto ok = db::execText(db, "SELECT 1 FROM sqlite_master LIMIT 1"); !ok) {
    int code = sqlite3_errcode(db) & 0xff;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return fail(kDamaged);
    return fail("连接数据库失败", ok.error());
  }
  return store;
}

Result<bool> Store::IsIntact() {
  auto l = lease();
  auto st = l.query("PRAGMA integrity_check(1)");
  if (!st) return std::unexpected(st.error());
  auto first = st->first([](const db::Stmt& s) { return s.text(0); });
  if (!first) {
    int code = sqlite3_errcode(l.handle()) & 0xff;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return false;
    return std::unexpected(first.error());
  }
  return first->value_or("") == "ok";
}

Result<int64_t> Store::CountTables(const std::vector<std::string>& names) {
  if (names.empty()) return 0;
  std::string sql = "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN (?";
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

Status Store::WhileCheckpointed(const std::function<Status()>& fn) {
  auto l = lease();
  if (auto ok = checkpointHeld(l); !ok) return fail("整理数据库失败", ok.error());
  return fn();
}

}  // namespace domus
