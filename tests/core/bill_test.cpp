/*
 * Tests for rent bills: how a status is derived, how bills are listed, saved, collected, deleted
 * and generated, and what collection does to the ledger. Most cases send JSON arguments through
 * the app's method table, then read the bill and ledger rows back; a few call the store or the
 * status function directly. The fixture pins the clock to 2024-05-01, so day counts and stamped
 * dates can be written as literals, and it seeds rows by SQL to get states the methods would
 * refuse. Nobody is signed in at the start, so a test that writes through the table first signs in
 * as administrator.
 */
#include <atomic>
#include <functional>
#include <thread>

#include "clock.h"
#include "store/dates.h"
#include "support.h"

namespace domus {
namespace {

using testing::errorOf;

// Expected both when a new bill and when an edited one would give a tenant a second bill for the
// same month.
constexpr const char* kDuplicate = "该租客该账期已存在账单";

// One row of the ledger as the bill code writes it.
struct Entry {
  std::string type;
  double amount;
  std::string subject, remark;
  // Compares amounts exactly and leaves out the row id and creation time, so an entry that was
  // deleted and posted again with the same content still counts as equal.
  bool operator==(const Entry&) const = default;
};
// Lets a failed comparison print the row's fields. It sits in the namespace of Entry because the
// test library finds the operator through the argument's type.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{" << e.type << " " << e.amount << " " << e.subject << " " << e.remark << "}";
}
using Entries = std::vector<Entry>;

// Shared setup for the database tests. The helpers that return a string give the error text, with
// "" for success, so one comparison checks both the outcome and the message.
class Bills : public testing::AppFixture {
 protected:
  Bills() { today("2024-05-01"); }
  // The clock override is set through a static call and is not owned by the fixture, so it has to
  // be cleared here or it would carry over into the next test.
  ~Bills() override { dates::SetClockForTesting(std::nullopt); }

  void asAdmin() { signIn("房东", "admin"); }
  // The clock at ten in the morning of a local date.
  static void today(const std::string& date) { dates::SetClockForTesting(testing::at(date + " 10:00:00")); }

  // A failing ASSERT leaves this helper alone, not the test that called it: the failure is
  // recorded with the SQL text and the test runs on.
  void sql(const std::string& text) { ASSERT_TRUE(store().lease().exec(text.c_str())) << text; }
  // Works for any query that yields one integer, so tests also use it to fetch an id.
  int64_t count(const std::string& query) { return store().lease().scalar(query).value(); }

  // The rent is set by a second statement because addHouse is not given one. std::to_string writes
  // six decimals, so 1234.567 arrives as 1234.567000, the same number.
  int64_t house(const std::string& building, const std::string& room, double rent = 0) {
    int64_t id = testing::addHouse(store(), building, room, "rented");
    sql("UPDATE house SET rent_price=" + std::to_string(rent) + " WHERE id=" + std::to_string(id));
    return id;
  }
  // Tenants are written straight into their table: bills only need the row and its house.
  int64_t tenant(int64_t houseId, const std::string& name, const std::string& phone = "") {
    // The insert and lastInsertId() share one lease because SQLite keeps the last row id per
    // connection.
    auto l = store().lease();
    auto ok = l.run("INSERT INTO tenant(house_id, name, phone, created_at) VALUES(?, ?, ?, 't')", houseId, name, phone);
    EXPECT_TRUE(ok) << errorOf(ok);
    return l.lastInsertId();
  }
  // A bill written with SQL; id 0 lets the database choose.
  int64_t bill(int64_t tenantId, const std::string& month, double total, const std::string& due = "", bool paid = false,
               int64_t id = 0) {
    // Bypasses the checks of SaveBill and posts nothing to the ledger, even for a paid bill. The
    // total goes into both rent_fee and total_fee, and created_at is the marker 'c', which a later
    // test uses to see that an edit keeps it.
    auto l = store().lease();
    auto ok = l.run(
        "INSERT INTO rent_bill(id, tenant_id, bill_month, rent_fee, total_fee, is_paid, paid_time, due_date, "
        "created_at) "
        "VALUES(NULLIF(?, 0), ?, ?, ?, ?, ?, ?, ?, 'c')",
        id, tenantId, month, total, total, paid, paid ? "2024-04-02" : "", due);
    EXPECT_TRUE(ok) << errorOf(ok);
    return l.lastInsertId();
  }
  // GetBill answers in two layers: the outer one fails on an error, the inner one is empty when no
  // row has the id. Either case records a failure and yields a blank Bill, so the caller never
  // dereferences nothing.
  Bill stored(int64_t id) {
    auto b = store().GetBill(id);
    EXPECT_TRUE(b && *b) << id;
    return b && *b ? **b : Bill{};
  }
  // Rows come in id order, which is the order of posting, so comparing whole lists also checks
  // which entry was written last.
  Entries entries() {
    auto l = store().lease();
    auto st = l.query("SELECT type, amount, subject, remark FROM finance_record ORDER BY id");
    return st->collect([](const db::Stmt& s) { return Entry{s.text(0), s.real(1), s.text(2), s.text(3)}; }).value();
  }
  // Kept apart from entries() so that tests which don't care about the posting time need not spell
  // it out.
  std::vector<std::string> createdAtOfEntries() {
    auto l = store().lease();
    auto st = l.query("SELECT created_at FROM finance_record ORDER BY id");
    return st->collect([](const db::Stmt& s) { return s.text(0); }).value();
  }

