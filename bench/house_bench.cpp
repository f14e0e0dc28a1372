// The house list as the page asks for it (method table: guard, store, JSON) beside the same query on
// the bare sqlite3 API, over a register of 2,000 houses and 2,000 tenants.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pairs.h"
#include "world.h"

namespace domus {
namespace {

constexpr int kHouses = 2000;

// 20 buildings of 10 floors with 10 rooms each; one tenant per house, inserted in random order so
// tenant ids do not follow house ids.
constexpr const char* kSeed = R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO house(building_name, room_no, room_type, area, rent_price, deposit, status, remark, created_at)
SELECT ((i - 1) / 100 + 1) || '栋', (((i - 1) % 100) / 10 + 1) || printf('%02d', (i - 1) % 10 + 1),
       '单间', 20 + i % 30, 800 + i % 7 * 100, 1600, 'rented', '', '2024-01-01 08:00:00' FROM n;
INSERT INTO tenant(house_id, name, phone, id_card, checkin_date, expire_date, created_at)
SELECT id, '租客' || id, '138' || printf('%08d', id), '', '2024-01-01', '2025-01-01', '2024-01-01 08:00:00'
FROM house ORDER BY random();
COMMIT;
)sql";

bench::World& world() {
  static bench::World w(kSeed);
  static const bool planned = (w.printPlan("ListHouses", houseListSql(false, false)), true);
  (void)planned;
  return w;
}

using bench::columnText;

// The same SELECT the store runs, read into records, no JSON.
bool rawList(sqlite3* db, const std::string& sql, std::vector<House>& out) {
  out.clear();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) return false;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    House h;
    h.ID = sqlite3_column_int64(st, 0);
    h.BuildingName = columnText(st, 1);
    h.RoomNo = columnText(st, 2);
    h.RoomType = columnText(st, 3);
    h.Area = sqlite3_column_double(st, 4);
    h.RentPrice = sqlite3_column_double(st, 5);
    h.Deposit = sqlite3_column_double(st, 6);
    h.Status = columnText(st, 7);
    h.Remark = columnText(st, 8);
    h.CreatedAt = columnText(st, 9);
    h.TenantID = sqlite3_column_int64(st, 10);
    h.TenantName = columnText(st, 11);
    out.push_back(std::move(h));
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

// The raw reading every family here is set against, after one checked read.
bool rawReady(bench::World& w, const std::string& sql, std::vector<House>& houses) {
  return rawList(w.raw(), sql, houses) && houses.size() == kHouses;
}

// The method table's call against the raw reading, in pairs, after one checked call: every house,
// each with its tenant.
void BM_ListHouses(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  auto first = w.methods().call("ListHouses", R"(["",""])");
  if (!first) return state.SkipWithError(first.error().text.c_str());
  auto list = nlohmann::json::parse(*first);
  if (list.size() != kHouses) return state.SkipWithError("wrong number of houses");
  for (const auto& h : list)
    if (h["tenantId"].get<int64_t>() == 0) return state.SkipWithError("a house lost its tenant");
  const std::string sql = houseListSql(false, false);
  std::vector<House> houses;
  if (!rawReady(w, sql, houses)) return state.SkipWithError("raw query failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(w.methods().call("ListHouses", R"(["",""])")); },
      [&] {
        rawList(w.raw(), sql, houses);
        benchmark::DoNotOptimize(houses.data());
      });
  state.counters["bytes"] = static_cast<double>(first->size());
}

// The store alone against the raw reading: the method table's cost less the guard and the JSON.
void BM_ListHouses_Store(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  auto store = w.app().requireStore();
  if (!store) return state.SkipWithError(store.error().text.c_str());
  const std::string sql = houseListSql(false, false);
  std::vector<House> houses;
  if (!rawReady(w, sql, houses)) return state.SkipWithError("raw query failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize((*store)->ListHouses("", "")); },
      [&] {
        rawList(w.raw(), sql, houses);
        benchmark::DoNotOptimize(houses.data());
      });
}

BENCHMARK(BM_ListHouses)->Apply(bench::paired);
BENCHMARK(BM_ListHouses_Store)->Apply(bench::paired);

}  // namespace
}  // namespace domus
