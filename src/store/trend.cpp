// The ledger's month-by-month sums for the dashboard's trend.
#include <cstdio>
#include <string>

#include "store/store.h"

namespace domus {

// One month: the timestamps from the month's text up to the text with its last character raised
// ("2024-05" ≤ created_at < "2024-06", "2023-12" ≤ created_at < "2023-13"), which is exactly those
// starting with the month, as the month's LIKE prefix in SumFinanceByMonth has it. One range of the
// created_at index and one pass, without sorting.
const char* const kFinanceTrendSql =
    "SELECT IFNULL(SUM(CASE WHEN type = 'income' THEN amount END), 0), "
    "IFNULL(SUM(CASE WHEN type = 'outcome' THEN amount END), 0), "
    "IFNULL(SUM(CASE WHEN type = 'income' AND subject = '押金收入' THEN amount END), 0), "
    "IFNULL(SUM(CASE WHEN type = 'outcome' AND subject IN ('押金退还', '押金抵扣') THEN amount END), 0) "
    "FROM finance_record WHERE created_at >= ?1 AND created_at < ?2";

std::string shiftMonth(std::string_view month, int64_t delta) {
  int year = 0, mon = 0;
  char tail = 0;
  std::string m(month);
  if (m.size() != 7 || std::sscanf(m.c_str(), "%4d-%2d%c", &year, &mon, &tail) != 2 || mon < 1 || mon > 12) return {};
  int64_t index = int64_t(year) * 12 + (mon - 1) + delta;
  if (index < 0 || index >= 10000 * 12) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d", static_cast<int>(index / 12), static_cast<int>(index % 12 + 1));
  return buf;
}

Result<std::vector<TrendMonth>> Store::SumFinanceByMonths(const std::string& last, int64_t count) {
  std::vector<TrendMonth> months;
  for (int64_t i = count - 1; i >= 0; --i) {
    std::string m = shiftMonth(last, -i);
    if (m.empty()) return fail("月份格式不正确");
    months.push_back(TrendMonth{.Month = m});
  }
  auto l = lease();
  for (TrendMonth& m : months) {
    // Exactly the types "income" and "outcome", as the month's totals count them.
    std::string end = m.Month;
    ++end.back();
    auto st = l.query(kFinanceTrendSql, m.Month, end);
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) continue;
    m.Income = st->real(0);
    m.Outcome = st->real(1);
    m.DepositIncome = st->real(2);
    m.DepositOutcome = st->real(3);
  }
  return months;
}

}  // namespace domus
