// The tenant list as the page asks for it (method table: guard, store, JSON) beside the same query
// on the bare sqlite3 API, at 500 tenants with 2,000 attachment rows and at 5,000 with 20,000. The
// "Correlated" families read the same rows with three correlated counts per tenant, set against the
// one grouped pass the store makes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pairs.h"
#include "world.h"

namespace domus {
namespace {

using bench::columnText;

// One house per tenant in 10-room floors of 100-room buildings; attachment rows spread at random
// over the tenants, about half of them ID cards.
std::string seed(int tenants, int attachments) {
  const std::string n = std::to_string(tenants), a = std::to_string(attachments);
  return "BEGIN;"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         n +
         ") "
         "INSERT INTO house(building_name, room_no, deposit, status, created_at) "
         "SELECT ((i - 1) / 100 + 1) || '栋', (((i - 1) % 100) / 10 + 1) || printf('%02d', (i - 1) % 10 + 1), "
         "1600, 'rented', '2024-01-01 08:00:00' FROM n;"
         "INSERT INTO tenant(house_id, name, phone, id_card, checkin_date, expire_date, created_at) "
         "SELECT id, '租客' || id, '138' || printf('%08d', id), '4403' || printf('%014d', id), '2024-01-01', "
         "'2025-01-01', '2024-01-01 08:00:00' FROM house ORDER BY random();"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         a +
         ") "
         "INSERT INTO tenant_attachment(tenant_id, file_name, file_path, file_type, created_at) "
         "SELECT abs(random()) % " +
         n +
         " + 1, 'scan.pdf', '/x/' || i || '_scan.pdf', "
         "CASE WHEN random() % 2 = 0 THEN 'id_card' ELSE 'contract' END, '2024-01-01 08:00:00' FROM n;"
         "COMMIT;";
}

// The 14 columns must stay in the order rawList reads them by index. Each tenant row runs three
// counting subqueries, so 5,000 tenants mean 15,000 counts.
constexpr const char* kCorrelatedSql =
    "SELECT t.id, t.house_id, t.name, t.phone, t.id_card, t.checkin_date, t.expire_date, t.pay_cycle, "
    "t.created_at, h.building_name || '-' || h.room_no, h.deposit, "
    "(SELECT COUNT(*) FROM tenant_attachment a WHERE a.tenant_id = t.id), "
    "(SELECT COUNT(*) FROM tenant_attachment a WHERE a.tenant_id = t.id AND a.file_type = 'id_card'), "
    "(SELECT COUNT(*) FROM tenant_attachment a WHERE a.tenant_id = t.id AND a.file_type = 'contract') "
    "FROM tenant t JOIN house h ON h.id = t.house_id ORDER BY h.building_name, h.room_no, t.id";

// attachments is the total over all tenants, not a number per tenant.
struct Scale {
  int tenants, attachments;
};

bench::World& world(const Scale& s) {
  // One world per scale, made on first use and kept for the run.
  static std::map<int, std::unique_ptr<bench::World>> worlds;
  // The key is the tenant count alone, so two scales with equal tenants would share the data of
  // whichever came first. Keeping the worlds matters because the library may call a benchmark
  // function several times while it settles the iteration count.
  auto& w = worlds[s.tenants];
  if (!w) {
    w = std::make_unique<bench::World>(seed(s.tenants, s.attachments).c_str());
    // The query plan is printed once per scale, when the world is made, and so outside the timed
    // loops.
    w->printPlan(("ListTenants " + std::to_string(s.tenants)).c_str(), tenantListSql(false, false));
  }
  return *w;
}

// The rows into records, no JSON. Gives false when the query fails.
bool rawList(sqlite3* db, const std::string& sql, std::vector<Tenant>& out) {
  // Clearing keeps the vector's capacity, so after the first untimed call the timed ones do not
  // pay for growing it again.
  out.clear();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) return false;
  int rc;
  // rc outlives the loop because its last value tells a finished read from one that broke off.
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    Tenant t;
    // The indexes are the column positions of the SELECT, so both queries passed in here must list
    // the same columns in the same order.
    t.ID = sqlite3_column_int64(st, 0);
    t.HouseID = sqlite3_column_int64(st, 1);
    t.Name = columnText(st, 2);
    t.Phone = columnText(st, 3);
    t.IDCard = columnText(st, 4);
    t.CheckinDate = columnText(st, 5);
    t.ExpireDate = columnText(st, 6);
    t.PayCycle = columnText(st, 7);
    t.CreatedAt = columnText(st, 8);
    t.HouseName = columnText(st, 9);
    t.Deposit = sqlite3_column_double(st, 10);
    t.AttachmentCount = sqlite3_column_int64(st, 11);
    t.IDCardCount = sqlite3_column_int64(st, 12);
    t.ContractCount = sqlite3_column_int64(st, 13);
    out.push_back(std::move(t));
  }
  sqlite3_finalize(st);
  // On an error midway this is false, though the rows read so far stay in out.
  return rc == SQLITE_DONE;
}

