// The automatic backup over the ten-year data set of the export bench's shape: the whole job
// (copy over its own connection, verification, checksum, record, rotation) beside the engine's
// bare VACUUM INTO of the same file, and the list the settings card loads from the folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/auto_backup.h"
#include "maintenance.h"
#include "store/dates.h"

namespace domus {
namespace {

// 2,000 houses with their tenants, ten years of bills, 70,000 ledger entries.
constexpr const char* kSeed = R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO house(building_name, room_no, room_type, area, rent_price, deposit, status, remark, created_at)
SELECT ((i - 1) / 100 + 1) || '栋', i, '单间', 20, 900, 1800, 'rented', '', '2015-01-01 08:00:00' FROM n;
INSERT INTO tenant(house_id, name, phone, checkin_date, expire_date, created_at)
SELECT id, '租客' || id, '138' || printf('%08d', id), '2015-01-01', '2026-01-01', '2015-01-01 08:00:00' FROM house;
WITH RECURSIVE m(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM m WHERE k < 119)
INSERT INTO rent_bill(tenant_id, bill_month, rent_fee, total_fee, is_paid, due_date, created_at)
SELECT t.id, printf('%04d-%02d', 2015 + m.k / 12, m.k % 12 + 1), 900, 900, 1,
       printf('%04d-%02d-05', 2015 + m.k / 12, m.k % 12 + 1), '2015-01-01 08:00:00' FROM tenant t, m;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70000)
INSERT INTO finance_record(type, amount, subject, remark, created_at)
SELECT 'income', 900, '租金收入', '账单#' || i, printf('%04d-%02d-03 10:00:00', 2015 + i % 10, i % 12 + 1) FROM n;
COMMIT;
)sql";

bench::World& world() {
  static bench::World w(kSeed, &bench::answers());
  return w;
}

std::string slurpText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string backupsOf(bench::World& w) { return w.configHome() + "/Domusfeld/backups"; }

void BM_AutoBackup(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  auto store = w.app().requireStore();
  if (!store) return state.SkipWithError(store.error().text.c_str());
  for (auto _ : state) {
    auto made = w.app().backupBeforeChange(**store, "manual-auto");
    if (!made) return state.SkipWithError(made.error().text.c_str());
  }
  state.counters["file_MiB"] = bench::fileMiB(w.app().dbPath());
}

void BM_AutoBackup_RawSqlite(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  const std::string target = bench::outDir() + "/raw-vacuum.db";
  for (auto _ : state) {
    std::filesystem::remove(target);
    const std::string sql = "VACUUM INTO '" + target + "'";
    if (sqlite3_exec(w.raw(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      return state.SkipWithError(sqlite3_errmsg(w.raw()));
  }
}

// The list as the card reads it: every record in the folder, here the most the default rotation
// keeps (7 days and 4 weeks: 11), made as links of one backup with records of their own.
void BM_ListAutoBackups(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  auto store = w.app().requireStore();
  if (!store) return state.SkipWithError(store.error().text.c_str());
  auto made = w.app().backupBeforeChange(**store, "manual-auto");
  if (!made) return state.SkipWithError(made.error().text.c_str());
  auto record = parseRecord(slurpText(made->substr(0, made->size() - 3) + ".json"));
  if (!record) return state.SkipWithError(record.error().text.c_str());
  for (int day = 1; day <= 10; ++day) {
    const std::string stem = "auto_201001" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "_090000";
    std::error_code ec;
    std::filesystem::create_hard_link(*made, backupsOf(w) + "/" + stem + ".db", ec);
    BackupRecord r = *record;
    r.entry.FileName = stem + ".db";
    r.entry.CreatedAt = "2010-01-" + stem.substr(11, 2) + " 09:00:00";
    std::ofstream(backupsOf(w) + "/" + stem + ".json", std::ios::binary) << recordText(r);
  }
  size_t n = 0;
  for (auto _ : state) n = scanBackupFolder(backupsOf(w)).size();
  state.counters["entries"] = static_cast<double>(n);
}

BENCHMARK(BM_AutoBackup)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AutoBackup_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ListAutoBackups)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace domus
