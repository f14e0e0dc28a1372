// The policy rows of the automatic backups, and what the backup job reads from a database.
#include <charconv>

#include "store/store.h"

namespace domus {
namespace {

constexpr int64_t kDefaultKeepDays = 7;
constexpr int64_t kDefaultKeepWeeks = 4;

// Takes the whole string or nothing: "14" gives 14, while "14 ", "+14", an empty string and a
// number too large for int64 give nullopt. A minus sign does parse, so callers check the range
// themselves.
std::optional<int64_t> parseCount(const std::string& s) {
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::function<void(int)>& copyHook() {
  static std::function<void(int)> hook;
  return hook;
}

}  // namespace

Result<AutoBackupSettings> Store::GetAutoBackupSettings() {
  auto l = lease();
  // "_" is a LIKE wildcard, so it is escaped to match only a real underscore in the key prefix.
  auto st = l.prepare(
      "SELECT config_key, config_value FROM sys_config WHERE config_key LIKE 'auto\\_backup\\_%' ESCAPE '\\'");
  if (!st) return std::unexpected(st.error());
  AutoBackupSettings s;
  // Set before the rows are read, so a key with no row keeps its default.
  s.Enabled = true;
  s.KeepDays = kDefaultKeepDays;
  s.KeepWeeks = kDefaultKeepWeeks;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    const std::string key = st->text(0), value = st->text(1);
    if (key == "auto_backup_enabled")
      s.Enabled = value != "0";
    else if (key == "auto_backup_on_exit")
      s.OnExit = value == "1";
    else if (key == "auto_backup_keep_days")
      s.KeepDays = parseCount(value).value_or(kDefaultKeepDays);
    else if (key == "auto_backup_keep_weeks")
      s.KeepWeeks = parseCount(value).value_or(kDefaultKeepWeeks);
    else if (key == "auto_backup_dir")
      s.Dir = value;
  }
  // A number out of range falls back to the default rather than to the nearest limit: 120 days
  // becomes 7, not 90. Zero weeks is a valid setting, zero days is not.
  if (s.KeepDays < 1 || s.KeepDays > 90) s.KeepDays = kDefaultKeepDays;
  if (s.KeepWeeks < 0 || s.KeepWeeks > 52) s.KeepWeeks = kDefaultKeepWeeks;
  return s;
}

Status Store::SaveAutoBackupSettings(const AutoBackupSettings& s) {
  auto l = lease();
  // One immediate transaction takes the write lock up front and covers all the rows, so a reader
  // never sees a half-saved policy.
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  const std::pair<const char*, std::string> rows[] = {
      {"auto_backup_enabled", s.Enabled ? "1" : "0"},
      {"auto_backup_on_exit", s.OnExit ? "1" : "0"},
      {"auto_backup_keep_days", std::to_string(s.KeepDays)},
      {"auto_backup_keep_weeks", std::to_string(s.KeepWeeks)},
      {"auto_backup_dir", s.Dir},
  };
  for (const auto& [key, value] : rows) {
    auto ok = l.run(
        "INSERT INTO sys_config(config_key, config_value) VALUES(?, ?) "
        "ON CONFLICT(config_key) DO UPDATE SET config_value=excluded.config_value",
        std::string(key), value);
    if (!ok) return ok;
  }
  return tx->commit();
}

Result<std::string> Store::GetConfigValue(const std::string& key) {
  auto l = lease();
  auto st = l.query("SELECT config_value FROM sys_config WHERE config_key = ?", key);
  if (!st) return std::unexpected(st.error());
  auto v = st->first([](const db::Stmt& s) { return s.text(0); });
  if (!v) return std::unexpected(v.error());
  // A missing key and a stored empty value both come back as "".
  return v->value_or("");
}

Result<std::vector<std::string>> Store::ListAttachmentPaths() {
  auto l = lease();
  auto st = l.prepare("SELECT file_path FROM tenant_attachment ORDER BY id");
  if (!st) return std::unexpected(st.error());
  return st->collect([](const db::Stmt& s) { return s.text(0); });
}

Result<AutoBackupCounts> Store::CountMainTables() {
  auto l = lease();
  // One statement for the four counts, so they all describe the same state of the database.
  auto st = l.prepare(
      "SELECT (SELECT COUNT(*) FROM house), (SELECT COUNT(*) FROM tenant), (SELECT COUNT(*) FROM rent_bill), "
      "(SELECT COUNT(*) FROM finance_record)");
  if (!st) return std::unexpected(st.error());
  auto c = st->first([](const db::Stmt& s) {
    return AutoBackupCounts{
        .House = s.int64(0), .Tenant = s.int64(1), .RentBill = s.int64(2), .FinanceRecord = s.int64(3)};
  });
  if (!c) return std::unexpected(c.error());
  return c->value_or(AutoBackupCounts{});
}

void Store::setCopyHookForTesting(std::function<void(int)> hook) { copyHook() = std::move(hook); }

// Copies through a read-only connection of its own, not through a lease. VACUUM INTO writes a
// compacted, consistent copy and refuses a target that already exists with content.
Status Store::CopyDatabase(const std::string& path, const std::string& target) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(db::fileUri(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails: it holds the error text and must
    // still be closed, in that order.
    std::string text = db::errorText(db);
    sqlite3_close_v2(db);
    return fail("打开数据库失败", Error{text});
  }
  // Closes the connection on every return below, after the returned error text has been built from
  // it.
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close_v2(db); }
  } closer{db};
  sqlite3_busy_timeout(db, 5000);
  if (copyHook()) {
    static int calls;
    // The counter is static because the captureless callback cannot hold it; resetting it makes
    // each copy count from 1. The handler runs about every 20 virtual machine steps, and returning
    // 0 lets the copy go on.
    calls = 0;
    sqlite3_progress_handler(
        db, 20,
        [](void*) -> int {
          copyHook()(++calls);
          return 0;
        },
        nullptr);
  }
  // The target is bound, not spliced: a folder name may hold quotes.
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &st, nullptr) != SQLITE_OK) return fail(db::errorText(db));
  sqlite3_bind_text(st, 1, target.c_str(), static_cast<int>(target.size()), SQLITE_TRANSIENT);
  rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return fail(db::errorText(db));
  return {};
}

}  // namespace domus
