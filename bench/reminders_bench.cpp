// The two lists the reminder texts and the trend add to the screens, through the method table as
// the page calls them, in pairs with the same rows read on the bare sqlite3 API, over ten years of
// data at scale 10 (600,000 bills, 700,000 ledger entries): the copy counts of the rent screen's
// month (5,000 bills) over a log of 300,000 copies, and the dashboard's twelve-month trend.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pairs.h"
#include "raw.h"
#include "seed.h"
#include "store/dates.h"

namespace domus {
namespace {

constexpr int kScale = 10;

// A copy for every third bill on its due date, a second one for every sixth: bills were reminded
// of over all ten years.
constexpr const char* kRemindSeed = R"sql(
BEGIN;
INSERT INTO remind_log(bill_id, kind, copied_at, copied_by)
SELECT id, 'overdue', due_date || ' 09:00:00', '房东' FROM rent_bill WHERE id % 3 = 0;
INSERT INTO remind_log(bill_id, kind, copied_at, copied_by)
SELECT id, 'overdue', due_date || ' 18:00:00', '房东' FROM rent_bill WHERE id % 6 = 0;
COMMIT;
)sql";

bench::World& world() {
  static bench::World w((bench::seedSql(kScale, dates::Today()) + kRemindSeed).c_str());
  static const bool planned = [] {
    w.printPlan("ListRemindStats", kRemindStatsSql);
    w.printPlan("GetFinanceTrend", kFinanceTrendSql);
    return true;
  }();
  (void)planned;
  return w;
}

// The rent screen's month as it asks for its counts: the ids of the bills it shows.
const std::string& monthIds() {
  static const std::string ids = [] {
    std::string out = "[";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(world().raw(), "SELECT id FROM rent_bill WHERE bill_month = ? ORDER BY id", -1, &st, nullptr);
    const std::string month = dates::CurrentMonth();
    sqlite3_bind_text(st, 1, month.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (out.size() > 1) out += ',';
      out += std::to_string(sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    return out + "]";
  }();
  return ids;
}

// The month's copy counts through the method table (A) against the same query on the raw
// connection (B), in pairs, after one checked call of each.
void BM_S10_ListRemindStats(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  const std::string args = "[" + monthIds() + "]";
  auto first = w.methods().call("ListRemindStats", args);
  if (!first) return state.SkipWithError(first.error().text.c_str());
  if (nlohmann::json::parse(*first).empty()) return state.SkipWithError("no copies for the month");
  const std::vector<bench::Query> q = {{kRemindStatsSql, {monthIds()}}};
  if (bench::readAll(w.raw(), q) <= 0) return state.SkipWithError("raw query failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(w.methods().call("ListRemindStats", args)); },
      [&] { benchmark::DoNotOptimize(bench::readAll(w.raw(), q)); });
  state.counters["bills"] = static_cast<double>(nlohmann::json::parse(monthIds()).size());
  state.counters["bytes"] = static_cast<double>(first->size());
}

// The twelve-month trend through the method table (A) against its twelve month sums on the raw
// connection (B), in pairs.
void BM_S10_GetFinanceTrend(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  auto first = w.methods().call("GetFinanceTrend", "[12]");
  if (!first) return state.SkipWithError(first.error().text.c_str());
  if (nlohmann::json::parse(*first)["months"].size() != 12) return state.SkipWithError("not twelve months");
  const std::string month = dates::CurrentMonth();
  std::vector<bench::Query> q;
  for (int i = -11; i <= 0; ++i) {
    std::string m = shiftMonth(month, i), end = m;
    ++end.back();
    q.push_back({kFinanceTrendSql, {m, end}});
  }
  if (bench::readAll(w.raw(), q) != 12) return state.SkipWithError("raw query failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(w.methods().call("GetFinanceTrend", "[12]")); },
      [&] { benchmark::DoNotOptimize(bench::readAll(w.raw(), q)); });
  state.counters["bytes"] = static_cast<double>(first->size());
}

BENCHMARK(BM_S10_ListRemindStats)->Apply(bench::paired);
BENCHMARK(BM_S10_GetFinanceTrend)->Apply(bench::paired);

}  // namespace
}  // namespace domus
