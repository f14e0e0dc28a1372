// The receipt list as the page asks for it (the rent screen's marks for one month, and 收据记录
// over every month), through the method table in pairs with the same query on the bare sqlite3
// API, over ten years: 500 tenants × 120 months = 60,000 collected bills, each with its receipt.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pairs.h"
#include "world.h"

namespace domus {
namespace {

constexpr int kTenants = 500;
constexpr int kMonths = 120;

// One tenant per house; every bill of 2015-01 to 2024-12 collected on the 3rd and receipted on
// the day, numbered per year; a few voided ones with their reissue would not change the sizes.
constexpr const char* kSeed = R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
INSERT INTO house(building_name, room_no, rent_price, status, created_at)
SELECT ((i - 1) / 50 + 1) || '栋', printf('%03d', (i - 1) % 50 + 101), 900 + i % 5 * 100, 'rented', '2015-01-01 08:00:00'
FROM n;
INSERT INTO tenant(house_id, name, phone, created_at)
SELECT id, '租客' || id, '139' || printf('%08d', id), '2015-01-01 08:00:00' FROM house;
WITH RECURSIVE m(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM m WHERE k < 119)
INSERT INTO rent_bill(tenant_id, bill_month, rent_fee, water_fee, elec_fee, total_fee, is_paid, paid_time, due_date,
                      created_at)
SELECT t.id, printf('%04d-%02d', 2015 + k / 12, k % 12 + 1), h.rent_price, 20, 45.5, h.rent_price + 65.5, 1,
       printf('%04d-%02d-03', 2015 + k / 12, k % 12 + 1), '', '2015-01-01 08:00:00'
FROM m, tenant t JOIN house h ON h.id = t.house_id;
INSERT INTO receipt(receipt_no, ref_id, tenant_id, tenant_name, house_name, bill_month, rent_fee, water_fee, elec_fee,
                    total_fee, total_upper, paid_date, pay_method, payee, issued_at, issued_by)
SELECT 'SJ' || substr(b.bill_month, 1, 4) ||
         printf('%06d', ROW_NUMBER() OVER (PARTITION BY substr(b.bill_month, 1, 4) ORDER BY b.id)),
       b.id, t.id, t.name, h.building_name || '-' || h.room_no, b.bill_month, b.rent_fee, b.water_fee, b.elec_fee,
       b.total_fee, '壹仟零陆拾伍元伍角', b.paid_time, '微信', '房东', b.paid_time || ' 10:00:00', '房东'
FROM rent_bill b JOIN tenant t ON t.id = b.tenant_id JOIN house h ON h.id = t.house_id ORDER BY b.id;
COMMIT;
)sql";

bench::World& world() {
  static bench::World w(kSeed);
  static const bool planned = (w.printPlan("ListReceipts one month", receiptListSql(true, false, true)),
                               w.printPlan("ListReceipts all", receiptListSql(false, false, false)), true);
  (void)planned;
  return w;
}

// The same SELECT the store runs, read into records: no mismatch, no JSON.
bool rawList(sqlite3* db, const std::string& sql, const char* month, std::vector<Receipt>& out) {
  out.clear();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) return false;
  if (month) {
    sqlite3_bind_text(st, 1, month, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, "valid", -1, SQLITE_STATIC);
  }
  auto text = [&](int c) { return bench::columnText(st, c); };
  auto real = [&](int c) { return sqlite3_column_double(st, c); };
  auto integer = [&](int c) { return static_cast<int64_t>(sqlite3_column_int64(st, c)); };
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    out.push_back(Receipt{.ID = integer(0),
                          .ReceiptNo = text(1),
                          .Kind = text(2),
                          .RefID = integer(3),
                          .TenantID = integer(4),
                          .TenantName = text(5),
                          .HouseName = text(6),
                          .BillMonth = text(7),
                          .RentFee = real(8),
                          .WaterFee = real(9),
                          .ElecFee = real(10),
                          .OtherFee = real(11),
                          .TotalFee = real(12),
                          .TotalUpper = text(13),
                          .WaterDetail = text(14),
                          .ElecDetail = text(15),
                          .PaidDate = text(16),
                          .PayMethod = text(17),
                          .Payee = text(18),
                          .Remark = text(19),
                          .Status = text(20),
                          .VoidReason = text(21),
                          .VoidedAt = text(22),
                          .PrintCount = integer(23),
                          .LastPrintedAt = text(24),
                          .IssuedAt = text(25),
                          .IssuedBy = text(26),
                          .Mismatch = {}});
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

// The list through the method table (A) against the same SELECT read into records (B), in pairs,
// after one checked call of each: every receipt, none flagged against its bill.
void family(benchmark::State& state, const char* filter, const char* month, size_t want) {
  auto& w = world();
  if (!w.error().empty()) return state.SkipWithError(w.error().c_str());
  const std::string args = std::string("[") + filter + "]";
  auto first = w.methods().call("ListReceipts", args);
  if (!first) return state.SkipWithError(first.error().text.c_str());
  auto list = nlohmann::json::parse(*first);
  if (list.size() != want) return state.SkipWithError("wrong number of receipts");
  for (const auto& r : list)
    if (r["mismatch"] != "" || r["receiptNo"].get<std::string>().size() != 12)
      return state.SkipWithError("a bad receipt");
  const std::string sql = receiptListSql(month != nullptr, false, month != nullptr);
  std::vector<Receipt> receipts;
  if (!rawList(w.raw(), sql, month, receipts) || receipts.size() != want)
    return state.SkipWithError("raw query failed");
  bench::pairs(
      state, [&] { benchmark::DoNotOptimize(w.methods().call("ListReceipts", args)); },
      [&] {
        rawList(w.raw(), sql, month, receipts);
        benchmark::DoNotOptimize(receipts.data());
      });
  state.counters["receipts"] = static_cast<double>(want);
  state.counters["bytes"] = static_cast<double>(first->size());
}

void BM_ListReceiptsMonth(benchmark::State& state) {
  family(state, R"({"keyword":"","month":"2024-12","status":"valid"})", "2024-12", kTenants);
}
void BM_ListReceiptsAll(benchmark::State& state) {
  family(state, R"({"keyword":"","month":"all","status":"all"})", nullptr, kTenants * kMonths);
}

BENCHMARK(BM_ListReceiptsMonth)->Apply(bench::paired);
BENCHMARK(BM_ListReceiptsAll)->Apply(bench::paired);

}  // namespace
}  // namespace domus
