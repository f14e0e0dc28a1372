// 历史租客 and the deposit records as the pages ask for them, through the method table beside the
// same query on the bare sqlite3 API, over ten years of turnover: 500 houses, each let to a new
// tenant every year, so 5,000 archived tenants, each with its settlement, and 5,000 deposits, of
// which the 500 of the tenants living there now are still held.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pairs.h"
#include "world.h"

namespace domus {
namespace {

// Has to equal the upper bound of the recursion in kSeed, since the benchmark refuses to run on
// any other number of rows.
constexpr size_t kArchived = 5000;

// Settlements go in first because the archive rows are selected from them. Row 501 shows the
// arithmetic: house 500 % 500 + 1 = 1, named 1栋-101, moved out on 2016-12-25, that is year 2015 +
// 500 / 500 and day 500 % 28 + 1. The refund is the 1000 held less 150 deducted. The sums stand in
// parentheses because || binds tighter than + in SQLite.
constexpr const char* kSeed = R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO moveout_settlement(id, tenant_id, tenant_name, house_id, house_name, moveout_date, deposit_held,
                               deduct_total, return_total, refund_amount, shortfall, debt_amount, created_at)
SELECT i, i, '租客' || i, (i - 1) % 500 + 1, ((i - 1) % 500 / 50 + 1) || '栋-' || printf('%03d', (i - 1) % 50 + 101),
       printf('%04d-12-%02d', 2015 + (i - 1) / 500, (i - 1) % 28 + 1), 1000, 150, 0, 850, 0, 0,
       '2015-01-01 08:00:00'
FROM n;
INSERT INTO tenant_archive(tenant_id, name, phone, id_card, house_id, house_name, checkin_date, expire_date, pay_cycle,
                           moveout_date, settlement_id, bills_json, contracts_json, attachments_json, archived_at)
SELECT tenant_id, tenant_name, '139' || printf('%08d', id), '', house_id, house_name,
       substr(moveout_date, 1, 4) || '-01-01', substr(moveout_date, 1, 4) || '-12-31', '月付', moveout_date, id,
       '[]', '[]', '[]', moveout_date || ' 10:00:00'
FROM moveout_settlement;
COMMIT;
)sql";

bench::World& world() {
  static bench::World w(kSeed);
  // A second static, initialised after w, so the query plan is printed once, on first use, and not
  // inside a measured call. The comma expression exists only to give it a value.
  static const bool planned = (w.printPlan("ListArchivedTenants", archiveListSql(false)), true);
  (void)planned;
  return w;
}

// Reads the rows straight into records, as the baseline for the method call. Clearing the vector
// keeps its capacity, so repeated calls do not pay again for growing it. No parameter is bound
// here.
bool rawList(sqlite3* db, const std::string& sql, std::vector<ArchivedTenant>& out) {
  out.clear();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) return false;
  auto text = [&](int c) { return bench::columnText(st, c); };
  auto real = [&](int c) { return sqlite3_column_double(st, c); };
  auto integer = [&](int c) { return static_cast<int64_t>(sqlite3_column_int64(st, c)); };
  // Declared outside the loop because its last value tells a finished result from a step that
  // failed halfway. Only SQLITE_DONE counts as success.
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    // The numbers are column positions in the SELECT of archiveListSql, starting at 0. A column
    // added or moved there has to be followed here, or values land in the wrong fields without any
    // error.
    out.push_back(ArchivedTenant{.ID = integer(0),
                                 .TenantID = integer(1),
                                 .Name = text(2),
                                 .Phone = text(3),
                                 .HouseID = integer(4),
                                 .HouseName = text(5),
                                 .CheckinDate = text(6),
                                 .ExpireDate = text(7),
                                 .MoveoutDate = text(8),
                                 .SettlementID = integer(9),
                                 .DepositHeld = real(10),
                                 .Refund = real(11),
                                 .Debt = real(12),
                                 .ArchivedAt = text(13)});
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

// Both sides are checked once, untimed, before they are measured, so a fast but wrong answer
// cannot pass for a good time.
void BM_ListArchivedTenants(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  auto first = w.methods().call("ListArchivedTenants", R"([""])");
  if (!first) return state.SkipWithError(first.error().text.c_str());
  auto list = nlohmann::json::parse(*first);
  if (list.size() != kArchived) return state.SkipWithError("wrong number of archived tenants");
  // The seed gives the archive rows no refund of their own, so 850 shows that each row found its
  // settlement. The number is whole, so comparing doubles exactly is sound.
  for (const auto& a : list)
    if (a["refund"].get<double>() != 850) return state.SkipWithError("a settlement lost");
  const std::string sql = archiveListSql(false);
  std::vector<ArchivedTenant> rows;
  // This checked run also grows rows to its full size before the pairs start.
  if (!rawList(w.raw(), sql, rows) || rows.size() != kArchived) return state.SkipWithError("raw query failed");
  // The results of the measured calls are not checked again. DoNotOptimize keeps the compiler from
  // dropping work whose result nobody reads.
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(w.methods().call("ListArchivedTenants", R"([""])")); },
      [&] {
        rawList(w.raw(), sql, rows);
        benchmark::DoNotOptimize(rows.data());
      });
  // The size of the one checked answer, not a sum over the iterations.
  state.counters["bytes"] = static_cast<double>(first->size());
}