  // The arguments are the text of a JSON array with one element per parameter, and the result is
  // JSON text too, so a count comes back as "2". Sign-in and role checks apply on this path.
  Result<std::string> call(const std::string& method, const std::string& args) { return methods_.call(method, args); }
  std::string save(const std::string& billJson) { return errorOf(call("SaveBill", "[" + billJson + "]")); }
  std::string markPaid(int64_t id, bool paid) {
    return errorOf(call("MarkBillPaid", "[" + std::to_string(id) + "," + (paid ? "true" : "false") + "]"));
  }
  std::string remove(int64_t id) { return errorOf(call("DeleteBill", "[" + std::to_string(id) + "]")); }
  // Goes straight to the store with a fixed window of 7, so neither sign-in nor the reminder
  // setting plays a part. A failed listing is recorded and gives an empty list.
  std::vector<Bill> list(const std::string& month, const std::string& status, const std::string& keyword) {
    auto bills = store().ListBills(BillFilter{month, status, keyword}, 7);
    EXPECT_TRUE(bills) << errorOf(bills);
    return bills.value_or(std::vector<Bill>{});
  }
  // Month and house are enough to tell bills apart here, since each test tenant has their own
  // house and at most one bill a month.
  static std::vector<std::string> labels(const std::vector<Bill>& bills) {
    std::vector<std::string> out;
    for (const auto& b : bills) out.push_back(b.BillMonth + " " + b.HouseName);
    return out;
  }
};

// Needs no fixture because today is passed in. Paid wins over everything; otherwise a past due
// date is overdue, one within the window is upcoming, and a later one is unpaid. From 2023-12-05
// to 2024-05-01 makes 26+31+29+31+30+1 = 148 days, leap day included.
TEST(BillStatus, FollowsPaidFlagDueDateTodayAndWindow) {
  struct Case {
    const char* what;
    bool paid;
    // An empty due date becomes the 5th of the month, read from the first seven characters:
    // "2024-04-20" gives 2024-04-05. A month such as "2024-5" gives no date, and the bill stays
    // unpaid. A non-empty date that can't be read is kept as it is, with both day counts at 0.
    std::string month, due;
    // Used exactly as given, so 45 reaches a bill 31 days ahead, and -1 makes even a bill due
    // today unpaid, because 0 days is more than -1. Limits on the setting are applied elsewhere,
    // in reminderDays.
    int64_t window;
    std::string wantStatus, wantDue;
    // At most one of the two is non-zero, and both are 0 for a paid bill, whichever side of today
    // its date lies on.
    int64_t overdue, toDue;
  } cases[] = {
      {"a week ahead", false, "2024-05", "2024-05-08", 7, "upcoming", "2024-05-08", 0, 7},
      {"eight days ahead", false, "2024-05", "2024-05-09", 7, "unpaid", "2024-05-09", 0, 8},
      {"due today", false, "2024-05", "2024-05-01", 7, "upcoming", "2024-05-01", 0, 0},
      {"one day past", false, "2024-04", "2024-04-30", 7, "overdue", "2024-04-30", 1, 0},
      {"long past", false, "2023-12", "2023-12-05", 7, "overdue", "2023-12-05", 148, 0},
      {"paid and past", true, "2024-04", "2024-04-05", 7, "paid", "2024-04-05", 0, 0},
      {"paid and ahead", true, "2024-05", "2024-05-03", 7, "paid", "2024-05-03", 0, 0},
      {"no due date: the 5th", false, "2024-05", "", 7, "upcoming", "2024-05-05", 0, 4},
      {"no due date, a date as month", false, "2024-04-20", "", 7, "overdue", "2024-04-05", 26, 0},
      {"no due date, short month", false, "2024-5", "", 7, "unpaid", "", 0, 0},
      {"no due date, short month, paid", true, "2024-5", "", 7, "paid", "", 0, 0},
      {"not a date", false, "2024-05", "2024-13-01", 7, "upcoming", "2024-13-01", 0, 0},
      {"blanks", false, "2024-05", "   ", 7, "upcoming", "   ", 0, 0},
      {"window 0, today", false, "2024-05", "2024-05-01", 0, "upcoming", "2024-05-01", 0, 0},
      {"window 0, tomorrow", false, "2024-05", "2024-05-02", 0, "unpaid", "2024-05-02", 0, 1},
      {"window 30, at its edge", false, "2024-05", "2024-05-31", 30, "upcoming", "2024-05-31", 0, 30},
      {"window 30, past it", false, "2024-06", "2024-06-01", 30, "unpaid", "2024-06-01", 0, 31},
      {"window 45 as given", false, "2024-06", "2024-06-01", 45, "upcoming", "2024-06-01", 0, 31},
      {"window -1, today", false, "2024-05", "2024-05-01", -1, "unpaid", "2024-05-01", 0, 0},
      {"window -1, past", false, "2024-04", "2024-04-30", -1, "overdue", "2024-04-30", 1, 0},
  };
  for (const auto& c : cases) {
    // Derived fields left over from an earlier reading never survive.
    Bill b;
    b.BillMonth = c.month;
    b.IsPaid = c.paid;
    b.DueDate = c.due;
    b.Status = "stale";
    b.DaysOverdue = b.DaysToDue = 9;
    ApplyBillStatus(b, c.window, "2024-05-01");
    EXPECT_EQ(b.Status, c.wantStatus) << c.what;
    EXPECT_EQ(b.DueDate, c.wantDue) << c.what;
    EXPECT_EQ(b.DaysOverdue, c.overdue) << c.what;
    EXPECT_EQ(b.DaysToDue, c.toDue) << c.what;
  }
}

// The page reads records by key: every key is there, in this order, with the derived fields filled.
TEST_F(Bills, ListCrossesAsJsonWithEveryKeyInOrder) {
  // Listing is open to an ordinary user. With no bills the page must get an empty array.
  signIn("租务员", "user");
  EXPECT_EQ(call("ListBills", R"([{"month":"all","status":"all","keyword":""}])").value(), "[]");
  int64_t t = tenant(house("A栋", "101"), "张三", "13800000000");
  sql("INSERT INTO rent_bill(tenant_id, bill_month, rent_fee, water_fee, elec_fee, other_fee, total_fee, is_paid, "
      "paid_time, due_date, created_at) VALUES(" +
      std::to_string(t) + ", '2024-05', 1500, 20.5, 30, 0, 1550.5, 0, '', '', '2024-04-28 09:00:00')");
  // The text is compared whole, so a renamed, added or moved key fails the test. Both ids are 1 as
  // the first rows of their tables, and daysToDue is 4, from May 1 to the filled-in May 5. Leaving
  // out status and keyword means no filter on them.
  EXPECT_EQ(
      call("ListBills", R"([{"month":"2024-05"}])").value(),
      R"([{"id":1,"tenantId":1,"billMonth":"2024-05","rentFee":1500,"waterFee":20.5,"elecFee":30,"otherFee":0,)"
      R"("totalFee":1550.5,"isPaid":false,"paidTime":"","dueDate":"2024-05-05","createdAt":"2024-04-28 09:00:00",)"
      R"("houseName":"A栋-101","tenantName":"张三","phone":"13800000000","status":"upcoming","daysOverdue":0,)"
      R"("daysToDue":4}])");
  EXPECT_EQ(count("SELECT COUNT(*) FROM rent_bill WHERE due_date=''"), 1) << "listing never writes the default";
}

TEST_F(Bills, ListFiltersByMonthStatusAndKeywordInOrder) {
  // Phones and rooms are chosen so that keywords hit different columns: "0002" is found in one
  // phone alone, and the tenant without a phone can be reached just by name or house.
  int64_t a = tenant(house("A栋", "101"), "张三", "13800000001");
  int64_t b = tenant(house("A栋", "9"), "李四", "13900000002");
  int64_t c = tenant(house("b座", "1_1"), "Wang", "");
  // With today at 2024-05-01 and a window of 7, a bill due in 4 days is upcoming and one due in 19
  // days is unpaid; the status names in the table below rest on that.
  bill(a, "2024-05", 1000, "2024-05-05");        // upcoming
  bill(b, "2024-05", 1000, "2024-05-20");        // unpaid
  bill(c, "2024-05", 1000, "2024-04-28");        // overdue
  bill(a, "2024-04", 1000, "2024-04-05", true);  // paid
  bill(b, "2024-04", 1000, "2024-04-05");        // overdue
  bill(c, "2024-06", 1000, "2024-06-05");        // unpaid
  using L = std::vector<std::string>;
  // Newest month first. Within a month room 101 comes before room 9, so rooms are not in numeric
  // order.
  const L all = {"2024-06 b座-1_1", "2024-05 A栋-101", "2024-05 A栋-9",
                 "2024-05 b座-1_1", "2024-04 A栋-101", "2024-04 A栋-9"};
  // Filters are trimmed, the full-width space U+3000 included, and a month is cut to its first
  // seven characters, so "2024-05-17" selects May. The words "all" and "paid" must match in case.
  // The keyword acts as a LIKE pattern, so "1_1" also finds room 101 and "%" finds everything,
  // while a quote in it stays plain data and matches nothing.
  struct Case {
    std::string month, status, keyword;
    L want;
  } cases[] = {
      {"", "", "", all},
      {"all", "all", "", all},
      {" all\u3000", " all ", " ", all},
      {"ALL", "", "", {}},
      {" 2024-05 ", "", "", {"2024-05 A栋-101", "2024-05 A栋-9", "2024-05 b座-1_1"}},
      {"2024-05-17", "", "", {"2024-05 A栋-101", "2024-05 A栋-9", "2024-05 b座-1_1"}},
      {"2024-5", "", "", {}},
      {"all", "unpaid", "", {"2024-06 b座-1_1", "2024-05 A栋-9"}},
      {"all", " overdue ", "", {"2024-05 b座-1_1", "2024-04 A栋-9"}},
      {"all", "upcoming", "", {"2024-05 A栋-101"}},
      {"all", "paid", "", {"2024-04 A栋-101"}},
      {"all", "Paid", "", {}},
      {"2024-05", "overdue", "", {"2024-05 b座-1_1"}},
      {"", "", "张三", {"2024-05 A栋-101", "2024-04 A栋-101"}},       // tenant name
      {"", "", "0002", {"2024-05 A栋-9", "2024-04 A栋-9"}},           // phone
      {"", "", "B座", {"2024-06 b座-1_1", "2024-05 b座-1_1"}},        // building, ASCII case ignored
      {"", "", "wANG", {"2024-06 b座-1_1", "2024-05 b座-1_1"}},       // name, ASCII case ignored
      {"", "", "\u30009\u3000", {"2024-05 A栋-9", "2024-04 A栋-9"}},  // room (and 李四's phone)
      {"", "", "1_1", {"2024-06 b座-1_1", "2024-05 A栋-101", "2024-05 b座-1_1", "2024-04 A栋-101"}},  // "_" is any
      {"", "", "%", all},
      {"2024-04", "paid", "张", {"2024-04 A栋-101"}},
      {"", "", "x' OR '1'='1", {}},
  };
  for (const auto& cs : cases)
    EXPECT_EQ(labels(list(cs.month, cs.status, cs.keyword)), cs.want)
        << "month [" << cs.month << "] status [" << cs.status << "] keyword [" << cs.keyword << "]";
}

// A tenant who moves shows the new house on every bill, old ones included.
TEST_F(Bills, ListJoinsTheTenantsCurrentHouse) {
  int64_t first = house("A栋", "101"), second = house("C栋", "301");
  int64_t t = tenant(first, "张三");
  // Made while the tenant still lives in the first house; the bill row refers to the tenant alone,
  // so the move below shows through.
  int64_t old = bill(t, "2024-04", 900, "2024-04-05");
  sql("UPDATE tenant SET house_id=" + std::to_string(second) + " WHERE id=" + std::to_string(t));
  EXPECT_EQ(labels(list("", "", "")), std::vector<std::string>{"2024-04 C栋-301"});
  EXPECT_EQ(stored(old).HouseName, "C栋-301");
  // An id without a row is not an error: value() succeeds and the optional inside it is empty.
  EXPECT_FALSE(store().GetBill(old + 1).value());
}

TEST_F(Bills, ReminderWindowComesFromTheSettingOrIsSeven) {
  signIn("租务员", "user");
  // Four tenants in rooms 101 to 104, with bills due in 0, 1, 8 and 30 days. The shared month
  // makes the list come back in that order, which the expected statuses rely on.
  int64_t t = tenant(house("A栋", "101"), "张三");
  int64_t d1 = tenant(house("A栋", "102"), "李四");
  int64_t d8 = tenant(house("A栋", "103"), "王五");
  int64_t d30 = tenant(house("A栋", "104"), "赵六");
  bill(t, "2024-05", 1, "2024-05-01");
  bill(d1, "2024-05", 1, "2024-05-02");
  bill(d8, "2024-05", 1, "2024-05-09");
  bill(d30, "2024-05", 1, "2024-05-31");
  using S = std::vector<std::string>;
  // Values from 0 to 30 are taken as set, both ends included. 45, -1, text that is no number and a
  // missing table all fall back to 7, so a broken setting never stops the listing.
  struct Case {
    std::string setting;  // "" drops the settings table, so reading them fails
    int64_t window;
    S statuses;  // of the bills due in 0, 1, 8 and 30 days
  } cases[] = {
      {"7", 7, {"upcoming", "upcoming", "unpaid", "unpaid"}},
      {"0", 0, {"upcoming", "unpaid", "unpaid", "unpaid"}},
      {"30", 30, {"upcoming", "upcoming", "upcoming", "upcoming"}},
      {"8", 8, {"upcoming", "upcoming", "upcoming", "unpaid"}},
      {"45", 7, {"upcoming", "upcoming", "unpaid", "unpaid"}},
      {"-1", 7, {"upcoming", "upcoming", "unpaid", "unpaid"}},
      {"abc", 7, {"upcoming", "upcoming", "unpaid", "unpaid"}},
      {"", 7, {"upcoming", "upcoming", "unpaid", "unpaid"}},
  };
  for (const auto& c : cases) {
    // Dropping the table is not undone, so this case has to stay last: an UPDATE after it would
    // fail.
    if (c.setting.empty())
      sql("DROP TABLE sys_config");
    else
      sql("UPDATE sys_config SET config_value='" + c.setting + "' WHERE config_key='rent_reminder_days'");
    EXPECT_EQ(app_.reminderDays(store()), c.window) << c.setting;
    // Calls the method with typed arguments instead of JSON. Unlike list(), this path takes its
    // window from the setting.
    auto bills = methods_.run<&App::ListBills>(BillFilter{"2024-05", "", ""});
    ASSERT_TRUE(bills) << errorOf(bills);
    S got;
    for (const auto& b : *bills) got.push_back(b.Status);
    EXPECT_EQ(got, c.statuses) << c.setting;
  }
}

TEST_F(Bills, SaveChecksInOrderAndWritesNothingOnRefusal) {
  asAdmin();
  int64_t t = tenant(house("A栋", "101"), "张三");
  // A bill that exists beforehand, so the refusals can be checked against an edit as well as
  // against new bills.
  int64_t other = bill(tenant(house("A栋", "102"), "李四"), "2024-06", 1);
  std::string id = std::to_string(t);
  // The checks run in a fixed order: tenant chosen, tenant exists, month format, negative fees,
  // due date. Rows with several faults prove it by expecting the earliest message. Fees are tested
  // before rounding: -0.001 is refused although it would round to zero.
  struct Case {
    std::string bill, want;
  } cases[] = {
      {R"({"billMonth":"2024-05"})", "请选择租客"},
      {R"({"tenantId":-3,"billMonth":"x","rentFee":-1})", "请选择租客"},
      {R"({"tenantId":999,"billMonth":"x","rentFee":-1})", "租客不存在"},
      {R"({"id":)" + std::to_string(other) + R"(,"tenantId":998,"billMonth":"2024-06"})", "租客不存在"},
      {R"({"tenantId":)" + id + R"(,"billMonth":"2024/05","rentFee":-1})", "账期格式应为 YYYY-MM"},
      {R"({"tenantId":)" + id + R"(,"billMonth":"2024-5"})", "账期格式应为 YYYY-MM"},
      {R"({"tenantId":)" + id + R"(,"billMonth":" \u3000 "})", "账期格式应为 YYYY-MM"},
      {R"({"tenantId":)" + id + R"(,"billMonth":"2024年05月"})", "账期格式应为 YYYY-MM"},
      {R"({"tenantId":)" + id + R"(,"billMonth":"2024-05","rentFee":-0.01,"dueDate":"bad"})", "费用不能为负数"},
      {R"({"tenantId":)" + id + R"(,"billMonth":"2024-05","waterFee":-0.001})", "费用不能为负数"},
      {R"({"tenantId":)" + id + R"(,"billMonth":"2024-05","elecFee":-5})", "费用不能为负数"},
      {R"({"tenantId":)" + id + R"(,"billMonth":"2024-05","otherFee":-1e-9})", "费用不能为负数"},
      {R"({"tenantId":)" + id + R"(,"billMonth":"2024-05","dueDate":"2024-02-30"})", "应收日期格式应为 YYYY-MM-DD"},
      {R"({"tenantId":)" + id + R"(,"billMonth":"2024-05","dueDate":"2024/05/05"})", "应收日期格式应为 YYYY-MM-DD"},
      {R"({"tenantId":)" + id + R"(,"billMonth":"2024-05","dueDate":"abc"})", "应收日期格式应为 YYYY-MM-DD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(save(c.bill), c.want) << c.bill;
    EXPECT_EQ(count("SELECT COUNT(*) FROM rent_bill"), 1) << c.bill;
  }
  // The row count can't show a changed row. One case above tried to hand this bill to tenant 998,
  // so its owner is checked as well.
  EXPECT_EQ(stored(other).TenantName, "李四");
}

TEST_F(Bills, SaveRoundsFeesComputesTheTotalAndFillsTheDueDate) {
  asAdmin();
  // A time with odd minutes and seconds, so that created_at can be seen to come from the clock and
  // not from the createdAt sent in the JSON.
  dates::SetClockForTesting(testing::at("2024-04-28 09:05:03"));
  int64_t t = tenant(house("A栋", "101"), "张三");
  // Fees are rounded to cents first and then added: 1234.567, 35.5 and 9.996 become 1234.57, 35.5
  // and 10, which makes 1280.07, where the raw sum 1280.063 would give 1280.06. The totalFee sent
  // by the caller is ignored. A due date with blanks around it passes the check and is stored with
  // its blanks.
  struct Case {
    std::string fields;
    std::string month, due;
    double rent, water, elec, other, total;
  } cases[] = {
      {R"("billMonth":"2024-01","rentFee":0.005,"waterFee":0.004,"totalFee":99999)", "2024-01", "2024-01-05", 0.01, 0,
       0, 0, 0.01},
      {R"("billMonth":" 2024-02\u3000","rentFee":12.345,"waterFee":12.344,"elecFee":0.1,"otherFee":0.2)", "2024-02",
       "2024-02-05", 12.35, 12.34, 0.1, 0.2, 24.99},
      {R"("billMonth":"2024-03-20","rentFee":1500,"dueDate":"")", "2024-03", "2024-03-05", 1500, 0, 0, 0, 1500},
      {R"("billMonth":"2024-04","rentFee":1500,"dueDate":" 2024-04-10 ")", "2024-04", " 2024-04-10 ", 1500, 0, 0, 0,
       1500},
      {R"("billMonth":"2024-05","rentFee":1234.567,"waterFee":-0,"elecFee":35.5,"otherFee":9.996,"dueDate":"2024-05-31")",
       "2024-05", "2024-05-31", 1234.57, 0, 35.5, 10, 1280.07},
  };
  for (const auto& c : cases) {
    // The page never sends these; they are ignored all the same.
    ASSERT_EQ(save(R"({"id":0,"tenantId":)" + std::to_string(t) + "," + c.fields +
                   R"(,"createdAt":"1999-01-01 00:00:00","houseName":"假","status":"paid","daysToDue":3})"),
              "")
        << c.fields;
    // Each case uses a month of its own, so filtering by month must find exactly the bill just
    // saved.
    auto bills = list(c.month, "", "");
    ASSERT_EQ(bills.size(), 1u) << c.fields;
    Bill b = stored(bills[0].ID);
    EXPECT_EQ(b.BillMonth, c.month) << c.fields;
    EXPECT_EQ(b.DueDate, c.due) << c.fields;
    // The doubles are compared exactly, so a rounded fee must be the very same number as the
    // literal, not merely close to it.
    EXPECT_EQ(b.RentFee, c.rent) << c.fields;
    EXPECT_EQ(b.WaterFee, c.water) << c.fields;
    EXPECT_EQ(b.ElecFee, c.elec) << c.fields;
    EXPECT_EQ(b.OtherFee, c.other) << c.fields;
    EXPECT_EQ(b.TotalFee, c.total) << c.fields;
    EXPECT_FALSE(b.IsPaid) << c.fields;
    EXPECT_EQ(b.PaidTime, "") << c.fields;
    EXPECT_EQ(b.CreatedAt, "2024-04-28 09:05:03") << c.fields;
  }
  // Created as collected: stored so, with no ledger entry.
  ASSERT_EQ(save(R"({"tenantId":)" + std::to_string(t) +
                 R"(,"billMonth":"2024-06","rentFee":800,"isPaid":true,"paidTime":"2024-06-02"})"),
            "");
  Bill paid = list("2024-06", "", "").at(0);
  EXPECT_EQ(paid.Status, "paid");
  EXPECT_EQ(paid.PaidTime, "2024-06-02");
  // Saving never posts income by itself here; the entry comes from MarkBillPaid.
  EXPECT_EQ(entries(), Entries{});
}

TEST_F(Bills, EditKeepsThePaidStateTheLedgerAndRefusesDuplicates) {
  asAdmin();
  int64_t t = tenant(house("A栋", "101"), "张三"), u = tenant(house("B栋", "201"), "李四");
  int64_t may = bill(t, "2024-05", 1500, "2024-05-05");
  int64_t june = bill(t, "2024-06", 1500, "2024-06-05");
  ASSERT_EQ(markPaid(may, true), "");
  // A snapshot of the ledger after collection, compared again once the fees have been edited.
  const Entries posted = entries();
  // The last argument is raw JSON and has to begin with a comma, since it is placed right after
  // billMonth.
  auto edit = [&](int64_t id, int64_t tenantId, const std::string& month, const std::string& more = "") {
    return save("{\"id\":" + std::to_string(id) + ",\"tenantId\":" + std::to_string(tenantId) + ",\"billMonth\":\"" +
                month + "\"" + more + "}");
  };
  EXPECT_EQ(save(R"({"tenantId":)" + std::to_string(t) + R"(,"billMonth":"2024-05","rentFee":1})"), kDuplicate);
  EXPECT_EQ(edit(june, t, "2024-05"), kDuplicate);
  EXPECT_EQ(stored(june).BillMonth, "2024-06");
  // The same tenant's other bill may move to a free month; another tenant may have May too.
  EXPECT_EQ(edit(june, t, "2024-07"), "");
  EXPECT_EQ(save(R"({"tenantId":)" + std::to_string(u) + R"(,"billMonth":"2024-05"})"), "");

  // New fees on a collected bill change its total but not the posted amount, nor its paid state.
  EXPECT_EQ(edit(may, t, "2024-05", R"(,"rentFee":1500,"waterFee":50,"isPaid":false,"paidTime":"")"), "");
  Bill b = stored(may);
  EXPECT_EQ(b.TotalFee, 1550);
  EXPECT_TRUE(b.IsPaid);
  EXPECT_EQ(b.PaidTime, "2024-05-01");
  EXPECT_EQ(b.CreatedAt, "c");
  // The total is now 1550 while the entry still says 1500. The two meet again when the bill is
  // collected once more.
  EXPECT_EQ(entries(), posted);

  // An id that matches no row changes nothing.
  EXPECT_EQ(edit(999, t, "2024-09"), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM rent_bill"), 3);
}

TEST_F(Bills, CollectionPostsOneIncomeEntryAndTakingBackOrDeletingRemovesIt) {
  asAdmin();
  int64_t t = tenant(house("A栋", "101"), "张三");
  // The id is fixed at 12 because it appears in the remark of the ledger entry.
  int64_t id = bill(t, "2024-05", 1500, "2024-05-05", false, 12);
  const Entry rent{"income", 1500, "租金收入", "租金账单#12（A栋-101 2024-05）"};

  EXPECT_EQ(markPaid(id, false), "") << "taking back an unpaid bill";
  EXPECT_EQ(entries(), Entries{});

  // Moves the clock off the fixture's day, so the entry's time and the paid date can only match if
  // they are taken at the moment of collection.
  dates::SetClockForTesting(testing::at("2024-05-03 08:30:00"));
  ASSERT_EQ(markPaid(id, true), "");
  EXPECT_EQ(entries(), Entries{rent});
  EXPECT_EQ(createdAtOfEntries(), std::vector<std::string>{"2024-05-03 08:30:00"});
  Bill b = stored(id);
  EXPECT_TRUE(b.IsPaid);
  EXPECT_EQ(b.PaidTime, "2024-05-03");
  EXPECT_EQ(list("", "", "").at(0).Status, "paid");

  // Collected again after an edit: one entry, with the new amount, time and date.
  ASSERT_EQ(save(R"({"id":12,"tenantId":)" + std::to_string(t) + R"(,"billMonth":"2024-05","rentFee":1600})"), "");
  dates::SetClockForTesting(testing::at("2024-05-04 11:00:00"));
  ASSERT_EQ(markPaid(id, true), "");
  // The extra parentheses are needed: without them the macro would split its arguments at the
  // commas inside the braces.
  EXPECT_EQ(entries(), (Entries{{"income", 1600, "租金收入", "租金账单#12（A栋-101 2024-05）"}}));
  EXPECT_EQ(createdAtOfEntries(), std::vector<std::string>{"2024-05-04 11:00:00"});
  EXPECT_EQ(stored(id).PaidTime, "2024-05-04");

  ASSERT_EQ(markPaid(id, false), "");
  EXPECT_EQ(entries(), Entries{});
  EXPECT_FALSE(stored(id).IsPaid);
  EXPECT_EQ(stored(id).PaidTime, "");

  // Collected once more, so that the deletion has an entry to take along.
  ASSERT_EQ(markPaid(id, true), "");
  ASSERT_EQ(remove(id), "");
  EXPECT_EQ(entries(), Entries{});
  EXPECT_FALSE(store().GetBill(id).value());

  // Asking for a missing bill is an error in both directions, whereas taking back an existing
  // unpaid bill succeeds quietly.
  EXPECT_EQ(markPaid(id, true), "账单不存在");
  EXPECT_EQ(markPaid(id, false), "账单不存在");
  EXPECT_EQ(entries(), Entries{});
}

// Entries are found by "#<id>（" alone: bill 1 never reaches bill 12's entry, an edited remark is
// left alone, and an expense with a bill-like remark is not income.
TEST_F(Bills, EachBillFindsOnlyItsOwnEntry) {
  asAdmin();
  // The ids 1 and 12 are chosen because "#1" is also the start of "#12"; the bracket after the
  // number is what keeps them apart.
  int64_t one = bill(tenant(house("A栋", "101"), "张三"), "2024-05", 1000, "", false, 1);
  int64_t twelve = bill(tenant(house("A栋", "102"), "李四"), "2024-05", 1200, "", false, 12);
  // Two decoys for bill 1: an income entry with no bracket after the number, and an outcome entry
  // with the full remark. Both must survive everything below.
  sql("INSERT INTO finance_record(type, amount, subject, remark, created_at) VALUES"
      "('income', 5, '手工', '租金账单#1 改过的备注', 't'),"
      "('outcome', 6, '退租', '租金账单#1（A栋-101 2024-05）', 't')");
  const Entry hand{"income", 5, "手工", "租金账单#1 改过的备注"};
  const Entry refund{"outcome", 6, "退租", "租金账单#1（A栋-101 2024-05）"};
  const Entry e1{"income", 1000, "租金收入", "租金账单#1（A栋-101 2024-05）"};
  const Entry e12{"income", 1200, "租金收入", "租金账单#12（A栋-102 2024-05）"};

  ASSERT_EQ(markPaid(twelve, true), "");
  ASSERT_EQ(markPaid(one, true), "");
  // Bill 12 was collected first, so its entry has the lower id and comes before that of bill 1.
  EXPECT_EQ(entries(), (Entries{hand, refund, e12, e1}));
  ASSERT_EQ(markPaid(one, true), "");
  EXPECT_EQ(entries(), (Entries{hand, refund, e12, e1}));
  ASSERT_EQ(markPaid(one, false), "");
  EXPECT_EQ(entries(), (Entries{hand, refund, e12}));
  ASSERT_EQ(markPaid(one, true), "");
  ASSERT_EQ(remove(one), "");
  EXPECT_EQ(entries(), (Entries{hand, refund, e12}));
  EXPECT_TRUE(stored(twelve).IsPaid);

  // Deleting a number that has no bill still clears income entries that carry it.
  ASSERT_EQ(remove(twelve), "");
  sql("INSERT INTO finance_record(type, amount, subject, remark, created_at) VALUES"
      "('income', 7, '租金收入', '租金账单#12（旧）', 't')");
  // The bill itself went with the previous call, yet the deletion succeeds and clears the leftover
  // by its remark.
  ASSERT_EQ(remove(12), "");
  EXPECT_EQ(entries(), (Entries{hand, refund}));
}

// The ledger lets an administrator reword a posted entry; the bill still knows which entry is its own.
TEST_F(Bills, AnEditedRemarkStillLeavesOneEntryPerBill) {
  asAdmin();
  int64_t t = tenant(house("A栋", "101"), "张三");
  int64_t id = bill(t, "2024-05", 1500, "2024-05-05", false, 12);
  const Entry rent{"income", 1500, "租金收入", "租金账单#12（A栋-101 2024-05）"};
  // Saves the newest entry under its own id with another remark, as the ledger page would. The
  // ASSERT inside leaves just the lambda.
  auto reword = [&](const std::string& remark) {
    int64_t entry = count("SELECT MAX(id) FROM finance_record");
    ASSERT_EQ(errorOf(call("SaveFinance", R"([{"id":)" + std::to_string(entry) +
                                              R"(,"type":"income","amount":1500,"subject":"租金收入","remark":")" +
                                              remark + R"("}])")),
              "");
  };

  ASSERT_EQ(markPaid(id, true), "");
  reword("五月房租，现金");
  // The new remark carries no bill number, so a search by remark would find nothing. The entry is
  // reached through its link in bill_income, which must outlast the edit.
  ASSERT_EQ(markPaid(id, false), "");
  EXPECT_EQ(entries(), Entries{});
  ASSERT_EQ(markPaid(id, true), "");
  EXPECT_EQ(entries(), Entries{rent});

  reword("五月房租，转账");
  // If the reworded entry were missed here, the ledger would hold two incomes for one bill.
  ASSERT_EQ(markPaid(id, true), "") << "collecting again";
  EXPECT_EQ(entries(), Entries{rent});

  reword("五月房租，转账");
  ASSERT_EQ(remove(id), "");
  EXPECT_EQ(entries(), Entries{});
}

// Entries posted before bills kept their link are found by their remark, as they always were.
TEST_F(Bills, EntriesPostedBeforeTheLinkAreFoundByTheirRemark) {
  asAdmin();
  int64_t t = tenant(house("A栋", "101"), "张三");
  int64_t may = bill(t, "2024-05", 1500), june = bill(t, "2024-06", 1500);
  ASSERT_EQ(markPaid(may, true), "");
  ASSERT_EQ(markPaid(june, true), "");
  // Removes the links but not the entries, which leaves the ledger as it looked before links
  // existed. Taking back and deleting are then tried on one bill each.
  sql("DELETE FROM bill_income");
  ASSERT_EQ(markPaid(may, false), "");
  ASSERT_EQ(remove(june), "");
  EXPECT_EQ(entries(), Entries{});
}

// An entry deleted by hand takes its link along, so a later entry of that id is never the bill's;
// a tenant deleted with collected bills keeps the entries in the ledger.
TEST_F(Bills, LinksGoWithTheirEntryAndTheirBill) {
  asAdmin();
  int64_t t = tenant(house("A栋", "101"), "张三");
  int64_t id = bill(t, "2024-05", 1500);
  ASSERT_EQ(markPaid(id, true), "");
  int64_t entry = count("SELECT id FROM finance_record");
  ASSERT_EQ(errorOf(call("DeleteFinance", "[" + std::to_string(entry) + "]")), "");
  // Deleting the entry by hand does not touch the bill, which stays paid with nothing in the
  // ledger behind it.
  EXPECT_TRUE(stored(id).IsPaid);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bill_income"), 0);
  // The same id again, as a file restored from elsewhere might hold it.
  sql("INSERT INTO finance_record(id, type, amount, subject, remark, created_at) VALUES(" + std::to_string(entry) +
      ", 'income', 9, '押金', '押金', 't')");
  // With a leftover link, taking back would delete the deposit that now has the same id. Without
  // one, the search by remark doesn't match it either.
  ASSERT_EQ(markPaid(id, false), "");
  EXPECT_EQ(entries(), (Entries{{"income", 9, "押金", "押金"}}));

  sql("DELETE FROM finance_record");
  ASSERT_EQ(markPaid(id, true), "");
  // The entry is income that was really received, so it outlives the tenant while its link goes.
  ASSERT_EQ(errorOf(call("DeleteTenant", "[" + std::to_string(t) + "]")), "");
  EXPECT_EQ(entries(),
            (Entries{{"income", 1500, "租金收入", "租金账单#" + std::to_string(id) + "（A栋-101 2024-05）"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM bill_income"), 0);
}

// A failure anywhere inside collection, taking back or deletion leaves bill and ledger as they were.
TEST_F(Bills, FailedTransactionsChangeNeitherBillNorLedger) {
  asAdmin();
  int64_t id = bill(tenant(house("A栋", "101"), "张三"), "2024-05", 1500, "2024-05-05");
  // Collected up front, because each of the three actions below has to meet an entry that already
  // exists.
  ASSERT_EQ(markPaid(id, true), "");
  const Entries posted = entries();
  const std::string paidOn = stored(id).PaidTime;
  // The trigger text says which ledger statement fails. The actions hold the id by reference and
  // run later, inside the loop, when the trigger is in place.
  struct Case {
    const char* what;
    std::string trigger;
    std::function<std::string()> act;
  } cases[] = {
      {"recollect, insert fails", "BEFORE INSERT ON finance_record", [&] { return markPaid(id, true); }},
      {"take back, entry delete fails", "BEFORE DELETE ON finance_record", [&] { return markPaid(id, false); }},
      {"delete, entry delete fails", "BEFORE DELETE ON finance_record", [&] { return remove(id); }},
  };
  // Another day than the one of collection, so a paid date that was overwritten and not rolled
  // back would differ from paidOn.
  today("2024-05-09");
  for (const auto& c : cases) {
    // RAISE(ABORT) undoes the failing statement alone and leaves the transaction open, so the
    // changes made before it are restored just if the store rolls back. A TEMP trigger exists on
    // one connection, so the test also relies on the app writing through the one leased here.
    sql(std::string("CREATE TEMP TRIGGER refuse ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'ledger refused'); END");
    EXPECT_EQ(c.act(), "ledger refused") << c.what;
    // Dropped inside the loop because the next case creates a trigger under the same name.
    sql("DROP TRIGGER refuse");
    EXPECT_EQ(entries(), posted) << c.what;
    ASSERT_TRUE(store().GetBill(id).value()) << c.what;
    EXPECT_TRUE(stored(id).IsPaid) << c.what;
    EXPECT_EQ(stored(id).PaidTime, paidOn) << c.what;
  }
}

// Collecting while the same bill is edited from other threads: the posted amount is always the total
// the bill has at the moment the entry is written.
TEST_F(Bills, CollectionOverlappingEditsNeverPostsAStaleTotal) {
  asAdmin();
  int64_t t = tenant(house("A栋", "101"), "张三");
  int64_t id = bill(t, "2024-05", 1000, "2024-05-05");
  // Records, for every entry written, its amount beside the bill's total at that instant.
  sql("CREATE TEMP TABLE seen(amount REAL, total REAL)");
  // The trigger runs as part of the insert, so it reads the total the bill has at that very
  // moment. Comparing the two after the threads have finished would say nothing about the entries
  // replaced in between.
  sql("CREATE TEMP TRIGGER watch AFTER INSERT ON finance_record BEGIN INSERT INTO seen "
      "SELECT NEW.amount, total_fee FROM rent_bill WHERE id=" +
      std::to_string(id) + "; END");

  constexpr int kRounds = 300;
  // Each thread counts itself in and spins until both have arrived, so the two loops start
  // together and really overlap.
  std::atomic<int> ready{0};
  // Set by both threads and checked once after the joins, which keeps the assertions on the test's
  // own thread.
  std::atomic<bool> failed{false};
  std::thread editor([&] {
    ++ready;
    while (ready < 2) std::this_thread::yield();
    for (int i = 1; i <= kRounds; ++i) {
      // A different fee each round, from 1001 to 1300, so a total read too early shows up as a
      // mismatch.
      std::string fee = std::to_string(1000 + i);
      if (save(R"({"id":)" + std::to_string(id) + R"(,"tenantId":)" + std::to_string(t) +
               R"(,"billMonth":"2024-05","rentFee":)" + fee + "}") != "")
        failed = true;
    }
  });
  std::thread collector([&] {
    ++ready;
    while (ready < 2) std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i)
      if (markPaid(id, true) != "") failed = true;
  });
  editor.join();
  collector.join();
  EXPECT_FALSE(failed);
  // Shows that the trigger saw an insert for each collection; without this, the next check could
  // pass on an empty table.
  EXPECT_EQ(count("SELECT COUNT(*) FROM seen"), kRounds);
  EXPECT_EQ(count("SELECT COUNT(*) FROM seen WHERE amount <> total"), 0);
  // Each collection replaces the entry before it, so one is left of the 300.
  EXPECT_EQ(count("SELECT COUNT(*) FROM finance_record"), 1);
}

TEST_F(Bills, GenerationGivesEveryTenantOneBillAtTheHouseRent) {
  asAdmin();
  EXPECT_EQ(call("GenerateBills", R"(["2024-05"])").value(), "0") << "no tenants";
  // The last day of April, to show that the due date follows the bill month while created_at
  // follows the clock.
  dates::SetClockForTesting(testing::at("2024-04-30 18:00:00"));
  int64_t a = tenant(house("A栋", "101", 1000), "张三");
  // Generation copies the rent as it stands, 1234.567, whereas saving a bill by hand would round
  // it to 1234.57.
  int64_t b = tenant(house("A栋", "102", 1234.567), "李四");
  int64_t c = tenant(house("B栋", "201", 800), "王五");
  // Entered by hand, collected, with other fees: generation must leave it be.
  sql("INSERT INTO rent_bill(tenant_id, bill_month, rent_fee, water_fee, total_fee, is_paid, paid_time, due_date, "
      "created_at) VALUES(" +
      std::to_string(c) + ", '2024-05', 700, 30, 730, 1, '2024-04-29', '2024-05-10', 'hand')");

  // The month is trimmed, and the answer counts new bills alone: 2 of 3 tenants, since the third
  // already has one for May.
  EXPECT_EQ(call("GenerateBills", R"([" 2024-05\u3000"])").value(), "2");
  EXPECT_EQ(call("GenerateBills", R"(["2024-05"])").value(), "0");
  // The text is cut to "2024-05" before the search for existing bills; otherwise this would make a
  // second set.
  EXPECT_EQ(call("GenerateBills", R"(["2024-05-20"])").value(), "0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM rent_bill"), 3);

  struct Want {
    int64_t tenant;
    double rent, water, total;
    bool paid;
    std::string paidTime, due, createdAt;
  } wants[] = {
      {a, 1000, 0, 1000, false, "", "2024-05-05", "2024-04-30 18:00:00"},
      {b, 1234.567, 0, 1234.567, false, "", "2024-05-05", "2024-04-30 18:00:00"},
      {c, 700, 30, 730, true, "2024-04-29", "2024-05-10", "hand"},
  };
  auto bills = list("2024-05", "", "");
  ASSERT_EQ(bills.size(), 3u);
  for (const auto& w : wants) {
    // The bill is looked up by tenant, so the check doesn't depend on the order of the list.
    const Bill* got = nullptr;
    for (const auto& x : bills)
      if (x.TenantID == w.tenant) got = &x;
    ASSERT_TRUE(got) << w.tenant;
    EXPECT_EQ(got->RentFee, w.rent) << w.tenant;
    EXPECT_EQ(got->WaterFee, w.water) << w.tenant;
    EXPECT_EQ(got->ElecFee + got->OtherFee, 0) << w.tenant;
    EXPECT_EQ(got->TotalFee, w.total) << w.tenant;
    EXPECT_EQ(got->IsPaid, w.paid) << w.tenant;
    EXPECT_EQ(got->PaidTime, w.paidTime) << w.tenant;
    EXPECT_EQ(stored(got->ID).DueDate, w.due) << w.tenant;
    EXPECT_EQ(got->CreatedAt, w.createdAt) << w.tenant;
  }

  // A later rent is not carried into bills already made, by this run or the next.
  sql("UPDATE house SET rent_price=5000");
  EXPECT_EQ(call("GenerateBills", R"(["2024-05"])").value(), "0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM rent_bill WHERE rent_fee=5000"), 0);
  EXPECT_EQ(call("GenerateBills", R"(["2024-06"])").value(), "3");
  // The new rent applies from the next month generated, for all three tenants.
  EXPECT_EQ(count("SELECT COUNT(*) FROM rent_bill WHERE bill_month='2024-06' AND rent_fee=5000"), 3);
}

TEST_F(Bills, GenerationTakesAnyMonthTextButAnEmptyOne) {
  asAdmin();
  tenant(house("A栋", "101", 1000), "张三");
  // Text that is blank after trimming, full-width space and tab included, is refused with the
  // message SaveBill uses for a bad month. "2024-5" passes here, although SaveBill refuses it.
  for (const char* args : {R"([""])", R"([" \u3000\t"])"})
    EXPECT_EQ(errorOf(call("GenerateBills", args)), "账期格式应为 YYYY-MM") << args;
  EXPECT_EQ(count("SELECT COUNT(*) FROM rent_bill"), 0);

  // A short month makes bills without a due date, which never come due, however the days pass.
  EXPECT_EQ(call("GenerateBills", R"(["2024-5"])").value(), "1");
  // The last date is well past the month, yet the bill must not turn overdue, because there is no
  // due date to compare with.
  for (const char* date : {"2024-05-01", "2024-05-05", "2024-07-01"}) {
    today(date);
    auto bills = list("", "", "");
    ASSERT_EQ(bills.size(), 1u);
    EXPECT_EQ(bills[0].BillMonth, "2024-5");
    EXPECT_EQ(bills[0].DueDate, "");
    EXPECT_EQ(bills[0].Status, "unpaid") << date;
    EXPECT_EQ(bills[0].DaysToDue, 0) << date;
  }
}

// An insert that fails stops the run: the bills made before it stay and the count says how many.
TEST_F(Bills, GenerationStopsAtTheFirstFailingInsert) {
  asAdmin();
  tenant(house("A栋", "101", 1000), "张三");
  int64_t refused = tenant(house("A栋", "102", 1000), "李四");
  tenant(house("A栋", "103", 1000), "王五");
  // Refuses the insert for one tenant and lets the others through, so the run can fail partway.
  sql("CREATE TEMP TRIGGER refuse BEFORE INSERT ON rent_bill WHEN NEW.tenant_id=" + std::to_string(refused) +
      " BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  // Calls the store directly, because its result carries both the error and the number created.
  Generated run = store().GenerateBills("2024-05");
  ASSERT_TRUE(run.error);
  EXPECT_EQ(run.error->text, "disk says no");
  // The order in which tenants are taken is not assumed: the reported number must equal the rows
  // present, be it 0, 1 or 2.
  EXPECT_EQ(run.created, count("SELECT COUNT(*) FROM rent_bill"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM rent_bill WHERE tenant_id=" + std::to_string(refused)), 0);
  EXPECT_LT(run.created, 3);
  // The page gets the error alone.
  EXPECT_EQ(errorOf(call("GenerateBills", R"(["2024-06"])")), "disk says no");
  sql("DROP TRIGGER refuse");
  // The stopped run can simply be repeated: tenants that got their bill are skipped and the rest
  // are filled in. Had one bill been made, the answer would be "2".
  EXPECT_EQ(call("GenerateBills", R"(["2024-05"])").value(), std::to_string(3 - run.created));
}

// Guards run before any argument is looked at.
TEST_F(Bills, GuardsThroughTheMethodTable) {
  // Written by SQL, so the row exists although nobody is signed in yet.
  int64_t id = bill(tenant(house("A栋", "101", 1000), "张三"), "2024-05", 1000);
  // Several rows carry arguments that would fail on their own, such as tenant 0, bill 999 or a
  // blank month. Getting the sign-in or role message instead shows that the guard comes first.
  struct Call {
    std::string method, args, anonymous, user;  // expected errors; "" = completes
  } calls[] = {
      {"ListBills", R"([{"month":"all"}])", "请先登录", ""},
      {"SaveBill", R"([{"tenantId":1,"billMonth":"2024-06"}])", "请先登录", "无权限操作，请使用管理员账号"},
      {"SaveBill", R"([{"tenantId":0,"rentFee":-1}])", "请先登录", "无权限操作，请使用管理员账号"},
      {"MarkBillPaid", "[" + std::to_string(id) + ",true]", "请先登录", "无权限操作，请使用管理员账号"},
      {"MarkBillPaid", "[999,true]", "请先登录", "无权限操作，请使用管理员账号"},
      {"DeleteBill", "[" + std::to_string(id) + "]", "请先登录", "无权限操作，请使用管理员账号"},
      {"GenerateBills", R"(["2024-06"])", "请先登录", "无权限操作，请使用管理员账号"},
      {"GenerateBills", R"([""])", "请先登录", "无权限操作，请使用管理员账号"},
  };
  for (const auto& c : calls) EXPECT_EQ(errorOf(call(c.method, c.args)), c.anonymous) << c.method << c.args;
  // The same calls again as an ordinary user: listing now completes, while the methods that write
  // ask for an administrator.
  signIn("租务员", "user");
  for (const auto& c : calls) EXPECT_EQ(errorOf(call(c.method, c.args)), c.user) << c.method << c.args;
  // After both rounds the one seeded bill is still there, unpaid and with an empty ledger, so the
  // refused calls did nothing before they failed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM rent_bill"), 1);
  EXPECT_FALSE(stored(id).IsPaid);
  EXPECT_EQ(entries(), Entries{});
}

}  // namespace
}  // namespace domus
