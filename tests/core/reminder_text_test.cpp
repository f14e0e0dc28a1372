/*
 * Checks rent reminders from the formatting helpers up to the app methods that build, preview,
 * save and copy the texts. The fixture pins the clock, signs in a landlord and inserts one unpaid
 * bill; its helpers write rows and templates to the store and then run the App methods through
 * methods_. A text's kind and day count come from the due date and the pinned clock, so a test has
 * to move the clock before it asks for a text. A copy has two effects, the clipboard and a
 * remind_log row, and refused copies are checked against both. The last tests cover the stored
 * defaults, the index behind the statistics, the page's copy of the texts and the guards.
 */
#include <fstream>
#include <map>

#include "app/json.h"
#include "app/reminder_text.h"
#include "clock.h"
#include "store/dates.h"
#include "support.h"

namespace domus {
namespace {

using testing::errorOf;

// Compared as whole strings, and expected both when a text is read and when one is copied, so a
// change of wording in the app has to be made here too.
constexpr const char* kPaid = "该账单已收租，无需催租";
constexpr const char* kNoBill = "账单不存在";

// Repeats whole pieces, so the length limits can be tested in characters: 500 copies of 字 are 1500
// bytes in UTF-8 and must still pass a 500-character limit.
std::string repeat(const std::string& piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// A bill of 张三 in A栋-101 for May 2024, due on the 5th: rent 1500, water 77.5, electricity 99.
class ReminderTexts : public testing::AppFixture {
 protected:
  ReminderTexts() : AppFixture(&platform_) {
    // The clock is pinned three days after the due date used below, so bill_ is overdue by 3 days
    // until a test calls today() again.
    today("2024-05-08");
    signIn("房东", "admin");
    house_ = testing::addHouse(store(), "A栋", "101", "rented");
    tenant_ = tenant("张三");
    bill_ = bill(tenant_, "2024-05", 1500, 77.5, 99, 0, "2024-05-05");
  }
  // The clock override is set through a static call and is not part of the fixture, so it would
  // carry over into later tests if it were not cleared here.
  ~ReminderTexts() override { dates::SetClockForTesting(std::nullopt); }

  static void today(const std::string& date) { dates::SetClockForTesting(testing::at(date + " 10:00:00")); }
  // ASSERT_TRUE returns from this helper alone: after a failed statement the calling test is
  // marked as failed but goes on running.
  void sql(const std::string& text) { ASSERT_TRUE(store().lease().exec(text.c_str())) << text; }
  int64_t count(const std::string& query) { return store().lease().scalar(query).value(); }

  // Puts the tenant in whatever house_ holds at the time, so a test can point house_ at another
  // house first. EXPECT is used because ASSERT needs a function that returns void. The id is read
  // on the lease that made the insert, before another insert can change it.
  int64_t tenant(const std::string& name) {
    auto l = store().lease();
    EXPECT_TRUE(l.run("INSERT INTO tenant(house_id, name, created_at) VALUES(?, ?, 't')", house_, name));
    return l.lastInsertId();
  }
  // Inserts the row directly and works out total_fee as the sum of the four fees: 1500 + 77.5 + 99
  // + 0 = 1676.5 for the fixture's bill. An empty due date is stored as it is, and paid_time stays
  // blank even for a paid bill.
  int64_t bill(int64_t tenantId, const std::string& month, double rent, double water, double elec, double other,
               const std::string& due, bool paid = false) {
    auto l = store().lease();
    auto ok = l.run(
        "INSERT INTO rent_bill(tenant_id, bill_month, rent_fee, water_fee, elec_fee, other_fee, total_fee, is_paid, "
        "paid_time, due_date, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, '', ?, 'c')",
        tenantId, month, rent, water, elec, other, rent + water + elec + other, paid, due);
    EXPECT_TRUE(ok) << errorOf(ok);
    return l.lastInsertId();
  }
  // Writes through the store and not through App::SaveReminderTemplates, whose rules are tested
  // with save(). Leaving out payInfo clears any stored one.
  void setTemplates(const std::string& overdue, const std::string& upcoming, const std::string& payInfo = "") {
    ASSERT_TRUE(store().SaveReminderTemplates({overdue, upcoming, payInfo}));
  }
  Result<ReminderText> textOf(int64_t billId) { return methods_.run<&App::GetReminderText>(billId); }
  Status copy(int64_t billId, const std::string& text) { return methods_.run<&App::CopyReminderText>(billId, text); }
  // Gives the error text, or an empty string when the save succeeded.
  std::string save(const ReminderTemplates& t) { return errorOf(methods_.run<&App::SaveReminderTemplates>(t)); }
  ReminderTemplates stored() { return store().GetReminderTemplates().value(); }

  // Stands in for the desktop: it keeps the copied texts in order for clipboard() and can be told
  // to fail the next copy with a given message.
  testing::ScriptedPlatform platform_;
  int64_t house_ = 0, tenant_ = 0, bill_ = 0;
};

TEST(ReminderFormat, AmountsMonthsAndDays) {
  // Rounding to cents comes before the thousands are grouped: 999.995 becomes 1000.00 and so gains
  // a comma, while 999.994 stays at 999.99. A negative amount is shown as 0.00.
  struct Amount {
    double yuan;
    std::string want;
  } amounts[] = {
      {0, "0.00"},           {5, "5.00"},
      {77.5, "77.50"},       {999.994, "999.99"},
      {999.995, "1,000.00"}, {1000, "1,000.00"},
      {1676.5, "1,676.50"},  {100000, "100,000.00"},
      {0.005, "0.01"},       {1234567.891, "1,234,567.89"},
      {-5, "0.00"},
  };
  for (const auto& c : amounts) EXPECT_EQ(reminder::formatAmount(c.yuan), c.want) << c.yuan;

  // Leading zeros are dropped, and text that is not a real month comes back unchanged, be it
  // malformed, month 13 or empty.
  std::pair<std::string, std::string> months[] = {
      {"2024-05", "2024年5月"}, {"2024-12", "2024年12月"}, {"2024-5x", "2024-5x"}, {"2024-13", "2024-13"}, {"", ""}};
  for (const auto& [in, want] : months) EXPECT_EQ(reminder::monthText(in), want) << in;

  // The day has to exist in the calendar: 2024-02-30 has the right shape but is returned as it
  // came.
  std::pair<std::string, std::string> days[] = {
      {"2024-05-05", "5月5日"}, {"2024-12-31", "12月31日"}, {"2024-02-30", "2024-02-30"}, {"", ""}};
  for (const auto& [in, want] : days) EXPECT_EQ(reminder::dayText(in), want) << in;
}

TEST(ReminderFormat, PlaceholdersAreReplacedOnceAndUnknownOnesStay) {
  reminder::Values v;
  v.tenant = "{合计}";  // a value is never read for placeholders again
  v.total = "1,676.50";
  v.payInfo = "";
  // A name must match exactly between its braces, so a space or line break inside makes it unknown
  // and it stays. In {{合计}} the inner pair is replaced and the outer braces remain as plain text.
  // The finished text is trimmed at both ends, which removes the gap left by an empty {收款方式}.
  struct Case {
    std::string tpl, want;
  } cases[] = {
      {"{租客}：{合计}", "{合计}：1,676.50"},
      {"{金额}{}{ 合计}", "{金额}{}{ 合计}"},
      {"{{合计}}", "{1,676.50}"},
      {"{合\n计}", "{合\n计}"},
      {"谢谢！{收款方式}", "谢谢！"},
      {"  谢谢！ {收款方式}\n", "谢谢！"},
      {"{合计", "{合计"},
  };
  for (const auto& c : cases) EXPECT_EQ(reminder::render(c.tpl, v), c.want) << c.tpl;
}

TEST_F(ReminderTexts, DefaultTextsFollowTheBillStatus) {
  // The fixture's other fee is 0 and therefore has no line here.
  const std::string lines = "房租 1,500.00 元\n水费 77.50 元\n电费 99.00 元\n";
  // The due day itself still counts as upcoming with 0 days left; overdue starts the day after,
  // with 1. On 2024-04-20 there are 10 days left in April plus 5 in May, which gives 15.
  struct Case {
    std::string today;
    int64_t window;
    std::string kind, text;
  } cases[] = {
      {"2024-05-08", 7, "overdue",
       "张三您好，A栋-101 2024年5月的房租已逾期 3 天，应付合计 1,676.50 元：\n" + lines + "请尽快支付，谢谢！"},
      {"2024-05-01", 7, "upcoming",
       "张三您好，A栋-101 2024年5月的房租将于 5月5日 到期（还剩 4 天），合计 1,676.50 元：\n" + lines +
           "请按时支付，谢谢！"},
      // Unpaid but not yet in the window: still the upcoming text, with the days beyond the window.
      {"2024-04-20", 7, "upcoming",
       "张三您好，A栋-101 2024年5月的房租将于 5月5日 到期（还剩 15 天），合计 1,676.50 元：\n" + lines +
           "请按时支付，谢谢！"},
      {"2024-05-05", 0, "upcoming",
       "张三您好，A栋-101 2024年5月的房租将于 5月5日 到期（还剩 0 天），合计 1,676.50 元：\n" + lines +
           "请按时支付，谢谢！"},
      {"2024-05-06", 0, "overdue",
       "张三您好，A栋-101 2024年5月的房租已逾期 1 天，应付合计 1,676.50 元：\n" + lines + "请尽快支付，谢谢！"},
  };
  for (const auto& c : cases) {
    today(c.today);
    // The window changes from case to case to show that it decides neither the kind nor the day
    // count.
    sql("UPDATE sys_config SET config_value='" + std::to_string(c.window) + "' WHERE config_key='rent_reminder_days'");
    auto r = textOf(bill_);
    ASSERT_TRUE(r) << c.today << ": " << errorOf(r);
    EXPECT_EQ(r->BillID, bill_);
    EXPECT_EQ(r->Kind, c.kind) << c.today;
    EXPECT_EQ(r->Text, c.text) << c.today;
  }
}

TEST_F(ReminderTexts, EveryPlaceholderAndTheFeeLines) {
  const std::string all =
      "{租客}|{房号}|{账期}|{租金}|{水费}|{电费}|{其他}|{合计}|{应收日}|{逾期天数}|{收款方式}|{房东}\n{金额明细}";
  setTemplates(all, "{剩余天数}|{金额明细}", "微信转账至 138xxxx");
  // A bill without a due date is due on the 5th of its month, as the lists show it.
  int64_t big = bill(tenant("李四"), "2024-04", 1234567.89, 0.5, 0, 1000, "");
  auto r = textOf(big);
  ASSERT_TRUE(r) << errorOf(r);
  EXPECT_EQ(r->Text,
            "李四|A栋-101|2024年4月|1,234,567.89|0.50|0.00|1,000.00|1,235,568.39|4月5日|33|微信转账至 138xxxx|房东\n"
            "房租 1,234,567.89 元\n水费 0.50 元\n其他 1,000.00 元");

  today("2024-05-01");
  // From 1 May to 5 June is 30 + 5 = 35 days.
  int64_t later = bill(tenant_, "2024-06", 0, 0, 0, 0, "2024-06-05");
  r = textOf(later);
  ASSERT_TRUE(r) << errorOf(r);
  EXPECT_EQ(r->Kind, "upcoming");
  EXPECT_EQ(r->Text, "35|");  // no fee, no line; the blank end is dropped
}

// A fee the meter readings priced shows them in {金额明细}; one they do not explain (not metered,
// or typed over afterwards) shows the amount alone. Each case is a house of its own whose May bill
// exists before its May reading prices it.
TEST_F(ReminderTexts, MeteredFeeLinesShowTheirReadings) {
  setTemplates("{金额明细}", "{金额明细}");
  struct Case {
    const char* what;
    // Starts with the water price and the electricity price, followed by whether water and
    // electricity are metered, then the readings.
    testing::Metering metering;
    double typedWater;  // on the bill before the readings
    double waterAfter;  // typed over the calculation afterwards, when not -1
    // A line shows units times price next to the fee: 1250 - 1234.5 = 15.5, and 15.5 × 5.00 =
    // 77.50. For the replaced meter 30 - 1200 would be negative, so the 35 units are not the plain
    // difference. In the last case 33.33 × 0.6588 = 21.957804 is rounded to 21.96, while the price
    // keeps its four decimals.
    std::string lines;
  } cases[] = {
      {"both metered",
       {5, 1.5, true, true, testing::exampleReadings()},
       0,
       -1,
       "房租 1,500.00 元\n水费 77.50 元（1234.5→1250，15.5 吨×5.00）\n电费 99.00 元（8650→8716，66 度×1.50）"},
      {"electricity only, its meter replaced",
       {5, 1.2, false, true, testing::replacedElecReadings()},
       20,
       -1,
       "房租 1,500.00 元\n水费 20.00 元\n电费 42.00 元（1200→30 换表/归零，35 度×1.20）"},
      {"water typed over afterwards",
       {5, 1.5, true, true, testing::exampleReadings()},
       0,
       70,
       "房租 1,500.00 元\n水费 70.00 元\n电费 99.00 元（8650→8716，66 度×1.50）"},
      {"four-decimal price",
       {0.6588,
        1.5,
        true,
        false,
        {testing::meterReading("2024-04-01", "", 100, 0), testing::meterReading("2024-05-02", "2024-05", 133.33, 0)}},
       0,
       -1,
       "房租 1,500.00 元\n水费 21.96 元（100→133.33，33.33 吨×0.6588）"},
  };
  int room = 200;
  for (const auto& c : cases) {
    // tenant() reads house_, so it has to point at the new house before the bill is made. The
    // fixture's own bill stays with A栋-101.
    house_ = testing::addHouse(store(), "B栋", std::to_string(++room), "rented");
    const int64_t b = bill(tenant("李四"), "2024-05", 1500, c.typedWater, 0, 0, "2024-05-05");
    testing::meterHouse(methods_, house_, c.metering);
    // Has to follow meterHouse, which prices the water fee and would replace a value typed
    // earlier. 70 no longer equals 15.5 × 5.00, so the water line loses its readings while the
    // electricity line keeps them.
    if (c.waterAfter >= 0)
      sql("UPDATE rent_bill SET water_fee=" + std::to_string(c.waterAfter) + " WHERE id=" + std::to_string(b));
    auto r = textOf(b);
    ASSERT_TRUE(r) << c.what << ": " << errorOf(r);
    EXPECT_EQ(r->Text, c.lines) << c.what;
  }
  // The fixture's bill, typed by hand, has no readings.
  EXPECT_EQ(textOf(bill_)->Text, "房租 1,500.00 元\n水费 77.50 元\n电费 99.00 元");
}

// {房东} signs with the receipts' payee when one is set, else with whoever is signed in.
TEST_F(ReminderTexts, TheLandlordIsTheReceiptPayeeOrTheUser) {
  setTemplates("【{房东}】{租客}", "x");
  addUser("zhang", "user");
  // The payee wins whoever is signed in; the user name appears only when the payee is blank. The
  // last row clears the payee again, to show that the earlier one does not linger.
  struct Case {
    std::string payee, user, want;
  } cases[] = {
      {"", "房东", "【房东】张三"},
      {"王会计", "房东", "【王会计】张三"},
      {"王会计", "zhang", "【王会计】张三"},
      {"", "zhang", "【zhang】张三"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(store().SaveReceiptSettings({"", "SJ", c.payee, "a5", true}));
    signIn(c.user, c.user == "房东" ? "admin" : "user");
    auto r = textOf(bill_);
    ASSERT_TRUE(r) << errorOf(r);
    EXPECT_EQ(r->Text, c.want) << c.payee << " / " << c.user;
  }
  signIn("房东", "admin");
  ASSERT_TRUE(store().SaveReceiptSettings({"", "SJ", "王会计", "a5", true}));
  // The preview takes {房东} from the same place as a real text, so it shows the payee and not the
  // signed-in user.
  auto preview =
      methods_.run<&App::PreviewReminderTemplate>(ReminderTemplates{"【{房东}】", "x", ""}, std::string("overdue"));
  ASSERT_TRUE(preview) << errorOf(preview);
  EXPECT_EQ(*preview, "【王会计】");
}

TEST_F(ReminderTexts, TenantTextAndPayInfoAreTakenLiterally) {
  // Both tenant names and pay info can hold text that looks like a placeholder. It has to come out
  // as typed, because inserted values are not scanned again.
  sql("UPDATE tenant SET name='{合计}' WHERE id=" + std::to_string(tenant_));
  setTemplates("{租客}：{合计}|{收款方式}", "x");
  EXPECT_EQ(textOf(bill_)->Text, "{合计}：1,676.50|");
  setTemplates("{收款方式}{租客}", "x", "{房东}");
  EXPECT_EQ(textOf(bill_)->Text, "{房东}{合计}");
  // Written by other means (an older or edited file): unknown placeholders stay as they are.
  sql("UPDATE sys_config SET config_value='{金额} 元' WHERE config_key='remind_tpl_overdue'");
  EXPECT_EQ(textOf(bill_)->Text, "{金额} 元");
}

TEST_F(ReminderTexts, PaidOrMissingBillsHaveNoText) {
  int64_t paid = bill(tenant("王五"), "2024-04", 800, 0, 0, 0, "2024-04-05", true);
  EXPECT_EQ(errorOf(textOf(paid)), kPaid);
  EXPECT_EQ(errorOf(textOf(9999)), kNoBill);
  // Copying checks the bill itself, whatever text it is handed, and refuses before anything
  // reaches the clipboard or the log.
  EXPECT_EQ(errorOf(copy(paid, "请交租")), kPaid);
  EXPECT_EQ(errorOf(copy(9999, "请交租")), kNoBill);
  EXPECT_TRUE(platform_.clipboard().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM remind_log"), 0);
}

TEST_F(ReminderTexts, SavingChecksEachRuleInOrderAndKeepsTheOldTexts) {
  const std::string ok = kDefaultOverdueTemplate, up = kDefaultUpcomingTemplate;
  // The last row breaks three rules at once: a placeholder in the wrong template, an unknown one
  // in the other template and pay info that is too long. The unknown one is reported, so that
  // check covers both templates before the other two rules are looked at.
  struct Case {
    ReminderTemplates t;
    std::string want;
  } cases[] = {
      {{"  \n ", up, ""}, "催租模板不能为空"},
      {{ok, "", ""}, "催租模板不能为空"},
      {{repeat("字", 501), up, ""}, "催租模板不能超过 500 字"},
      {{ok, repeat("😀", 501), ""}, "催租模板不能超过 500 字"},
      {{"{租客}请交{金额}", up, ""}, "模板中含有无法识别的占位符：{金额}"},
      {{ok, "{剩余天数}{Total}", ""}, "模板中含有无法识别的占位符：{Total}"},
      {{ok, "还有 {逾期天数} 天", ""}, "即将到期模板不能使用 {逾期天数}"},
      {{"还剩 {剩余天数} 天", up, ""}, "逾期模板不能使用 {剩余天数}"},
      {{ok, up, repeat("付", 101)}, "收款方式说明不能超过 100 字"},
      // Emptiness is checked for both templates before any length, any length before placeholders.
      {{repeat("字", 501), " ", ""}, "催租模板不能为空"},
      {{"{金额}", repeat("字", 501), ""}, "催租模板不能超过 500 字"},
      {{"{剩余天数}", "{金额}", repeat("付", 101)}, "模板中含有无法识别的占位符：{金额}"},
  };
  // Three texts that differ from the defaults and from each other, so a refused save that had
  // written even one field would show up below.
  setTemplates("旧逾期", "旧提醒", "旧收款");
  for (const auto& c : cases) {
    EXPECT_EQ(save(c.t), c.want) << c.t.Overdue << " / " << c.t.Upcoming;
    auto kept = stored();
    EXPECT_EQ(kept.Overdue, "旧逾期");
    EXPECT_EQ(kept.Upcoming, "旧提醒");
    EXPECT_EQ(kept.PayInfo, "旧收款");
  }

  // At the limits, and trimmed when stored.
  EXPECT_EQ(save({" 【{房东}】" + ok + "\n", repeat("字", 500), repeat("付", 100)}), "");
  auto now = stored();
  EXPECT_EQ(now.Overdue, "【{房东}】" + ok);
  EXPECT_EQ(now.Upcoming, repeat("字", 500));
  EXPECT_EQ(now.PayInfo, repeat("付", 100));
  // size() and substr both count bytes, so the length is taken from the expected string itself; a
  // count of its characters would cut the text short.
  EXPECT_EQ(textOf(bill_)->Text.substr(0, std::string("【房东】张三您好").size()), "【房东】张三您好");
  auto read = methods_.run<&App::GetReminderTemplates>();
  ASSERT_TRUE(read) << errorOf(read);
  EXPECT_EQ(read->Overdue, now.Overdue);

  // A user who is not an admin can neither save the templates nor read them.
  signIn("zhang", "user");
  EXPECT_EQ(save({ok, up, ""}), "无权限操作，请使用管理员账号");
  EXPECT_EQ(errorOf(methods_.run<&App::GetReminderTemplates>()), "无权限操作，请使用管理员账号");
}

TEST_F(ReminderTexts, PreviewRendersTheSampleBillWithoutSaving) {
  // The sample bill belongs to the clock's month but has fixed day counts: on 20 July, 15 days
  // after the 5th, the overdue sample still says 3 days and the upcoming one 4.
  today("2024-07-20");
  auto preview = [&](const ReminderTemplates& t, const std::string& kind) {
    return methods_.run<&App::PreviewReminderTemplate>(t, kind);
  };
  auto r = preview({"【{房东}】" + std::string(kDefaultOverdueTemplate), "x", "支付宝 138xxxx"}, "overdue");
  ASSERT_TRUE(r) << errorOf(r);
  EXPECT_EQ(
      *r,
      "【房东】张三您好，A栋-101 2024年7月的房租已逾期 3 天，应付合计 1,676.50 元：\n房租 1,500.00 元\n水费 77.50 元\n"
      "电费 99.00 元\n请尽快支付，谢谢！支付宝 138xxxx");
  r = preview({"", "{应收日}还剩 {剩余天数} 天", ""}, "upcoming");
  ASSERT_TRUE(r) << errorOf(r);
  EXPECT_EQ(*r, "7月5日还剩 4 天");
  // Only the previewed template is checked.
  EXPECT_EQ(errorOf(preview({"{逾期天数}", "{金额}", ""}, "upcoming")), "模板中含有无法识别的占位符：{金额}");
  // The pay info limit applies to a preview as well. The kind has to match exactly, so "Overdue"
  // with a capital is refused.
  EXPECT_EQ(errorOf(preview({"{逾期天数}", "x", repeat("付", 101)}, "overdue")), "收款方式说明不能超过 100 字");
  EXPECT_EQ(errorOf(preview({"x", "x", ""}, "Overdue")), "催租类型不正确");
  EXPECT_EQ(stored().Overdue, kDefaultOverdueTemplate);
}

TEST_F(ReminderTexts, CopyPutsTheEditedTextOnTheClipboardAndLogsIt) {
  // The trailing spaces are deliberate: the clipboard must receive the text exactly as edited,
  // without the trimming that templates get.
  const std::string edited = "张三您好，房租请在今天交清。\n谢谢！  ";
  ASSERT_TRUE(copy(bill_, edited));
  today("2024-05-09");
  ASSERT_TRUE(copy(bill_, "第二次"));
  EXPECT_EQ(platform_.clipboard(), (std::vector<std::string>{edited, "第二次"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM remind_log WHERE bill_id=" + std::to_string(bill_) +
                  " AND kind='overdue' AND copied_by='房东'"),
            2);

  // Signed-in users may copy; the log names who did.
  signIn("zhang", "user");
  // The kind in the log is worked out when the text is copied, so the clock goes back to before 5
  // May to get an upcoming entry.
  today("2024-04-28");
  int64_t ahead = bill(tenant("李四"), "2024-05", 900, 0, 0, 0, "2024-05-05");
  ASSERT_TRUE(copy(ahead, "x"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM remind_log WHERE kind='upcoming' AND copied_by='zhang'"), 1);

  // Arguments travel as a JSON array, here with one argument that is itself a list of ids. The
  // reply does not follow the order asked for, leaves out the unknown 424242, and gives each bill
  // its number of copies and the time of the latest. An id sent as a string is refused.
  auto stats =
      methods_.call("ListRemindStats", "[[" + std::to_string(ahead) + "," + std::to_string(bill_) + ",424242]]");
  ASSERT_TRUE(stats) << errorOf(stats);
  EXPECT_EQ(*stats, R"([{"billId":)" + std::to_string(bill_) + R"(,"count":2,"lastCopiedAt":"2024-05-09 10:00:00"},)" +
                        R"({"billId":)" + std::to_string(ahead) +
                        R"(,"count":1,"lastCopiedAt":"2024-04-28 10:00:00"}])");
  EXPECT_EQ(*methods_.call("ListRemindStats", "[[]]"), "[]");
  EXPECT_EQ(errorOf(methods_.call("ListRemindStats", R"([["1"]])")), "参数格式不正确");
}

TEST_F(ReminderTexts, CopyRefusesEmptyLongOrUncopyableText) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", "催租内容不能为空"},
      {" \n\u3000", "催租内容不能为空"},
      {repeat("字", 2001), "催租内容过长"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(copy(bill_, c.text)), c.want) << c.text.size();
  EXPECT_TRUE(platform_.clipboard().empty());
  EXPECT_TRUE(copy(bill_, repeat("字", 2000)));

  // The platform's own message reaches the caller, and the count stays at the 1 left by the copy
  // above: a copy that failed must not be logged.
  platform_.failClipboard("剪贴板被占用");
  EXPECT_EQ(errorOf(copy(bill_, "x")), "剪贴板被占用");
  EXPECT_EQ(count("SELECT COUNT(*) FROM remind_log"), 1);
}

TEST(ReminderClipboard, ADesktopWithoutAClipboardSaysSo) {
  struct NoClipboard : testing::ScriptedPlatform {
    // The qualified call skips the scripted clipboard and runs the base class's version, as a
    // platform that does not override it would.
    Status setClipboardText(const std::string& text) override { return Platform::setClipboardText(text); }
  } bare;
  // Covers having no platform at all and having one without clipboard support; both must give the
  // same message. The config home is set before App starts, and as locals are destroyed in reverse
  // order, the app goes before its directory does.
  for (Platform* ctx : {static_cast<Platform*>(nullptr), static_cast<Platform*>(&bare)}) {
    testing::TempDir dir;
    testing::ScopedConfigHome home(dir.path());
    App app;
    app.startup(ctx);
    Store& s = **app.requireStore();
    app.setSession(
        User{.ID = 1, .Username = "房东", .PasswordHash = "", .Role = "admin", .IsDisabled = false, .CreatedAt = ""});
    int64_t bill = 0;
    {
      // Each lastInsertId() is evaluated before its insert runs, so it yields the id of the row
      // above: house, then tenant, then bill. The block ends the lease before the method call. The
      // clock is not pinned here, and 2099-01 keeps the bill from being overdue.
      auto l = s.lease();
      ASSERT_TRUE(l.run("INSERT INTO house(building_name, room_no, created_at) VALUES('A栋', '101', 'c')"));
      ASSERT_TRUE(l.run("INSERT INTO tenant(house_id, name, created_at) VALUES(?, '张三', 't')", l.lastInsertId()));
      ASSERT_TRUE(
          l.run("INSERT INTO rent_bill(tenant_id, bill_month, due_date, created_at) VALUES(?, '2099-01', '', 'c')",
                l.lastInsertId()));
      bill = l.lastInsertId();
    }
    Methods methods(app);
    EXPECT_EQ(errorOf(methods.run<&App::CopyReminderText>(bill, std::string("请交租"))), "当前环境无法使用剪贴板");
    EXPECT_EQ(s.lease().scalar("SELECT COUNT(*) FROM remind_log").value(), 0);
  }
}

TEST_F(ReminderTexts, TheLogGoesWithItsBillAndTenant) {
  int64_t other = bill(tenant("李四"), "2024-05", 900, 0, 0, 0, "2024-05-05");
  ASSERT_TRUE(copy(bill_, "a"));
  ASSERT_TRUE(copy(other, "b"));
  ASSERT_TRUE(methods_.run<&App::DeleteBill>(bill_));
  EXPECT_EQ(count("SELECT COUNT(*) FROM remind_log"), 1);
  // Read before the delete, since the bill goes together with its tenant.
  int64_t otherTenant = store().GetBill(other).value().value().TenantID;
  ASSERT_TRUE(methods_.run<&App::DeleteTenant>(otherTenant));
  EXPECT_EQ(count("SELECT COUNT(*) FROM remind_log"), 0);
  // A bill gone between the check and the log leaves no row behind.
  EXPECT_TRUE(store().LogReminderCopy(other, "overdue", "房东"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM remind_log"), 0);
}

TEST_F(ReminderTexts, SettingsRowsAndLogTableComeBackAtTheNextOpen) {
  EXPECT_EQ(count("SELECT COUNT(*) FROM sys_config WHERE config_key='remind_tpl_overdue' AND remark='逾期催租模板'"),
            1);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM sys_config WHERE config_key='remind_tpl_upcoming' AND remark='即将到期提醒模板'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sys_config WHERE config_key='remind_pay_info' AND config_value='' AND "
                  "remark='收款方式说明'"),
            1);
  auto t = stored();
  EXPECT_EQ(t.Overdue, kDefaultOverdueTemplate);
  EXPECT_EQ(t.Upcoming, kDefaultUpcomingTemplate);
  // An older file: no rows, no table. A missing row still reads as its default.
  sql("DELETE FROM sys_config WHERE config_key LIKE 'remind_%'; DROP TABLE remind_log;");
  EXPECT_EQ(stored().Upcoming, kDefaultUpcomingTemplate);
  // Opens the same file a second time, which has to recreate the table and the three settings
  // rows.
  auto again = Store::Open(dbPath());
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ((*again)->CountTables({"remind_log"}).value(), 1);
  EXPECT_EQ((*again)->GetReminderTemplates().value().Overdue, kDefaultOverdueTemplate);
  EXPECT_EQ((*again)->lease().scalar("SELECT COUNT(*) FROM sys_config WHERE config_key LIKE 'remind_%'").value(), 3);
  // A landlord's own text is kept by later opens.
  ASSERT_TRUE((*again)->SaveReminderTemplates({"自己的", "文案", ""}));
  // Lets go of the second store, so that the next open reads the landlord's text back from the
  // file.
  again->reset();
  EXPECT_EQ(Store::Open(dbPath()).value()->GetReminderTemplates().value().Overdue, "自己的");
}

TEST_F(ReminderTexts, StatsLookEachBillUpInTheIndex) {
  auto l = store().lease();
  // With this prefix SQLite describes how it would run the query and does not run it, so nothing
  // needs to be bound. Column 3 of each row holds the description, where the name of a used index
  // appears.
  auto st = l.prepare(std::string("EXPLAIN QUERY PLAN ") + kRemindStatsSql);
  ASSERT_TRUE(st) << errorOf(st);
  std::string plan;
  while (st->step().value()) plan += st->text(3) + "\n";
  EXPECT_NE(plan.find("idx_remind_bill"), std::string::npos) << plan;
}

// The settings card's 恢复默认 fills in the page's copy of the shipped texts.
TEST(ReminderDefaults, ThePageHoldsTheShippedTexts) {
  std::ifstream in(testing::fsPath(DOMUS_PAGE_REMINDER_DEFAULTS));
  ASSERT_TRUE(in) << DOMUS_PAGE_REMINDER_DEFAULTS;
  // With exceptions turned off, malformed JSON gives a value that is not an object, so the next
  // line reports a normal test failure. A missing key reads as empty and fails the comparison.
  auto page = json::Json::parse(in, nullptr, false);
  ASSERT_TRUE(page.is_object());
  EXPECT_EQ(page.value("overdue", ""), kDefaultOverdueTemplate);
  EXPECT_EQ(page.value("upcoming", ""), kDefaultUpcomingTemplate);
}

TEST(ReminderMethods, GuardsAndArgumentCounts) {
  std::map<std::string, std::pair<std::string, size_t>> got;
  for (const auto& m : Methods::list()) got[m.name] = {guardName(m.guard), m.arguments};
  std::map<std::string, std::pair<std::string, size_t>> want = {
      {"GetReminderTemplates", {"admin", 0}},    {"SaveReminderTemplates", {"admin", 1}},
      {"PreviewReminderTemplate", {"admin", 2}}, {"GetReminderText", {"login", 1}},
      {"CopyReminderText", {"login", 2}},        {"ListRemindStats", {"login", 1}},
      {"GetFinanceTrend", {"admin", 1}},
  };
  // Looking up a missing method adds an empty guard with 0 arguments, which matches no row, so a
  // removed or renamed method fails here. Methods that are not in the table are not checked.
  for (const auto& [name, expected] : want) EXPECT_EQ(got[name], expected) << name;
}

}  // namespace
}  // namespace domus