BENCHMARK(BM_ListArchivedTenants)->Apply(bench::paired);

// What the seed below must yield. Of 5000 deposits every tenth is unposted, which leaves 4500
// posted. Tenants 4501 to 5000 still live there, which makes 500. That 4500 tenants also moved out
// is a coincidence of the numbers.
constexpr size_t kDeposits = 5000, kLiving = 500, kPosted = 4500;

// Deposit i belongs to tenant i; the last 500 tenants live in the 500 houses, the others moved out
// (settlement i). Every tenth deposit was not posted to the ledger.
constexpr const char* kDepositSeed = R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
INSERT INTO house(id, building_name, room_no, rent_price, deposit, status, created_at)
SELECT i, ((i - 1) / 50 + 1) || '栋', printf('%03d', (i - 1) % 50 + 101), 1500, 1000, 'occupied', '2015-01-01 08:00:00'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 4501 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO tenant(id, house_id, name, phone, checkin_date, expire_date, created_at)
SELECT i, i - 4500, '租客' || i, '139' || printf('%08d', i), '2024-01-01', '2024-12-31', '2024-01-01 08:00:00'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO finance_record(id, type, amount, subject, remark, created_at)
SELECT i, 'income', 1000, '押金收入', '押金#' || i, printf('%04d-01-%02d 09:00:00', 2015 + (i - 1) / 500, (i - 1) % 28 + 1)
FROM n WHERE i % 10 <> 0;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO tenant_deposit(id, tenant_id, tenant_name, house_name, amount, received_date, pay_method, finance_id,
                           settlement_id, created_at)
SELECT i, i, '租客' || i, ((i - 1) % 500 / 50 + 1) || '栋-' || printf('%03d', (i - 1) % 50 + 101), 1000,
       printf('%04d-01-%02d', 2015 + (i - 1) / 500, (i - 1) % 28 + 1), '微信', CASE WHEN i % 10 = 0 THEN 0 ELSE i END,
       CASE WHEN i > 4500 THEN 0 ELSE i END, '2015-01-01 08:00:00'
FROM n;
COMMIT;
)sql";

// A database separate from world(), because this seed fills other tables. It too is built and its
// plan printed on first use only.
bench::World& depositWorld() {
  static bench::World w(kDepositSeed);
  static const bool planned = (w.printPlan("ListDeposits", depositListSql("all")), true);
  (void)planned;
  return w;
}

bool rawDeposits(sqlite3* db, const std::string& sql, std::vector<Deposit>& out) {
  out.clear();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) return false;
  // Matches the 0 that the method call passes as its first argument, so both sides ask for the
  // same rows. It must be bound before the first step.
  sqlite3_bind_int64(st, 1, 0);
  auto text = [&](int c) { return bench::columnText(st, c); };
  auto integer = [&](int c) { return static_cast<int64_t>(sqlite3_column_int64(st, c)); };
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    // Positions again follow the SELECT, here that of depositListSql. The last two columns arrive
    // as integers and become flags, with any nonzero value meaning true.
    out.push_back(Deposit{.ID = integer(0),
                          .TenantID = integer(1),
                          .TenantName = text(2),
                          .HouseName = text(3),
                          .Amount = sqlite3_column_double(st, 4),
                          .ReceivedDate = text(5),
                          .PayMethod = text(6),
                          .FinanceID = integer(7),
                          .SettlementID = integer(8),
                          .Remark = text(9),
                          .CreatedAt = text(10),
                          .CreatedBy = text(11),
                          .TenantExists = integer(12) != 0,
                          .LedgerEntryExists = integer(13) != 0});
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

// The call the tenant table and 登记押金 make: every deposit, for the tags and the record list.
void BM_ListDeposits(benchmark::State& state) {
  auto& w = depositWorld();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  const char* args = R"([0, "all"])";
  auto first = w.methods().call("ListDeposits", args);
  if (!first) return state.SkipWithError(first.error().text.c_str());
  auto list = nlohmann::json::parse(*first);
  if (list.size() != kDeposits) return state.SkipWithError("wrong number of deposits");
  // Each comparison or flag adds 0 or 1. Deposit 4510 counts as held and living but not posted,
  // deposit 10 as none of the three, and deposit 11 as posted only. Held and living agree because
  // the seed settles exactly the tenants who left.
  size_t held = 0, living = 0, posted = 0;
  for (const auto& d : list) {
    held += d["settlementId"].get<int64_t>() == 0;
    living += d["tenantExists"].get<bool>();
    posted += d["ledgerEntryExists"].get<bool>();
  }
  if (held != kLiving || living != kLiving || posted != kPosted)
    return state.SkipWithError("held, living or posted deposits miscounted");
  const std::string sql = depositListSql("all");
  std::vector<Deposit> rows;
  // The same filter text as in args, so the row count must match too.
  if (!rawDeposits(w.raw(), sql, rows) || rows.size() != kDeposits) return state.SkipWithError("raw query failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(w.methods().call("ListDeposits", args)); },
      [&] {
        rawDeposits(w.raw(), sql, rows);
        benchmark::DoNotOptimize(rows.data());
      });
  state.counters["bytes"] = static_cast<double>(first->size());
}

// Uses the same paired setup as the archive list, so the two can be read alike.
BENCHMARK(BM_ListDeposits)->Apply(bench::paired);

}  // namespace
}  // namespace domus
