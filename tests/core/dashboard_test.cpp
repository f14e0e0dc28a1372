/*
 * Checks the reminder lists and dashboard figures against a clock fixed with at(), or the real one
 * where the date does not matter. Rows are mostly written by plain SQL, then read through the
 * store, the App methods or the JSON method table, so both the numbers and the text sent to the
 * page are covered. Reminders supplies the tenants and the contract list, and DashboardFigures
 * builds on it with bills and the rent window. The App calls need a signed-in user first. Two
 * tests read SQLite's query plan to keep the reminder queries on their indexes.
 */
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "store/dates.h"
#include "support.h"

namespace domus {
namespace {

using testing::addHouse;
using testing::at;
using testing::errorOf;

class Reminders : public testing::AppFixture {
 protected:
  // The fixed clock is not part of the fixture and would outlive it, so the real one is put back
  // here, which also happens when a test stops early at a failed ASSERT.
  ~Reminders() override { dates::SetClockForTesting(std::nullopt); }

  void sql(const std::string& text) { ASSERT_TRUE(store().lease().exec(text.c_str())) << text; }
  // Tenants are written straight into their table: these tests need only the rows.
  int64_t addTenant(int64_t houseId, const std::string& name, const std::string& expire = "") {
    // The insert and lastInsertId share one lease because SQLite keeps the last row id per
    // connection.
    auto l = store().lease();
    auto ok = l.run("INSERT INTO tenant(house_id, name, expire_date, created_at) VALUES(?, ?, ?, 't')", houseId, name,
                    expire);
    EXPECT_TRUE(ok) << errorOf(ok);
    return l.lastInsertId();
  }
  Result<std::string> call(const std::string& method, const std::string& args = "[]") {
    return methods_.call(method, args);
  }
  // Reduces each reminder to tenant name and days left, in the order the store returns them. A
  // failed query fails the test and yields an empty list.
  std::vector<std::pair<std::string, int64_t>> contracts(int64_t days) {
    auto r = store().ListExpiringContracts(days);
    EXPECT_TRUE(r) << errorOf(r);
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto& c : r.value_or(std::vector<ContractReminder>{})) out.emplace_back(c.TenantName, c.Days);
    return out;
  }
};

// The window is closed at both ends: from 2024-05-01, 30 days reach 2024-05-31, and 2024-06-01 is
// out. From 2024-02-15 there are 14 days to February 29th and 16 more to March 16th. The malformed
// "2024-05-1x" is still listed, since as text it sorts between "2024-05-15" and "2024-05-31"; its
// day count is 0 because it cannot be parsed. An empty expiry date is not listed.
TEST_F(Reminders, ContractWindowIncludesTodayAndItsLastDay) {
  struct Case {
    std::string today;
    std::vector<std::pair<std::string, int64_t>> want;
  } cases[] = {
      {"2024-05-01 08:00:00", {{"今天", 0}, {"两周", 14}, {"坏日期", 0}, {"三十天", 30}}},
      // The window runs across a month end and February 29th of a leap year.
      {"2024-02-15 23:59:59", {{"闰年", 30}}},
      {"2024-12-15 00:00:00", {{"跨年", 30}}},
  };
  int64_t h = addHouse(store(), "3栋", "201", "rented");
  for (auto [name, expire] : std::vector<std::pair<std::string, std::string>>{{"昨天", "2024-04-30"},
                                                                              {"今天", "2024-05-01"},
                                                                              {"两周", "2024-05-15"},
                                                                              {"三十天", "2024-05-31"},
                                                                              {"三十一天", "2024-06-01"},
                                                                              {"无期限", ""},
                                                                              {"坏日期", "2024-05-1x"},
                                                                              {"闰年", "2024-03-16"},
                                                                              {"闰年外", "2024-03-17"},
                                                                              {"跨年", "2025-01-14"},
                                                                              {"跨年外", "2025-01-15"}})
    addTenant(h, name, expire);
  // The times of day differ on purpose: one second before midnight and midnight itself must give
  // the same whole days as the morning.
  for (const auto& c : cases) {
    dates::SetClockForTesting(at(c.today));
    EXPECT_EQ(contracts(30), c.want) << c.today;
  }
  // A tenant whose house row is gone is not listed.
  sql("PRAGMA foreign_keys = OFF; DELETE FROM house; PRAGMA foreign_keys = ON;");
  // The same day listed four tenants in the first case, so an empty list now can only come from
  // the deleted house.
  dates::SetClockForTesting(at("2024-05-01 08:00:00"));
  EXPECT_TRUE(contracts(30).empty());
  EXPECT_EQ(store().CountListedTenants().value(), 0);
}

TEST_F(Reminders, ContractQuerySearchesTheExpireIndex) {
  auto l = store().lease();
  // EXPLAIN QUERY PLAN returns the steps SQLite would take instead of the rows; column 3 holds the
  // readable text of each step. The loop below joins them so that a failure prints the whole plan.
  auto st = l.prepare(std::string("EXPLAIN QUERY PLAN ") + kExpiringContractsSql);
  ASSERT_TRUE(st) << errorOf(st);
  std::string plan;
  while (st->step().value()) plan += st->text(3) + "\n";
  EXPECT_NE(plan.find("USING INDEX idx_tenant_expire"), std::string::npos) << plan;
}

class DashboardFigures : public Reminders {
 protected:
  // Rent and total are the same amount, and a paid bill takes its due date as the time of payment.
  // An empty due date is stored as it is, which lets a test exercise the fallback to the 5th of
  // the bill's month.
  int64_t addBill(int64_t tenantId, const std::string& month, double total, const std::string& due, bool paid = false) {
    auto l = store().lease();
    auto ok = l.run(
        "INSERT INTO rent_bill(tenant_id, bill_month, rent_fee, total_fee, is_paid, paid_time, due_date, created_at) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, 't')",
        tenantId, month, total, total, paid ? 1 : 0, paid ? due : std::string(), due);
    EXPECT_TRUE(ok) << errorOf(ok);
    return l.lastInsertId();
  }
  // Writes the table directly, so that a window such as 45, which SaveConfig would refuse, can be
  // stored.
  void setWindow(int days) {
    sql("UPDATE sys_config SET config_value='" + std::to_string(days) + "' WHERE config_key='rent_reminder_days'");
  }
  static std::vector<std::pair<std::string, int64_t>> dueDays(const std::vector<Reminder>& list) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto& r : list) out.emplace_back(r.DueDate, r.Days);
    return out;
  }
  // Runs as whoever is signed in; on an error the test fails and carries on with an all-zero
  // Dashboard.
  Dashboard dashboard() {
    auto d = methods_.run<&App::GetDashboard>();
    EXPECT_TRUE(d) << errorOf(d);
    return d.value_or(Dashboard{});
  }
  using Days = std::vector<std::pair<std::string, int64_t>>;
};

