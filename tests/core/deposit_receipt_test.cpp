// Deposit and refund receipts: issued from a deposit record or a move-out settlement, numbered
// with the bill receipts, voided and reissued as their own kind, never read as a bill.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/json.h"
#include "app/receipt.h"
#include "clock.h"
#include "store/dates.h"
#include "support.h"

namespace domus {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;
using testing::TempDir;

// Bill 1 (张三's May, collected), deposit 1 (张三's 1,000 in cash) and settlement 1 (李四 moved
// out: 800 held, 150 kept, 650 paid back by 微信) share their id, so that a receipt read as the
// wrong kind finds a row to read.
class DepositReceipts : public testing::AppFixture {
 public:
  // The order of the steps matters. The clock is set first, because the collection date and the
  // year in the receipt numbers come from it. 张三's deposit is saved before 李四's, which makes them
  // deposits 1 and 2. The move-out then settles 李四's 800 less 150 for damage, leaving 650 to pay
  // back.
  DepositReceipts() : AppFixture(&platform_) {
    today("2024-06-15");
    signIn("房东", "admin");
    const int64_t house = testing::addHouse(store(), "A栋", "101", "rented", 1000);
    tenant_ = testing::addTenant(store(), house, "张三");
    bill_ = saveBill(0, 1500, 0);
    collect(bill_, true);
    deposit_ = deposit(tenant_, 1000);

    const int64_t house2 = testing::addHouse(store(), "B栋", "201", "rented", 800);
    const int64_t leaver = testing::addTenant(store(), house2, "李四");
    deposit(leaver, 800);
    MoveOutInput out;
    out.MoveOutDate = "2024-06-10";
    out.Lines = {{"damage", "墙面修补", 150}};
    out.RefundMethod = "微信";
    auto done = methods_.run<&App::ConfirmMoveOut>(leaver, out);
    EXPECT_TRUE(done) << errorOf(done);
    settlement_ = done ? done->SettlementID : 0;
    EXPECT_EQ(done ? done->Refund : 0, 650);
  }
  ~DepositReceipts() override { dates::SetClockForTesting(std::nullopt); }

  // Ten in the morning, local time; static because it needs nothing from the fixture.
  static void today(const std::string& date) { dates::SetClockForTesting(testing::at(date + " 10:00:00")); }
  void sql(const std::string& text) { ASSERT_TRUE(store().lease().exec(text.c_str())) << text; }
  int64_t count(const std::string& query) { return store().lease().scalar(query).value(); }

  // An id of 0 makes a new bill and an existing id edits that one. The id is then looked up by
  // month, which works because these tests keep a single bill for 2024-05.
  int64_t saveBill(int64_t id, double rent, double water) {
    Bill b{.ID = id, .TenantID = tenant_, .BillMonth = "2024-05", .RentFee = rent, .WaterFee = water};
    auto ok = methods_.run<&App::SaveBill>(b);
    EXPECT_TRUE(ok) << errorOf(ok);
    return store().lease().scalar("SELECT id FROM rent_bill WHERE bill_month = '2024-05'").value();
  }
  void collect(int64_t billId, bool paid) {
    auto ok = methods_.run<&App::MarkBillPaid>(billId, paid);
    ASSERT_TRUE(ok) << errorOf(ok);
  }
  // The highest id is the new deposit's, since rows are added one at a time.
  int64_t deposit(int64_t tenantId, double amount) {
    Deposit d;
    d.TenantID = tenantId;
    d.Amount = amount;
    d.ReceivedDate = "2024-03-01";
    d.PayMethod = "现金";
    EXPECT_TRUE(methods_.run<&App::SaveDeposit>(d, false));
    return store().lease().scalar("SELECT MAX(id) FROM tenant_deposit").value();
  }

