/*
 * Checks the monthly income and outcome trend drawn from the ledger: which months it covers, which
 * month a row counts for, how sums are rounded and who may ask. The window ends with the current
 * month, so tests that depend on it fix the date with today() before calling trend(). write()
 * replaces the whole ledger, which keeps the cases of a table independent of each other. The last
 * two tests cover the month arithmetic and the query plan behind the trend.
 */
#include <string>
#include <vector>

#include "clock.h"
#include "store/dates.h"
#include "support.h"

namespace domus {
namespace {

using testing::errorOf;

// One ledger row, written with its own timestamp.
struct Row {
  std::string type;
  double amount;
  // The timestamp is kept as text, so a test can also store an incomplete one.
  std::string subject, createdAt;
};

class FinanceTrendTest : public testing::AppFixture {
 protected:
  // The trend is for administrators only, so the session is set up before each test; the guard
  // test later switches to an ordinary user.
  FinanceTrendTest() { signIn("房东", "admin"); }
  ~FinanceTrendTest() override { dates::SetClockForTesting(std::nullopt); }

  static void today(const std::string& date) { dates::SetClockForTesting(testing::at(date + " 10:00:00")); }
  void write(const std::vector<Row>& rows) {
    auto l = store().lease();
    ASSERT_TRUE(l.exec("DELETE FROM finance_record"));
    for (const auto& r : rows)
      ASSERT_TRUE(l.run("INSERT INTO finance_record(type, amount, subject, created_at) VALUES(?, ?, ?, ?)", r.type,
                        r.amount, r.subject, r.createdAt));
  }
  Result<FinanceTrend> trend(int64_t months = 12) { return methods_.run<&App::GetFinanceTrend>(months); }
  // The pointer refers into t and is valid only as long as t lives. Null means that the month is
  // outside the window.
  static const TrendMonth* month(const FinanceTrend& t, const std::string& m) {
    for (const auto& x : t.Months)
      if (x.Month == m) return &x;
    return nullptr;
  }
};

TEST_F(FinanceTrendTest, TwelveCalendarMonthsEndingWithThisOne) {
  // The tenth month is the entry at index 9: counting on from 2023-07 gives 2024-04, past the turn
  // of the year.
  struct Case {
    std::string today, from, to, tenth;
  } cases[] = {
      {"2024-06-15", "2023-07", "2024-06", "2024-04"},
      {"2025-01-10", "2024-02", "2025-01", "2024-11"},
      {"2024-12-31", "2024-01", "2024-12", "2024-10"},
  };
  for (const auto& c : cases) {
    today(c.today);
    auto t = trend();
    ASSERT_TRUE(t) << errorOf(t);
    ASSERT_EQ(t->Months.size(), 12u) << c.today;
    EXPECT_EQ(t->From, c.from);
    EXPECT_EQ(t->To, c.to);
    EXPECT_EQ(t->Months.front().Month, c.from);
    EXPECT_EQ(t->Months[9].Month, c.tenth);
    EXPECT_EQ(t->Months.back().Month, c.to);
    // Months without any ledger row are still listed, with zeros.
    for (const auto& m : t->Months) {
      EXPECT_EQ(m.Income, 0) << m.Month;
      EXPECT_EQ(m.Outcome, 0) << m.Month;
      EXPECT_EQ(m.Net, 0) << m.Month;
    }
  }
  today("2024-06-15");
  EXPECT_EQ(trend(1)->Months.size(), 1u);
  EXPECT_EQ(trend(1)->From, "2024-06");
  // The current month counts as one of the 24, so the first lies 23 months back.
  EXPECT_EQ(trend(24)->From, "2022-07");
}

TEST_F(FinanceTrendTest, SumsFollowTheLedgerMonthRule) {
  today("2024-06-15");
  struct Case {
    const char* what;
    std::vector<Row> rows;
    std::string month;
    // Month, income, outcome, net, then deposit income and deposit outcome. In the deposit case
    // income is 1000 + 1500 = 2500 and outcome 50 + 30 + 7 = 87. Deposits stay part of those
    // totals. The 7 is an outcome with the subject of a deposit income, so it counts in neither
    // deposit column, which leaves 1000 and 80.
    TrendMonth want;
  } cases[] = {
      {"this month, net below zero",
       {{"income", 1000, "租金收入", "2024-06-02 09:00:00"}, {"outcome", 1200.5, "维修", "2024-06-03 09:00:00"}},
       "2024-06",
       {"2024-06", 1000, 1200.5, -200.5, 0, 0}},
      {"the last second of May is May",
       {{"income", 10, "租金收入", "2024-05-31 23:59:59"}, {"income", 20, "租金收入", "2024-06-01 00:00:00"}},
       "2024-05",
       {"2024-05", 10, 0, 10, 0, 0}},
      {"the first second of June is June",
       {{"income", 10, "租金收入", "2024-05-31 23:59:59"}, {"income", 20, "租金收入", "2024-06-01 00:00:00"}},
       "2024-06",
       {"2024-06", 20, 0, 20, 0, 0}},
      {"deposits reported apart",
       {{"income", 1000, "押金收入", "2024-06-01 10:00:00"},
        {"income", 1500, "租金收入", "2024-06-01 11:00:00"},
        {"outcome", 50, "押金退还", "2024-06-02 10:00:00"},
        {"outcome", 30, "押金抵扣", "2024-06-02 11:00:00"},
        {"outcome", 7, "押金收入", "2024-06-02 12:00:00"}},
       "2024-06",
       {"2024-06", 2500, 87, 2413, 1000, 80}},
      {"other types are ignored",
       {{"Income", 999, "租金收入", "2024-06-01 10:00:00"},
        {"transfer", 5, "x", "2024-06-01 10:00:00"},
        {"outcome", 0.005, "零头", "2024-06-01 10:00:00"}},
       "2024-06",
       {"2024-06", 0, 0.01, -0.01, 0, 0}},
      {"a month without entries between two with",
       {{"income", 1, "租金收入", "2024-03-01 10:00:00"}, {"income", 2, "租金收入", "2024-05-01 10:00:00"}},
       "2024-04",
       {"2024-04", 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    write(c.rows);
    auto t = trend();
    ASSERT_TRUE(t) << errorOf(t);
    const TrendMonth* m = month(*t, c.month);
    ASSERT_TRUE(m) << c.what;
    // Exact comparison of doubles works here because the sums come back rounded to cents; 0.005 is
    // expected as 0.01.
    EXPECT_EQ(m->Income, c.want.Income) << c.what;
    EXPECT_EQ(m->Outcome, c.want.Outcome) << c.what;
    EXPECT_EQ(m->Net, c.want.Net) << c.what;
    EXPECT_EQ(m->DepositIncome, c.want.DepositIncome) << c.what;
    EXPECT_EQ(m->DepositOutcome, c.want.DepositOutcome) << c.what;
  }
}

TEST_F(FinanceTrendTest, OnlyTheWindowIsRead) {
  today("2024-06-15");
  write({{"income", 100, "租金收入", "2023-05-20 10:00:00"},  // 13 months back
         {"income", 200, "租金收入", "2023-06-30 23:59:59"},  // 12 months back: just outside
         {"income", 300, "租金收入", "2023-07-01 00:00:00"},
         {"income", 400, "租金收入", "2024-07-01 00:00:00"},  // a clock set wrong once
         {"income", 500, "租金收入", "2024-0"},               // sorts between 2023-12 and 2024-01, in neither
         {"income", 600, "租金收入", "2023-12"}});            // the month's text alone is that month
  auto t = trend();
  ASSERT_TRUE(t) << errorOf(t);
  double income = 0;
  for (const auto& m : t->Months) income += m.Income;
  // Only the 300 and the 600 count. The row dated 2024-0 falls between the window's ends as text
  // but belongs to none of its months.
  EXPECT_EQ(income, 900);
  EXPECT_EQ(t->Months.front().Income, 300);
  EXPECT_EQ(month(*t, "2023-12")->Income, 600);
}

// The current month's bars are the month's cards: the same sums, rounded the same way.
TEST_F(FinanceTrendTest, ThisMonthEqualsTheDashboard) {
  today("2024-06-15");
  // Income adds up to 1000.337 and outcome to 1200.506, giving 1000.34, 1200.51 and a net of
  // -200.17. Rounding each row first would give 1000.33 and a net of -200.18, so the amounts tell
  // the two ways apart.
  write({{"income", 1000.004, "租金收入", "2024-06-01 10:00:00"},
         {"income", 0.333, "租金收入", "2024-06-01 11:00:00"},
         {"outcome", 1200.5, "维修", "2024-06-02 10:00:00"},
         {"outcome", 0.006, "杂项", "2024-06-02 11:00:00"}});
  auto d = methods_.run<&App::GetDashboard>();
  auto t = trend();
  ASSERT_TRUE(d && t);
  const TrendMonth& last = t->Months.back();
  EXPECT_EQ(last.Income, d->MonthIncome);
  EXPECT_EQ(last.Outcome, d->MonthOutcome);
  EXPECT_EQ(last.Net, d->MonthNet);
  EXPECT_EQ(last.Net, -200.17);
}

TEST_F(FinanceTrendTest, GuardAndMonthCount) {
  // The values just outside both ends of the range; 1 and 24 themselves are accepted in the tests
  // above.
  for (int64_t n : {0, 25, -1}) EXPECT_EQ(errorOf(trend(n)), "月份数需在 1~24 之间") << n;
  // A fraction is refused while the arguments are read, with the format text rather than the range
  // text.
  EXPECT_EQ(errorOf(methods_.call("GetFinanceTrend", "[12.5]")), "参数格式不正确");
  auto answer = methods_.call("GetFinanceTrend", "[1]");
  ASSERT_TRUE(answer) << errorOf(answer);
  EXPECT_EQ(answer->substr(0, 11), R"({"months":[)");
  signIn("zhang", "user");
  EXPECT_EQ(errorOf(trend()), "无权限操作，请使用管理员账号");
}

TEST_F(FinanceTrendTest, ShiftMonthCrossesYears) {
  // A month that is not exactly YYYY-MM with a month up to 12 gives an empty string, even for a
  // shift of 0.
  struct Case {
    std::string month;
    int64_t delta;
    std::string want;
  } cases[] = {
      {"2024-05", -11, "2023-06"}, {"2025-01", -11, "2024-02"}, {"2024-12", 1, "2025-01"},
      {"2024-01", -1, "2023-12"},  {"2024-05", 0, "2024-05"},   {"2024-13", 0, ""},
      {"2024-5", 0, ""},           {"2024-05x", 0, ""},         {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shiftMonth(c.month, c.delta), c.want) << c.month << " " << c.delta;
}

TEST_F(FinanceTrendTest, TheRangeIsOneScanOfTheTimestampIndex) {
  auto l = store().lease();
  auto st = l.prepare(std::string("EXPLAIN QUERY PLAN ") + kFinanceTrendSql);
  ASSERT_TRUE(st) << errorOf(st);
  // Column 3 of EXPLAIN QUERY PLAN holds the readable description of each step.
  std::string plan;
  while (st->step().value()) plan += st->text(3) + "\n";
  // Both bounds must be applied on the index; with one missing, the scan would grow with the age
  // of the ledger. A TEMP B-TREE would mean that SQLite sorts or groups the rows separately
  // instead of using the index order.
  EXPECT_NE(plan.find("USING INDEX idx_finance_created (created_at>? AND created_at<?)"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

}  // namespace
}  // namespace domus