// Every tenant there, and every attachment row counted once, split by type.
bool wholeList(const std::vector<Tenant>& list, const Scale& s) {
  if (static_cast<int>(list.size()) != s.tenants) return false;
  int64_t all = 0, split = 0;
  for (const auto& t : list) {
    all += t.AttachmentCount;
    split += t.IDCardCount + t.ContractCount;
  }
  // The first test catches lost or doubly counted rows, the second a row counted under neither
  // type or under both. At the small scale both sums must be 2,000.
  return all == s.attachments && split == s.attachments;
}

// The store's query read into records, checked once: every tenant with every attachment counted.
bool rawReady(bench::World& w, const Scale& s, const std::string& sql, std::vector<Tenant>& list) {
  return rawList(w.raw(), sql, list) && wholeList(list, s);
}

std::function<void()> rawReading(bench::World& w, const std::string& sql, std::vector<Tenant>& list) {
  return [&w, &sql, &list] {
    rawList(w.raw(), sql, list);
    benchmark::DoNotOptimize(list.data());
  };
}

// The method table's call against the raw reading, in pairs, after one checked call.
void methodTable(benchmark::State& state, Scale s) {
  auto& w = world(s);
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  auto first = w.methods().call("ListTenants", R"(["",0])");
  if (!first) return state.SkipWithError(first.error().text.c_str());
  auto list = nlohmann::json::parse(*first);
  int64_t counted = 0;
  for (const auto& t : list) counted += t["attachmentCount"].get<int64_t>();
  if (static_cast<int>(list.size()) != s.tenants || counted != s.attachments)
    return state.SkipWithError("the list lost tenants or attachment counts");
  const std::string sql = tenantListSql(false, false);
  std::vector<Tenant> rows;
  if (!rawReady(w, s, sql, rows)) return state.SkipWithError("raw query failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(w.methods().call("ListTenants", R"(["",0])")); }, rawReading(w, sql, rows));
  state.counters["bytes"] = static_cast<double>(first->size());
}

// Three correlated counts per tenant against the store's one grouped pass, both on the bare API.
void correlated(benchmark::State& state, Scale s) {
  auto& w = world(s);
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  const std::string sql = tenantListSql(false, false), slow = kCorrelatedSql;
  std::vector<Tenant> rows, slowRows;
  if (!rawReady(w, s, sql, rows) || !rawReady(w, s, slow, slowRows)) return state.SkipWithError("raw query failed");
  bench::pairs(state, rawReading(w, slow, slowRows), rawReading(w, sql, rows));
}

// Both scales average four attachments per tenant, so the step from one to the other shows the
// effect of ten times the tenants.
constexpr Scale kSmall{500, 2000}, kLarge{5000, 20000};

void BM_ListTenants500(benchmark::State& state) { methodTable(state, kSmall); }
void BM_ListTenants500_Correlated(benchmark::State& state) { correlated(state, kSmall); }
void BM_ListTenants5000(benchmark::State& state) { methodTable(state, kLarge); }
void BM_ListTenants5000_Correlated(benchmark::State& state) { correlated(state, kLarge); }

BENCHMARK(BM_ListTenants500)->Apply(bench::paired);
BENCHMARK(BM_ListTenants500_Correlated)->Apply(bench::paired);
BENCHMARK(BM_ListTenants5000)->Apply(bench::paired);
BENCHMARK(BM_ListTenants5000_Correlated)->Apply(bench::paired);

}  // namespace
}  // namespace domus