  // As the page issues each kind.
  Result<Receipt> issue(const std::string& kind, int64_t id, ReceiptInput in = {}) {
    // Any other kind is issued as a bill receipt.
    if (kind == "deposit") return methods_.run<&App::IssueDepositReceipt>(id, in);
    if (kind == "refund") return methods_.run<&App::IssueRefundReceipt>(id, in);
    return methods_.run<&App::IssueReceipt>(id, in);
  }
  // For receipts that must succeed: a refusal fails the test and returns an empty Receipt, so the
  // checks after it still run.
  Receipt issued(const std::string& kind, int64_t id, ReceiptInput in = {}) {
    auto r = issue(kind, id, in);
    EXPECT_TRUE(r) << kind << ": " << errorOf(r);
    return r.value_or(Receipt{});
  }
  // Reads the row afresh from the store. Two things can be missing, the result of the query and
  // the receipt in it, and both are checked.
  Receipt stored(int64_t id) {
    auto r = store().GetReceipt(id);
    EXPECT_TRUE(r && *r) << id;
    return r && *r ? **r : Receipt{};
  }
  // Returns the raw JSON, so that a source without a valid receipt can be compared with the text
  // "null".
  std::string valid(const std::string& method, int64_t id) {
    return methods_.call(method, "[" + std::to_string(id) + "]").value();
  }
  // A file in the test's directory that records the last receipt number of a year, next to the
  // receipt_seq table in the database.
  std::string markFile() const { return dir_ / "Domusfeld/receipt_seq.json"; }

  testing::ScriptedPlatform platform_;
  int64_t tenant_ = 0, bill_ = 0, deposit_ = 0, settlement_ = 0;
};

// The cases run in the order listed, because each expected number is the one after the case
// before. A blank payment method falls back to the one on the source, as 现金 does for the first
// deposit; a typed one wins, as 银行转账 does for the second. The date is the day the deposit was
// received, but for the refund it is the day the settlement was made, 2024-06-15, not the move-out
// date of 06-10. A blank payee becomes 房东.
TEST_F(DepositReceipts, EachKindFreezesItsSourceUnderTheOneSequence) {
  struct Case {
    std::string kind;
    int64_t ref;
    ReceiptInput input;
    std::string no, tenant, house, month;
    double total;
    std::string upper, paid, method, remark;
  } cases[] = {
      {"bill",
       bill_,
       {"微信", "", ""},
       "SJ2024000001",
       "张三",
       "A栋-101",
       "2024-05",
       1500,
       "壹仟伍佰元整",
       "2024-06-15",
       "微信",
       ""},
      // No means typed: the deposit's own.
      {"deposit",
       deposit_,
       {"", "", " 三月押金 "},
       "SJ2024000002",
       "张三",
       "A栋-101",
       "",
       1000,
       "壹仟元整",
       "2024-03-01",
       "现金",
       "三月押金"},
      // The tenant is gone; the settlement's copies of the names are printed.
      {"refund",
       settlement_,
       {"", "", ""},
       "SJ2024000003",
       "李四",
       "B栋-201",
       "",
       650,
       "陆佰伍拾元整",
       "2024-06-15",
       "微信",
       ""},
      {"deposit",
       2,
       {"银行转账", "", ""},
       "SJ2024000004",
       "李四",
       "B栋-201",
       "",
       800,
       "捌佰元整",
       "2024-03-01",
       "银行转账",
       ""},
  };
  for (const auto& c : cases) {
    const Receipt r = issued(c.kind, c.ref, c.input);
    EXPECT_EQ(r.ReceiptNo, c.no) << c.kind;
    EXPECT_EQ(r.Kind, c.kind);
    EXPECT_EQ(r.RefID, c.ref) << c.kind;
    EXPECT_EQ(r.TenantName, c.tenant) << c.kind;
    EXPECT_EQ(r.HouseName, c.house) << c.kind;
    EXPECT_EQ(r.BillMonth, c.month) << c.kind;
    EXPECT_EQ(r.TotalFee, c.total) << c.kind;
    EXPECT_EQ(r.TotalUpper, c.upper) << c.kind;
    EXPECT_EQ(r.PaidDate, c.paid) << c.kind;
    EXPECT_EQ(r.PayMethod, c.method) << c.kind;
    EXPECT_EQ(r.Payee, "房东") << c.kind;
    EXPECT_EQ(r.Remark, c.remark) << c.kind;
    EXPECT_EQ(r.Status, "valid") << c.kind;
    // Comparing the JSON of both covers all the serialised fields at once: what the call returned
    // is what was stored.
    EXPECT_EQ(json::text(stored(r.ID)), json::text(r)) << c.kind;
    if (c.kind != "bill") {
      // A deposit or refund has its amount in TotalFee only; a figure in a fee column would make
      // it look like a bill.
      EXPECT_EQ(r.RentFee + r.WaterFee + r.ElecFee + r.OtherFee, 0) << c.kind;
    }
  }
  // Table and file must agree after every issue, here at 4.
  EXPECT_EQ(count("SELECT last_no FROM receipt_seq WHERE year = '2024'"), 4);
  EXPECT_EQ(readReceiptMark(markFile(), "2024").value(), 4);

  // As the page reads them: the source's valid receipt, or null.
  EXPECT_EQ(json::Json::parse(valid("GetDepositReceipt", deposit_))["receiptNo"], "SJ2024000002");
  EXPECT_EQ(json::Json::parse(valid("GetRefundReceipt", settlement_))["receiptNo"], "SJ2024000003");
  EXPECT_EQ(valid("GetDepositReceipt", 999), "null");
  EXPECT_EQ(valid("GetRefundReceipt", 999), "null");
  // 收据记录 lists every kind; the 账期 filter finds only the bill's.
  EXPECT_EQ(methods_.run<&App::ListReceipts>(ReceiptFilter{}).value().size(), 4u);
  auto may = methods_.run<&App::ListReceipts>(ReceiptFilter{.Keyword = "", .Month = "2024-05", .Status = ""}).value();
  ASSERT_EQ(may.size(), 1u);
  EXPECT_EQ(may[0].Kind, "bill");
}

// A missing source is reported before a bad payment method, as the first case shows by having
// both. The lengths used are one over the limits, 21 and 101.
TEST_F(DepositReceipts, RefusalsComeInOrderAndWriteNothing) {
  // A deposit closed after its tenant was deleted, with nothing paid back.
  const int64_t house = testing::addHouse(store(), "C栋", "301", "rented");
  const int64_t gone = testing::addTenant(store(), house, "王五");
  // The deposit must be saved while the tenant still exists; deleting the tenant then leaves it
  // open, to be settled with 0 paid back.
  const int64_t orphan = deposit(gone, 500);
  ASSERT_TRUE(methods_.call("DeleteTenant", "[" + std::to_string(gone) + "]"));
  ASSERT_TRUE(methods_.run<&App::SettleOrphanDeposit>(orphan, OrphanSettle{0, "", ""}));
  // Fetches an id, not a count: the settlement that closed the deposit, which the last case asks a
  // refund receipt for.
  const int64_t keptAll = count("SELECT settlement_id FROM tenant_deposit WHERE id = " + std::to_string(orphan));

  struct Case {
    const char* what;
    std::string kind;
    int64_t ref;
    ReceiptInput input;
    std::string error;
  } cases[] = {
      {"no such deposit before a bad method", "deposit", 999, {"刷卡", "", ""}, "押金记录不存在"},
      {"unknown method", "deposit", deposit_, {"刷卡", "", ""}, "收款方式不正确"},
      {"payee too long", "deposit", deposit_, {"", std::string(21, 'p'), ""}, "收款人不能超过 20 字"},
      {"remark too long", "refund", settlement_, {"", "", std::string(101, 'r')}, "备注不能超过 100 字"},
      {"no such settlement", "refund", 999, {"现金", "", ""}, "退租结算记录不存在"},
      {"nothing paid back", "refund", keptAll, {"现金", "", ""}, "该结算没有退还租客的款项，不能开具退款收据"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(issue(c.kind, c.ref, c.input)), c.error) << c.what;
  // A refusal must not use up a number either, so the sequence has no row yet and the mark file
  // has not been created.
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipt"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipt_seq"), 0);
  EXPECT_FALSE(fs::exists(markFile()));

