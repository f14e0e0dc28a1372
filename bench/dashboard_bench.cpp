// The dashboard as the page asks for it (method table: guard, every query, the status rule, JSON)
// beside the raw sqlite3 time of the same queries, at 60,000 and at 600,000 bills. The
// "NotIndexed" families set the raw queries with the indexes added for the dashboard turned off
// against the same with them, to show what they save.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pairs.h"
#include "raw.h"
#include "store/dates.h"

namespace domus {
namespace {

// One tenant per house; `months` monthly bills per tenant ending with the current month. Older
// bills are paid in their own month (one ledger entry each); of the current month a fifth is still
// open, and every 50th tenant also owes last month. One expense entry per tenant every six months.
std::string seed(int tenants, int months) {
  // The SQL passes through snprintf, so each percent sign meant for SQLite is doubled: %%03d
  // arrives as %03d. The plain %d take the tenant count once and the month count twice. The
  // finished text must fit the buffer, since snprintf would cut off its end, COMMIT included.
  // Dates go to the start of the month before months are subtracted: from 31 March, one month back
  // would otherwise be 31 February, which SQLite rolls over into March.
  char buf[4096];
  std::snprintf(buf, sizeof buf, R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d)
INSERT INTO house(building_name, room_no, room_type, rent_price, status, created_at)
SELECT ((i - 1) / 100 + 1) || '栋', printf('%%03d', (i - 1) %% 100 + 1), '单间', 800 + i %% 7 * 100,
       CASE WHEN i %% 20 = 0 THEN 'vacant' ELSE 'rented' END, '2020-01-01 08:00:00' FROM n;
INSERT INTO tenant(house_id, name, phone, checkin_date, expire_date, created_at)
SELECT id, '租客' || id, '138' || printf('%%08d', id), '2020-01-01',
       date('now', 'localtime', printf('%%+d days', id %% 400 - 20)), '2020-01-01 08:00:00' FROM house;
WITH RECURSIVE m(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM m WHERE k < %d - 1)
INSERT INTO rent_bill(tenant_id, bill_month, rent_fee, water_fee, elec_fee, other_fee, total_fee, is_paid,
                      paid_time, due_date, created_at)
SELECT t.id, strftime('%%Y-%%m', 'now', 'localtime', 'start of month', '-' || m.k || ' months'), 1000, 30, 50, 0, 1080,
       CASE WHEN (m.k = 0 AND t.id %% 5 = 0) OR (m.k = 1 AND t.id %% 50 = 0) THEN 0 ELSE 1 END, '',
       strftime('%%Y-%%m-05', 'now', 'localtime', 'start of month', '-' || m.k || ' months'), '2020-01-01 08:00:00'
FROM m, tenant t ORDER BY m.k DESC, t.id;
UPDATE rent_bill SET paid_time = substr(due_date, 1, 8) || '03' WHERE is_paid = 1;
INSERT INTO finance_record(type, amount, subject, remark, created_at)
SELECT 'income', total_fee, '租金收入', '租金账单#' || id || '（' || tenant_id || ' ' || bill_month || '）',
       paid_time || ' 09:00:00' FROM rent_bill WHERE is_paid = 1 ORDER BY paid_time, id;
WITH RECURSIVE m(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM m WHERE k < %d - 1)
INSERT INTO finance_record(type, amount, subject, remark, created_at)
SELECT 'outcome', 120.5, '维修', '', strftime('%%Y-%%m-10 15:00:00', 'now', 'localtime', 'start of month', '-' || m.k || ' months')
FROM m, tenant t WHERE (t.id + m.k) %% 6 = 0;
COMMIT;
)sql",
                tenants, months, months);
  return buf;
}

// Size of one data set. tenants times months is its number of bills, which also serves as its key
// in world().
struct Scale {
  int tenants, months;
};

// Builds each data set on first request and keeps it until the program ends, so the three
// benchmarks of a scale share one seeding. The key is the product alone: two scales with equal
// products would get the same world.
bench::World& world(Scale s) {
  static std::map<int, std::unique_ptr<bench::World>> worlds;
  // operator[] adds an empty pointer for a new key, which the test below takes as "not built yet".
  // References into a std::map stay valid when other scales are added.
  auto& w = worlds[s.tenants * s.months];
  if (!w) {
    w = std::make_unique<bench::World>(seed(s.tenants, s.months).c_str());
    // Plans are printed once, while the 60,000-bill world is being built. The literal has to
    // follow k60k if that changes.
    if (w->error().empty() && s.tenants * s.months == 60000) {
      w->printPlan("ListReminderBills", kReminderBillsSql);
      w->printPlan("SumFinanceByMonth", kFinanceMonthSumSql, (dates::CurrentMonth() + "%").c_str());
      w->printPlan("ListExpiringContracts", kExpiringContractsSql, dates::Today().c_str());
    }
  }
  return *w;
}

