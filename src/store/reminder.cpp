/*
 * Finds what needs a reminder: contracts that end within a number of days, and unpaid bills that
 * are overdue or soon due. Both lists read today's date once and use it throughout, so a call
 * running past midnight stays consistent. Contracts are selected by date range in SQL, while
 * unpaid bills are all read and then sorted into two lists by their computed status.
 */
#include <ctime>

#include "base/os.h"
#include "store/dates.h"
#include "store/store.h"

namespace domus {
namespace {

// The date `days` calendar days after a valid date, through the local calendar (mktime folds the
// day count into months and years).
std::string addDays(const std::string& date, int64_t days) {
  auto midnight = dates::ParseDate(date);
  if (!midnight) return date;
  std::tm tm = os::localTime(*midnight);
  // The day may run past the month's end until mktime folds it: 2024-01-30 plus 5 gives day 35 of
  // January, which becomes 2024-02-04.
  tm.tm_mday += static_cast<int>(days);
  tm.tm_hour = 12;  // clear of any clock change at midnight
  // The flag copied from the start date may not hold on the target date, so -1 has mktime work it
  // out.
  tm.tm_isdst = -1;
  tm = os::localTime(std::mktime(&tm));
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace

// Dates are compared as text, which matches calendar order only while they are stored as
// zero-padded YYYY-MM-DD.
const char* const kExpiringContractsSql =
    "SELECT t.id, h.building_name || '-' || h.room_no, t.name, t.expire_date "
    "FROM tenant t JOIN house h ON h.id = t.house_id "
    "WHERE t.expire_date <> '' AND t.expire_date >= ? AND t.expire_date <= ? "
    "ORDER BY t.expire_date";

// Both ends count: with today 2024-05-01 and 30 days, contracts ending from 2024-05-01 to
// 2024-05-31 are listed. Contracts that have already ended are left out, and a negative day count
// gives an empty list.
Result<std::vector<ContractReminder>> Store::ListExpiringContracts(int64_t days) {
  std::string today = dates::Today();
  std::string last = addDays(today, days);
  auto l = lease();
  auto st = l.query(kExpiringContractsSql, today, last);
  if (!st) return std::unexpected(st.error());
  return st->collect([&](const db::Stmt& s) {
    ContractReminder c{
        .TenantID = s.int64(0), .HouseName = s.text(1), .TenantName = s.text(2), .ExpireDate = s.text(3), .Days = 0};
    c.Days = dates::DaysBetween(today, c.ExpireDate);
    return c;
  });
}

// The literal is_paid = 0 matches the condition of the partial index idx_bill_unpaid_due, which
// holds unpaid bills in due date order.
const std::string kReminderBillsSql = std::string(kBillSelectSql) + "WHERE b.is_paid = 0 ORDER BY b.due_date";

Result<Store::ReminderLists> Store::ListReminderBills(int64_t window) {
  std::string today = dates::Today();
  auto l = lease();
  auto st = l.prepare(kReminderBillsSql);
  if (!st) return std::unexpected(st.error());
  ReminderLists lists;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return lists;
    Bill b = readBillRow(*st);
    ApplyBillStatus(b, window, today);
    // "unpaid" (further ahead than the window, or with no due date at all) is no reminder.
    if (b.Status != "overdue" && b.Status != "upcoming") continue;
    // Taken before the push because Status is moved into the Reminder ahead of Days, which still
    // needs to know the case.
    bool overdue = b.Status == "overdue";
    (overdue ? lists.overdue : lists.upcoming)
        .push_back(Reminder{.BillID = b.ID,
                            .HouseName = std::move(b.HouseName),
                            .TenantName = std::move(b.TenantName),
                            .BillMonth = std::move(b.BillMonth),
                            .TotalFee = b.TotalFee,
                            .DueDate = std::move(b.DueDate),
                            .Status = std::move(b.Status),
                            .Days = overdue ? b.DaysOverdue : b.DaysToDue});
  }
}

// Uses the same join to house as the contract list, so both cover the same tenants.
Result<int64_t> Store::CountListedTenants() {
  return lease().scalar("SELECT COUNT(*) FROM tenant t JOIN house h ON h.id = t.house_id");
}

}  // namespace domus
