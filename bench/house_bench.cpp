// The house list as the page asks for it (method table: guard, store, JSON) beside the same query on
// the bare sqlite3 API, over a register of 2,000 houses and 2,000 tenants.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/methods.h"
#include "store/store.h"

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

class HouseWorld {
 public:
  HouseWorld() { error_ = setUp(); }
  ~HouseWorld() {
    sqlite3_close_v2(raw_);
    app_.shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  const std::string& error() const { return error_; }
  const Methods& methods() const { return methods_; }
  App& app() { return app_; }
  sqlite3* raw() const { return raw_; }

 private:
  // "" when ready, else what went wrong.
  std::string setUp() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "domus-bench-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    app_.startup(nullptr);
    if (auto err = app_.initErr()) return err->text;
    if (auto ok = (*app_.requireStore())->lease().exec(kSeed); !ok) return ok.error().text;
    app_.setSession(User{.ID = 1, .Username = "房东", .PasswordHash = "", .Role = "admin", .IsDisabled = false,
                         .CreatedAt = ""});
    // A connection of its own, opened the plain way: the baseline owes nothing to the store.
    if (sqlite3_open_v2(app_.dbPath().c_str(), &raw_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      return sqlite3_errmsg(raw_);

    sqlite3_stmt* st = nullptr;
    std::string sql = "EXPLAIN QUERY PLAN " + houseListSql(false, false);
    if (sqlite3_prepare_v2(raw_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return sqlite3_errmsg(raw_);
    std::fprintf(stderr, "ListHouses query plan:\n");
    while (sqlite3_step(st) == SQLITE_ROW)
      std::fprintf(stderr, "  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
    return {};
  }

  std::string dir_;
  App app_;
  Methods methods_{app_};
  sqlite3* raw_ = nullptr;
  std::string error_;
};

HouseWorld& world() {
  static HouseWorld w;
  return w;
}

std::string columnText(sqlite3_stmt* st, int col) {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, col))) : std::string();
}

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

void BM_ListHouses_MethodTable(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  // One checked call first: every house, each with its tenant.
  auto first = w.methods().call("ListHouses", R"(["",""])");
  if (!first) return state.SkipWithError(first.error().text.c_str());
  auto list = nlohmann::json::parse(*first);
  if (list.size() != kHouses) return state.SkipWithError("wrong number of houses");
  for (const auto& h : list)
    if (h["tenantId"].get<int64_t>() == 0) return state.SkipWithError("a house lost its tenant");

  for (auto _ : state) {
    auto r = w.methods().call("ListHouses", R"(["",""])");
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes"] = static_cast<double>(first->size());
}

// The store alone: the method table's cost less the guard and the JSON.
void BM_ListHouses_Store(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  auto store = w.app().requireStore();
  if (!store) return state.SkipWithError(store.error().text.c_str());
  for (auto _ : state) {
    auto r = (*store)->ListHouses("", "");
    benchmark::DoNotOptimize(r);
  }
}

void BM_ListHouses_RawSqlite(benchmark::State& state) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  const std::string sql = houseListSql(false, false);
  std::vector<House> houses;
  if (!rawList(w.raw(), sql, houses) || houses.size() != kHouses) return state.SkipWithError("raw query failed");

  for (auto _ : state) {
    rawList(w.raw(), sql, houses);
    benchmark::DoNotOptimize(houses.data());
  }
}

BENCHMARK(BM_ListHouses_MethodTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListHouses_Store)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListHouses_RawSqlite)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace domus