// Puts the clause behind the first match of table. SQLite wants it after the alias, so callers
// pass the alias too: "FROM tenant t" becomes "FROM tenant t NOT INDEXED". Without a match the SQL
// comes back unchanged, so the text must equal the query's own spelling. Lookups by rowid remain
// possible.
std::string notIndexed(std::string sql, const std::string& table) {
  auto at = sql.find(table);
  if (at != std::string::npos) sql.insert(at + table.size(), " NOT INDEXED");
  return sql;
}

// The queries GetDashboard runs, in its order, with their parameters.
std::vector<bench::Query> dashboardQueries(bool indexed) {
  // The two bounds of the contract query: today, and the date 30 days on.
  const std::string today = dates::Today(), last = bench::dateAfter(today, 30);
  std::string bills = kReminderBillsSql, contracts = kExpiringContractsSql, sums = kFinanceMonthSumSql;
  if (!indexed) {
    bills = notIndexed(bills, "FROM rent_bill b");
    contracts = notIndexed(contracts, "FROM tenant t");
    sums = notIndexed(sums, "FROM finance_record");
  }
  // Each entry pairs a statement with its parameters in binding order; empty braces mean it has
  // none. The month sum gets a prefix pattern such as "2024-05%".
  return {
      {"SELECT config_key, config_value FROM sys_config", {}},
      {"SELECT COUNT(*) FROM house", {}},
      {"SELECT status, COUNT(*) FROM house GROUP BY status", {}},
      {"SELECT COUNT(*) FROM tenant t JOIN house h ON h.id = t.house_id", {}},
      {bills, {}},
      {contracts, {today, last}},
      {sums, {dates::CurrentMonth() + "%"}},
  };
}

// The method table's call against the raw queries, in pairs, after one checked call.
void methodTable(benchmark::State& state, Scale s) {
  auto& w = world(s);
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  auto first = w.methods().call("GetDashboard", "[]");
  if (!first) return state.SkipWithError(first.error().text.c_str());
  auto d = nlohmann::json::parse(*first);
  if (d["stats"]["tenantCount"].get<int64_t>() != s.tenants) return state.SkipWithError("wrong tenant count");
  if (d["overdue"].empty() || d["monthIncome"].get<double>() <= 0) return state.SkipWithError("no figures");
  auto queries = dashboardQueries(true);
  if (bench::readAll(w.raw(), queries) <= 0) return state.SkipWithError("raw queries failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(w.methods().call("GetDashboard", "[]")); },
      [&] { benchmark::DoNotOptimize(bench::readAll(w.raw(), queries)); });
  state.counters["bytes"] = static_cast<double>(first->size());
  state.counters["overdue"] = static_cast<double>(d["overdue"].size());
}

// The raw queries with the dashboard's indexes turned off against the same with them.
void notIndexed(benchmark::State& state, Scale s) {
  auto& w = world(s);
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  auto without = dashboardQueries(false), with = dashboardQueries(true);
  if (bench::readAll(w.raw(), without) <= 0 || bench::readAll(w.raw(), with) <= 0)
    return state.SkipWithError("raw queries failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(bench::readAll(w.raw(), without)); },
      [&] { benchmark::DoNotOptimize(bench::readAll(w.raw(), with)); });
}

// 2,000 tenants × 30 months = 60,000 bills.
constexpr Scale k60k{2000, 30};
// 10,000 tenants × 60 months = 600,000 bills: five times the tenants and twice the history, so
// house and tenant queries grow by less than bill queries.
constexpr Scale k600k{10000, 60};

void BM_GetDashboard60k(benchmark::State& state) { methodTable(state, k60k); }
void BM_GetDashboard60k_NotIndexed(benchmark::State& state) { notIndexed(state, k60k); }
void BM_GetDashboard600k(benchmark::State& state) { methodTable(state, k600k); }
void BM_GetDashboard600k_NotIndexed(benchmark::State& state) { notIndexed(state, k600k); }

BENCHMARK(BM_GetDashboard60k)->Apply(bench::paired);
BENCHMARK(BM_GetDashboard60k_NotIndexed)->Apply(bench::paired);
BENCHMARK(BM_GetDashboard600k)->Apply(bench::paired);
BENCHMARK(BM_GetDashboard600k_NotIndexed)->Apply(bench::paired);

}  // namespace
}  // namespace domus
