// The meter lists as the screens ask for them (method table: guard, store, usage and override
// worked out, JSON) beside the same queries on the bare sqlite3 API, over ten years of readings:
// 500 metered houses, a baseline and 120 monthly readings each (60,500), and 60,000 bills of which
// all but the last month's carry their calculation.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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

void throughTable(benchmark::State& state, const char* method, const std::string& args, size_t want) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  auto first = w.methods().call(method, args);
  if (!first) return state.SkipWithError(first.error().text.c_str());
  if (nlohmann::json::parse(*first).size() != want) return state.SkipWithError("wrong number of rows");
  for (auto _ : state) {
    auto r = w.methods().call(method, args);
    benchmark::DoNotOptimize(r);
  }
  state.counters["rows"] = static_cast<double>(want);
  state.counters["bytes"] = static_cast<double>(first->size());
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
      if (sqlite3_column_type(st, c) == SQLITE_TEXT) benchmark::DoNotOptimize(bench::columnText(st, c));
      else benchmark::DoNotOptimize(sqlite3_column_double(st, c));
    }
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? rows : -1;
}

void raw(benchmark::State& state, const std::string& sql, const std::vector<std::pair<int, std::string>>& params,
         int64_t want) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  if (readRaw(w.raw(), sql, params) != want) return state.SkipWithError("raw query failed");
  for (auto _ : state) benchmark::DoNotOptimize(readRaw(w.raw(), sql, params));
  state.counters["rows"] = static_cast<double>(want);
}

constexpr int kReadings = kHouses * (kMonths + 1);

// 读数记录: one house's readings.
void BM_ListReadingsHouse_MethodTable(benchmark::State& s) { throughTable(s, "ListReadings", "[17, \"\"]", kMonths + 1); }
void BM_ListReadingsHouse_RawSqlite(benchmark::State& s) { raw(s, readingListSql(true, false), {{1, "17"}}, kMonths + 1); }
// 本月抄表: the month's readings of every house.
void BM_ListReadingsMonth_MethodTable(benchmark::State& s) {
  throughTable(s, "ListReadings", "[0, \"2024-06\"]", kHouses);
}
void BM_ListReadingsMonth_RawSqlite(benchmark::State& s) {
  raw(s, readingListSql(false, true), {{2, "2024-06"}}, kHouses);
}
// The export: every reading.
void BM_ListReadingsAll_MethodTable(benchmark::State& s) { throughTable(s, "ListReadings", "[0, \"\"]", kReadings); }
void BM_ListReadingsAll_RawSqlite(benchmark::State& s) { raw(s, readingListSql(false, false), {}, kReadings); }
void BM_ListHouseMeters_MethodTable(benchmark::State& s) { throughTable(s, "ListHouseMeters", "[]", kHouses); }
void BM_ListHouseMeters_RawSqlite(benchmark::State& s) { raw(s, kHouseMeterListSql, {}, kHouses); }
// The rent screen's 抄表 column for the month shown.
void BM_ListBillMetersMonth_MethodTable(benchmark::State& s) {
  throughTable(s, "ListBillMeters", "[\"2024-06\"]", kHouses);
}
void BM_ListBillMetersMonth_RawSqlite(benchmark::State& s) { raw(s, billMeterListSql(true), {{1, "2024-06"}}, kHouses); }
void BM_ListBillMetersAll_MethodTable(benchmark::State& s) {
  throughTable(s, "ListBillMeters", "[\"all\"]", kHouses * (kMonths - 1));
}
void BM_ListBillMetersAll_RawSqlite(benchmark::State& s) { raw(s, billMeterListSql(false), {}, kHouses * (kMonths - 1)); }

BENCHMARK(BM_ListReadingsHouse_MethodTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListReadingsHouse_RawSqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListReadingsMonth_MethodTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListReadingsMonth_RawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListReadingsAll_MethodTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListReadingsAll_RawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListHouseMeters_MethodTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListHouseMeters_RawSqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListBillMetersMonth_MethodTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListBillMetersMonth_RawSqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListBillMetersAll_MethodTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListBillMetersAll_RawSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace domus
