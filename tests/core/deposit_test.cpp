// Deposits, the move-out settlement (its arithmetic, ledger entries, archive and the tenant's
// removal), and contract renewals with the rent schedule, through the method table.
#include <filesystem>
#include <fstream>

#include "clock.h"
#include "store/dates.h"
#include "store/settle.h"
#include "support.h"

namespace domus {
namespace {

using testing::errorOf;

// A ledger row cut down to what the tests compare. The defaulted equality compares the amounts as
// exact doubles, so expected figures must match to the last bit; the cases keep to whole yuan for
// this.
struct Entry {
  std::string type, subject;
  double amount;
  bool operator==(const Entry&) const = default;
};
// Lets the test framework print readable rows when two ledgers differ. It has to stay in the same
// namespace as Entry to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& o, const Entry& e) { return o << e.type << " " << e.subject << " " << e.amount; }

// Starting state of the tests below: the clock stands at 2024-06-15, one house is let at 1500, and
// one tenant runs from 2024-01-01 to 2024-12-31 with no deposit and no bills. Many expected dates,
// amounts and messages rest on these values, so a change here ripples through the tables.
class Deposits : public testing::AppFixture {
 protected:
  Deposits() {
    // Pinned before anything is written, because the checks against "today" depend on it:
    // 2024-06-16 counts as the future and a move-out on 2024-06-10 as the past.
    dates::SetClockForTesting(testing::at("2024-06-15 10:00:00"));
    signIn("房东", "admin");
    house_ = testing::addHouse(store(), "A栋", "101", "vacant", 1000);
    // 1500 is the rent the renewal tests expect in generated bills and in the original contract.
    sql("UPDATE house SET rent_price=1500 WHERE id=" + std::to_string(house_));
    Tenant t;
    t.HouseID = house_;
    t.Name = "张三";
    t.PayCycle = "月付";
    t.CheckinDate = "2024-01-01";
    t.ExpireDate = "2024-12-31";
    tenant_ = store().InsertTenant(t).value();
  }
  // The clock override lives outside the fixture, so it has to be lifted here or it would carry
  // over into tests that run later in the same process.
  ~Deposits() override { dates::SetClockForTesting(std::nullopt); }

  // Runs one or several statements separated by semicolons. ASSERT_TRUE needs a void function and
  // leaves this helper alone on failure: the calling test goes on, with the SQL text in its
  // output.
  void sql(const std::string& text) { ASSERT_TRUE(store().lease().exec(text.c_str())) << text; }
  // Returns the single integer a query yields. Besides counting rows, the tests use it to fetch an
  // id.
  int64_t count(const std::string& query) { return store().lease().scalar(query).value(); }

  // Saves a deposit through the method table, so the method's own checks apply. A tenant of 0
  // stands for the fixture's tenant. With post false no income row reaches the ledger, which lets
  // most tests expect a ledger holding the settlement's entries alone.
  Status deposit(double amount, bool post = false, int64_t tenant = 0) {
    Deposit d;
    d.TenantID = tenant ? tenant : tenant_;
    d.Amount = amount;
    d.ReceivedDate = "2024-03-01";
    d.PayMethod = "现金";
    return methods_.run<&App::SaveDeposit>(d, post);
  }
  // Inserts straight into the store, past the bill methods, so even a bill created as paid adds
  // nothing to the ledger. The total equals the rent, hence a deduction in the tests is the plain
  // rent figure.
  int64_t bill(const std::string& month, double rent, bool paid = false) {
    Bill b;
    b.TenantID = tenant_;
    b.BillMonth = month;
    b.RentFee = rent;
    b.TotalFee = rent;
    b.IsPaid = paid;
    return store().InsertBill(b).value();
  }
  // Reads the whole ledger with no filters. The store lists the newest row first; reversing it
  // lets the expected lists read in the order the settlement wrote them.
  std::vector<Entry> ledger() {
    std::vector<Entry> out;
    auto rows = store().ListFinances("", "", "").value();
    for (const auto& f : rows) out.push_back({f.Type, f.Subject, f.Amount});
    std::reverse(out.begin(), out.end());  // oldest first
    return out;
  }
  // Takes the same input as preview below, so a test can preview a move-out and then confirm
  // exactly that one.
  Result<MoveOutDone> confirm(const MoveOutInput& in) { return methods_.run<&App::ConfirmMoveOut>(tenant_, in); }
  Result<MoveOutPreview> preview(const MoveOutInput& in) { return methods_.run<&App::PreviewMoveOut>(tenant_, in); }