  // One valid receipt per source; a second is refused with the first's number.
  issued("deposit", deposit_);
  issued("refund", settlement_);
  // The first receipt is number 1, which confirms that the six refusals above took none. The two
  // refused repeats take none either: the sequence ends at 2.
  EXPECT_EQ(errorOf(issue("deposit", deposit_)), "该押金已开具收据（SJ2024000001），可在收据记录中补打");
  EXPECT_EQ(errorOf(issue("refund", settlement_)), "该结算已开具退款收据（SJ2024000002），可在收据记录中补打");
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipt"), 2);
  EXPECT_EQ(count("SELECT last_no FROM receipt_seq"), 2);
}

// Voiding frees the source, so a new receipt can be issued for it. Reissuing voids the old one
// with the reason given and makes a new one that keeps its kind, source, amount, method, payee and
// remark. The deposit takes numbers 1 to 3 and the refund 4 to 6.
TEST_F(DepositReceipts, VoidAndReissueKeepTheirKind) {
  struct Case {
    std::string kind, getter;
    int64_t ref;
    double total;
  } cases[] = {
      {"deposit", "GetDepositReceipt", deposit_, 1000},
      {"refund", "GetRefundReceipt", settlement_, 650},
  };
  for (const auto& c : cases) {
    const Receipt first = issued(c.kind, c.ref);
    ASSERT_TRUE(methods_.run<&App::VoidReceipt>(first.ID, "写错了"));
    EXPECT_EQ(valid(c.getter, c.ref), "null") << c.kind;
    // Method, payee and remark all differ from the defaults, so the checks on the reissued receipt
    // can tell copied values from values filled in again.
    const Receipt second = issued(c.kind, c.ref, {"支付宝", "李会计", "补开"});
    auto fresh = methods_.run<&App::ReissueReceipt>(second.ID, "重开");
    ASSERT_TRUE(fresh) << c.kind << ": " << errorOf(fresh);
    EXPECT_EQ(fresh->Kind, c.kind);
    EXPECT_EQ(fresh->RefID, c.ref) << c.kind;
    EXPECT_EQ(fresh->TotalFee, c.total) << c.kind;
    EXPECT_EQ(fresh->PayMethod, "支付宝") << c.kind;
    EXPECT_EQ(fresh->Payee, "李会计") << c.kind;
    EXPECT_EQ(fresh->Remark, "补开") << c.kind;
    EXPECT_EQ(stored(second.ID).Status, "void") << c.kind;
    EXPECT_EQ(stored(second.ID).VoidReason, "重开") << c.kind;
    EXPECT_EQ(json::Json::parse(valid(c.getter, c.ref))["id"], fresh->ID) << c.kind;
  }
  // Numbers run on through both kinds: two issued and one reissued each.
  EXPECT_EQ(count("SELECT last_no FROM receipt_seq"), 6);

  // Deleting the deposit record voids its receipt; the voided one cannot be reissued.
  const Receipt held = methods_.run<&App::GetDepositReceipt>(deposit_).value().value();
  // The receipt is read before this call, because afterwards the deposit has no valid receipt to
  // find.
  ASSERT_TRUE(methods_.run<&App::DeleteDeposit>(deposit_));
  EXPECT_EQ(stored(held.ID).Status, "void");
  EXPECT_EQ(stored(held.ID).VoidReason, "押金记录已删除");
  EXPECT_EQ(errorOf(methods_.run<&App::ReissueReceipt>(held.ID, "再开")), "该收据已作废");
  // The refused reissue has used no number.
  EXPECT_EQ(count("SELECT last_no FROM receipt_seq"), 6);
}

