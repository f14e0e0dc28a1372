// Every list the page shows and the dashboard, called through the method table exactly as the
// screens call them (JSON text in, JSON text out), beside the same rows read on the bare sqlite3
// API, over the project's data set at scale 1 (60,000 bills) and scale 10 (600,000 bills).
// The raw side runs the store's own SELECT and reads every column of every row.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "maintenance.h"
#include "pairs.h"
#include "raw.h"
#include "seed.h"
#include "store/dates.h"

namespace domus {
namespace {

// The lists and the export read the Reading world; each writing bench has a world of its own, so
// what one writes never reaches another's figures.
enum class Use { Reading, Generating, BackingUp };

bench::World& world(int scale, Use use = Use::Reading) {
  static std::map<std::pair<int, Use>, std::unique_ptr<bench::World>> worlds;
  auto& w = worlds[{scale, use}];
  if (!w) w = std::make_unique<bench::World>(bench::seedSql(scale, dates::Today()).c_str(), &bench::answers());
  return *w;
}

// One screen's call: the method and its JSON arguments as the page sends them, the raw queries that
// read the same rows, and how many entries the answer must hold (-1: not checked).
struct Case {
  const char* method;
  std::string args;
  std::vector<bench::Query> raw;
  int64_t entries;
};

Case makeCase(const std::string& name, int scale) {
  const auto c = bench::seedCounts(scale);
  const std::string month = dates::CurrentMonth(), today = dates::Today();
  if (name == "ListHouses") return {"ListHouses", R"(["","all"])", {{houseListSql(false, false), {}}}, c.houses};
  if (name == "ListHouseOptions")
    return {"ListHouseOptions",
            "[]",
            {{"SELECT id, building_name, room_no, status FROM house ORDER BY building_name, room_no", {}}},
            c.houses};
  if (name == "ListTenants") return {"ListTenants", R"(["",0])", {{tenantListSql(false, false), {}}}, c.houses};
  if (name == "ListBills")
    return {"ListBills",
            R"([{"month":")" + month + R"(","status":"all","keyword":""}])",
            {{"SELECT config_key, config_value FROM sys_config", {}}, {billListSql(true, false), {month}}},
            c.houses};
  if (name == "ListRepairs") return {"ListRepairs", R"(["","all"])", {{repairListSql(false, false), {}}}, c.repairs};
  if (name == "ListFinances")
    return {
        "ListFinances", R"([")" + month + R"(","all",""])", {{financeListSql(true, false, false), {month + "%"}}}, -1};
  if (name == "ListAttachments")
    return {"ListAttachments",
            "[1]",
            {{"SELECT id, tenant_id, file_name, file_path, file_type, created_at FROM tenant_attachment "
              "WHERE tenant_id=? ORDER BY id",
              {"1"}}},
            c.attachments / c.houses};
  if (name == "ListUsers")
    return {"ListUsers",
            "[]",
            {{"SELECT id, username, password_hash, role, is_disabled, created_at FROM sys_user ORDER BY id", {}}},
            -1};
  // The dashboard's queries in its order.
  return {"GetDashboard",
          "[]",
          {{"SELECT config_key, config_value FROM sys_config", {}},
           {"SELECT COUNT(*) FROM house", {}},
           {"SELECT status, COUNT(*) FROM house GROUP BY status", {}},
           {"SELECT COUNT(*) FROM tenant t JOIN house h ON h.id = t.house_id", {}},
           {kReminderBillsSql, {}},
           {kExpiringContractsSql, {today, bench::dateAfter(today, 30)}},
           {kFinanceMonthSumSql, {month + "%"}}},
          -1};
}

int64_t entriesOf(const nlohmann::json& j) {
  if (j.is_array()) return static_cast<int64_t>(j.size());
  if (j.contains("items")) return static_cast<int64_t>(j["items"].size());
  if (j.contains("list")) return static_cast<int64_t>(j["list"].size());
  return -1;
}

// The method table's call (A) against the raw reading (B), in pairs, after one checked call each.
void family(benchmark::State& state, const std::string& name, int scale) {
  auto& w = world(scale);
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  Case k = makeCase(name, scale);
  auto first = w.methods().call(k.method, k.args);
  if (!first) return state.SkipWithError(first.error().text.c_str());
  auto j = nlohmann::json::parse(*first);
  if (k.entries >= 0 && entriesOf(j) != k.entries) return state.SkipWithError("wrong number of entries");
  if (bench::readAll(w.raw(), k.raw) < 0) return state.SkipWithError("raw query failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(w.methods().call(k.method, k.args)); },
      [&] { benchmark::DoNotOptimize(bench::readAll(w.raw(), k.raw)); });
  state.counters["bytes"] = static_cast<double>(first->size());
}

const bool registered = [] {
  for (int scale : {1, 10}) {
    for (const char* name : {"ListHouses", "ListHouseOptions", "ListTenants", "ListBills", "ListRepairs",
                             "ListFinances", "ListAttachments", "ListUsers", "GetDashboard"}) {
      std::string id = "BM_S" + std::to_string(scale) + "_" + name;
      benchmark::RegisterBenchmark(id.c_str(), [=](benchmark::State& s) {
        family(s, name, scale);
      })->Apply(bench::paired);
    }
  }
  return true;
}();

}  // namespace
}  // namespace domus