  int64_t house_ = 0, tenant_ = 0;
};

// A move-out input that passes the date and refund checks: the day lies after check-in and before
// the pinned today, and a refund method is set because a settlement that pays money back is
// refused without one. Tests then spoil or extend single fields.
MoveOutInput leaving(std::vector<BillTreatment> treatments = {}, std::vector<MoveOutLineInput> lines = {}) {
  MoveOutInput in;
  in.MoveOutDate = "2024-06-10";
  in.BillTreatments = std::move(treatments);
  in.Lines = std::move(lines);
  in.RefundMethod = "微信";
  return in;
}

// ---- the arithmetic on its own ----

TEST(SettleArithmetic, BillsOldestFirstWholeOnlyOtherDeductionsMayExceed) {
  // Amounts here are whole cents, unlike the yuan doubles used through the methods.
  struct Case {
    const char* name;
    // Brace order as the cases fill it: deposit, bills (id, month, amount, treatment), utilities
    // and their treatment, other deductions, prepaid rent, and whether a shortfall was received on
    // the spot.
    settle::Input in;
    // In these cases refund is depositBack plus prepaidBack, for example 80000 + 30000 = 110000.
    // The debt holds bills treated as "debt" plus a shortfall that was not received.
    int64_t refund, shortfall, debt, depositBack, prepaidBack;
    std::string refusal;
  };
  // Bills must fit whole into what is left of the deposit, while utilities and damage may run past
  // it. With 10000 held, a bill of 10000 uses it up and utilities of 6600 become a shortfall of
  // 6600. Damage draws on the deposit before prepaid rent: 120000 against 100000 leaves 20000,
  // taken from the 30000 prepaid, so 10000 goes back.
  const Case cases[] = {
      {"bill and damage",
       {100000, {{1, "2024-05", 80000, "deduct"}}, 0, "", {15000}, {}, false},
       5000,
       0,
       0,
       5000,
       0,
       ""},
      {"bill over the deposit",
       {100000, {{1, "2024-05", 120000, "deduct"}}, 0, "", {}, {}, false},
       0,
       0,
       0,
       0,
       0,
       "押金余额不足以抵扣 2024-05 账单（¥1,200.00），请改为现场收取或记为欠款"},
      // The second bill does not fit into what the first left: no partial deduction.
      {"second bill over the rest",
       {100000, {{1, "2024-04", 60000, "deduct"}, {2, "2024-05", 60000, "deduct"}}, 0, "", {}, {}, false},
       0,
       0,
       0,
       0,
       0,
       "押金余额不足以抵扣 2024-05 账单（¥600.00），请改为现场收取或记为欠款"},
      {"damage past the deposit, received", {50000, {}, 0, "", {80000}, {}, true}, 0, 30000, 0, 0, 0, ""},
      {"damage past the deposit, owed", {50000, {}, 0, "", {80000}, {}, false}, 0, 30000, 30000, 0, 0, ""},
      {"debt and waive",
       {0, {{1, "2024-04", 90000, "waive"}, {2, "2024-05", 50000, "debt"}}, 0, "", {}, {}, false},
       0,
       0,
       50000,
       0,
       0,
       ""},
      {"one untreated",
       {100000, {{1, "2024-04", 1000, "deduct"}, {2, "2024-05", 1000, ""}}, 0, "", {}, {}, false},
       0,
       0,
       0,
       0,
       0,
       "还有 1 笔未收账单未选择处理方式（抵扣押金 / 现场收取 / 免除 / 记为欠款）"},
      {"utilities after bills may exceed",
       {10000, {{1, "2024-05", 10000, "deduct"}}, 6600, "deduct", {}, {}, false},
       0,
       6600,
       6600,
       0,
       0,
       ""},
      {"prepaid rent back with the deposit",
       {100000, {}, 0, "", {20000}, {30000}, false},
       110000,
       0,
       0,
       80000,
       30000,
       ""},
      {"prepaid rent offsets damage", {100000, {}, 0, "", {120000}, {30000}, false}, 10000, 0, 0, 0, 10000, ""},
  };
  for (const auto& c : cases) {
    auto o = settle::compute(c.in);
    EXPECT_EQ(o.refusal, c.refusal) << c.name;
    // After a refusal the figures carry no expectation; the zeros in those rows are fillers.
    if (!c.refusal.empty()) continue;
    EXPECT_EQ(o.refund, c.refund) << c.name;
    EXPECT_EQ(o.shortfall, c.shortfall) << c.name;
    EXPECT_EQ(o.debt, c.debt) << c.name;
    EXPECT_EQ(o.depositBack, c.depositBack) << c.name;
    EXPECT_EQ(o.prepaidBack, c.prepaidBack) << c.name;
  }
}

// Covers the padding of small cents (5 gives ¥0.05), no separator below a thousand yuan, and
// repeated grouping for larger sums.
TEST(SettleArithmetic, YuanText) {
  // The first element spells out the pair type because the bare braces after it have no type of
  // their own to deduce from.
  for (auto [cents, text] : {std::pair<int64_t, const char*>{120000, "¥1,200.00"},
                             {5, "¥0.05"},
                             {123456789, "¥1,234,567.89"},
                             {99999, "¥999.99"}})
    EXPECT_EQ(settle::yuan(cents), text);
}

// ---- the settlement through the methods ----

TEST_F(Deposits, SettlementCasesWriteTheirLedgerEntriesOrNothing) {
  // Amounts are yuan. An empty refusal means the settlement must succeed.
  struct Case {
    const char* name;
    double held;
    std::vector<std::pair<double, std::string>> bills;  // 2024-05, then 2024-04, ...
    std::vector<MoveOutLineInput> lines;
    bool received;
    std::string refusal;
    // The complete ledger expected afterwards, oldest first. It is empty for refusals and also for
    // settlements in which no money moves, such as a waived bill or a shortfall left owing.
    std::vector<Entry> entries;
    double refund, shortfall, debt;
    // Treatment the archive must show for the May bill; empty skips that check.
    std::string firstTreatment;
  };
  // A deducted bill writes a pair, rent income and the same sum out of the deposit, while a kept
  // damage charge writes no row. So 1000 held, 800 deducted and 150 kept gives +800, -800 and a
  // refund of 50. A collected bill is paid on the spot and leaves the deposit alone: 1000 - 100
  // cleaning = 900 back.
  const std::vector<Case> cases = {
      {"deduct a bill, keep damage",
       1000,
       {{800, "deduct"}},
       {{"damage", "墙面损坏", 150}},
       false,
       "",
       {{"income", "租金收入", 800}, {"outcome", "押金抵扣", 800}, {"outcome", "押金退还", 50}},
       50,
       0,
       0,
       "deduct"},
      {"bill over the deposit",
       1000,
       {{1200, "deduct"}},
       {},
       false,
       "押金余额不足以抵扣 2024-05 账单（¥1,200.00），请改为现场收取或记为欠款",
       {},
       0,
       0,
       0,
       ""},
      {"collect and cleaning",
       1000,
       {{1200, "collect"}},
       {{"cleaning", "", 100}},
       false,
       "",
       {{"income", "租金收入", 1200}, {"outcome", "押金退还", 900}},
       900,
       0,
       0,
       "collect"},
      {"shortfall received",
       500,
       {},
       {{"damage", "门锁", 800}},
       true,
       "",
       {{"income", "退租补缴", 300}},
       0,
       300,
       0,
       ""},
      {"shortfall owed", 500, {}, {{"damage", "门锁", 800}}, false, "", {}, 0, 300, 300, ""},
      {"no deposit, waive", 0, {{900, "waive"}}, {}, false, "", {}, 0, 0, 0, "waive"},
      {"one bill untreated",
       1000,
       {{800, "deduct"}, {700, ""}},
       {},
       false,
       "还有 1 笔未收账单未选择处理方式（抵扣押金 / 现场收取 / 免除 / 记为欠款）",
       {},
       0,
       0,
       0,
       ""},
      {"damage without a word", 1000, {}, {{"damage", " ", 100}}, false, "请填写扣款说明", {}, 0, 0, 0, ""},
      {"a line of nothing", 1000, {}, {{"cleaning", "", 0}}, false, "金额必须大于 0", {}, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the rows of the previous case are cleared first. Settlements
    // are left in place, which is why their number is compared before and after instead of with
    // zero.
    sql("DELETE FROM tenant_deposit; DELETE FROM finance_record; DELETE FROM tenant_archive; DELETE FROM rent_bill;");
    // A confirmed move-out removes the tenant, a refused one keeps him. He is put back only when
    // gone, under a new id that the helpers pick up through tenant_.
    if (store().GetTenant(tenant_).value() == std::nullopt) {
      Tenant t;
      t.HouseID = house_;
      t.Name = "张三";
      t.PayCycle = "月付";
      t.CheckinDate = "2024-01-01";
      tenant_ = store().InsertTenant(t).value();
    }
    // Saving a deposit of 0 is refused, so the case without one skips the call.
    if (c.held > 0) {
      ASSERT_TRUE(deposit(c.held));
    }
    std::vector<BillTreatment> treatments;
    // Bills count down from May, so the first one in a case is the newest.
    int month = 5;
    for (const auto& [total, treatment] : c.bills) {
      int64_t id = bill("2024-0" + std::to_string(month--), total);
      // An untreated bill is left out of the list, not sent with an empty treatment; the
      // settlement has to notice the gap by itself.
      if (!treatment.empty()) treatments.push_back({id, treatment});
    }
    MoveOutInput in = leaving(treatments, c.lines);
    in.ShortfallReceived = c.received;
    int64_t before = count("SELECT COUNT(*) FROM moveout_settlement");
    auto done = confirm(in);
    // errorOf gives an empty string for a success, so this one comparison covers both outcomes.
    EXPECT_EQ(errorOf(done), c.refusal);
    // Checked ahead of the refusal branch, so a refused settlement must also leave the ledger
    // empty.
    EXPECT_EQ(ledger(), c.entries);
    if (!c.refusal.empty()) {
      EXPECT_TRUE(store().GetTenant(tenant_).value().has_value()) << "nothing written";
      EXPECT_EQ(count("SELECT COUNT(*) FROM moveout_settlement"), before);
      continue;
    }
    ASSERT_TRUE(done);
    EXPECT_DOUBLE_EQ(done->Refund, c.refund);
    EXPECT_DOUBLE_EQ(done->Shortfall, c.shortfall);
    auto detail = methods_.run<&App::GetArchivedTenant>(done->ArchiveID);
    ASSERT_TRUE(detail) << errorOf(detail);
    // Read back from the archive, which shows the debt was stored with the tenant and not merely
    // reported.
    EXPECT_DOUBLE_EQ(detail->Tenant.Debt, c.debt);
    if (!c.firstTreatment.empty()) {
      ASSERT_FALSE(detail->Bills.empty());
      EXPECT_EQ(detail->Bills.back().Treatment, c.firstTreatment);  // the May bill, oldest first
      // Deducted and collected bills are archived as paid; a waived one stays unpaid.
      EXPECT_EQ(detail->Bills.back().IsPaid, c.firstTreatment == "deduct" || c.firstTreatment == "collect");
    }
  }
}

// The preview has to give the figures and remarks of the real settlement while leaving no trace in
// ledger, bills or settlements.
TEST_F(Deposits, PreviewWritesNothingAndNamesTheSameEntries) {
  ASSERT_TRUE(deposit(1000));
  int64_t may = bill("2024-05", 800);
  auto p = preview(leaving({{may, "deduct"}}, {{"damage", "墙面损坏", 150}}));
  ASSERT_TRUE(p) << errorOf(p);
  EXPECT_TRUE(p->Problems.empty());
  EXPECT_DOUBLE_EQ(p->DepositHeld, 1000);
  // 800 for the bill plus 150 for damage; 1000 - 950 leaves the refund of 50.
  EXPECT_DOUBLE_EQ(p->DeductTotal, 950);
  EXPECT_DOUBLE_EQ(p->Refund, 50);
  // Rent income, the deduction from the deposit, then the refund. The damage kept has no entry.
  ASSERT_EQ(p->LedgerPlan.size(), 3u);
  // The plan already carries the number of a settlement that does not exist yet, 1 in this fresh
  // database.
  EXPECT_EQ(p->LedgerPlan[1].Remark, "押金结算#1 抵扣 租金账单#" + std::to_string(may));
  EXPECT_EQ(p->LedgerPlan[2].Remark, "押金结算#1（A栋-101 张三）");
  EXPECT_TRUE(ledger().empty());
  EXPECT_FALSE(store().GetBill(may).value()->IsPaid);
  EXPECT_EQ(count("SELECT COUNT(*) FROM moveout_settlement"), 0);

  // Without treatments the preview still lists the bills, with the refusal among its problems.
  auto bare = preview(leaving());
  ASSERT_TRUE(bare);
  // The untreated bill is the one line, because no deductions were given.
  ASSERT_EQ(bare->Lines.size(), 1u);
  EXPECT_EQ(bare->Lines[0].BillID, may);
  // The call itself succeeds: what would make a confirmation fail is returned as a problem.
  EXPECT_EQ(bare->Problems,
            std::vector<std::string>{"还有 1 笔未收账单未选择处理方式（抵扣押金 / 现场收取 / 免除 / 记为欠款）"});

  // The confirmation's remarks carry the number the preview promised.
  ASSERT_TRUE(confirm(leaving({{may, "deduct"}}, {{"damage", "墙面损坏", 150}})));
  auto written = store().ListFinances("", "outcome", "押金结算#1").value();
  // The deduction and the refund. The rent income row falls outside the "outcome" filter.
  EXPECT_EQ(written.size(), 2u);
}

// A refused move-out must leave the tenant and the ledger untouched, which also lets the cases run
// one after another on the same tenant.
TEST_F(Deposits, MoveOutChecksInOrder) {
  ASSERT_TRUE(deposit(1000));
  int64_t may = bill("2024-05", 800);
  int64_t paid = bill("2024-04", 800, true);
  struct Case {
    const char* name;
    MoveOutInput in;
    std::string error;
  };
  // Starts from an input that would settle and applies one change, so the expected message can be
  // traced to that change alone.
  auto with = [&](auto change) {
    MoveOutInput in = leaving({{may, "deduct"}});
    change(in);
    return in;
  };
  // The dates sit one day outside the accepted range on either side. The refund method matters
  // here because 1000 - 800 leaves 200 to pay back.
  const Case cases[] = {
      {"no date", with([](auto& in) { in.MoveOutDate = " "; }), "请填写退租日期"},
      {"bad date", with([](auto& in) { in.MoveOutDate = "2024/06/10"; }), "退租日期格式应为 YYYY-MM-DD"},
      {"before check-in", with([](auto& in) { in.MoveOutDate = "2023-12-31"; }), "退租日期不能早于入住日期 2024-01-01"},
      {"after today", with([](auto& in) { in.MoveOutDate = "2024-06-16"; }), "退租日期不能晚于今天"},
      {"a paid bill", with([&](auto& in) {
         // Added next to the valid May treatment, so the paid April bill is the sole reason for
         // the refusal.
         in.BillTreatments.push_back({paid, "waive"});
       }),
       "账单不存在或已收租"},
      {"no refund means", with([](auto& in) { in.RefundMethod = ""; }), "请选择退款方式"},
      {"unknown means", with([](auto& in) { in.RefundMethod = "比特币"; }), "退款方式不正确"},
      {"long text", with([](auto& in) {
         // 51 one-byte letters, one more than the limit in the message.
         in.Lines.push_back({"other", std::string(51 * 3, 'a').substr(0, 51), 10});
       }),
       "说明不能超过 50 字"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(confirm(c.in)), c.error) << c.name;
    EXPECT_TRUE(store().GetTenant(tenant_).value().has_value()) << c.name;
  }
  EXPECT_EQ(errorOf(methods_.run<&App::ConfirmMoveOut>(int64_t{999}, leaving())), "租客不存在");
  EXPECT_TRUE(ledger().empty());
}

// Follows one settlement through its effects: live rows and the managed file disappear, while the
// archive keeps bills, deposit, charges and its own copy of the attachment.
TEST_F(Deposits, ConfirmArchivesTheTenantAndUsesThePlainDelete) {
  ASSERT_TRUE(deposit(1000));
  int64_t may = bill("2024-05", 800);
  // Already paid, so it needs no treatment and yet must reach the archive.
  bill("2024-04", 800, true);
  // An attachment as the managed folder holds it.
  auto root = App::appStoragePath().value() + "/attachments/tenant_" + std::to_string(tenant_);
  std::filesystem::create_directories(root);
  const std::string file = root + "/1_合同.pdf";
  // The temporary stream closes at the end of the statement, so the contents are on disk before
  // the move-out handles the file.
  std::ofstream(testing::fsPath(file)) << "contract";
  // The attachment needs both the file and this row, which ties it to the tenant.
  ASSERT_TRUE(store().InsertAttachment(tenant_, "合同.pdf", file, "contract"));
  MoveOutInput in = leaving({{may, "deduct"}}, {{"damage", "墙面损坏", 150}});
  auto done = confirm(in);
  ASSERT_TRUE(done) << errorOf(done);

  EXPECT_FALSE(store().GetTenant(tenant_).value().has_value());
  // The house is free to let again once its tenant is archived.
  EXPECT_EQ(store().GetHouse(house_).value()->Status, "vacant");
  EXPECT_TRUE(store().ListBills({}, 7).value().empty());
  EXPECT_FALSE(std::filesystem::exists(file)) << "the managed file is removed";

  auto list = methods_.run<&App::ListArchivedTenants>(std::string("张"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].MoveoutDate, "2024-06-10");
  EXPECT_DOUBLE_EQ((*list)[0].Refund, 50);
  auto d = methods_.run<&App::GetArchivedTenant>(done->ArchiveID);
  ASSERT_TRUE(d);
  // Oldest first: April, marked "paid" since it was settled before the move-out, then May with its
  // chosen treatment.
  ASSERT_EQ(d->Bills.size(), 2u);
  EXPECT_EQ(d->Bills[0].Treatment, "paid");
  EXPECT_EQ(d->Bills[1].Treatment, "deduct");
  ASSERT_EQ(d->Attachments.size(), 1u);
  EXPECT_TRUE(d->Attachments[0].Exists);
  // The archived path lies under the archive's own id, apart from the tenant folder whose file has
  // just been removed.
  EXPECT_NE(d->Attachments[0].FilePath.find("/archive/" + std::to_string(done->ArchiveID) + "/"), std::string::npos);
  // One line for the deducted bill and one for the damage.
  EXPECT_EQ(d->Lines.size(), 2u);
  ASSERT_EQ(d->Deposits.size(), 1u);
  // The deposit is tied to the settlement that used it, and accordingly no longer shows up as held
  // further down.
  EXPECT_EQ(d->Deposits[0].SettlementID, done->SettlementID);
  EXPECT_EQ(d->Settlement.RefundMethod, "微信");
  // Links the settlement to the ledger row of the refund; a refund of 50 was paid, so it cannot be
  // 0.
  EXPECT_NE(d->Settlement.RefundFinanceID, 0);
  EXPECT_TRUE(methods_.run<&App::ListDeposits>(int64_t{0}, std::string("held"))->empty());
  EXPECT_EQ(errorOf(methods_.run<&App::OpenArchivedAttachment>(done->ArchiveID, int64_t{1})), "附件记录不存在");
}

// The final reading is charged to the departing tenant, then locked, and becomes the starting
// point for the next tenant of the same house.
TEST_F(Deposits, MeteredMoveOutPricesAndFreezesItsReading) {
  HouseMeter m;
  m.HouseID = house_;
  // With water alone metered, the move-out asks for a water reading and nothing else.
  m.WaterMetered = true;
  ASSERT_TRUE(methods_.run<&App::SaveHouseMeter>(m));
  // 1.5 is the water price per unit used in the sums below.
  ASSERT_TRUE(methods_.run<&App::SaveMeterSettings>(MeterSettings{1.5, 0}));
  MeterReading base;
  base.HouseID = house_;
  base.ReadingDate = "2024-05-31";
  // The baseline gives the first real reading something to be measured from.
  base.Kind = "baseline";
  base.WaterReading = 8716;
  ASSERT_TRUE(methods_.run<&App::SaveReading>(base, false));
  ASSERT_TRUE(deposit(1000));

  MoveOutInput in = leaving();
  EXPECT_EQ(errorOf(confirm(in)), "请填写退租时的水表读数");
  // A separate flag tells a missing reading from a meter that stands at 0.
  in.Readings.WaterGiven = true;
  in.Readings.Water = 8700;
  EXPECT_NE(errorOf(confirm(in)).find("小于上次读数 8716"), std::string::npos) << "the meter's own order check";
  in.Readings.Water = 8760;
  auto p = preview(in);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->Lines.size(), 1u);
  EXPECT_EQ(p->Lines[0].Kind, "utility");
  // (8760 - 8716) x 1.5 = 44 x 1.5 = 66.00.
  EXPECT_DOUBLE_EQ(p->Lines[0].Amount, 66.00);
  // The one row left is the baseline.
  EXPECT_EQ(count("SELECT COUNT(*) FROM meter_reading"), 1) << "the preview's reading is rolled back";
  auto done = confirm(in);
  ASSERT_TRUE(done) << errorOf(done);
  // 1000 - 66. The utility charge stays in the deposit and, like damage, writes no ledger entry of
  // its own.
  EXPECT_DOUBLE_EQ(done->Refund, 934);
  EXPECT_EQ(ledger(), (std::vector<Entry>{{"outcome", "押金退还", 934}}));

  // The scalar helper fetches the id here, to follow this reading into the next tenant's bill.
  int64_t reading = count("SELECT id FROM meter_reading WHERE kind='moveout'");
  ASSERT_NE(reading, 0);
  // Deleting it would take away the basis of a finished settlement and of the bill that counts on
  // from it.
  EXPECT_EQ(errorOf(methods_.run<&App::DeleteReading>(reading)), "该读数已用于退租结算，不能修改或删除");

  // The next tenant's first bill counts from the move-out reading.
  int64_t next = testing::addTenant(store(), house_, "李四");
  MeterReading june;
  june.HouseID = house_;
  june.ReadingDate = "2024-06-15";
  june.BillMonth = "2024-06";
  june.WaterReading = 8800;
  // The bill is generated first so that the reading finds one for its month to price.
  ASSERT_TRUE(methods_.run<&App::GenerateBills>(std::string("2024-06")));
  ASSERT_TRUE(methods_.run<&App::SaveReading>(june, false));
  int64_t bill = count("SELECT id FROM rent_bill WHERE tenant_id=" + std::to_string(next));
  auto bm = store().GetBillMeter(bill).value();
  ASSERT_TRUE(bm);
  // The new tenant pays from 8760 on, 40 units up to 8800; the 44 before that were settled with
  // the old tenant.
  EXPECT_DOUBLE_EQ(bm->WaterPrev, 8760);
  EXPECT_EQ(bm->PrevReadingID, reading);
}

// Posting to the ledger is on by default as a setting, yet the flag passed with a deposit decides
// whether its row is written: other tests pass false under this default and get none.
TEST_F(Deposits, DepositLedgerSettingAndDeposits) {
  EXPECT_TRUE(methods_.run<&App::GetDepositToLedger>().value());
  ASSERT_TRUE(deposit(1000, true));
  EXPECT_EQ(ledger(), (std::vector<Entry>{{"income", "押金收入", 1000}}));
  EXPECT_EQ(store().ListFinances("", "", "").value()[0].Remark, "押金#1（A栋-101 张三）");
  auto listed = methods_.run<&App::ListDeposits>(tenant_, std::string("all")).value();
  ASSERT_EQ(listed.size(), 1u);
  // The listing reports whether the matching ledger row is still there.
  EXPECT_TRUE(listed[0].LedgerEntryExists);
  EXPECT_EQ(methods_.run<&App::ListDepositSummaries>().value()[0].Held, 1000);

  ASSERT_TRUE(methods_.run<&App::DeleteDeposit>(listed[0].ID));
  EXPECT_TRUE(ledger().empty()) << "its entry goes with it";
  // A repeated delete is reported as an error, not passed over.
  EXPECT_EQ(errorOf(methods_.run<&App::DeleteDeposit>(listed[0].ID)), "押金记录不存在");

  // Kept out of the ledger: the deposit writes no row, the refund still does.
  ASSERT_TRUE(methods_.run<&App::SaveDepositToLedger>(false));
  EXPECT_FALSE(methods_.run<&App::GetDepositToLedger>().value());
  ASSERT_TRUE(deposit(800, false));
  EXPECT_TRUE(ledger().empty());
  auto done = confirm(leaving());
  ASSERT_TRUE(done) << errorOf(done);
  // The refund stands in the ledger without an income row to balance it, since the deposit was
  // kept out.
  EXPECT_EQ(ledger(), (std::vector<Entry>{{"outcome", "押金退还", 800}}));
  // Tenant 0 lists across tenants, needed now that this one has been archived.
  auto settled = methods_.run<&App::ListDeposits>(int64_t{0}, std::string("settled")).value();
  ASSERT_EQ(settled.size(), 1u);
  // A settled deposit is part of a finished settlement, so it can no longer be deleted.
  EXPECT_EQ(errorOf(methods_.run<&App::DeleteDeposit>(settled[0].ID)), "押金已结算，不能删除");
}

TEST_F(Deposits, DepositChecks) {
  struct Case {
    const char* name;
    Deposit d;
    std::string error;
  };
  // A valid deposit with one field changed, so the message belongs to that field.
  auto with = [&](auto change) {
    Deposit d;
    d.TenantID = tenant_;
    d.Amount = 1000;
    d.ReceivedDate = "2024-03-01";
    d.PayMethod = "微信";
    change(d);
    return d;
  };
  // 2024-02-30 has the right shape but is no real day, so the check must go by the calendar and
  // not just the pattern. 2024-06-16 is the day after the pinned today.
  const Case cases[] = {
      {"no tenant", with([](auto& d) { d.TenantID = 999; }), "租客不存在"},
      {"zero", with([](auto& d) { d.Amount = 0; }), "押金金额必须大于 0"},
      {"negative", with([](auto& d) { d.Amount = -5; }), "押金金额必须大于 0"},
      {"bad date", with([](auto& d) { d.ReceivedDate = "2024-02-30"; }), "收款日期格式应为 YYYY-MM-DD"},
      {"future", with([](auto& d) { d.ReceivedDate = "2024-06-16"; }), "收款日期不能晚于今天"},
      {"means", with([](auto& d) { d.PayMethod = "刷脸"; }), "收款方式不正确"},
  };
  // Posting is switched on so that a deposit let through by mistake would show up in the ledger as
  // well as in its table.
  for (const auto& c : cases) EXPECT_EQ(errorOf(methods_.run<&App::SaveDeposit>(c.d, true)), c.error) << c.name;
  EXPECT_EQ(count("SELECT COUNT(*) FROM tenant_deposit"), 0);
  EXPECT_TRUE(ledger().empty());
}

// Deleting a tenant without a settlement leaves the deposit held, with its ledger row, and it can
// then be closed on its own.
TEST_F(Deposits, PlainDeleteLeavesAnOrphanDepositToClose) {
  ASSERT_TRUE(deposit(1000, true));
  ASSERT_TRUE(methods_.run<&App::DeleteTenant>(tenant_));
  auto held = methods_.run<&App::ListDeposits>(int64_t{0}, std::string("held")).value();
  ASSERT_EQ(held.size(), 1u);
  // The flag that marks the deposit as having lost its tenant.
  EXPECT_FALSE(held[0].TenantExists);
  // A refund above 0 needs a payment method, just as a move-out does.
  EXPECT_EQ(errorOf(methods_.run<&App::SettleOrphanDeposit>(held[0].ID, OrphanSettle{1000, "", ""})), "请选择退款方式");
  // 1200 is more than the 1000 held.
  EXPECT_EQ(errorOf(methods_.run<&App::SettleOrphanDeposit>(held[0].ID, OrphanSettle{1200, "现金", ""})),
            "退还金额须在 0 到押金金额之间");
  ASSERT_TRUE(methods_.run<&App::SettleOrphanDeposit>(held[0].ID, OrphanSettle{1000, "现金", ""}));
  EXPECT_EQ(ledger(), (std::vector<Entry>{{"income", "押金收入", 1000}, {"outcome", "押金退还", 1000}}));
  // The amount and method are empty this time, and the answer is still that the deposit is
  // settled; it cannot be closed twice.
  EXPECT_EQ(errorOf(methods_.run<&App::SettleOrphanDeposit>(held[0].ID, OrphanSettle{0, "", ""})), "押金已结算");
}

// ---- renewals and the rent schedule ----

class Renewals : public Deposits {
 protected:
  // The defaults describe a renewal that moves the end date and leaves the rent alone. houseToo
  // raises the rent stored on the house as well.
  Result<RenewResult> renew(const std::string& end, bool change = false, double rent = 0, const std::string& from = "",
                            bool houseToo = false) {
    return methods_.run<&App::RenewContract>(tenant_, RenewInput{end, change, rent, from, houseToo, ""});
  }
  // Returns -1 when the month has no bill, a value no expected rent takes, so a missing bill fails
  // the comparison instead of passing as 0. The lease is declared before the statement and so
  // outlives it.
  double rentOf(const std::string& month) {
    auto l = store().lease();
    auto st = l.query("SELECT rent_fee FROM rent_bill WHERE tenant_id=? AND bill_month=?", tenant_, month).value();
    return st.first([](const db::Stmt& s) { return s.real(0); }).value().value_or(-1);
  }
};

TEST_F(Renewals, RenewalWritesTheContractsAndTheScheduleSetsTheRent) {
  bill("2024-12", 1500);
  auto r = renew("2025-12-31", true, 1600, "2025-01");
  ASSERT_TRUE(r) << errorOf(r);
  auto contracts = methods_.run<&App::ListContracts>(tenant_).value();
  // The first renewal writes two contracts: one recording the terms so far, then the new one. The
  // schedule needs the first to know the rent of months before the change.
  ASSERT_EQ(contracts.size(), 2u);
  EXPECT_EQ(contracts[0].Kind, "original");
  EXPECT_DOUBLE_EQ(contracts[0].Rent, 1500);
  // An empty month means the original rent has no starting point; it covers whatever comes before
  // 2025-01.
  EXPECT_EQ(contracts[0].RentFromMonth, "");
  EXPECT_EQ(contracts[1].Kind, "renewal");
  EXPECT_DOUBLE_EQ(contracts[1].Rent, 1600);
  EXPECT_EQ(contracts[1].RentFromMonth, "2025-01");
  EXPECT_EQ(store().GetTenant(tenant_).value()->ExpireDate, "2025-12-31");
  EXPECT_DOUBLE_EQ(rentOf("2024-12"), 1500);

  ASSERT_TRUE(methods_.run<&App::GenerateBills>(std::string("2025-01")));
  // Generation copied the house's 1500, which this renewal left unchanged. The extra 20.5 shows
  // later that applying the schedule replaces the rent part and keeps the other fees.
  sql("UPDATE rent_bill SET other_fee=20.5, total_fee=1520.5 WHERE bill_month='2025-01'");
  auto applied = methods_.run<&App::ApplyRentSchedule>(std::string("2025-01"));
  ASSERT_TRUE(applied) << errorOf(applied);
  EXPECT_EQ(applied->Applied, 1);
  EXPECT_DOUBLE_EQ(rentOf("2025-01"), 1600);
  // 1600 + 20.5 = 1620.5, or 162050 cents. The cast cuts off fractions, but .5 is exact in binary,
  // so nothing is lost here.
  EXPECT_EQ(count("SELECT CAST(total_fee * 100 AS INTEGER) FROM rent_bill WHERE bill_month='2025-01'"), 162050);
  // The adjusted bill leaves one record behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bill_rent_adjust"), 1);
  EXPECT_EQ(methods_.run<&App::ApplyRentSchedule>(std::string("2025-01"))->Applied, 0) << "nothing left to change";
}

// 1550 matches neither the 1500 the bill was generated with nor the scheduled 1600, so the bill is
// left alone and reported with a reason.
TEST_F(Renewals, ABillTypedByHandIsSkipped) {
  ASSERT_TRUE(renew("2025-12-31", true, 1600, "2025-01"));
  ASSERT_TRUE(methods_.run<&App::GenerateBills>(std::string("2025-01")));
  sql("UPDATE rent_bill SET rent_fee=1550, total_fee=1550");
  auto applied = methods_.run<&App::ApplyRentSchedule>(std::string("2025-01")).value();
  EXPECT_EQ(applied.Applied, 0);
  ASSERT_EQ(applied.Skipped.size(), 1u);
  EXPECT_EQ(applied.Skipped[0].Reason, "租金已手工修改");
  EXPECT_DOUBLE_EQ(rentOf("2025-01"), 1550);
}

// The schedule also works downwards: a month before the change gets 1600 from the raised house
// rent and is brought back to the original contract's 1500.
TEST_F(Renewals, HouseRentRaisedTheOldMonthsKeepTheOriginalRent) {
  ASSERT_TRUE(renew("2025-12-31", true, 1600, "2025-01", true));
  EXPECT_DOUBLE_EQ(store().GetHouse(house_).value()->RentPrice, 1600);
  ASSERT_TRUE(methods_.run<&App::GenerateBills>(std::string("2024-12")));
  EXPECT_DOUBLE_EQ(rentOf("2024-12"), 1600) << "generation copies the house's rent, as it always has";
  ASSERT_EQ(methods_.run<&App::ApplyRentSchedule>(std::string("2024-12"))->Applied, 1);
  EXPECT_DOUBLE_EQ(rentOf("2024-12"), 1500);
}

// Without a renewal there is no schedule to compare with, so the bill is neither changed nor
// reported as skipped.
TEST_F(Renewals, WithoutContractsBillsStayAsTheyWere) {
  ASSERT_TRUE(methods_.run<&App::GenerateBills>(std::string("2025-01")));
  auto applied = methods_.run<&App::ApplyRentSchedule>(std::string("2025-01")).value();
  EXPECT_EQ(applied.Applied, 0);
  EXPECT_TRUE(applied.Skipped.empty());
  EXPECT_DOUBLE_EQ(rentOf("2025-01"), 1500);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bill_rent_adjust"), 0);
}

TEST_F(Renewals, PreviewCountsWhatTheRenewalAdjustsAndKeepsNothing) {
  bill("2024-05", 1500);
  bill("2024-06", 1500);
  bill("2024-07", 1550);  // typed by hand: skipped
  bill("2024-08", 1500, true);
  bill("2024-09", 1500);
  // Also raises the house's rent, which gives the check on RentPrice below something to catch.
  const RenewInput in{"2025-12-31", true, 1600, "2024-09", true, ""};
  // Extends the term without touching the rent, so no bill can be adjusted.
  const RenewInput carryOn{"2025-12-31", false, 0, "", false, ""};
  const RenewInput fromJune{"2025-12-31", true, 1600, "2024-06", false, ""};
  // June on crosses the paid August bill; September on leaves one bill to re-price.
  EXPECT_EQ(errorOf(methods_.run<&App::PreviewRenewal>(tenant_, fromJune)),
            "2024-08 的账单已收租，调租只能从之后的月份开始");
  auto none = methods_.run<&App::PreviewRenewal>(tenant_, carryOn);
  ASSERT_TRUE(none) << errorOf(none);
  EXPECT_EQ(none->Adjusted, 0);
  // With August unpaid, the change from June is no longer blocked.
  sql("UPDATE rent_bill SET is_paid=0 WHERE bill_month='2024-08'");
  auto preview = methods_.run<&App::PreviewRenewal>(tenant_, fromJune);
  ASSERT_TRUE(preview) << errorOf(preview);
  // June, August and September go from 1500 to 1600. May lies before the change, and July at 1550
  // is the one skipped.
  EXPECT_EQ(preview->Adjusted, 3);
  ASSERT_EQ(preview->Skipped.size(), 1u);
  EXPECT_EQ(preview->Skipped[0].Reason, "租金已手工修改");
  ASSERT_TRUE(methods_.run<&App::PreviewRenewal>(tenant_, in));

  // Not even the original contract may remain, though a real renewal would write it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tenant_contract"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bill_rent_adjust"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM rent_bill WHERE rent_fee=1600"), 0);
  EXPECT_EQ(store().GetTenant(tenant_).value()->ExpireDate, "2024-12-31");
  EXPECT_DOUBLE_EQ(store().GetHouse(house_).value()->RentPrice, 1500);

  // The same input for real must match the counts the preview gave.
  auto done = methods_.run<&App::RenewContract>(tenant_, fromJune);
  ASSERT_TRUE(done) << errorOf(done);
  EXPECT_EQ(done->Adjusted, preview->Adjusted);
  EXPECT_EQ(done->Skipped.size(), preview->Skipped.size());
}

TEST_F(Renewals, RenewalChecks) {
  bill("2024-05", 1500, true);
  bill("2024-06", 1500);
  struct Case {
    const char* name;
    RenewInput in;
    std::string error;
  };
  // The new end date is measured against the current end and not against today: 2024-06-30 lies in
  // the future and is still refused. A rent change may not start in a month already paid, here
  // May, nor before the check-in month.
  const Case cases[] = {
      {"no end", {" ", false, 0, "", false, ""}, "请选择续租到期日"},
      {"bad end", {"2025-13-01", false, 0, "", false, ""}, "日期格式应为 YYYY-MM-DD"},
      {"not after the end", {"2024-06-30", false, 0, "", false, ""}, "续租到期日须晚于当前到期日 2024-12-31"},
      {"negative rent", {"2025-12-31", true, -1, "2025-01", false, ""}, "租金不能为负数"},
      {"bad month", {"2025-12-31", true, 1600, "2025-1", false, ""}, "调租起始月份格式应为 YYYY-MM"},
      {"before check-in", {"2025-12-31", true, 1600, "2023-12", false, ""}, "调租起始月份不能早于入住月份 2024-01"},
      {"over a paid bill",
       {"2025-12-31", true, 1600, "2024-05", false, ""},
       "2024-05 的账单已收租，调租只能从之后的月份开始"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(methods_.run<&App::RenewContract>(tenant_, c.in)), c.error) << c.name;
    // The preview must refuse with the same words, so what it accepts can be relied on when
    // renewing.
    EXPECT_EQ(errorOf(methods_.run<&App::PreviewRenewal>(tenant_, c.in)), c.error) << "preview: " << c.name;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM tenant_contract"), 0);
  EXPECT_EQ(store().GetTenant(tenant_).value()->ExpireDate, "2024-12-31");

  // From June on, the unpaid June bill takes the new rent at once.
  auto r = renew("2025-12-31", true, 1600, "2024-06");
  ASSERT_TRUE(r) << errorOf(r);
  // June is the one unpaid bill from the starting month on; May was paid and keeps its 1500.
  EXPECT_EQ(r->Adjusted, 1);
  EXPECT_DOUBLE_EQ(rentOf("2024-06"), 1600);
  EXPECT_DOUBLE_EQ(rentOf("2024-05"), 1500);
}

}  // namespace
}  // namespace domus