// Every path of the bill receipts, walked with a deposit and a refund receipt whose source ids are
// also the id of a collected bill that has no receipt.
TEST_F(DepositReceipts, NeitherIsEverReadAsTheBillOfTheSameId) {
  // The test depends on these equal ids. If they differed, a receipt read as the wrong kind would
  // find no bill and the checks below would pass without proving anything.
  ASSERT_EQ(bill_, deposit_);
  ASSERT_EQ(bill_, settlement_);
  std::vector<Receipt> held = {issued("deposit", deposit_), issued("refund", settlement_)};

  // The steps build on one another: the bill is edited, collected again, taken back and finally
  // deleted, and the receipts are checked after each. The first step does nothing, so that a fault
  // present from the start is not blamed on the edit.
  struct Step {
    const char* what;
    std::function<void()> act;
  } steps[] = {
      {"nothing done", [] {}},
      {"the bill's fees edited", [&] { saveBill(bill_, 1600, 30); }},
      {"the bill collected again later",
       [&] {
         today("2024-06-20");
         collect(bill_, true);
       }},
      // The collected bill has no receipt: a reissue that took the source id for a bill id would
      // give it one.
      {"both reissued",
       [&] {
         // Taken by reference so that held ends up with the new receipts. The old ones are void
         // from here on and would fail the check for "valid" after this step.
         for (Receipt& one : held) {
           auto fresh = methods_.run<&App::ReissueReceipt>(one.ID, "重开");
           ASSERT_TRUE(fresh) << one.Kind << ": " << errorOf(fresh);
           EXPECT_EQ(fresh->Kind, one.Kind);
           EXPECT_EQ(fresh->RefID, one.RefID);
           EXPECT_EQ(fresh->TotalFee, one.TotalFee) << one.Kind;
           EXPECT_EQ(fresh->TenantName, one.TenantName) << one.Kind;
           EXPECT_EQ(fresh->BillMonth, "") << one.Kind;
           one = *fresh;
         }
       }},
      {"the bill taken back", [&] { collect(bill_, false); }},
      {"the bill deleted", [&] { ASSERT_TRUE(methods_.call("DeleteBill", "[" + std::to_string(bill_) + "]")); }},
  };
  for (const auto& s : steps) {
    s.act();
    for (const Receipt& one : held) {
      const Receipt now = stored(one.ID);
      EXPECT_EQ(now.Status, "valid") << s.what << " " << one.Kind;
      EXPECT_EQ(now.Mismatch, "") << s.what << " " << one.Kind;
    }
    // The list is checked as well as the single receipts, and it takes in the voided ones, which
    // must show no mismatch with the bill either.
    const std::vector<Receipt> listed = methods_.run<&App::ListReceipts>(ReceiptFilter{}).value();
    for (const auto& one : listed) EXPECT_EQ(one.Mismatch, "") << s.what << " " << one.ReceiptNo;
    // Holds to the end, even after the bill is deleted: asking for the receipt of a bill that is
    // gone gives null, not an error.
    EXPECT_EQ(valid("GetBillReceipt", bill_), "null") << s.what;
    EXPECT_EQ(count("SELECT COUNT(*) FROM receipt WHERE kind = 'bill'"), 0) << s.what;
  }
}

