// The dashboard's twelve-month income and expense trend.
#include "app/app.h"
#include "store/dates.h"
#include "text/text.h"

namespace domus {

Result<FinanceTrend> App::GetFinanceTrend(const Caller& caller, int64_t months) {
  if (months < 1 || months > 24) return fail("月份数需在 1~24 之间");
  auto sums = caller.store->SumFinanceByMonths(dates::CurrentMonth(), months);
  if (!sums) return std::unexpected(sums.error());
  FinanceTrend trend;
  trend.Months = std::move(*sums);
  // Rounded as the dashboard rounds the month's figures, so this month's bars equal its cards.
  for (TrendMonth& m : trend.Months) {
    m.Net = text::RoundMoneySigned(m.Income - m.Outcome);
    m.Income = text::RoundMoney(m.Income);
    m.Outcome = text::RoundMoney(m.Outcome);
    m.DepositIncome = text::RoundMoney(m.DepositIncome);
    m.DepositOutcome = text::RoundMoney(m.DepositOutcome);
  }
  trend.From = trend.Months.front().Month;
  trend.To = trend.Months.back().Month;
  return trend;
}

}  // namespace domus