// An unpaid bill due before today is overdue; one due from today to the last day of the window is
// upcoming. With today at 2024-05-01 and a window of 7, the bill due on 05-08 is in and the one
// due on 05-09 is in neither list. The bill without a due date counts from 2024-02-05, which is 86
// days: 24 in February, 31, 30 and 1.
TEST_F(DashboardFigures, RemindersFollowTheStatusRuleInDueOrder) {
  signIn("租务员", "user");
  dates::SetClockForTesting(at("2024-05-01 09:00:00"));
  int64_t t = addTenant(addHouse(store(), "3栋", "201", "rented"), "李四", "2024-05-31");
  // Inserted out of due order.
  addBill(t, "2024-05", 1200, "2024-05-08");
  addBill(t, "2024-06", 1200, "2024-05-09");
  addBill(t, "2024-04", 1500, "2024-04-20");
  addBill(t, "2024-03", 1500, "2024-03-31", true);  // paid: never a reminder
  addBill(t, "2024-07", 1100.5, "2024-05-01");
  addBill(t, "2024-02", 900, "");  // no due date: its month's 5th, long past
  addBill(t, "2024-08", 800, "2024-05-03");
  int64_t gone = addTenant(addHouse(store(), "9栋", "909", "rented"), "已搬走");
  addBill(gone, "2024-04", 700, "2024-04-01");
  // Foreign keys are off for the delete so that the tenant and the bill stay behind without a
  // house. That bill, due 2024-04-01, must appear in no list and no total.
  sql("PRAGMA foreign_keys = OFF; DELETE FROM house WHERE building_name = '9栋'; PRAGMA foreign_keys = ON;");

  struct Case {
    int window;
    Days upcoming;
  } cases[] = {
      {7, {{"2024-05-01", 0}, {"2024-05-03", 2}, {"2024-05-08", 7}}},
      {3, {{"2024-05-01", 0}, {"2024-05-03", 2}}},
      {0, {{"2024-05-01", 0}}},
      {45, {{"2024-05-01", 0}, {"2024-05-03", 2}, {"2024-05-08", 7}}},  // out of range: 7
  };
  for (const auto& c : cases) {
    setWindow(c.window);
    auto bundle = methods_.run<&App::GetReminders>();
    ASSERT_TRUE(bundle) << errorOf(bundle);
    // The overdue list is the same for every window, because the window limits only what lies
    // ahead.
    EXPECT_EQ(dueDays(bundle->Overdue), (Days{{"2024-02-05", 86}, {"2024-04-20", 11}})) << c.window;
    EXPECT_EQ(dueDays(bundle->Upcoming), c.upcoming) << c.window;
    EXPECT_EQ(bundle->ReminderDays, c.window == 45 ? 7 : c.window);
    // The contract window stays 30 days whatever the rent window.
    ASSERT_EQ(bundle->ContractExpiring.size(), 1u) << c.window;
    EXPECT_EQ(bundle->ContractExpiring[0].Days, 30);
    for (const auto& r : bundle->Overdue) EXPECT_EQ(r.Status, "overdue");
    for (const auto& r : bundle->Upcoming) EXPECT_EQ(r.Status, "upcoming");
  }

  setWindow(7);
  // Compares the whole text, so key names, their order and the number format (1100.5 but 800) are
  // fixed too. The bill ids follow insertion, which is why the upcoming bills read 5, 7, 1 when
  // sorted by due date.
  EXPECT_EQ(
      call("GetReminders").value_or(""),
      R"({"upcoming":[{"billId":5,"houseName":"3栋-201","tenantName":"李四","billMonth":"2024-07","totalFee":1100.5,)"
      R"("dueDate":"2024-05-01","status":"upcoming","days":0},{"billId":7,"houseName":"3栋-201","tenantName":"李四",)"
      R"("billMonth":"2024-08","totalFee":800,"dueDate":"2024-05-03","status":"upcoming","days":2},{"billId":1,)"
      R"("houseName":"3栋-201","tenantName":"李四","billMonth":"2024-05","totalFee":1200,"dueDate":"2024-05-08",)"
      R"("status":"upcoming","days":7}],"overdue":[{"billId":6,"houseName":"3栋-201","tenantName":"李四",)"
      R"("billMonth":"2024-02","totalFee":900,"dueDate":"2024-02-05","status":"overdue","days":86},{"billId":3,)"
      R"("houseName":"3栋-201","tenantName":"李四","billMonth":"2024-04","totalFee":1500,"dueDate":"2024-04-20",)"
      R"("status":"overdue","days":11}],"contractExpiring":[{"tenantId":1,"houseName":"3栋-201","tenantName":"李四",)"
      R"("expireDate":"2024-05-31","days":30}],"reminderDays":7})");

  Dashboard d = dashboard();
  // The two overdue bills are 900 and 1500; the three upcoming ones are 1100.5, 800 and 1200. The
  // paid bill and the one without a house add nothing.
  EXPECT_EQ(d.Stats.ArrearsCount, 2);
  EXPECT_EQ(d.Stats.ArrearsAmount, 2400);
  EXPECT_EQ(d.Stats.UpcomingCount, 3);
  EXPECT_EQ(d.Stats.UpcomingAmount, 3100.5);
  EXPECT_EQ(dueDays(d.Overdue), (Days{{"2024-02-05", 86}, {"2024-04-20", 11}}));
  EXPECT_EQ(d.ReminderDays, 7);
  EXPECT_EQ(d.Today, "2024-05-01");
}

