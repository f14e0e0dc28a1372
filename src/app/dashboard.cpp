// Reminders and the dashboard's figures.
#include "app/app.h"
#include "store/dates.h"
#include "text/text.h"

namespace domus {
namespace {

// Contracts are watched a fixed 30 days ahead, whatever the rent reminder window.
constexpr int64_t kContractDays = 30;

// Adds the unrounded totals and rounds once at the end; an empty list gives 0.
double sumFees(const std::vector<Reminder>& list) {
  double sum = 0;
  for (const auto& r : list) sum += r.TotalFee;
  return text::RoundMoney(sum);
}

}  // namespace

// Fails as a whole if either query fails, unlike GetDashboard, which tolerates a failed contract
// query. The window is read once, so the ReminderDays returned is the one the bills were split by.
Result<ReminderBundle> App::GetReminders(const Caller& caller) {
  int64_t window = reminderDays(*caller.store);
  auto bills = caller.store->ListReminderBills(window);
  if (!bills) return std::unexpected(bills.error());
  auto contracts = caller.store->ListExpiringContracts(kContractDays);
  if (!contracts) return std::unexpected(contracts.error());
  return ReminderBundle{.Upcoming = std::move(bills->upcoming),
                        .Overdue = std::move(bills->overdue),
                        .ContractExpiring = std::move(*contracts),
                        .ReminderDays = window};
}

Result<Dashboard> App::GetDashboard(const Caller& caller) {
  Dashboard d;
  d.ReminderDays = reminderDays(*caller.store);
  d.Today = dates::Today();

  auto houses = caller.store->CountHouses();
  if (!houses) return std::unexpected(houses.error());
  d.Stats.TotalHouses = *houses;
  auto statuses = caller.store->HouseStatusCounts();
  if (!statuses) return std::unexpected(statuses.error());
  // These come from a separate query from TotalHouses, so the three need not add up to it: a house
  // with any other status is in the total but on none of these figures.
  d.Stats.Vacant = (*statuses)["vacant"];
  d.Stats.Rented = (*statuses)["rented"];
  d.Stats.Repairing = (*statuses)["repairing"];
  auto tenants = caller.store->CountListedTenants();
  if (!tenants) return std::unexpected(tenants.error());
  d.Stats.TenantCount = *tenants;

  auto bills = caller.store->ListReminderBills(d.ReminderDays);
  if (!bills) return std::unexpected(bills.error());
  d.Upcoming = std::move(bills->upcoming);
  d.Overdue = std::move(bills->overdue);
  // Counted from d's own lists, since the ones in bills have just been moved out.
  d.Stats.UpcomingCount = static_cast<int64_t>(d.Upcoming.size());
  d.Stats.UpcomingAmount = sumFees(d.Upcoming);
  d.Stats.ArrearsCount = static_cast<int64_t>(d.Overdue.size());
  d.Stats.ArrearsAmount = sumFees(d.Overdue);

  // The one figure whose failure is not reported: the card just shows no contracts.
  if (auto contracts = caller.store->ListExpiringContracts(kContractDays)) d.ContractExpiring = std::move(*contracts);

  // The ledger is for administrators only; nobody else's call reads it.
  if (caller.user.IsAdmin) {
    auto month = caller.store->SumFinanceByMonth(dates::CurrentMonth());
    if (!month) return std::unexpected(month.error());
    d.MonthIncome = text::RoundMoney(month->income);
    d.MonthOutcome = text::RoundMoney(month->outcome);
    // Taken from the unrounded sums, not from the two figures above. It can fall below zero, hence
    // the signed rounding: income 1000 and outcome 1250.5 give -250.5.
    d.MonthNet = text::RoundMoneySigned(month->income - month->outcome);
  }
  // For anyone but an administrator the three month figures leave here as Dashboard initialised
  // them.
  return d;
}

}  // namespace domus