namespace domus {
namespace {

// Opening the store on the scale-1 file, as the program does at every start (settings, schema
// check, default row).
void BM_S1_OpenStore(benchmark::State& state) {
  auto& w = world(1);
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  const std::string path = w.app().dbPath();
  for (auto _ : state) {
    auto store = Store::Open(path);
    if (!store) return state.SkipWithError(store.error().text.c_str());
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK(BM_S1_OpenStore)->Unit(benchmark::kMillisecond);

// One month's bills for all 500 tenants, through the method table; each run a month not billed
// yet, so every run writes 500 bills.
void BM_S1_GenerateBills(benchmark::State& state) {
  auto& w = world(1, Use::Generating);
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  static int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int m = next++;
    char args[32];
    std::snprintf(args, sizeof args, "[\"%04d-%02d\"]", 2100 + m / 12, m % 12 + 1);
    state.ResumeTiming();
    auto r = w.methods().call("GenerateBills", args);
    if (!r) return state.SkipWithError(r.error().text.c_str());
    if (*r != std::to_string(bench::seedCounts(1).houses)) return state.SkipWithError(("created " + *r).c_str());
  }
}
BENCHMARK(BM_S1_GenerateBills)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace domus

namespace domus {
namespace {

// Everything as one spreadsheet at scale 1 (60,000 bills, 70,000 ledger entries), through the
// method table as the settings screen asks for it, the dialog answered with a path. Besides the
// time, peak_MiB: what one export adds to the resident set of a fresh program idling with the data
// set open, measured once per run by domus_peak in a process of its own.
void BM_S1_ExportAll(benchmark::State& state) {
  auto& w = world(1);
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  const std::string path = bench::outDir() + "/s1-all.xlsx";
  bench::answers().set(path);
  auto peak = bench::peakGrowthMiB(w, path, "ExportData", R"(["all"])");
  if (!peak) return state.SkipWithError(peak.error().text.c_str());
  for (auto _ : state) {
    auto r = w.methods().call("ExportData", R"(["all"])");
    if (!r) return state.SkipWithError(r.error().text.c_str());
  }
  state.counters["peak_MiB"] = *peak;
  state.counters["file_MiB"] = bench::fileMiB(path);
}
BENCHMARK(BM_S1_ExportAll)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_S1_Backup(benchmark::State& state) { bench::backupLoop(state, world(1, Use::BackingUp), "s1-backup.db"); }
BENCHMARK(BM_S1_Backup)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_S1_Restore(benchmark::State& state) {
  bench::restoreLoop(state, world(1, Use::BackingUp), "s1-restore-source.db");
}
BENCHMARK(BM_S1_Restore)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace domus