// Lists without rows must be written as [] and sums as 0, never as null. The window is 7 although
// no test code has set it.
TEST_F(DashboardFigures, EmptyStoreGivesZerosAndEmptyLists) {
  signIn("房东", "admin");
  EXPECT_EQ(call("GetDashboard").value_or(""),
            R"({"today":")" + dates::Today() +
                R"(","stats":{"totalHouses":0,"vacant":0,"rented":0,"repairing":0,"arrearsCount":0,"arrearsAmount":0,)"
                R"("upcomingCount":0,"upcomingAmount":0,"tenantCount":0},"upcoming":[],"overdue":[],)"
                R"("contractExpiring":[],"monthIncome":0,"monthOutcome":0,"monthNet":0,"reminderDays":7})");
}

TEST_F(DashboardFigures, HouseAndTenantCounters) {
  signIn("租务员", "user");
  for (auto [room, status] :
       {std::pair{"101", "vacant"}, {"102", "vacant"}, {"201", "rented"}, {"202", "rented"}, {"203", "rented"}})
    addHouse(store(), "3栋", room, status);
  // House ids count up from 1 in a fresh store, so 3 and 4 are rooms 201 and 202.
  addTenant(3, "甲");
  addTenant(4, "乙");
  Dashboard d = dashboard();
  EXPECT_EQ(d.Stats.TotalHouses, 5);
  EXPECT_EQ(d.Stats.Vacant, 2);
  EXPECT_EQ(d.Stats.Rented, 3);
  EXPECT_EQ(d.Stats.Repairing, 0);
  EXPECT_EQ(d.Stats.TenantCount, 2);
  // Another status text counts in the total only.
  sql("UPDATE house SET status = 'sold' WHERE room_no = '101'");
  d = dashboard();
  EXPECT_EQ(d.Stats.TotalHouses, 5);
  // One vacant and three rented remain, while the total still counts the sold house.
  EXPECT_EQ(d.Stats.Vacant + d.Stats.Rented + d.Stats.Repairing, 4);
}