// Each kind has its own title, its own word for the person who signs (交款人 pays in, 领款人 is paid)
// and one line for the amount. The absent texts include the other kind's word and the bill's 账期
// and 房租, so a mixed-up template is caught.
TEST_F(DepositReceipts, ThePrintedReceiptSaysWhatTheMoneyWas) {
  struct Case {
    std::string kind;
    int64_t ref;
    std::string file;
    std::vector<std::string> shown, absent;
  } cases[] = {
      {"deposit",
       deposit_,
       "押金收据_SJ2024000001_A栋-101.pdf",
       {"押金收据", "No. <b>SJ2024000001</b>", "交款人：张三", "房号：A栋-101",
        "<td>押金</td><td>租房押金，退租时按结算退还</td><td align=\"right\">1,000.00</td>", "人民币（大写）壹仟元整",
        "¥1,000.00", "收款方式：现金", "收款日期：2024-03-01", "收款人：房东", "交款人签字"},
       {"账期", "房租", "收款收据", "领款人"}},
      {"refund",
       settlement_,
       "退款收据_SJ2024000002_B栋-201.pdf",
       {"退款收据", "领款人：李四", "房号：B栋-201",
        "<td>退款</td><td>退租结算退还款项</td><td align=\"right\">650.00</td>", "人民币（大写）陆佰伍拾元整",
        "¥650.00", "退款方式：微信", "退款日期：2024-06-15", "退款人：房东", "领款人签字"},
       {"账期", "房租", "收款收据", "交款人"}},
  };
  TempDir out;
  for (const auto& c : cases) {
    const Receipt r = issued(c.kind, c.ref);
    // The path must be queued before the save, because the save asks the platform where to put the
    // file. The suggested name is checked separately, since the answer replaces it.
    platform_.answer({out / (c.kind + ".pdf")});
    auto path = methods_.run<&App::SaveReceiptPdf>(r.ID);
    ASSERT_TRUE(path) << errorOf(path);
    EXPECT_EQ(platform_.asked().back().suggestedName, c.file);
    const PdfJob job = platform_.printed().back().job;
    EXPECT_EQ(job.title, r.ReceiptNo);
    for (const auto& s : c.shown) EXPECT_NE(job.html.find(s), std::string::npos) << c.kind << ": " << s;
    for (const auto& s : c.absent) EXPECT_EQ(job.html.find(s), std::string::npos) << c.kind << ": " << s;
    // Saving the PDF counts as one printing of that receipt.
    EXPECT_EQ(stored(r.ID).PrintCount, 1) << c.kind;
  }
}

// Looks for the trigger by name only; what happens to the receipt of a deleted deposit is checked
// at the end of VoidAndReissueKeepTheirKind.
TEST_F(DepositReceipts, TheDeleteTriggerIsInEveryOpenedFile) {
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND "
                  "name = 'trg_receipt_void_on_deposit_delete'"),
            1);
}

}  // namespace
}  // namespace domus
