// The meter lists as the screens ask for them (method table: guard, store, usage and override
// worked out, JSON) in pairs with the same queries on the bare sqlite3 API, over ten years of
// readings: 500 metered houses, a baseline and 120 monthly readings each (60,500), and 60,000 bills
// of which all but the last month's carry their calculation.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "pairs.h"
#include "tenancy.h"
#include "world.h"

namespace domus {
namespace {

constexpr int kHouses = 500;
constexpr int kMonths = 120;

// On the register and bills of bench/tenancy.h: every house metered, a baseline on 2014-12-28 and
// a reading on the 28th of each month; every bill but the last month's carries its calculation.
constexpr const char* kMeters = R"sql(
INSERT INTO house_meter(house_id, water_metered, elec_metered, updated_at)
SELECT id, 1, 1, '2015-01-01 08:00:00' FROM house;
WITH RECURSIVE m(k) AS (SELECT -1 UNION ALL SELECT k + 1 FROM m WHERE k < 119)
INSERT INTO meter_reading(house_id, reading_date, bill_month, kind, water_reading, elec_reading, created_at, created_by)
SELECT h.id, CASE WHEN k < 0 THEN '2014-12-28' ELSE printf('%04d-%02d-28', 2015 + k / 12, k % 12 + 1) END,
       CASE WHEN k < 0 THEN '' ELSE printf('%04d-%02d', 2015 + k / 12, k % 12 + 1) END,
       CASE WHEN k < 0 THEN 'baseline' ELSE 'regular' END, 100 + (k + 1) * 3.5, 1000 + (k + 1) * 55.25,
       '2015-01-01 08:00:00', '房东'
FROM m, house h ORDER BY k, h.id;
INSERT INTO bill_meter(bill_id, reading_id, prev_reading_id, prev_date, cur_date, water_prev, water_cur, water_usage,
                       water_price, water_fee, elec_prev, elec_cur, elec_usage, elec_price, elec_fee, applied_at, applied_by)
SELECT b.id, r.id, p.id, p.reading_date, r.reading_date, p.water_reading, r.water_reading, 3.7, 5, 18.5,
       p.elec_reading, r.elec_reading, 28, 1.5, 42, '2015-01-01 08:00:00', '房东'
FROM rent_bill b JOIN tenant t ON t.id = b.tenant_id
JOIN meter_reading r ON r.house_id = t.house_id AND r.bill_month = b.bill_month
JOIN meter_reading p ON p.id = r.id - 500
WHERE b.bill_month < '2024-12';
)sql";

const std::string kSeed = std::string("BEGIN;") + bench::kHousesAndTenants + bench::kBills + kMeters + "COMMIT;";

bench::World& world() {
  static bench::World w(kSeed.c_str());
  static const bool planned = (w.printPlan("ListReadings one house", readingListSql(true, false)),
                               w.printPlan("ListReadings one month", readingListSql(false, true)),
                               w.printPlan("ListHouseMeters", kHouseMeterListSql),
                               w.printPlan("ListBillMeters one month", billMeterListSql(true)), true);
  (void)planned;
  return w;
}

// Every column of every row of the store's own SELECT, its parameters bound at their numbers.
int64_t readRaw(sqlite3* db, const std::string& sql, const std::vector<std::pair<int, std::string>>& params) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return -1;
  for (const auto& [i, v] : params) sqlite3_bind_text(st, i, v.c_str(), -1, SQLITE_TRANSIENT);
  int cols = sqlite3_column_count(st);
  int64_t rows = 0;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < cols; ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_TEXT)
        benchmark::DoNotOptimize(bench::columnText(st, c));
      else
        benchmark::DoNotOptimize(sqlite3_column_double(st, c));
    }
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? rows : -1;
}

constexpr int kReadings = kHouses * (kMonths + 1);

// The method table's call (A) against the raw reading of the same rows (B), in pairs, after one
// checked call of each.
void family(benchmark::State& state, const char* method, const std::string& args, const std::string& sql,
            const std::vector<std::pair<int, std::string>>& params, size_t want) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  auto first = w.methods().call(method, args);
  if (!first) return state.SkipWithError(first.error().text.c_str());
  if (nlohmann::json::parse(*first).size() != want) return state.SkipWithError("wrong number of rows");
  if (readRaw(w.raw(), sql, params) != static_cast<int64_t>(want)) return state.SkipWithError("raw query failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(w.methods().call(method, args)); },
      [&] { benchmark::DoNotOptimize(readRaw(w.raw(), sql, params)); });
  state.counters["rows"] = static_cast<double>(want);
  state.counters["bytes"] = static_cast<double>(first->size());
}

// 读数记录: one house's readings.
void BM_ListReadingsHouse(benchmark::State& s) {
  family(s, "ListReadings", "[17, \"\"]", readingListSql(true, false), {{1, "17"}}, kMonths + 1);
}
// 本月抄表: the month's readings of every house.
void BM_ListReadingsMonth(benchmark::State& s) {
  family(s, "ListReadings", "[0, \"2024-06\"]", readingListSql(false, true), {{2, "2024-06"}}, kHouses);
}
// The export: every reading.
void BM_ListReadingsAll(benchmark::State& s) {
  family(s, "ListReadings", "[0, \"\"]", readingListSql(false, false), {}, kReadings);
}
void BM_ListHouseMeters(benchmark::State& s) { family(s, "ListHouseMeters", "[]", kHouseMeterListSql, {}, kHouses); }
// The rent screen's 抄表 column for the month shown.
void BM_ListBillMetersMonth(benchmark::State& s) {
  family(s, "ListBillMeters", "[\"2024-06\"]", billMeterListSql(true), {{1, "2024-06"}}, kHouses);
}
void BM_ListBillMetersAll(benchmark::State& s) {
  family(s, "ListBillMeters", "[\"all\"]", billMeterListSql(false), {}, kHouses * (kMonths - 1));
}

BENCHMARK(BM_ListReadingsHouse)->Apply(bench::paired);
BENCHMARK(BM_ListReadingsMonth)->Apply(bench::paired);
BENCHMARK(BM_ListReadingsAll)->Apply(bench::paired);
BENCHMARK(BM_ListHouseMeters)->Apply(bench::paired);
BENCHMARK(BM_ListBillMetersMonth)->Apply(bench::paired);
BENCHMARK(BM_ListBillMetersAll)->Apply(bench::paired);

}  // namespace
}  // namespace domus
