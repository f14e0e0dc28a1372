// The ledger and the repair list as the page asks for them (method table: guard, store, JSON)
// beside the same queries on the bare sqlite3 API: one month of a 70,000-entry ledger, that month's
// sums, and 5,000 repair records over 2,000 houses.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pairs.h"
#include "world.h"

namespace domus {
namespace {

// The seed counts i from 0 to 69999 and spells its limits out in the SQL, so a change to this
// number or to kPerMonth must be made there too.
constexpr int kEntries = 70000;
// The seed puts entry i in month i / 1000 counted from 2021-01, so each month gets 1,000 entries
// and the last, index 69, is 2026-10.
constexpr int kPerMonth = 1000;  // 70 months from 2021-01
// Month index 40 of the seed: 2021 + 40 / 12 = 2024 and 40 % 12 + 1 = 5, so it holds entries 40000
// to 40999. Of these, the 333 divisible by 3 are outcome and the other 667 income, which gives
// both sums something to add up.
constexpr const char* kMonth = "2024-05";
// The seed gives repair i to house 1 + (i * 37) % 2000. As 37 shares no factor with 2000, any
// 2,000 repairs in a row reach each house once, so 5,000 leave every house with two or three.
constexpr int kRepairs = 5000;

// Entries are inserted in time order, as the store writes them (created_at is the moment of insert).
constexpr const char* kSeed = R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 69999)
INSERT INTO finance_record(type, amount, subject, remark, created_at)
SELECT CASE WHEN i % 3 = 0 THEN 'outcome' ELSE 'income' END, 100 + i % 900,
       CASE WHEN i % 3 = 0 THEN '维修水龙头' ELSE '租金收入' END,
       CASE WHEN i % 3 = 0 THEN '' ELSE '租金账单#' || i || '（3栋-201 ' || (2021 + (i / 1000) / 12) || '）' END,
       printf('%04d-%02d-%02d %02d:%02d:%02d', 2021 + (i / 1000) / 12, (i / 1000) % 12 + 1, i % 28 + 1,
              i % 24, i % 60, (i * 7) % 60)
FROM n ORDER BY (i / 1000), i % 28, i % 24, i % 60, (i * 7) % 60;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO house(building_name, room_no, room_type, status, created_at)
SELECT ((i - 1) / 100 + 1) || '栋', (((i - 1) % 100) / 10 + 1) || printf('%02d', (i - 1) % 10 + 1),
       '单间', 'rented', '2024-01-01 08:00:00' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999)
INSERT INTO repair_record(house_id, content, cost, status, create_user, created_at)
SELECT 1 + (i * 37) % 2000, '报修内容：卫生间水龙头漏水 #' || i, (i % 5) * 20.5,
       CASE i % 3 WHEN 0 THEN 'pending' WHEN 1 THEN 'processing' ELSE 'done' END, '租务员',
       printf('2024-%02d-%02d 10:00:00', i % 12 + 1, i % 28 + 1) FROM n;
COMMIT;
)sql";

// Built and seeded on the first call, then shared by the benchmarks below. They only read from it,
// so the row counts they check hold in whatever order they run.
bench::World& world() {
  static bench::World w(kSeed);
  // Initialised once, after w, so the query plans are printed a single time and outside the timed
  // calls. The lambda needs no capture because w is static.
  static const bool planned = [] {
    // The pattern is written out here and in the next call; it must follow kMonth for the printed
    // plan to be that of the measured query.
    w.printPlan("ListFinances(month)", financeListSql(true, false, false), "2024-05%");
    w.printPlan("SumFinanceByMonth", kFinanceMonthSumSql, "2024-05%");
    w.printPlan("ListRepairs", repairListSql(false, false));
    return true;
  }();
  (void)planned;
  return w;
}

using bench::columnText;

// Gives "2024-05%", the month prefix bound to the ledger queries. It lives at namespace scope
// because the statements refer to its bytes without copying them.
const std::string monthPattern = std::string(kMonth) + "%";

