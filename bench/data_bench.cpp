// The spreadsheet export of every sheet, and backup and restore, over a database of 60,000 bills and
// 70,000 ledger entries. The export reports its peak memory (what one export adds to a fresh program
// idling with the data set open, see domus_peak) beside its time.
#include <benchmark/benchmark.h>

#include <string>

#include "app/export.h"
#include "maintenance.h"

namespace domus {
namespace {

// 2,000 houses each with its tenant, 30 months of bills per tenant, 70,000 ledger entries and 2,000
// repairs.
constexpr const char* kSeed = R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO house(building_name, room_no, room_type, area, rent_price, deposit, status, remark, created_at)
SELECT ((i - 1) / 100 + 1) || '栋', (((i - 1) % 100) / 10 + 1) || printf('%02d', (i - 1) % 10 + 1),
       '单间', 20 + i % 30, 800 + i % 7 * 100, 1600, 'rented', '朝南', '2022-01-01 08:00:00' FROM n;
INSERT INTO tenant(house_id, name, phone, id_card, checkin_date, expire_date, created_at)
SELECT id, '租客' || id, '138' || printf('%08d', id), '11010119900101' || printf('%04d', id), '2022-01-01',
       '2025-01-01', '2022-01-01 08:00:00' FROM house;
WITH RECURSIVE m(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM m WHERE k < 29)
INSERT INTO rent_bill(tenant_id, bill_month, rent_fee, water_fee, elec_fee, other_fee, total_fee, is_paid,
                      paid_time, due_date, created_at)
SELECT t.id, printf('%04d-%02d', 2022 + m.k / 12, m.k % 12 + 1), 1000, 25.5, 60, 0, 1085.5, m.k % 3 = 0,
       CASE WHEN m.k % 3 = 0 THEN printf('%04d-%02d-03 10:00:00', 2022 + m.k / 12, m.k % 12 + 1) ELSE '' END,
       printf('%04d-%02d-05', 2022 + m.k / 12, m.k % 12 + 1), '2022-01-01 08:00:00'
FROM tenant t, m;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70000)
INSERT INTO finance_record(type, amount, subject, remark, created_at)
SELECT CASE WHEN i % 4 = 0 THEN 'outcome' ELSE 'income' END, 100 + i % 900, '租金收入', '账单#' || i,
       printf('%04d-%02d-%02d %02d:00:00', 2022 + i % 3, i % 12 + 1, i % 28 + 1, i % 24) FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO repair_record(house_id, content, cost, status, create_user, created_at)
SELECT i, '水管漏水', i % 300, 'done', '房东', '2023-01-01 09:00:00' FROM n;
COMMIT;
)sql";

// The database is built on the first call and then shared by the three benchmarks below, so the
// seeding is paid once and stays out of the timed loops. A seed that failed shows up in error(),
// which the export checks before it touches the store.
bench::World& world() {
  static bench::World w(kSeed, &bench::answers());
  return w;
}

// The memory figure, the store lookup and both counters stand outside the for loop, because the
// library times only what runs inside it.
void BM_ExportAll(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  const std::string path = bench::outDir() + "/all.xlsx";
  // One extra export, run for its memory alone. It comes first and can fail by itself, in which
  // case nothing is timed.
  auto peak = bench::peakGrowthMiB(w, path, "writeExport", "all");
  if (!peak) return state.SkipWithError(peak.error().text.c_str());
  auto store = w.app().requireStore();
  if (!store) return state.SkipWithError(store.error().text.c_str());
  for (auto _ : state) {
    // SkipWithError does not leave the loop, so the return is needed to stop at the first failed
    // export.
    if (auto ok = writeExport(**store, "all", path, 7); !ok) return state.SkipWithError(ok.error().text.c_str());
  }
  // Set only after every iteration succeeded. The file size is read from the path the loop wrote
  // to, so it describes the finished workbook.
  state.counters["peak_MiB"] = *peak;
  state.counters["file_MiB"] = bench::fileMiB(path);
}

// Backup and restore use the same database as the export, and each hands its loop a file name of
// its own.
void BM_Backup(benchmark::State& state) { bench::backupLoop(state, world(), "backup.db"); }
void BM_Restore(benchmark::State& state) { bench::restoreLoop(state, world(), "restore-source.db"); }

// Fixed counts replace the library's own search for a long enough run, which would repeat these
// slow jobs more often than needed.
BENCHMARK(BM_ExportAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace domus
