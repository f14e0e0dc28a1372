/*
 * Checks receipts from the amount in capitals through issuing, numbering, voiding, reissuing,
 * printing, listing and export. Tests on the fixture start from one collected bill under a fixed
 * clock, act mostly through App methods, and then read back the database rows, the number file and
 * what the scripted platform recorded. A bill has to be saved and collected before it can be
 * receipted. Numbers rest on two counters, the receipt_seq table and receipt_seq.json, so a case
 * that starts over must reset both, along with the receipts that hold the used numbers.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/json.h"
#include "app/receipt.h"
#include "clock.h"
#include "store/dates.h"
#include "support.h"
#include "text/text.h"

namespace domus {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;
using testing::TempDir;

TEST(MoneyUpper, WritesTheCapitalsOfWholeCents) {
  struct Case {
    double amount;
    const char* upper;
  } cases[] = {
      {0, "零元整"},
      {0.05, "伍分"},
      {0.50, "伍角"},
      {0.55, "伍角伍分"},
      {10, "壹拾元整"},
      {16, "壹拾陆元整"},
      {105, "壹佰零伍元整"},
      {110, "壹佰壹拾元整"},
      {1409.50, "壹仟肆佰零玖元伍角"},
      {6007.14, "陆仟零柒元壹角肆分"},
      {1680.32, "壹仟陆佰捌拾元叁角贰分"},
      {107000.53, "壹拾万柒仟元伍角叁分"},
      {16409.02, "壹万陆仟肆佰零玖元零贰分"},
      {325.04, "叁佰贰拾伍元零肆分"},
      {12000.01, "壹万贰仟元零壹分"},
      {100000, "壹拾万元整"},
      {100100, "壹拾万零壹佰元整"},
      {10100, "壹万零壹佰元整"},
      {101000, "壹拾万壹仟元整"},
      {1000001, "壹佰万零壹元整"},
      {100010000, "壹亿零壹万元整"},
      {100000001, "壹亿零壹元整"},
      {100007000, "壹亿柒仟元整"},  // zeros through the 万 place before a 仟: the shorter form
      {200000000, "贰亿元整"},
      {100000000, "壹亿元整"},
      {2.01, "贰元零壹分"},
      {67348.18, "陆万柒仟叁佰肆拾捌元壹角捌分"},
      {54106.38, "伍万肆仟壹佰零陆元叁角捌分"},
      {1234.567, "壹仟贰佰叁拾肆元伍角柒分"},
      {0.005, "壹分"},
      {0.004, "零元整"},
      {1676.5, "壹仟陆佰柒拾陆元伍角"},
      {999999999999.99, "玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
  };
  // The assertion stops at the first refused amount, because *got may only be read when the result
  // holds a value.
  for (const auto& c : cases) {
    auto got = text::MoneyUpper(c.amount);
    ASSERT_TRUE(got) << c.amount << " " << got.error().text;
    EXPECT_EQ(*got, c.upper) << std::fixed << c.amount;
  }
  // The upper limit applies to the rounded amount: 999999999999.99 is still written above, while
  // .996 becomes 1e12 and is refused. 1e300 does not fit any 64-bit count of cents, so it has to
  // be refused before a conversion to an integer, which C++ leaves undefined for such a value.
  struct Refused {
    double amount;
    const char* error;
  } refused[] = {
      {1e12, "金额过大，无法转换为大写"},
      {999999999999.996, "金额过大，无法转换为大写"},  // rounds up to 1e12
      {1e300, "金额过大，无法转换为大写"},
      {-0.01, "金额不能为负数"},
  };
  for (const auto& c : refused) EXPECT_EQ(errorOf(text::MoneyUpper(c.amount)), c.error) << c.amount;
}

class Receipts : public testing::AppFixture {
 public:  // the cases' steps reach the fixture through a reference
  // The base gets the address of platform_ before that member is constructed, so AppFixture's
  // constructor may keep the pointer but not use it. The clock is set before anything is saved,
  // which makes 2024-05-03 the collection date. The bill adds up to 1500 + 77.5 + 99 + 0 = 1676.5,
  // the total that later tests expect.
  Receipts() : AppFixture(&platform_) {
    today("2024-05-03");
    signIn("房东", "admin");
    houseId_ = testing::addHouse(store(), "A栋", "101", "rented");
    tenantId_ = tenant(houseId_, "张三");
    billId_ = bill(tenantId_, "2024-05", 1500, 77.5, 99, 0);
    collect(billId_);
  }
  // The clock override is shared by the whole process, so without this reset a later test would
  // still run on this one's date.
  ~Receipts() override { dates::SetClockForTesting(std::nullopt); }

  static void today(const std::string& date) { dates::SetClockForTesting(testing::at(date + " 10:00:00")); }
  // The text may hold several statements separated by semicolons. A failed assertion here returns
  // from the helper only; the calling test is marked as failed but runs on.
  void sql(const std::string& text) { ASSERT_TRUE(store().lease().exec(text.c_str())) << text; }
  int64_t count(const std::string& query) { return store().lease().scalar(query).value(); }

  // Inserts the row directly. One lease is held over both calls, so that the id read back belongs
  // to this insert and not to another one made in between.
  int64_t tenant(int64_t houseId, const std::string& name) {
    auto l = store().lease();
    EXPECT_TRUE(l.run("INSERT INTO tenant(house_id, name, created_at) VALUES(?, ?, 't')", houseId, name));
    return l.lastInsertId();
  }
  // A bill saved as the rent screen saves it.
  int64_t bill(int64_t tenantId, const std::string& month, double rent, double water, double elec, double other,
               int64_t id = 0) {
    // TotalFee is left unset: saving works it out from the four fees. An id of 0 makes a new bill,
    // while any other id edits that bill and is returned unchanged.
    Bill b{.ID = id,
           .TenantID = tenantId,
           .BillMonth = month,
           .RentFee = rent,
           .WaterFee = water,
           .ElecFee = elec,
           .OtherFee = other};
    auto ok = methods_.run<&App::SaveBill>(b);
    EXPECT_TRUE(ok) << errorOf(ok);
    if (id) return id;
    // The new bill's id is looked up by tenant and month, so a test that wants another bill for
    // the same tenant has to give it another month.
    return store()
        .lease()
        .scalar("SELECT id FROM rent_bill WHERE tenant_id = ? AND bill_month = ?", tenantId, month)
        .value();
  }
  // Goes through the call by name with JSON arguments, so id 7 is sent as [7]. The returned value
  // is dropped and only success or the error is kept.
  Status call(const std::string& method, int64_t id) {
    auto r = methods_.call(method, "[" + std::to_string(id) + "]");
    if (!r) return std::unexpected(r.error());
    return {};
  }
  // The collection date comes from the test clock, so call today() first when the date matters.
  // With paid false the collection is taken back, which also voids the bill's valid receipt.
  void collect(int64_t billId, bool paid = true) {
    auto ok = methods_.run<&App::MarkBillPaid>(billId, paid);
    ASSERT_TRUE(ok) << errorOf(ok);
  }

  // The input's parts are the payment method, the payee and the remark, in that order. This one
  // returns the refusal for tests that expect one; issued() is for receipts that have to succeed.
  Result<Receipt> issue(int64_t billId, ReceiptInput in = {"微信", "", ""}) {
    return methods_.run<&App::IssueReceipt>(billId, in);
  }
  // Uses EXPECT because ASSERT needs a function that returns void. After a failure the caller gets
  // an empty receipt, and its later checks fail on the empty fields instead of the program
  // stopping.
  Receipt issued(int64_t billId) {
    auto r = issue(billId);
    EXPECT_TRUE(r) << errorOf(r);
    return r.value_or(Receipt{});
  }
  // The result has two layers: r tells whether the query worked and *r whether there is such a
  // receipt, hence the double dereference. Tests also read Mismatch through here, since it shows
  // how the receipt compares with the bill at the time of reading.
  Receipt stored(int64_t id) {
    auto r = store().GetReceipt(id);
    EXPECT_TRUE(r && *r) << id;
    return r && *r ? **r : Receipt{};
  }
  std::vector<std::string> numbers(const ReceiptFilter& f = {}) {
    std::vector<std::string> out;
    auto list = methods_.run<&App::ListReceipts>(f);
    EXPECT_TRUE(list) << errorOf(list);
    for (const auto& r : list.value_or(std::vector<Receipt>{})) out.push_back(r.ReceiptNo);
    return out;
  }
  std::string markFile() const { return dir_ / "Domusfeld/receipt_seq.json"; }
  // Returns the raw text, so that tests can pin the exact form down to the final line end. A file
  // that does not exist gives an empty string.
  std::string marks() const {
    std::ifstream in(testing::fsPath(markFile()));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int64_t seq(const std::string& year) {
    return store().lease().scalar("SELECT last_no FROM receipt_seq WHERE year = ?", year).value();
  }
  // The dialog's answer has to be scripted before the call, because SaveReceiptPdf asks for the
  // file while it runs. The typed path may lack the .pdf ending.
  Result<std::string> savePdf(int64_t id, const std::string& typed) {
    platform_.answer({typed});
    return methods_.run<&App::SaveReceiptPdf>(id);
  }
  void saveSettings(ReceiptSettings s) {
    auto ok = methods_.run<&App::SaveReceiptSettings>(s);
    ASSERT_TRUE(ok) << errorOf(ok);
  }

  testing::ScriptedPlatform platform_;
  int64_t houseId_ = 0, tenantId_ = 0, billId_ = 0;
};

TEST_F(Receipts, IssuingFreezesTheCollectedBillUnderTheFirstNumber) {
  auto r = issue(billId_, {" 微信 ", "", " 五月房租 "});
  ASSERT_TRUE(r) << errorOf(r);
  EXPECT_EQ(r->ReceiptNo, "SJ2024000001");
  EXPECT_EQ(r->Kind, "bill");
  EXPECT_EQ(r->RefID, billId_);
  EXPECT_EQ(r->TenantID, tenantId_);
  EXPECT_EQ(r->TenantName, "张三");
  EXPECT_EQ(r->HouseName, "A栋-101");
  EXPECT_EQ(r->BillMonth, "2024-05");
  EXPECT_EQ(r->RentFee, 1500);
  EXPECT_EQ(r->WaterFee, 77.5);
  EXPECT_EQ(r->ElecFee, 99);
  EXPECT_EQ(r->OtherFee, 0);
  EXPECT_EQ(r->TotalFee, 1676.5);
  EXPECT_EQ(r->TotalUpper, "壹仟陆佰柒拾陆元伍角");
  EXPECT_EQ(r->WaterDetail, "");  // no meter readings behind the bill
  EXPECT_EQ(r->PaidDate, "2024-05-03");
  EXPECT_EQ(r->PayMethod, "微信");
  EXPECT_EQ(r->Payee, "房东");  // no payee set: the signed-in user
  EXPECT_EQ(r->Remark, "五月房租");
  EXPECT_EQ(r->Status, "valid");
  EXPECT_EQ(r->PrintCount, 0);
  EXPECT_EQ(r->IssuedAt, "2024-05-03 10:00:00");
  EXPECT_EQ(r->IssuedBy, "房东");
  EXPECT_EQ(r->Mismatch, "");
  EXPECT_EQ(stored(r->ID).ReceiptNo, "SJ2024000001");
  // Both counters move with each issued receipt. Either one may later be lost or fall behind, and
  // numbering then goes on from the other.
  EXPECT_EQ(seq("2024"), 1);
  EXPECT_EQ(marks(), "{\"2024\":1}\n");

  // As the page reads it: the valid receipt of the bill, or null.
  auto j = json::Json::parse(methods_.call("GetBillReceipt", "[" + std::to_string(billId_) + "]").value());
  EXPECT_EQ(j["receiptNo"], "SJ2024000001");
  EXPECT_EQ(j["totalUpper"], "壹仟陆佰柒拾陆元伍角");
  EXPECT_EQ(j["mismatch"], "");
  // A bill without a receipt, even one that does not exist, answers null and not an error.
  EXPECT_EQ(methods_.call("GetBillReceipt", "[999]").value(), "null");
}

// The 说明 of 水费 and 电费: the readings the meter calculation priced the bill from, as it stood
// when the receipt was issued. Each case is a house of its own, its May bill saved before the
// readings so that the May reading prices it.
TEST_F(Receipts, MeteredFeesCarryTheirReadings) {
  // The metering holds the water and electricity prices, then whether each is metered, then the
  // readings. The first case works out as 1250.0 - 1234.5 = 15.5 at 5.00 and 8716 - 8650 = 66 at
  // 1.50. Both readings of a line show the same number of decimals, so 100 is printed as 100.00
  // beside 133.33. For the replaced meter 30 - 1200 would be negative, so its 35 units cannot come
  // from subtracting the two readings shown.
  struct Case {
    const char* what;
    testing::Metering metering;
    double typedWater;       // on the bill before the readings
    double waterAfter = -1;  // typed over the calculation afterwards, when not -1
    std::string water, elec;
  } cases[] = {
      {"both metered",
       {5, 1.5, true, true, testing::exampleReadings()},
       0,
       -1,
       "上次 1234.5 → 本次 1250.0，15.5 吨 × 5.00 元/吨",
       "上次 8650 → 本次 8716，66 度 × 1.50 元/度"},
      {"four-decimal price, two-decimal reading",
       {5,
        0.6588,
        false,
        true,
        {testing::meterReading("2024-04-01", "", 0, 100), testing::meterReading("2024-05-02", "2024-05", 0, 133.33)}},
       20,
       -1,
       "",
       "上次 100.00 → 本次 133.33，33.33 度 × 0.6588 元/度"},
      {"replaced meter",
       {5, 1.2, false, true, testing::replacedElecReadings()},
       0,
       -1,
       "",
       "上次 1200 → 本次 30（换表/归零），35 度 × 1.20 元/度"},
      {"water typed over afterwards",
       {5, 1.5, true, true, testing::exampleReadings()},
       0,
       70,
       "",
       "上次 8650 → 本次 8716，66 度 × 1.50 元/度"},
  };
  int room = 200;
  for (const auto& c : cases) {
    const int64_t house = testing::addHouse(store(), "B栋", std::to_string(++room), "rented");
    const int64_t t = tenant(house, "李四");
    const int64_t b = bill(t, "2024-05", 1500, c.typedWater, 0, 0);
    testing::meterHouse(methods_, house, c.metering);
    // Saves the priced bill again with only the water fee changed, from 77.5 to 70. Rent and
    // electricity are read back first, because the meter calculation has already put its own
    // electricity fee on the bill. The readings no longer explain the water fee, so its detail
    // goes while the one for electricity stays.
    if (c.waterAfter >= 0) {
      const Bill priced = store().GetBill(b).value().value();
      bill(t, "2024-05", priced.RentFee, c.waterAfter, priced.ElecFee, 0, b);
    }
    collect(b);
    const Receipt r = issued(b);
    EXPECT_EQ(r.WaterDetail, c.water) << c.what;
    EXPECT_EQ(r.ElecDetail, c.elec) << c.what;
    EXPECT_EQ(stored(r.ID).ElecDetail, c.elec) << c.what;
    // The printed page carries them beside their fees.
    const std::string html = receiptDocument(r, store().GetReceiptSettings().value(), 1).html;
    // The search includes the cell's tags, so the detail has to fill a table cell on its own. An
    // empty detail has no text to look for.
    for (const std::string& line : {c.water, c.elec}) {
      if (line.empty()) continue;
      EXPECT_NE(html.find("<td>" + line + "</td>"), std::string::npos) << c.what << "\n" << html;
    }
  }

  // A bill no reading priced has none.
  const Receipt plain = issued(billId_);
  EXPECT_EQ(plain.WaterDetail, "");
  EXPECT_EQ(plain.ElecDetail, "");
}

TEST_F(Receipts, RefusalsComeInOrderAndWriteNothing) {
  const int64_t unpaid = bill(tenantId_, "2024-06", 1500, 0, 0, 0);
  // A total a receipt cannot write in capitals; bills never reach it through the screen.
  sql("INSERT INTO rent_bill(tenant_id, bill_month, rent_fee, total_fee, is_paid, paid_time, created_at) "
      "VALUES(" +
      std::to_string(tenantId_) + ", '2024-07', 1e12, 1e12, 1, '2024-05-03', 'c')");
  const int64_t huge = count("SELECT id FROM rent_bill WHERE bill_month = '2024-07'");
  // The order of the checks shows where two things are wrong at once: the uncollected bill with an
  // unknown method is refused for not being collected.
  struct Case {
    const char* what;
    int64_t bill;
    ReceiptInput input;
    std::string error;
  } cases[] = {
      {"no such bill", 999, {"刷卡", "", ""}, "账单不存在"},
      {"not collected before a bad method", unpaid, {"刷卡", "", ""}, "账单尚未收租，不能开具收据"},
      {"unknown method", billId_, {"刷卡", "", ""}, "收款方式不正确"},
      {"no method", billId_, {"", "", ""}, "收款方式不正确"},
      {"payee too long", billId_, {"现金", std::string(21, 'x'), ""}, "收款人不能超过 20 字"},
      {"payee of 21 Han",
       billId_,
       {"现金",
        [] {
          std::string s;
          // Lengths count characters and not bytes. These 21 characters take 63 bytes in UTF-8,
          // and the 20 that pass further down already take 60.
          for (int i = 0; i < 21; ++i) s += "李";
          return s;
        }(),
        ""},
       "收款人不能超过 20 字"},
      {"remark too long", billId_, {"现金", "", std::string(101, 'r')}, "备注不能超过 100 字"},
      {"amount past the capitals", huge, {"现金", "", ""}, "金额过大，无法转换为大写"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(issue(c.bill, c.input)), c.error) << c.what;
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipt"), 0);
  // A refused receipt must not use up a number either, so the counter has no row yet and the first
  // receipt that succeeds still gets number 1.
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipt_seq"), 0);
  EXPECT_FALSE(fs::exists(markFile()));

  // The limits themselves pass; a second receipt for the bill is refused with the first's number.
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "李";
  ASSERT_TRUE(issue(billId_, {"现金", twenty, std::string(100, 'r')}));
  EXPECT_EQ(errorOf(issue(billId_)), "该账单已开具收据（SJ2024000001），可在收据记录中补打");
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipt"), 1);
  EXPECT_EQ(seq("2024"), 1);
}

TEST_F(Receipts, PayeeComesFromTheFormThenTheSettingsThenTheUser) {
  struct Case {
    std::string settings, typed, want;
  } cases[] = {
      {"", "", "房东"},
      {"李四", "", "李四"},
      {"李四", "\u3000王五 ", "王五"},
  };
  // Each case takes a new month, because a bill can have only one valid receipt and bill() finds
  // its id by month. The text built below has room for one digit, so the months run from 1 to 9 at
  // most.
  int64_t month = 1;
  for (const auto& c : cases) {
    saveSettings({.Title = "", .Prefix = "SJ", .Payee = c.settings, .Paper = "a5", .OpenAfter = true});
    const int64_t b = bill(tenantId_, "2023-0" + std::to_string(month++), 100, 0, 0, 0);
    collect(b);
    EXPECT_EQ(issue(b, {"现金", c.typed, ""}).value().Payee, c.want) << c.settings << "/" << c.typed;
  }
}

// The next number is one more than the higher of the two counters for the clock's year. A database
// at 10 with a mark of 57 gives 58, and a database at 20 with a mark of 5 gives 21. A year that
// neither counter knows starts at 1, whatever the other years hold.
TEST_F(Receipts, NumbersRunPerYearFromTheHigherOfDatabaseAndMark) {
  struct Case {
    const char* what;
    std::string date;
    int64_t dbSeq;      // receipt_seq's row for the year before issuing; -1 none
    std::string marks;  // the file's text before issuing; "" none
    std::string want;
    int64_t wantSeq;
  } cases[] = {
      {"first of the year", "2024-05-03", -1, "", "SJ2024000001", 1},
      {"continues the database", "2024-12-31", 57, "{\"2024\":57}", "SJ2024000058", 58},
      {"a new year starts again", "2025-01-01", -1, "{\"2024\":58}", "SJ2025000001", 1},
      {"an older backup restored", "2024-06-01", 10, "{\"2024\":57}", "SJ2024000058", 58},
      {"the mark lost", "2024-06-01", 20, "", "SJ2024000021", 21},
      {"the mark behind", "2024-06-01", 20, "{\"2024\":5,\"2023\":9}", "SJ2024000021", 21},
  };
  for (const auto& c : cases) {
    // The receipts go too, not just the counters: billId_ may have only one valid receipt, and
    // several cases expect the same number, such as SJ2024000058, which the table accepts only
    // once.
    sql("DELETE FROM receipt; DELETE FROM receipt_seq");
    fs::remove(markFile());
    if (c.dbSeq >= 0)
      sql("INSERT INTO receipt_seq VALUES('" + c.date.substr(0, 4) + "', " + std::to_string(c.dbSeq) + ")");
    if (!c.marks.empty()) std::ofstream(testing::fsPath(markFile())) << c.marks;
    today(c.date);
    collect(billId_);
    auto r = issue(billId_);
    ASSERT_TRUE(r) << c.what << ": " << errorOf(r);
    EXPECT_EQ(r->ReceiptNo, c.want) << c.what;
    EXPECT_EQ(seq(c.date.substr(0, 4)), c.wantSeq) << c.what;
    EXPECT_EQ(readReceiptMark(markFile(), c.date.substr(0, 4)).value(), c.wantSeq) << c.what;
  }
  // Other years' marks are kept.
  EXPECT_EQ(readReceiptMark(markFile(), "2023").value(), 9);
}

TEST_F(Receipts, ANumberIsNeverGivenTwice) {
  // Voided numbers stay used.
  const Receipt first = issued(billId_);
  // Taking the collection back voids the first receipt, which frees the bill for another one. The
  // voided row keeps its number, so the next receipt is number 2.
  collect(billId_, false);
  collect(billId_);
  EXPECT_EQ(issued(billId_).ReceiptNo, "SJ2024000002");
  // A changed prefix keeps counting.
  saveSettings({.Title = "", .Prefix = "AB12", .Payee = "", .Paper = "a5", .OpenAfter = true});
  // The count belongs to the year and not to the prefix, so AB12 goes on with 3 and does not start
  // at 1.
  const int64_t june = bill(tenantId_, "2024-06", 100, 0, 0, 0);
  collect(june);
  EXPECT_EQ(issued(june).ReceiptNo, "AB122024000003");
  // With both counters lost, the table's unique number still refuses a repeat.
  saveSettings({.Title = "", .Prefix = "SJ", .Payee = "", .Paper = "a5", .OpenAfter = true});
  // The prefix has to be SJ again at this point. With both counters gone the next number is 1, and
  // only SJ2024000001 meets a number already in the table; AB122024000001 would be new.
  sql("DELETE FROM receipt_seq");
  fs::remove(markFile());
  const int64_t july = bill(tenantId_, "2024-07", 100, 0, 0, 0);
  collect(july);
  EXPECT_EQ(errorOf(issue(july)), "收据编号 SJ2024000001 已被使用，无法开具");
  EXPECT_EQ(stored(first.ID).Status, "void");
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipt"), 3);
}

TEST_F(Receipts, AMarkFileThatCannotBeReadStopsIssuing) {
  // The three texts fail in different ways: no JSON at all, JSON that is not an object, and a year
  // whose value is not a number. Issuing stops instead of going on from the database alone, which
  // may come from an older backup and would then repeat numbers already handed out.
  for (const std::string bad : {"not json", "[1,2]", "{\"2024\":\"many\"}"}) {
    std::ofstream(testing::fsPath(markFile())) << bad;
    EXPECT_EQ(errorOf(issue(billId_)), "收据编号记录 " + markFile() + " 已损坏，无法继续编号") << bad;
  }
  fs::remove(markFile());
  fs::create_directory(markFile());  // neither readable as a file nor replaceable
  EXPECT_NE(errorOf(issue(billId_)), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipt"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipt_seq"), 0);
}

// A restore takes the database back, the mark beside it stays: numbers on paper are not reissued.
TEST_F(Receipts, NumberingContinuesAfterAnOlderBackupIsRestored) {
  // The backup is made when one receipt exists, and two more follow it. After the restore the
  // database counts 1 while the mark still says 3, so the next receipt is number 4 and both
  // counters then agree on it.
  issued(billId_);
  TempDir out;
  platform_.answer({out / "old.db"});
  ASSERT_TRUE(methods_.run<&App::BackupDatabase>());
  for (const char* month : {"2024-06", "2024-07"}) {
    const int64_t b = bill(tenantId_, month, 100, 0, 0, 0);
    collect(b);
    issued(b);
  }
  platform_.answer({out / "old.db"});
  ASSERT_TRUE(methods_.run<&App::RestoreDatabase>().value());
  signIn("房东", "admin");
  EXPECT_EQ(numbers(), std::vector<std::string>{"SJ2024000001"});
  EXPECT_EQ(seq("2024"), 1);
  const int64_t june = bill(tenantId_, "2024-06", 100, 0, 0, 0);
  collect(june);
  EXPECT_EQ(issued(june).ReceiptNo, "SJ2024000004");
  EXPECT_EQ(seq("2024"), 4);
  EXPECT_EQ(marks(), "{\"2024\":4}\n");
}

TEST_F(Receipts, TheSnapshotOutlivesChangesToTheBill) {
  // Each change gets the fixture as a parameter, so the table can be built without capturing
  // anything. A change to the amounts or the collection date leaves the receipt valid but marks
  // the difference, a new tenant name is not marked at all, and losing the collection or the bill
  // voids the receipt with its own reason.
  struct Case {
    const char* what;
    std::function<void(Receipts&)> change;
    std::string status, reason, mismatch;
  } cases[] = {
      {"fees edited", [](Receipts& t) { t.bill(t.tenantId_, "2024-05", 1500, 80, 99, 0, t.billId_); }, "valid", "",
       "金额不一致"},
      {"collected again later",
       [](Receipts& t) {
         today("2024-05-20");
         t.collect(t.billId_);
       },
       "valid", "", "收款日期已变更"},
      {"tenant renamed", [](Receipts& t) { t.sql("UPDATE tenant SET name = '张三丰'"); }, "valid", "", ""},
      {"collection taken back", [](Receipts& t) { t.collect(t.billId_, false); }, "void", "取消收租", ""},
      {"bill deleted", [](Receipts& t) { ASSERT_TRUE(t.call("DeleteBill", t.billId_)); }, "void", "账单已删除", ""},
      {"tenant deleted", [](Receipts& t) { ASSERT_TRUE(t.call("DeleteTenant", t.tenantId_)); }, "void", "账单已删除",
       ""},
  };
  for (const auto& c : cases) {
    // Bills and tenants are cleared as well, because some cases delete or rename them. The ids in
    // tenantId_ and billId_ are then set anew, since the changes work through them.
    sql("DELETE FROM receipt; DELETE FROM receipt_seq; DELETE FROM rent_bill; DELETE FROM tenant");
    fs::remove(markFile());
    today("2024-05-03");
    tenantId_ = tenant(houseId_, "张三");
    billId_ = bill(tenantId_, "2024-05", 1500, 77.5, 99, 0);
    collect(billId_);
    const Receipt before = issued(billId_);
    c.change(*this);
    Receipt after = stored(before.ID);
    EXPECT_EQ(after.Status, c.status) << c.what;
    EXPECT_EQ(after.VoidReason, c.reason) << c.what;
    EXPECT_EQ(after.Mismatch, c.mismatch) << c.what;
    if (c.status == "void") {
      EXPECT_FALSE(after.VoidedAt.empty()) << c.what;
    }
    // Everything issued stays as it was.
    after.Status = before.Status;
    after.VoidReason = before.VoidReason;
    after.VoidedAt = before.VoidedAt;
    after.Mismatch = before.Mismatch;
    // The four fields that may change were copied over from the earlier state, so comparing the
    // JSON of both receipts covers all the other fields it contains without naming them.
    EXPECT_EQ(json::text(after), json::text(before)) << c.what;
    EXPECT_EQ(numbers(), std::vector<std::string>{"SJ2024000001"}) << c.what;
  }
}

TEST_F(Receipts, ATakenBackCollectionCanBeCollectedAndReceiptedAgain) {
  const Receipt first = issued(billId_);
  collect(billId_, false);
  EXPECT_EQ(errorOf(issue(billId_)), "账单尚未收租，不能开具收据");
  collect(billId_);
  const Receipt second = issued(billId_);
  EXPECT_EQ(second.ReceiptNo, "SJ2024000002");
  // Two receipts now belong to this bill. The lookup returns the valid one, while the list keeps
  // the voided one too and puts the newest first.
  EXPECT_EQ(methods_.run<&App::GetBillReceipt>(billId_).value()->ID, second.ID);
  EXPECT_EQ(numbers(), (std::vector<std::string>{"SJ2024000002", "SJ2024000001"}));
  EXPECT_EQ(stored(first.ID).VoidReason, "取消收租");
}

TEST_F(Receipts, VoidingByHand) {
  const Receipt r = issued(billId_);
  // The reason is trimmed before it is checked, and the full-width space U+3000 counts as a blank,
  // so the second case is refused as empty.
  struct Case {
    int64_t id;
    std::string reason, error;
  } cases[] = {
      {999, "写错了", "收据不存在"},
      {r.ID, " \u3000", "请填写作废原因"},
      {r.ID, std::string(101, 'x'), "作废原因不能超过 100 字"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(methods_.run<&App::VoidReceipt>(c.id, c.reason)), c.error) << c.reason;
  EXPECT_EQ(stored(r.ID).Status, "valid");
  ASSERT_TRUE(methods_.run<&App::VoidReceipt>(r.ID, " 交款人姓名写错 "));
  EXPECT_EQ(stored(r.ID).Status, "void");
  EXPECT_EQ(stored(r.ID).VoidReason, "交款人姓名写错");
  EXPECT_EQ(errorOf(methods_.run<&App::VoidReceipt>(r.ID, "再来一次")), "该收据已作废");
  EXPECT_EQ(methods_.call("GetBillReceipt", "[" + std::to_string(billId_) + "]").value(), "null");
}

// A reissue takes the amounts from the bill as it is now, and the payment method, payee and remark
// from the receipt it replaces. The total becomes 1500 + 80 + 99 = 1679, while the old receipt
// keeps its water fee of 77.5.
TEST_F(Receipts, ReissueVoidsAndIssuesFromTheLiveBillInOneStep) {
  const Receipt old = issued(billId_);
  ASSERT_TRUE(methods_.run<&App::VoidReceipt>(old.ID, "x"));
  collect(billId_, false);
  collect(billId_);
  const Receipt current = issue(billId_, {"支付宝", "李四", "备注"}).value();
  bill(tenantId_, "2024-05", 1500, 80, 99, 0, billId_);
  EXPECT_EQ(stored(current.ID).Mismatch, "金额不一致");

  // Refusals leave the receipt valid and use no number.
  struct Case {
    int64_t id;
    std::string reason, error;
  } cases[] = {
      {999, "改了水费", "收据不存在"}, {old.ID, "改了水费", "该收据已作废"}, {current.ID, "", "请填写作废原因"}};
  for (const auto& c : cases)
    EXPECT_EQ(errorOf(methods_.run<&App::ReissueReceipt>(c.id, c.reason)), c.error) << c.id << c.reason;
  EXPECT_EQ(stored(current.ID).Status, "valid");
  EXPECT_EQ(seq("2024"), 2);

  auto fresh = methods_.run<&App::ReissueReceipt>(current.ID, "改了水费");
  ASSERT_TRUE(fresh) << errorOf(fresh);
  EXPECT_EQ(fresh->ReceiptNo, "SJ2024000003");
  EXPECT_EQ(fresh->WaterFee, 80);
  EXPECT_EQ(fresh->TotalFee, 1679);
  EXPECT_EQ(fresh->TotalUpper, "壹仟陆佰柒拾玖元整");
  EXPECT_EQ(fresh->PayMethod, "支付宝");
  EXPECT_EQ(fresh->Payee, "李四");
  EXPECT_EQ(fresh->Remark, "备注");
  EXPECT_EQ(fresh->Mismatch, "");
  EXPECT_EQ(stored(current.ID).Status, "void");
  EXPECT_EQ(stored(current.ID).VoidReason, "改了水费");
  EXPECT_EQ(stored(current.ID).WaterFee, 77.5);

  // A reissue whose new receipt cannot be made voids nothing.
  collect(billId_, false);
  collect(billId_);
  const Receipt again = issued(billId_);
  // Written straight into the table to push the total to 1e12, the first amount that cannot be put
  // in capitals. The new receipt then fails, and the old one has to be valid still, or the bill
  // would be left with none.
  sql("UPDATE rent_bill SET total_fee = 1e12, water_fee = 1e12 WHERE id = " + std::to_string(billId_));
  EXPECT_EQ(errorOf(methods_.run<&App::ReissueReceipt>(again.ID, "改")), "金额过大，无法转换为大写");
  EXPECT_EQ(stored(again.ID).Status, "valid");
}

TEST_F(Receipts, SavingThePdfAsksForTheFileAndCountsThePrint) {
  const Receipt r = issued(billId_);
  TempDir out;
  // The name is given without an ending, and .pdf is added to the path that is returned and
  // written.
  auto path = savePdf(r.ID, out / "五月收据");
  ASSERT_TRUE(path) << errorOf(path);
  EXPECT_EQ(*path, out / "五月收据.pdf");
  auto asked = platform_.asked().back();
  EXPECT_EQ(asked.title, "保存收据");
  EXPECT_EQ(asked.suggestedName, "收据_SJ2024000001_A栋-101_2024-05.pdf");
  EXPECT_EQ(asked.filter.pattern, "*.pdf");
  EXPECT_EQ(asked.defaultSuffix, "pdf");
  EXPECT_EQ(os::pathText(fs::directory_iterator(out.path())->path().filename()),
            "五月收据.pdf");  // the temporary file is gone
  EXPECT_EQ(stored(r.ID).PrintCount, 1);
  EXPECT_EQ(stored(r.ID).LastPrintedAt, "2024-05-03 10:00:00");
  // The file is opened afterwards because that setting is on by default; the test with OpenAfter
  // false expects nothing opened.
  EXPECT_EQ(platform_.opened(), std::vector<std::string>{*path});

  const PdfJob job = platform_.printed().back().job;
  EXPECT_EQ(job.title, "SJ2024000001");
  EXPECT_EQ(job.pageSize, "A5");
  EXPECT_TRUE(job.landscape);
  for (const char* shown :
       {"收款收据", "No. <b>SJ2024000001</b>", "开具日期：2024年5月3日", "交款人：张三", "房号：A栋-101",
        "账期：2024年5月", "1,500.00", "77.50", "99.00", "人民币（大写）壹仟陆佰柒拾陆元伍角", "¥1,676.50",
        "收款方式：微信", "收款日期：2024-05-03", "收款人：房东", "交款人签字"})
    EXPECT_NE(job.html.find(shown), std::string::npos) << shown;
  EXPECT_EQ(job.html.find("补打"), std::string::npos);

  // Cancelling writes nothing and counts nothing.
  platform_.answer({""});
  // An empty path from the dialog means it was cancelled. The call still succeeds, with an empty
  // path of its own.
  EXPECT_EQ(methods_.run<&App::SaveReceiptPdf>(r.ID).value(), "");
  EXPECT_EQ(stored(r.ID).PrintCount, 1);
}

TEST_F(Receipts, AReprintShowsTheFrozenAmountsAndItsNumber) {
  const Receipt r = issued(billId_);
  TempDir out;
  ASSERT_TRUE(savePdf(r.ID, out / "a.pdf"));
  // The bill is changed between the two prints, so 80.00 in the second document would mean that it
  // was built from the bill and not from the receipt.
  bill(tenantId_, "2024-05", 1500, 80, 99, 0, billId_);
  ASSERT_TRUE(savePdf(r.ID, out / "b.pdf"));
  const std::string html = platform_.printed().back().job.html;
  EXPECT_NE(html.find("77.50"), std::string::npos);
  EXPECT_NE(html.find("¥1,676.50"), std::string::npos);
  EXPECT_EQ(html.find("80.00"), std::string::npos);
  // The page states the print it is about to be, one more than the stored count, and the count
  // goes up once the file is written. The first print carries no such note.
  EXPECT_NE(html.find("补打（第 2 次）"), std::string::npos);
  EXPECT_EQ(stored(r.ID).PrintCount, 2);
  EXPECT_EQ(stored(r.ID).Mismatch, "金额不一致");
  // The file holds what the platform rendered.
  std::ifstream in(testing::fsPath(out / "b.pdf"));
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first.substr(0, 5), "%PDF-");
}

TEST_F(Receipts, PdfAndPrintRefusals) {
  const Receipt r = issued(billId_);
  TempDir out;
  // The platform's reason comes back behind a fixed prefix, whereas an error of the file dialog,
  // further down, is passed on as it is. An empty text ends the scripted failure.
  platform_.failPdf("磁盘已满");
  EXPECT_EQ(errorOf(savePdf(r.ID, out / "x.pdf")), "生成收据 PDF 失败: 磁盘已满");
  EXPECT_TRUE(fs::is_empty(out.path()));
  EXPECT_EQ(stored(r.ID).PrintCount, 0);
  platform_.failPdf("");

  platform_.answerError("对话框出错");
  EXPECT_EQ(errorOf(methods_.run<&App::SaveReceiptPdf>(r.ID)), "对话框出错");
  EXPECT_EQ(errorOf(methods_.run<&App::SaveReceiptPdf>(999)), "收据不存在");
  EXPECT_EQ(errorOf(methods_.run<&App::PrintReceipt>(999)), "收据不存在");
  ASSERT_TRUE(methods_.run<&App::VoidReceipt>(r.ID, "作废"));
  EXPECT_EQ(errorOf(methods_.run<&App::SaveReceiptPdf>(r.ID)), "该收据已作废");
  EXPECT_EQ(errorOf(methods_.run<&App::PrintReceipt>(r.ID)), "该收据已作废");
  EXPECT_EQ(stored(r.ID).PrintCount, 0);
}

TEST_F(Receipts, PrintingCountsOnlyWhatThePrinterGot) {
  const Receipt r = issued(billId_);
  // The cases share one receipt, so the counts build up from row to row. An answer of false is not
  // an error, but like a failure it leaves the count alone.
  struct Case {
    Result<bool> answer;
    std::string error;
    bool printed;
    int64_t count;
  } cases[] = {
      {false, "", false, 0},
      {std::unexpected(Error{"打印机脱机"}), "打印收据失败: 打印机脱机", false, 0},
      {true, "", true, 1},
      {true, "", true, 2},
  };
  for (const auto& c : cases) {
    platform_.answerPrint(c.answer);
    auto got = methods_.run<&App::PrintReceipt>(r.ID);
    EXPECT_EQ(errorOf(got), c.error);
    EXPECT_EQ(got.value_or(false), c.printed);
    EXPECT_EQ(stored(r.ID).PrintCount, c.count);
  }
  // This was the fourth attempt, yet the page says second, because the two that did not print were
  // not counted.
  EXPECT_NE(platform_.printed().back().job.html.find("补打（第 2 次）"), std::string::npos);
  EXPECT_FALSE(platform_.printed().back().pdf);
}

TEST_F(Receipts, TheDocumentFollowsTheSettingsAndEscapesEveryText) {
  // The tenant is renamed before the receipt is issued, since the receipt keeps the name it finds
  // at that moment.
  sql("UPDATE tenant SET name = '<b>张三</b>&'");
  saveSettings({.Title = "阳光\"公寓\"", .Prefix = "SJ", .Payee = "李'四", .Paper = "a4x2", .OpenAfter = false});
  // The payee is left blank so that the one from the settings, with its apostrophe, reaches the
  // page. Title, payee, tenant name and remark each bring characters that HTML treats as its own.
  const Receipt r = issue(billId_, {"现金", "", "<script>x</script>"}).value();
  TempDir out;
  ASSERT_TRUE(savePdf(r.ID, out / "x.pdf"));
  EXPECT_TRUE(platform_.opened().empty());
  const PdfJob job = platform_.printed().back().job;
  EXPECT_EQ(job.pageSize, "A4");
  EXPECT_FALSE(job.landscape);
  // The a4x2 paper is one upright A4 page with two copies, one to keep and one for the payer, and
  // a line to cut along between them.
  for (const char* shown : {"阳光&quot;公寓&quot;收款收据", "交款人：&lt;b&gt;张三&lt;/b&gt;&amp;", "收款人：李&#39;四",
                            "备注：&lt;script&gt;x&lt;/script&gt;", "存根联", "交款人联", "沿此线裁开"})
    EXPECT_NE(job.html.find(shown), std::string::npos) << shown;
  for (const char* raw : {"<b>张三", "<script>", "李'四"}) EXPECT_EQ(job.html.find(raw), std::string::npos) << raw;
}

TEST_F(Receipts, SettingsKeepTheirRules) {
  EXPECT_EQ(json::text(methods_.run<&App::GetReceiptSettings>().value()),
            R"({"title":"","prefix":"SJ","payee":"","paper":"a5","openAfter":true})");
  struct Case {
    ReceiptSettings s;
    std::string error;
  } cases[] = {
      {{"", "", "", "a5", true}, "收据编号前缀只能包含字母和数字，最多 6 位"},
      {{"", "SJ-1", "", "a5", true}, "收据编号前缀只能包含字母和数字，最多 6 位"},
      {{"", "ABCDEFG", "", "a5", true}, "收据编号前缀只能包含字母和数字，最多 6 位"},
      {{"", "收据", "", "a5", true}, "收据编号前缀只能包含字母和数字，最多 6 位"},
      {{std::string(31, 't'), "SJ", "", "a5", true}, "收据抬头不能超过 30 字"},
      {{"", "SJ", std::string(21, 'p'), "a5", true}, "收款人不能超过 20 字"},
      {{"", "SJ", "", "a3", true}, "收据纸张不正确"},
  };
  // One wrong field refuses the whole save, and the settings read back afterwards are still the
  // defaults.
  for (const auto& c : cases) EXPECT_EQ(errorOf(methods_.run<&App::SaveReceiptSettings>(c.s)), c.error) << c.s.Prefix;
  EXPECT_EQ(json::text(methods_.run<&App::GetReceiptSettings>().value()),
            R"({"title":"","prefix":"SJ","payee":"","paper":"a5","openAfter":true})");
  // Blanks are removed before the rules apply: the prefix has eight characters as typed and passes
  // with the six that are left.
  saveSettings({" 阳光公寓\u3000", " Ab12Z9 ", " 李四 ", "a4x2", false});
  EXPECT_EQ(json::text(methods_.run<&App::GetReceiptSettings>().value()),
            R"({"title":"阳光公寓","prefix":"Ab12Z9","payee":"李四","paper":"a4x2","openAfter":false})");
}

TEST_F(Receipts, TheListFiltersByMonthStatusAndKeyword) {
  issued(billId_);  // 2024-05, 张三, A栋-101
  const int64_t h2 = testing::addHouse(store(), "B栋", "202", "rented");
  const int64_t t2 = tenant(h2, "李四");
  const int64_t b2 = bill(t2, "2024-06", 900, 0, 0, 0);
  collect(b2);
  const Receipt r2 = issued(b2);
  const int64_t b3 = bill(t2, "2024-05", 900, 0, 0, 0);
  collect(b3);
  issued(b3);
  ASSERT_TRUE(methods_.run<&App::VoidReceipt>(r2.ID, "x"));
  // The filter's parts are keyword, month and status. A keyword matches the tenant, the house or
  // part of the number, and a full date such as 2024-05-17 is cut to its month. Empty and "all"
  // both mean no limit, and the parts given have to match together.
  struct Case {
    ReceiptFilter f;
    std::vector<std::string> want;
  } cases[] = {
      {{"", "", ""}, {"SJ2024000003", "SJ2024000002", "SJ2024000001"}},
      {{"", "all", "all"}, {"SJ2024000003", "SJ2024000002", "SJ2024000001"}},
      {{"", " 2024-05-17 ", ""}, {"SJ2024000003", "SJ2024000001"}},
      {{"", "", "void"}, {"SJ2024000002"}},
      {{"", "", "valid"}, {"SJ2024000003", "SJ2024000001"}},
      {{" 李四 ", "", ""}, {"SJ2024000003", "SJ2024000002"}},
      {{"B栋", "2024-06", "void"}, {"SJ2024000002"}},
      {{"000001", "", ""}, {"SJ2024000001"}},
      {{"王五", "", ""}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(numbers(c.f), c.want) << c.f.Keyword << "|" << c.f.Month << "|" << c.f.Status;
  // No match is sent as an empty array and not as null, so the page can treat it as a list.
  EXPECT_EQ(methods_.call("ListReceipts", R"([{"keyword":"王五"}])").value(), "[]");
}

TEST_F(Receipts, TheExportSheetListsEveryReceipt) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  issued(billId_);
  collect(billId_, false);
  TempDir out;
  {
    // The workbook lives in a block of its own, so it is closed and complete on disk before the
    // script opens it.
    auto wb = xlsx::Workbook::create(out / "r.xlsx").value();
    ASSERT_TRUE(receiptsSheet(store(), wb));
    ASSERT_TRUE(wb.close());
  }
  // Error output is not mixed in here, as python() does, because the text read has to parse as
  // JSON.
  FILE* p = ::popen((std::string(DOMUS_PYTHON) + " " + DOMUS_XLSX_DUMP + " '" + (out / "r.xlsx") + "'").c_str(), "r");
  std::string dump;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) dump.append(buf, n);
  ::pclose(p);
  auto book = json::Json::parse(dump);
  const auto& sheet = book["sheets"][0];
  EXPECT_EQ(sheet["name"], "收据");
  ASSERT_EQ(sheet["rows"].size(), 2u);
  std::vector<std::string> row;
  // Row 0 holds the headings. Text cells are taken as they are and others in their JSON form, so
  // the total becomes 1676.5 and a cell without a value becomes null, as for a receipt that has
  // not been printed.
  for (const auto& cell : sheet["rows"][1])
    row.push_back(cell[0].is_string() ? cell[0].get<std::string>() : cell[0].dump());
  EXPECT_EQ(row, (std::vector<std::string>{"SJ2024000001", "2024-05-03 10:00:00", "张三", "A栋-101", "2024-05", "1500",
                                           "77.5", "99", "0", "1676.5", "壹仟陆佰柒拾陆元伍角", "2024-05-03", "微信",
                                           "房东", "作废", "取消收租", "0", "null", "账单收据"}));
}

TEST_F(Receipts, SchemaPartsAreInEveryOpenedFile) {
  for (const char* name : {"receipt", "receipt_seq"})
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='") + name + "'"), 1)
        << name;
  for (const char* name : {"idx_receipt_ref", "idx_receipt_one_valid", "idx_receipt_month", "trg_receipt_void_on_unpay",
                           "trg_receipt_void_on_delete"})
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM sqlite_master WHERE name='") + name + "'"), 1) << name;
  // One row for each of the five settings: title, prefix, payee, paper and whether to open the
  // file afterwards.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sys_config WHERE config_key LIKE 'receipt%'"), 5);
  // A second valid receipt of one bill is refused by the engine too.
  issued(billId_);
  // The copy gets the new number X1, so the unique number cannot be what refuses it; what it
  // repeats is the bill.
  EXPECT_FALSE(store().lease().exec(
      "INSERT INTO receipt(receipt_no, ref_id, tenant_id, tenant_name, house_name, total_fee, total_upper, paid_date, "
      "payee, issued_at) SELECT 'X1', ref_id, tenant_id, '', '', 0, '', '', '', '' FROM receipt"));
}

}  // namespace
}  // namespace domus
