// The bill list as the page asks for it (method table: guard, reminder window, store, status rule,
// JSON) beside the same query on the bare sqlite3 API, over ten years of bills: 500 tenants × 120
// months = 60,000 bills. And one month's generation for 500 tenants.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pairs.h"
#include "tenancy.h"
#include "world.h"

namespace domus {
namespace {

// The seed SQL repeats these sizes as literals: the house counter stops at 500 and the month
// counter at k = 119, which makes 120 months. Change a constant and its literal together, or the
// row checks below skip the benchmarks.
constexpr int kTenants = 500;
constexpr int kMonths = 120;

// The register and the ten years of bills of bench/tenancy.h.
using bench::kBills;
using bench::kHousesAndTenants;

const std::string kListSeed = std::string("BEGIN;") + kHousesAndTenants + kBills + "COMMIT;";
// Leaves out kBills, so the generation benchmarks start from tenants and houses alone.
const std::string kGenerateSeed = std::string("BEGIN;") + kHousesAndTenants + "COMMIT;";

// Built on the first call and then shared by the four list benchmarks. They call it before their
// timed loop, so seeding is not counted in a result.
bench::World& listWorld() {
  static bench::World w(kListSeed.c_str());
  // A static initialised through the comma operator prints both query plans once, however often
  // the library calls the benchmarks again.
  static const bool planned = (w.printPlan("ListBills one month", billListSql(true, false)),
                               w.printPlan("ListBills all months", billListSql(false, false)), true);
  (void)planned;
  return w;
}

// Shared by both generation benchmarks, and the bills they add stay in it. Their months therefore
// must not overlap.
bench::World& generateWorld() {
  static bench::World w(kGenerateSeed.c_str());
  return w;
}

using bench::columnText;

// The same SELECT the store runs, read into records: no status, no JSON.
bool rawList(sqlite3* db, const std::string& sql, const char* month, std::vector<Bill>& out) {
  // Keeps the vector's capacity, so repeated calls refill the same buffer and only the records'
  // own contents are built anew.
  out.clear();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) return false;
  // A null month goes with SQL built without the month parameter, so there is nothing to bind.
  // SQLITE_STATIC makes no copy; the text has to outlive the statement, which is finalized before
  // returning.
  if (month) sqlite3_bind_text(st, 1, month, -1, SQLITE_STATIC);
  // Kept outside the loop because its last value tells a finished read (SQLITE_DONE) from one that
  // broke off with an error.
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    Bill b;
    b.ID = sqlite3_column_int64(st, 0);
    b.TenantID = sqlite3_column_int64(st, 1);
    b.BillMonth = columnText(st, 2);
    b.RentFee = sqlite3_column_double(st, 3);
    b.WaterFee = sqlite3_column_double(st, 4);
    b.ElecFee = sqlite3_column_double(st, 5);
    b.OtherFee = sqlite3_column_double(st, 6);
    b.TotalFee = sqlite3_column_double(st, 7);
    b.IsPaid = sqlite3_column_int64(st, 8) == 1;
    b.PaidTime = columnText(st, 9);
    b.DueDate = columnText(st, 10);
    b.CreatedAt = columnText(st, 11);
    b.HouseName = columnText(st, 12);
    b.TenantName = columnText(st, 13);
    b.Phone = columnText(st, 14);
    out.push_back(std::move(b));
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

// The method table's call against the same SELECT read into records, in pairs, after one checked
// call: the right number of bills, each with a derived status.
void list(benchmark::State& state, const char* filter, const char* month, size_t want) {
  auto& w = listWorld();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  std::string args = std::string("[") + filter + "]";
  auto first = w.methods().call("ListBills", args);
  if (!first) return state.SkipWithError(first.error().text.c_str());
  auto list = nlohmann::json::parse(*first);
  if (list.size() != want) return state.SkipWithError("wrong number of bills");
  for (const auto& b : list)
    if (b["status"].get<std::string>().empty() || b["houseName"].get<std::string>().empty())
      return state.SkipWithError("a bill lost its status or house");
  const std::string sql = billListSql(month != nullptr, false);
  std::vector<Bill> bills;
  if (!rawList(w.raw(), sql, month, bills) || bills.size() != want) return state.SkipWithError("raw query failed");

  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(w.methods().call("ListBills", args)); },
      [&] {
        rawList(w.raw(), sql, month, bills);
        benchmark::DoNotOptimize(bills.data());
      });
  state.counters["bills"] = static_cast<double>(want);
  state.counters["bytes"] = static_cast<double>(first->size());
}

void BM_ListBillsMonth(benchmark::State& state) {
  list(state, R"({"month":"2024-12","status":"all","keyword":""})", "2024-12", kTenants);
}
void BM_ListBillsAll(benchmark::State& state) {
  list(state, R"({"month":"all","status":"all","keyword":""})", nullptr, kTenants * kMonths);
}

// A month text no run has used yet: each iteration generates a whole month afresh.
std::string freshMonth(int& next, int base) {
  char buf[16];
  // With base 3000, next = 0 gives "3000-01" and next = 13 gives "3001-02".
  std::snprintf(buf, sizeof buf, "%04d-%02d", base + next / 12, next % 12 + 1);
  ++next;
  return buf;
}

// One month for every tenant through the method table, against the same work on the bare API:
// read the pairs, then one INSERT OR IGNORE per pair, each its own transaction, with one prepared
// statement. Every call generates a month no call has used yet.
void BM_GenerateBills(benchmark::State& state) {
  auto& w = generateWorld();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  int nextA = 0, nextB = 0;
  bool failed = false;
  sqlite3* db = w.raw();
  auto raw = [&] {
    std::string month = freshMonth(nextB, 5000);
    std::string due = month + "-05";
    std::vector<std::pair<int64_t, double>> pairs;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT t.id, h.rent_price FROM tenant t JOIN house h ON h.id = t.house_id", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      pairs.emplace_back(sqlite3_column_int64(st, 0), sqlite3_column_double(st, 1));
    sqlite3_finalize(st);
    sqlite3_prepare_v2(
        db,
        "INSERT OR IGNORE INTO rent_bill(tenant_id, bill_month, rent_fee, total_fee, is_paid, paid_time, "
        "due_date, created_at) VALUES(?, ?, ?, ?, 0, '', ?, '2024-01-01 00:00:00')",
        -1, &st, nullptr);
    int created = 0;
    for (const auto& [tenant, rent] : pairs) {
      sqlite3_bind_int64(st, 1, tenant);
      sqlite3_bind_text(st, 2, month.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_double(st, 3, rent);
      sqlite3_bind_double(st, 4, rent);
      sqlite3_bind_text(st, 5, due.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(db) > 0) ++created;
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    failed |= created != kTenants;
  };
  bench::pairs(
      state,
      [&] {
        auto r = w.methods().call("GenerateBills", "[\"" + freshMonth(nextA, 3000) + "\"]");
        failed |= !r || *r != std::to_string(kTenants);
      },
      raw);
  if (failed) return state.SkipWithError("a generation did not create every bill");
  state.counters["bills"] = kTenants;
}

BENCHMARK(BM_ListBillsMonth)->Apply(bench::paired);
BENCHMARK(BM_ListBillsAll)->Apply(bench::paired);
BENCHMARK(BM_GenerateBills)->Apply(bench::paired);

}  // namespace
}  // namespace domus