// Reads the month's entries into out. Preparing and finalizing happen on each call, so compiling
// the SQL counts in the raw time. Columns are taken by position, so their order here must match
// the select list of financeListSql.
bool rawFinances(sqlite3* db, const std::string& sql, std::vector<Finance>& out) {
  // Clearing keeps the vector's capacity, so after the first reading the repeated ones spend no
  // time growing it.
  out.clear();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) return false;
  // SQLITE_STATIC promises that the text outlives its use by the statement, which spares a copy;
  // the length is in bytes, without the terminator.
  sqlite3_bind_text(st, 1, monthPattern.c_str(), static_cast<int>(monthPattern.size()), SQLITE_STATIC);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    out.push_back(Finance{.ID = sqlite3_column_int64(st, 0),
                          .Type = columnText(st, 1),
                          .Amount = sqlite3_column_double(st, 2),
                          .Subject = columnText(st, 3),
                          .Remark = columnText(st, 4),
                          .CreatedAt = columnText(st, 5)});
  }
  sqlite3_finalize(st);
  // rc still holds the last step's result: SQLITE_DONE means the rows ran out, anything else that
  // the reading broke off and out may hold only part of them.
  return rc == SQLITE_DONE;
}

// Expects one row per entry type, with the type in column 0 and its sum in column 1.
bool rawSums(sqlite3* db, const std::string& sql, double& income, double& outcome) {
  // Zeroed first because a type without entries in the month yields no row; its sum then stays 0
  // instead of keeping the value of the previous call. A month with no entries at all still
  // returns true.
  income = outcome = 0;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_text(st, 1, monthPattern.c_str(), static_cast<int>(monthPattern.size()), SQLITE_STATIC);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::string type = columnText(st, 0);
    if (type == "income")
      income = sqlite3_column_double(st, 1);
    else if (type == "outcome")
      outcome = sqlite3_column_double(st, 1);
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

// Works as rawFinances does but binds nothing, as the query is built without filters. Column 7 is
// the house's name, so the raw side also pays for fetching it.
bool rawRepairs(sqlite3* db, const std::string& sql, std::vector<Repair>& out) {
  out.clear();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) return false;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    out.push_back(Repair{.ID = sqlite3_column_int64(st, 0),
                         .HouseID = sqlite3_column_int64(st, 1),
                         .Content = columnText(st, 2),
                         .Cost = sqlite3_column_double(st, 3),
                         .Status = columnText(st, 4),
                         .CreateUser = columnText(st, 5),
                         .CreatedAt = columnText(st, 6),
                         .HouseName = columnText(st, 7)});
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

// The same query with the table read whole, to show what the NOCASE index saves.
std::string withoutIndex(std::string sql) {
  // Only the first match is changed, and a text without it comes back as it was. The table's
  // spelling in the store's SQL therefore has to match this string, or both sides of the
  // comparison would run the same query.
  auto at = sql.find("FROM finance_record");
  // NOT INDEXED goes directly after the table name, where SQLite's grammar expects it; it forbids
  // the use of any index on that table.
  if (at != std::string::npos) sql.insert(at + std::string("FROM finance_record").size(), " NOT INDEXED");
  return sql;
}

// The method table's call against the raw reading, in pairs, after one checked call.
void BM_ListFinancesMonth(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  // Gives ["2024-05","all",""]: the month is the one filter in force, in line with the single true
  // passed to financeListSql below.
  const std::string args = std::string(R"([")") + kMonth + R"(","all",""])";
  auto first = w.methods().call("ListFinances", args);
  if (!first) return state.SkipWithError(first.error().text.c_str());
  auto list = nlohmann::json::parse(*first);
  // The timed calls don't look at their results, so a wrong answer has to be caught here, before
  // it is measured.
  if (list.size() != kPerMonth) return state.SkipWithError("wrong number of entries for the month");
  const std::string sql = financeListSql(true, false, false);
  std::vector<Finance> rows;
  // This reading also grows rows to the month's 1,000 entries, so the timed ones reuse that room.
  if (!rawFinances(w.raw(), sql, rows) || rows.size() != kPerMonth) return state.SkipWithError("raw query failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(w.methods().call("ListFinances", args)); },
      [&] {
        rawFinances(w.raw(), sql, rows);
        benchmark::DoNotOptimize(rows.data());
      });
  state.counters["bytes"] = static_cast<double>(first->size());
}

// The month's entries read with the table read whole, against the same through the index.
void BM_ListFinancesMonth_NotIndexed(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  const std::string sql = financeListSql(true, false, false), slow = withoutIndex(sql);
  std::vector<Finance> rows, slowRows;
  // Both queries must find the same 1,000 entries first; otherwise the ratio would compare
  // different work.
  if (!rawFinances(w.raw(), sql, rows) || rows.size() != kPerMonth || !rawFinances(w.raw(), slow, slowRows) ||
      slowRows.size() != kPerMonth)
    return state.SkipWithError("raw query failed");
  bench::pairs(
      state,
      [&] {
        rawFinances(w.raw(), slow, slowRows);
        benchmark::DoNotOptimize(slowRows.data());
      },
      [&] {
        rawFinances(w.raw(), sql, rows);
        benchmark::DoNotOptimize(rows.data());
      });
}

// Not a bound method of its own (the dashboard calls it), so measured at the store, against the raw
// sums.
void BM_SumFinanceByMonth_Store(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  auto store = w.app().requireStore();
  if (!store) return state.SkipWithError(store.error().text.c_str());
  // Amounts in the seed start at 100 and the month has entries of both types, so a sum of 0 means
  // the month was not matched.
  auto first = (*store)->SumFinanceByMonth(kMonth);
  if (!first || first->income <= 0 || first->outcome <= 0) return state.SkipWithError("no sums for the month");
  double income = 0, outcome = 0;
  // rawSums also succeeds when nothing matches, hence the extra look at income.
  if (!rawSums(w.raw(), kFinanceMonthSumSql, income, outcome) || income <= 0)
    return state.SkipWithError("raw query failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize((*store)->SumFinanceByMonth(kMonth)); },
      [&] {
        rawSums(w.raw(), kFinanceMonthSumSql, income, outcome);
        benchmark::DoNotOptimize(income);
      });
}

// The sums with the table read whole, against the same through the index.
void BM_SumFinanceByMonth_NotIndexed(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  const std::string slow = withoutIndex(kFinanceMonthSumSql);
  // Both sides can share these two variables because rawSums resets them at the start of each
  // call.
  double income = 0, outcome = 0;
  if (!rawSums(w.raw(), slow, income, outcome) || income <= 0) return state.SkipWithError("raw query failed");
  bench::pairs(
      state,
      [&] {
        rawSums(w.raw(), slow, income, outcome);
        benchmark::DoNotOptimize(income);
      },
      [&] {
        rawSums(w.raw(), kFinanceMonthSumSql, income, outcome);
        benchmark::DoNotOptimize(income);
      });
}

// The method table's call against the raw reading, in pairs, after one checked call.
void BM_ListRepairs(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  // Two empty filters ask for the whole list, the counterpart of repairListSql(false, false) on
  // the raw side.
  auto first = w.methods().call("ListRepairs", R"(["",""])");
  if (!first) return state.SkipWithError(first.error().text.c_str());
  if (nlohmann::json::parse(*first).size() != kRepairs) return state.SkipWithError("wrong number of repairs");
  const std::string sql = repairListSql(false, false);
  std::vector<Repair> rows;
  if (!rawRepairs(w.raw(), sql, rows) || rows.size() != kRepairs) return state.SkipWithError("raw query failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(w.methods().call("ListRepairs", R"(["",""])")); },
      [&] {
        rawRepairs(w.raw(), sql, rows);
        benchmark::DoNotOptimize(rows.data());
      });
  // The length of the JSON text from the checked call, taken once and not part of the timing.
  state.counters["bytes"] = static_cast<double>(first->size());
}

// Compares the constants with each other only; the numbers inside the seed's SQL are checked at
// run time, through the row counts.
static_assert(kEntries == 70 * kPerMonth);

// The runner's closing table drops the BM_ prefix and sorts by function name, so a _NotIndexed
// family lands near its indexed counterpart whatever the order here.
BENCHMARK(BM_ListFinancesMonth)->Apply(bench::paired);
BENCHMARK(BM_ListFinancesMonth_NotIndexed)->Apply(bench::paired);
BENCHMARK(BM_SumFinanceByMonth_Store)->Apply(bench::paired);
BENCHMARK(BM_SumFinanceByMonth_NotIndexed)->Apply(bench::paired);
BENCHMARK(BM_ListRepairs)->Apply(bench::paired);

}  // namespace
}  // namespace domus