TEST_F(DashboardFigures, AmountsAreSummedThenRounded) {
  signIn("房东", "admin");
  dates::SetClockForTesting(at("2024-05-01 09:00:00"));
  int64_t t = addTenant(addHouse(store(), "3栋", "201", "rented"), "李四");
  addBill(t, "2024-03", 100.004, "2024-03-05");
  addBill(t, "2024-04", 100.004, "2024-04-05");
  addBill(t, "2024-05", 0.333, "2024-05-02");
  addBill(t, "2024-06", 0.333, "2024-05-03");
  addBill(t, "2024-07", 0.333, "2024-05-04");
  Dashboard d = dashboard();
  // The unrounded sums are 200.008 and 0.999.
  EXPECT_EQ(d.Stats.ArrearsAmount, 200.01);  // rounding each first would give 200.00
  EXPECT_EQ(d.Stats.UpcomingAmount, 1);      // and 0.99 here
}

// May's income is 400 + 600 and its net is 1000 - 1200.5 = -200.5. The record one second before
// May 1st must stay out.
TEST_F(DashboardFigures, MonthFiguresOnlyForAnAdministrator) {
  dates::SetClockForTesting(at("2024-05-20 09:00:00"));
  for (auto [when, type, amount] : {std::tuple{"2024-05-01 08:00:00", "income", 400.0},
                                    {"2024-05-19 08:00:00", "income", 600.0},
                                    {"2024-05-02 08:00:00", "outcome", 1200.5},
                                    {"2024-04-30 23:59:59", "income", 99.0}}) {
    sql(std::string("INSERT INTO finance_record(type, amount, subject, created_at) VALUES('") + type + "', " +
        std::to_string(amount) + ", 'x', '" + when + "')");
  }
  struct Case {
    std::string role;
    double income, outcome, net;
  } cases[] = {{"admin", 1000, 1200.5, -200.5}, {"user", 0, 0, 0}};
  for (const auto& c : cases) {
    signIn(c.role == "admin" ? "房东" : "租务员", c.role);
    Dashboard d = dashboard();
    EXPECT_EQ(d.MonthIncome, c.income) << c.role;
    EXPECT_EQ(d.MonthOutcome, c.outcome) << c.role;
    EXPECT_EQ(d.MonthNet, c.net) << c.role;
  }
  // An ordinary user's call never reads the ledger: without its table only the administrator's fails.
  sql("DROP TABLE finance_record");
  // Still signed in as the ordinary user, because that is the last case of the loop; putting the
  // cases in another order would break this line.
  EXPECT_EQ(errorOf(methods_.run<&App::GetDashboard>()), "");
  signIn("房东", "admin");
  EXPECT_NE(errorOf(methods_.run<&App::GetDashboard>()), "");
}

