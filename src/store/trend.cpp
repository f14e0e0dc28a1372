// The ledger's month-by-month sums for the dashboard's trend.
#include <cstdio>
#include <map>
#include <string>

#include "store/store.h"

namespace domus {

// Bounds are month texts ("2024-05" ≤ created_at < "2024-06"), so an entry falls in a month exactly
// when its timestamp starts with it, as the month's LIKE prefix in SumFinanceByMonth has it; the
// range is one scan of the created_at index.
const char* const kFinanceTrendSql =
    "SELECT substr(created_at, 1, 7) AS m, type, SUM(amount), "
    "SUM(CASE WHEN (type = 'income' AND subject = '押金收入') "
    "OR (type = 'outcome' AND subject IN ('押金退还', '押金抵扣')) THEN amount ELSE 0 END) "
    "FROM finance_record WHERE created_at >= ?1 AND created_at < ?2 GROUP BY m, type";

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
  std::map<std::string, size_t, std::less<>> slot;
  for (int64_t i = count - 1; i >= 0; --i) {
    std::string m = shiftMonth(last, -i);
    if (m.empty()) return fail("月份格式不正确");
    slot[m] = months.size();
    months.push_back(TrendMonth{.Month = m});
  }
  if (months.empty()) return months;
  auto l = lease();
  auto st = l.query(kFinanceTrendSql, months.front().Month, shiftMonth(last, 1));
  if (!st) return std::unexpected(st.error());
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return months;
    // A timestamp that is no month text ("2024-1…") sorts inside the range yet names none of them.
    auto at = slot.find(st->text(0));
    if (at == slot.end()) continue;
    TrendMonth& m = months[at->second];
    // Exactly these two types, as the month's totals count them.
    std::string type = st->text(1);
    if (type == "income") {
      m.Income = st->real(2);
      m.DepositIncome = st->real(3);
    } else if (type == "outcome") {
      m.Outcome = st->real(2);
      m.DepositOutcome = st->real(3);
    }
  }
}

}  // namespace domus
