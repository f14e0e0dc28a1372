// The spreadsheet import at the size of its limit: a landlord's workbook of 5,000 rooms, each row
// with a tenant, read and checked against a register of 2,000 houses, as the dialog asks for it,
// in pairs with the register's raw reading the check starts from.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "app/json.h"
#include "app/sheet_reader.h"
#include "app/workbook.h"
#include "desktop.h"
#include "pairs.h"
#include "world.h"

namespace domus {
namespace {

constexpr int kRows = 5000;
constexpr size_t kHouses = 2000;  // the seed's register

// 2,000 houses in buildings 1栋 … 20栋, every other one with a tenant.
constexpr const char* kSeed = R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO house(building_name, room_no, room_type, area, rent_price, deposit, status, remark, created_at)
SELECT ((i - 1) / 100 + 1) || '栋', printf('%03d', (i - 1) % 100 + 1), '单间', 20, 900, 900, 'vacant', '',
       '2024-01-01 08:00:00' FROM n;
INSERT INTO tenant(house_id, name, phone, created_at) SELECT id, '租客' || id, '', '2024-01-01 08:00:00'
FROM house WHERE id % 2 = 0;
UPDATE house SET status = 'rented' WHERE id % 2 = 0;
COMMIT;
)sql";

struct Fixture {
  bench::World world{kSeed, &bench::answers()};
  std::string file;
  std::string token;
  ImportOptions options;
  std::string error;

  Fixture() {
    if (!world.error().empty()) {
      error = world.error();
      return;
    }
    // New buildings, so every row passes and is checked to its end.
    file = world.configHome() + "/landlord.xlsx";
    auto wb = xlsx::Workbook::create(file);
    if (!wb) {
      error = wb.error().text;
      return;
    }
    const std::vector<std::string> headers = {"楼栋", "房号", "户型",     "面积",     "月租金",   "押金",    "状态",
                                              "姓名", "电话", "身份证号", "入住日期", "到期日期", "付款周期"};
    auto ok = wb->writeSheet("房源", headers, xlsx::Rows{kRows, [](size_t i, std::vector<xlsx::Cell>& row) {
                                                           row = {std::to_string(i / 100 + 21) + "栋",
                                                                  std::to_string(101 + i % 100),
                                                                  std::string("单间"),
                                                                  20.0,
                                                                  std::string("¥1,500"),
                                                                  3000.0,
                                                                  std::string("空置"),
                                                                  "租客" + std::to_string(i),
                                                                  13800000000.0 + static_cast<double>(i),
                                                                  std::string("110101199003070011"),
                                                                  std::string("2024/3/1"),
                                                                  std::string("2025年2月28日"),
                                                                  std::string("月付")};
                                                         }});
    if (ok) ok = wb->close();
    if (!ok) {
      error = ok.error().text;
      return;
    }
    bench::answers().set(file);
    auto chosen = world.methods().run<&App::ChooseImportFile>();
    if (!chosen || !*chosen) {
      error = chosen ? "no file chosen" : chosen.error().text;
      return;
    }
    token = (*chosen)->Token;
    auto sheet = world.methods().run<&App::GetImportSheet>(token, int64_t{0}, int64_t{0});
    if (!sheet) {
      error = sheet.error().text;
      return;
    }
    options.HeaderRow = sheet->HeaderRow;
    options.Mapping = sheet->SuggestedMapping;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The register as the check reads it, on the bare sqlite3 API.
void readRegister(sqlite3* db, const std::string& sql, std::vector<std::pair<std::string, std::string>>& pairs) {
  pairs.clear();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) pairs.emplace_back(bench::columnText(st, 1), bench::columnText(st, 2));
  sqlite3_finalize(st);
}

// What PreviewImport answers the page, JSON included (the sheet is read once and held), against the
// register's raw reading the check starts from, in pairs, after one checked call of each.
void BM_ImportPreview(benchmark::State& state) {
  auto& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  const std::string args = "[" + json::text(f.token) + "," + json::text(f.options) + "]";
  auto first = f.world.methods().call("PreviewImport", args);
  if (!first) return state.SkipWithError(first.error().text.c_str());
  auto preview = nlohmann::json::parse(*first);
  if (preview["okCount"] != kRows) return state.SkipWithError("rows were refused");
  const std::string sql = houseListSql(false, false);
  std::vector<std::pair<std::string, std::string>> houses;
  readRegister(f.world.raw(), sql, houses);
  if (houses.size() != kHouses) return state.SkipWithError("raw query failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(f.world.methods().call("PreviewImport", args)); },
      [&] {
        readRegister(f.world.raw(), sql, houses);
        benchmark::DoNotOptimize(houses.data());
      });
  state.counters["bytes"] = static_cast<double>(first->size());
}

// Opening the chosen file: the archive, its shared parts and the sheet's count, then the sheet.
void BM_ImportReadWorkbook(benchmark::State& state) {
  auto& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  for (auto _ : state) {
    std::FILE* in = std::fopen(f.file.c_str(), "rb");
    std::string bytes;
    char buf[1 << 16];
    while (size_t n = std::fread(buf, 1, sizeof buf, in)) bytes.append(buf, n);
    std::fclose(in);
    auto book = xlsx::Book::open(std::move(bytes));
    if (!book) return state.SkipWithError(book.error().text.c_str());
    auto sheet = book->read(0);
    if (!sheet || sheet->rows.size() != kRows + 1) return state.SkipWithError("sheet not read");
    benchmark::DoNotOptimize(sheet);
  }
}

BENCHMARK(BM_ImportPreview)->Apply(bench::paired);
BENCHMARK(BM_ImportReadWorkbook)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace domus