// Only the contract query's failure is passed over; every other failing query is the answer.
TEST_F(DashboardFigures, OnlyTheContractQueryMayFailQuietly) {
  signIn("房东", "admin");
  // The clock is the real one here, so the lease ends today and the bill is due in 2000: the first
  // would be listed and the second is overdue on whatever day the test runs.
  int64_t t = addTenant(addHouse(store(), "3栋", "201", "rented"), "李四", dates::Today());
  addBill(t, "2024-05", 1000, "2000-01-05");
  // The index goes first because SQLite refuses to drop a column that an index uses.
  sql("DROP INDEX idx_tenant_expire; ALTER TABLE tenant DROP COLUMN expire_date");
  auto d = methods_.run<&App::GetDashboard>();
  ASSERT_TRUE(d) << errorOf(d);
  EXPECT_TRUE(d->ContractExpiring.empty());
  EXPECT_EQ(d->Stats.ArrearsCount, 1);
  EXPECT_NE(errorOf(methods_.run<&App::GetReminders>()), "") << "the reminders report it";

  // The drops add up: by the last case rent_bill and tenant are missing as well, yet the error has
  // to name the table just dropped.
  struct Case {
    std::string breakIt, want;
  } cases[] = {
      {"DROP TABLE rent_bill", "no such table: rent_bill"},
      {"DROP TABLE tenant_attachment; DROP TABLE tenant", "no such table: tenant"},
      {"DROP TABLE repair_record; DROP TABLE house", "no such table: house"},
  };
  for (const auto& c : cases) {
    sql(c.breakIt);
    EXPECT_NE(errorOf(methods_.run<&App::GetDashboard>()).find(c.want), std::string::npos)
        << c.breakIt << ": " << errorOf(methods_.run<&App::GetDashboard>());
    EXPECT_NE(errorOf(methods_.run<&App::GetReminders>()), "") << c.breakIt;
  }
}

// Goes by method name, as the page does, so the sign-in check is tested in front of the method. An
// ordinary user is enough for both.
TEST_F(DashboardFigures, GuardsThroughTheMethodTable) {
  for (const char* method : {"GetReminders", "GetDashboard"}) EXPECT_EQ(errorOf(call(method)), "请先登录") << method;
  signIn("租务员", "user");
  for (const char* method : {"GetReminders", "GetDashboard"}) EXPECT_EQ(errorOf(call(method)), "") << method;
}

// The unpaid bills are read in due order from the partial index, never from the whole table.
TEST_F(DashboardFigures, UnpaidBillsComeFromThePartialIndex) {
  auto l = store().lease();
  auto st = l.prepare(std::string("EXPLAIN QUERY PLAN ") + kReminderBillsSql);
  ASSERT_TRUE(st) << errorOf(st);
  std::string plan;
  while (st->step().value()) plan += st->text(3) + "\n";
  // A SCAN using this index walks its entries in due order. The absence of a temporary B-tree
  // shows that SQLite needs no separate sort.
  EXPECT_NE(plan.find("SCAN b USING INDEX idx_bill_unpaid_due"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

}  // namespace
}  // namespace domus
