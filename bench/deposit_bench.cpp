// 历史租客 as the page asks for it, through the method table beside the same query on the bare
// sqlite3 API, over ten years of turnover: 500 houses, each let to a new tenant every year, so
// 5,000 archived tenants, each with its settlement.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pairs.h"
#include "world.h"

namespace domus {
namespace {

constexpr size_t kArchived = 5000;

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
  static const bool planned = (w.printPlan("ListArchivedTenants", archiveListSql(false)), true);
  (void)planned;
  return w;
}

bool rawList(sqlite3* db, const std::string& sql, std::vector<ArchivedTenant>& out) {
  out.clear();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) return false;
  auto text = [&](int c) { return bench::columnText(st, c); };
  auto real = [&](int c) { return sqlite3_column_double(st, c); };
  auto integer = [&](int c) { return static_cast<int64_t>(sqlite3_column_int64(st, c)); };
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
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

void BM_ListArchivedTenants(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  auto first = w.methods().call("ListArchivedTenants", R"([""])");
  if (!first) return state.SkipWithError(first.error().text.c_str());
  auto list = nlohmann::json::parse(*first);
  if (list.size() != kArchived) return state.SkipWithError("wrong number of archived tenants");
  for (const auto& a : list)
    if (a["refund"].get<double>() != 850) return state.SkipWithError("a settlement lost");
  const std::string sql = archiveListSql(false);
  std::vector<ArchivedTenant> rows;
  if (!rawList(w.raw(), sql, rows) || rows.size() != kArchived) return state.SkipWithError("raw query failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(w.methods().call("ListArchivedTenants", R"([""])")); },
      [&] {
        rawList(w.raw(), sql, rows);
        benchmark::DoNotOptimize(rows.data());
      });
  state.counters["bytes"] = static_cast<double>(first->size());
}

BENCHMARK(BM_ListArchivedTenants)->Apply(bench::paired);

}  // namespace
}  // namespace domus
