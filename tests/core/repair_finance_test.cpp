/*
 * Runs the repair records and the income/outcome ledger of the store against fixed expectations.
 * Tests change data through the JSON methods, where sign-in, role and field checks apply, or
 * insert straight into the store when they need rows those checks would refuse or a role would
 * block. Results are mostly read back from the store directly, so a signed-out or ordinary user
 * does not get in the way of looking. The clock is a shared override that has to be set before a
 * row is written, because a row's creation time comes from it and the month filters and sums
 * depend on that time. The last tests look at the SQLite query plan and at the indexes of a
 * reopened file.
 */
#include <algorithm>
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
using Texts = std::vector<std::string>;

// The fixture keeps two routes apart: call and ok go through the method table and its checks,
// while repairs, entry, finances and sums talk to the store. The reading helpers record a failure
// and hand back an empty or impossible value, so a test goes on and reports its own mismatch as
// well.
class Ledger : public testing::AppFixture {
 protected:
  // The override lives outside the fixture, so without this reset a pinned time would carry over
  // into the next test in the process.
  ~Ledger() override { dates::SetClockForTesting(std::nullopt); }

  // A fatal assertion needs a void function, and it leaves just this helper: the calling test
  // carries on after a failed statement.
  void sql(const std::string& text) { ASSERT_TRUE(store().lease().exec(text.c_str())) << text; }
  // Hands the result back unjudged, for tests that expect a refusal; ok is the variant that counts
  // an error as a test failure.
  Result<std::string> call(const std::string& method, const std::string& args) { return methods_.call(method, args); }
  std::string ok(const std::string& method, const std::string& args) {
    auto r = call(method, args);
    EXPECT_TRUE(r) << method << args << ": " << errorOf(r);
    return r.value_or("");
  }

  // Empty filters select every record. The order is the store's, newest first, which is why tests
  // take front() as the record just saved.
  std::vector<Repair> repairs(const std::string& keyword = "", const std::string& status = "") {
    auto r = store().ListRepairs(keyword, status);
    EXPECT_TRUE(r) << errorOf(r);
    return r.value_or(std::vector<Repair>{});
  }
  Texts contents(const std::string& keyword, const std::string& status) {
    Texts out;
    for (const auto& r : repairs(keyword, status)) out.push_back(r.Content);
    return out;
  }
  // Scans the unfiltered list. A missing id is reported with ADD_FAILURE because a fatal assertion
  // cannot be used in a function that returns a value; the default record returned then fails the
  // caller's comparisons too.
  Repair repair(int64_t id) {
    for (const auto& r : repairs())
      if (r.ID == id) return r;
    ADD_FAILURE() << "no repair " << id;
    return {};
  }

  // Adds a ledger entry with the clock at the given local time.
  int64_t entry(const std::string& when, const std::string& type, double amount, const std::string& subject,
                const std::string& remark = "") {
    // The pinned time stays in force after the return, so later writes and "current month" lookups
    // see the time of the last entry until the clock is set again. CreatedAt is left unset on the
    // record, since the store stamps it from this clock. No sign-in is needed on this route.
    dates::SetClockForTesting(at(when));
    Finance f;
    f.Type = type;
    f.Amount = amount;
    f.Subject = subject;
    f.Remark = remark;
    return store().InsertFinance(f).value();
  }
  std::vector<Finance> finances(const std::string& month, const std::string& type = "",
                                const std::string& keyword = "") {
    auto r = store().ListFinances(month, type, keyword);
    EXPECT_TRUE(r) << errorOf(r);
    return r.value_or(std::vector<Finance>{});
  }
  Texts subjects(const std::string& month, const std::string& type = "", const std::string& keyword = "") {
    Texts out;
    for (const auto& f : finances(month, type, keyword)) out.push_back(f.Subject);
    return out;
  }
  std::pair<double, double> sums(const std::string& month) {
    auto r = store().SumFinanceByMonth(month);
    EXPECT_TRUE(r) << errorOf(r);
    // A failed query gives -1 for both sums, which no expected pair in these tests contains, so an
    // error cannot pass for an empty month.
    return r ? std::pair{r->income, r->outcome} : std::pair{-1.0, -1.0};
  }
  std::string plan(const std::string& query, const std::string& param) {
    // The lease is declared before the statement so that it is destroyed after it; the statement
    // must not outlive its hold on the connection.
    auto l = store().lease();
    auto st = l.prepare("EXPLAIN QUERY PLAN " + query);
    EXPECT_TRUE(st) << errorOf(st);
    if (!st) return {};
    // SQLite can turn LIKE into an index range only when it knows the pattern starts with fixed
    // text, so a real prefix is bound before stepping. Further parameters stay unbound, which
    // SQLite reads as NULL.
    st->bind(1, param);
    std::string out;
    while (st->step().value()) out += st->text(3) + "\n";
    // Column 3 of EXPLAIN QUERY PLAN is the readable detail, one row per step of the plan, and the
    // text collects them line by line.
    return out;
  }
};

// ---- repairs ----

// The page reads records by key: every key present, in this order.
TEST_F(Ledger, RecordsCrossAsJsonWithEveryKeyInOrder) {
  // The signed-in name comes back as createUser, and the clock is pinned before saving so that
  // createdAt is predictable. Ids are 1 because the database is new.
  signIn("房东", "admin");
  dates::SetClockForTesting(at("2024-05-01 14:03:09"));
  int64_t h = addHouse(store(), "3栋", "201");
  ok("SaveRepair", R"([{"houseId":)" + std::to_string(h) + R"(,"content":"水龙头漏水"}])");
  ok("SaveFinance", R"([{"type":"income","amount":1200,"subject":"租金收入","remark":"3栋"}])");
  EXPECT_EQ(ok("ListRepairs", R"(["",""])"),
            R"([{"id":1,"houseId":1,"content":"水龙头漏水","cost":0,"status":"pending","createUser":"房东",)"
            R"("createdAt":"2024-05-01 14:03:09","houseName":"3栋-201"}])");
  EXPECT_EQ(ok("ListFinances", R"(["2024-05","all",""])"),
            R"([{"id":1,"type":"income","amount":1200,"subject":"租金收入","remark":"3栋",)"
            R"("createdAt":"2024-05-01 14:03:09"}])");
  // A search without hits must cross as an empty array, not as null, for both kinds of record.
  EXPECT_EQ(ok("ListRepairs", R"(["无此内容",""])"), "[]");
  EXPECT_EQ(ok("ListFinances", R"(["2023-01","",""])"), "[]");
}

TEST_F(Ledger, SaveRepairChecksInOrderAndWritesNothing) {
  int64_t h = addHouse(store(), "3栋", "201");
  signIn("房东", "admin");
  // This record gets id 1, the target of the edit cases below. It has to survive all of them
  // unchanged.
  ok("SaveRepair", R"([{"houseId":)" + std::to_string(h) + R"(,"content":"门锁坏了"}])");
  const std::string house = std::to_string(h);
  struct Case {
    std::string role, repair, want;
  } cases[] = {
      {"", R"({"houseId":1,"content":"漏水"})", "请先登录"},
      {"user", R"({"houseId":0,"content":" \u3000 "})", "请输入报修内容"},
      {"user", R"({"content":"漏水"})", "请选择房源"},
      {"user", R"({"houseId":-3,"content":"漏水"})", "请选择房源"},
      {"user", R"({"houseId":999,"content":"漏水"})", "房源不存在"},
      // An ordinary user's edit is refused only once content and house pass.
      {"user", R"({"id":1,"houseId":0,"content":"  ","cost":-1})", "请输入报修内容"},
      {"user", R"({"id":1,"houseId":0,"content":"换锁"})", "请选择房源"},
      {"user", R"({"id":1,"houseId":999,"content":"换锁"})", "房源不存在"},
      {"user", R"({"id":1,"houseId":)" + house + R"(,"content":"换锁","cost":-1})", "无权限操作，请使用管理员账号"},
      {"user", R"({"id":42,"houseId":)" + house + R"(,"content":"换锁"})", "无权限操作，请使用管理员账号"},
      {"admin", R"({"id":1,"houseId":)" + house + R"(,"content":"换锁","cost":-1})", "维修费用不能为负数"},
      {"admin", R"({"id":1,"houseId":)" + house + R"(,"content":"换锁","cost":-0.001})", "维修费用不能为负数"},
      {"admin", R"({"id":1,"houseId":999,"content":"换锁","cost":-1})", "房源不存在"},
      {"admin", R"({"id":1,"houseId":)" + house + R"(,"content":"换锁","cost":"50"})", "参数格式不正确"},
  };
  for (const auto& c : cases) {
    if (c.role.empty())
      (void)methods_.run<&App::Logout>();
    else
      signIn(c.role == "admin" ? "房东" : "租务员", c.role);
    EXPECT_EQ(errorOf(call("SaveRepair", "[" + c.repair + "]")), c.want) << c.role << " " << c.repair;
    // The list is read from the store, which works in the signed-out case too. The size is
    // asserted fatally because all[0] would be out of range on an empty list.
    auto all = repairs();
    ASSERT_EQ(all.size(), 1u) << c.repair;
    EXPECT_EQ(all[0].Content, "门锁坏了") << c.repair;
    EXPECT_EQ(all[0].Cost, 0) << c.repair;
    EXPECT_EQ(all[0].Status, "pending") << c.repair;
  }
}

// Whoever registers and whatever the request carries, a new record is pending, free and the
// caller's own.
TEST_F(Ledger, NewRepairIsPendingFreeAndTheCallersOwn) {
  int64_t h = addHouse(store(), "3栋", "201");
  dates::SetClockForTesting(at("2024-05-01 09:05:03"));
  const std::string house = std::to_string(h);
  // Status, cost, creator, time and house name in the request are ignored for a new record. Even a
  // cost of -20 is accepted and stored as 0, while the same sign on an administrator's edit is an
  // error.
  struct Case {
    std::string role, name, repair, content;
  } cases[] = {
      {"user", "租务员", R"({"houseId":)" + house + R"(,"content":" 卫生间水龙头漏水\u3000"})", "卫生间水龙头漏水"},
      {"user", "租务员",
       R"({"houseId":)" + house +
           R"(,"content":"空调","status":"done","cost":80,"createUser":"别人","createdAt":"1999-01-01 00:00:00","houseName":"假"})",
       "空调"},
      {"admin", "房东", R"({"houseId":)" + house + R"(,"content":"热水器","status":"done","cost":50})", "热水器"},
      {"admin", "房东", R"({"houseId":)" + house + R"(,"content":"窗户","cost":-20})", "窗户"},
  };
  for (const auto& c : cases) {
    signIn(c.name, c.role);
    ok("SaveRepair", "[" + c.repair + "]");
    // All four records share one second of the pinned clock, so front() is the row just saved only
    // if the later insert wins such a tie.
    Repair got = repairs().front();
    EXPECT_EQ(got.Content, c.content) << c.repair;
    EXPECT_EQ(got.HouseID, h) << c.repair;
    EXPECT_EQ(got.Status, "pending") << c.repair;
    EXPECT_EQ(got.Cost, 0) << c.repair;
    EXPECT_EQ(got.CreateUser, c.name) << c.repair;
    EXPECT_EQ(got.CreatedAt, "2024-05-01 09:05:03") << c.repair;
    EXPECT_EQ(got.HouseName, "3栋-201") << c.repair;
  }
  EXPECT_EQ(repairs().size(), 4u);
}

TEST_F(Ledger, EditSetsContentCostAndStatusOnly) {
  // The second house really exists, so an edit naming it passes the house check; that the record
  // still stays on the first house is then due to the update itself.
  int64_t first = addHouse(store(), "3栋", "201"), other = addHouse(store(), "5栋", "502");
  signIn("租务员", "user");
  dates::SetClockForTesting(at("2024-05-01 09:00:00"));
  ok("SaveRepair", R"([{"houseId":)" + std::to_string(first) + R"(,"content":"门锁坏了"}])");
  int64_t id = repairs().front().ID;
  // Editor and clock both change before the edits, so a creator or creation time overwritten by an
  // edit would show up as a different value.
  signIn("房东", "admin");
  dates::SetClockForTesting(at("2024-06-02 10:00:00"));
  // The rows edit one record in turn. Status is trimmed, including tabs and ideographic spaces,
  // then matched with exact case; anything unknown becomes "pending". "Done" comes right after a
  // row that left "processing", which proves the old status is replaced and not kept. Cost goes to
  // two decimals: 10.124 gives 10.12, 10.126 gives 10.13, and 99.995 carries to 100.
  struct Case {
    std::string status;
    double cost;
    std::string wantStatus;
    double wantCost;
  } cases[] = {
      {"done", 50, "done", 50},
      {" done ", 10.126, "done", 10.13},
      {"\u3000processing\t", 10.124, "processing", 10.12},
      {"Done", 0, "pending", 0},
      {"finished", 0.004, "pending", 0},
      {"PROCESSING", 1, "pending", 1},
      {"", 1e7, "pending", 1e7},
      {"pending", 99.995, "pending", 100},
  };
  for (const auto& c : cases) {
    // The typed call passes a whole Repair, so the fields an edit must ignore are filled with
    // values that differ from the stored ones.
    Repair r{.ID = id,
             .HouseID = other,
             .Content = " 换锁芯 ",
             .Cost = c.cost,
             .Status = c.status,
             .CreateUser = "别人",
             .CreatedAt = "1999-01-01 00:00:00",
             .HouseName = "假"};
    ASSERT_EQ(errorOf(methods_.run<&App::SaveRepair>(r)), "") << c.status;
    Repair got = repair(id);
    EXPECT_EQ(got.Status, c.wantStatus) << "[" << c.status << "]";
    EXPECT_EQ(got.Cost, c.wantCost) << "[" << c.status << "]";
    EXPECT_EQ(got.Content, "换锁芯");
    EXPECT_EQ(got.HouseID, first) << "an edit keeps the record on its first house";
    EXPECT_EQ(got.CreateUser, "租务员");
    EXPECT_EQ(got.CreatedAt, "2024-05-01 09:00:00");
  }
  // An id that matches no row changes nothing and is no error.
  EXPECT_EQ(errorOf(call("SaveRepair", R"([{"id":999,"houseId":1,"content":"x","status":"done"}])")), "");
  // Still one row: an unknown id must not turn the edit into an insert.
  EXPECT_EQ(repairs().size(), 1u);
  EXPECT_EQ(repair(id).Content, "换锁芯");
}

TEST_F(Ledger, RepairFiltersAndOrder) {
  int64_t a = addHouse(store(), "3栋", "201"), b = addHouse(store(), "A座", "1201"),
          c = addHouse(store(), "B座", "102");
  // These go directly into the store because SaveRepair would turn every new record into
  // "pending", leaving nothing for the status filter to tell apart.
  for (auto [house, content, status] : {std::tuple{a, "水龙头漏水", "pending"},
                                        {b, "Aircon 不制冷", "processing"},
                                        {c, "门锁 100%坏", "done"},
                                        {a, "热水器", "processing"}}) {
    Repair r{.ID = 0,
             .HouseID = house,
             .Content = content,
             .Cost = 0,
             .Status = status,
             .CreateUser = "u",
             .CreatedAt = "",
             .HouseName = ""};
    ASSERT_TRUE(store().InsertRepair(r));
  }
  const Texts all = {"热水器", "门锁 100%坏", "Aircon 不制冷", "水龙头漏水"};  // newest first
  // Keyword and status are both trimmed, and a record must satisfy both: "201" finds three
  // records, adding "processing" drops the pending one. Status is compared with exact case, so
  // "ALL" is taken as an unknown status and finds nothing, while the keyword ignores ASCII case.
  // The keyword with quotes is matched as plain text and does not alter the query.
  struct Case {
    std::string keyword, status;
    Texts want;
  } cases[] = {
      {"", "", all},
      {" ", "all", all},
      {"", " all ", all},
      {"", "processing", {"热水器", "Aircon 不制冷"}},
      {"", " done\u3000", {"门锁 100%坏"}},
      {"", "Processing", {}},
      {"", "ALL", {}},
      {"201", "", {"热水器", "Aircon 不制冷", "水龙头漏水"}},  // room numbers 201 and 1201
      {"3栋-201", "", {}},                                     // building and room are matched apart
      {"3栋", "", {"热水器", "水龙头漏水"}},
      {"a座", "", {"Aircon 不制冷"}},  // ASCII letters ignore case, in the building too
      {"AIRCON", "", {"Aircon 不制冷"}},
      {"漏水", "", {"水龙头漏水"}},
      {"%", "", all},
      {"1_2", "", {"门锁 100%坏"}},  // "_" is a wildcard: room 102
      {"201", "processing", {"热水器", "Aircon 不制冷"}},
      {"x' OR '1'='1", "", {}},
  };
  for (const auto& k : cases)
    EXPECT_EQ(contents(k.keyword, k.status), k.want) << "keyword [" << k.keyword << "] status [" << k.status << "]";
  EXPECT_EQ(repairs("热水器").front().HouseName, "3栋-201");
}

TEST_F(Ledger, DeleteRepairNeedsAnAdministrator) {
  int64_t h = addHouse(store(), "3栋", "201");
  signIn("租务员", "user");
  ok("SaveRepair", R"([{"houseId":)" + std::to_string(h) + R"(,"content":"漏水"}])");
  int64_t id = repairs().front().ID;
  EXPECT_EQ(errorOf(call("DeleteRepair", "[" + std::to_string(id) + "]")), "无权限操作，请使用管理员账号");
  EXPECT_EQ(repairs().size(), 1u);
  // The house cannot go while its repair record stands.
  signIn("房东", "admin");
  EXPECT_NE(errorOf(call("DeleteHouse", "[" + std::to_string(h) + "]")), "");
  // The second delete of the same id finds no row and must still succeed, so repeating a request
  // does no harm. Once the record is gone the house can be deleted as well.
  ok("DeleteRepair", "[" + std::to_string(id) + "]");
  ok("DeleteRepair", "[" + std::to_string(id) + "]");
  EXPECT_TRUE(repairs().empty());
  ok("DeleteHouse", "[" + std::to_string(h) + "]");
}

// ---- ledger ----

TEST_F(Ledger, LedgerMethodsNeedAnAdministrator) {
  entry("2024-05-01 10:00:00", "income", 100, "租金收入");
  // The SaveFinance arguments break all three field rules, yet the expected message is about
  // sign-in or role. That pins the permission check ahead of the field checks. DeleteFinance aims
  // at the entry made above, and the count after the loop shows that it was not removed.
  for (const std::string role : {"", "user"}) {
    if (role.empty())
      (void)methods_.run<&App::Logout>();
    else
      signIn("租务员", role);
    std::string want = role.empty() ? "请先登录" : "无权限操作，请使用管理员账号";
    for (auto [method, args] : {std::pair{"ListFinances", R"(["","",""])"},
                                {"SaveFinance", R"([{"type":"Income","subject":"","amount":0}])"},
                                {"DeleteFinance", "[1]"}})
      EXPECT_EQ(errorOf(call(method, args)), want) << role << " " << method;
  }
  EXPECT_EQ(subjects("").size(), 1u);
}

TEST_F(Ledger, SaveFinanceChecksInOrderAndWritesNothing) {
  signIn("房东", "admin");
  entry("2024-05-01 10:00:00", "income", 100, "租金收入");
  // The order is type, subject, amount. Type is matched exactly and not trimmed, so " income" is
  // refused, unlike in the list filter, where surrounding spaces are dropped. A missing subject
  // counts as blank and a missing amount as 0. The two rows with id 1 show that an edit passes
  // through the same checks as a new entry.
  struct Case {
    std::string entry, want;
  } cases[] = {
      {R"({"type":"Income","subject":"","amount":0})", "收支类型不正确"},
      {R"({"type":" income","subject":"水费","amount":10})", "收支类型不正确"},
      {R"({"type":"outcome ","subject":"水费","amount":10})", "收支类型不正确"},
      {R"({"subject":"水费","amount":10})", "收支类型不正确"},
      {R"({"type":"income","subject":" \u3000\t","amount":0})", "请输入收支事项"},
      {R"({"type":"outcome","amount":10})", "请输入收支事项"},
      {R"({"type":"income","subject":"水费","amount":0})", "金额必须大于 0"},
      {R"({"type":"income","subject":"水费","amount":-5})", "金额必须大于 0"},
      {R"({"type":"income","subject":"水费"})", "金额必须大于 0"},
      {R"({"id":1,"type":"Outcome","subject":"水费","amount":10})", "收支类型不正确"},
      {R"({"id":1,"type":"outcome","subject":"水费","amount":-1})", "金额必须大于 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(call("SaveFinance", "[" + c.entry + "]")), c.want) << c.entry;
    // The edit cases carry type "outcome" or another amount, so comparing type and amount of the
    // one entry would reveal a write made before the refusal.
    auto all = finances("");
    ASSERT_EQ(all.size(), 1u) << c.entry;
    EXPECT_EQ(all[0].Type, "income") << c.entry;
    EXPECT_EQ(all[0].Amount, 100) << c.entry;
  }
}

TEST_F(Ledger, SaveFinanceStoresRoundedAmountTrimmedSubjectAndRemarkAsSent) {
  signIn("房东", "admin");
  dates::SetClockForTesting(at("2024-05-20 08:30:00"));
  // The amount is compared with zero before it is rounded: 0.004 is accepted and then stored as 0.
  // The subject loses its surrounding spaces, the remark keeps them, even when it is nothing else.
  // A createdAt in the request gives way to the clock.
  struct Case {
    std::string entry;
    std::string type;
    double amount;
    std::string subject, remark;
  } cases[] = {
      {R"({"type":"income","amount":0.004,"subject":"零头"})", "income", 0, "零头", ""},
      {R"({"type":"income","amount":100.005,"subject":" 押金\u3000"})", "income", 100.01, "押金", ""},
      {R"({"type":"outcome","amount":99.994,"subject":"水电缴费","remark":"   "})", "outcome", 99.99, "水电缴费",
       "   "},
      {R"({"type":"outcome","amount":35,"subject":"维修","remark":" 换 水龙头 ","createdAt":"1999-01-01 00:00:00"})",
       "outcome", 35, "维修", " 换 水龙头 "},
  };
  for (const auto& c : cases) {
    ok("SaveFinance", "[" + c.entry + "]");
    Finance got = finances("").front();
    EXPECT_EQ(got.Type, c.type) << c.entry;
    EXPECT_EQ(got.Amount, c.amount) << c.entry;
    EXPECT_EQ(got.Subject, c.subject) << c.entry;
    EXPECT_EQ(got.Remark, c.remark) << c.entry;
    EXPECT_EQ(got.CreatedAt, "2024-05-20 08:30:00") << c.entry;
  }
}

TEST_F(Ledger, MonthIsAPrefixOfTheTimestamp) {
  entry("2024-04-30 23:59:59", "income", 1, "四月末");
  entry("2024-05-01 00:00:00", "income", 2, "五月初");
  entry("2024-05-31 23:59:59", "outcome", 3, "五月末");
  entry("2025-05-10 12:00:00", "income", 4, "次年五月");
  entry("2024-06-01 00:00:00", "outcome", 5, "六月初");
  // The entries sit on the first and last second of neighbouring months, so a boundary that is off
  // by one second changes this list.
  const Texts may = {"五月末", "五月初"};
  struct Case {
    std::string month;
    Texts want;
  } cases[] = {
      {"2024-05", may},
      {"2024-05-20", may},
      {" 2024-05-31 23:00:00 ", may},
      {"\u30002024-05", may},
      {"2024-5", {}},
      {"2024", {"六月初", "五月末", "五月初", "四月末"}},  // a bare year is a prefix too
      {"", {"次年五月", "六月初", "五月末", "五月初", "四月末"}},
      {"all", {"次年五月", "六月初", "五月末", "五月初", "四月末"}},
      {" all ", {"次年五月", "六月初", "五月末", "五月初", "四月末"}},
      {"2024-13", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(subjects(c.month), c.want) << "[" << c.month << "]";
}

TEST_F(Ledger, TypeAndKeywordFiltersAndTheOrder) {
  // The entries are not inserted in time order, so a list sorted by id alone would put "Repair
  // 100%" before the two older inserts instead of last.
  entry("2024-05-02 09:00:00", "income", 1200, "租金收入", "租金账单#3（3栋-201 2024-05）");
  entry("2024-05-02 09:00:00", "outcome", 30, "水费");  // same second: the greater id first
  entry("2024-05-01 09:00:00", "outcome", 80, "Repair 100%", "换锁");
  entry("2024-05-03 09:00:00", "income", 500, "押金", "");
  // Type and keyword are trimmed and combined, so "income" with "水" finds nothing although an
  // outcome entry matches the word. An unknown type such as "Income" yields an empty list rather
  // than an error, and the keyword covers subject and remark.
  struct Case {
    std::string type, keyword;
    Texts want;
  } cases[] = {
      {"", "", {"押金", "水费", "租金收入", "Repair 100%"}},
      {"all", "", {"押金", "水费", "租金收入", "Repair 100%"}},
      {"income", "", {"押金", "租金收入"}},
      {" outcome ", "", {"水费", "Repair 100%"}},
      {"Income", "", {}},
      {"", "3栋", {"租金收入"}},  // the remark is searched
      {"", "REPAIR", {"Repair 100%"}},
      {"", "换锁", {"Repair 100%"}},
      {"", "0%", {"租金收入", "Repair 100%"}},  // "%" is a wildcard: any 0, here in the remark
      {"outcome", " 水 ", {"水费"}},
      {"income", "水", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(subjects("2024-05", c.type, c.keyword), c.want)
        << "type [" << c.type << "] keyword [" << c.keyword << "]";
}

TEST_F(Ledger, AnEntryEditedInJuneStaysInMay) {
  signIn("房东", "admin");
  int64_t id = entry("2024-05-31 22:00:00", "income", 100, "押金");
  // The clock moves to June and the request names a June time as well. Neither may touch the
  // stored time, or the entry would leave May and change the sums of both months.
  dates::SetClockForTesting(at("2024-06-01 08:00:00"));
  ok("SaveFinance",
     R"([{"id":)" + std::to_string(id) +
         R"(,"type":"outcome","amount":88.888,"subject":" 退押金 ","remark":"改","createdAt":"2024-06-01 08:00:00"}])");
  ASSERT_EQ(finances("2024-05").size(), 1u);
  Finance got = finances("2024-05").front();
  EXPECT_EQ(got.Type, "outcome");
  EXPECT_EQ(got.Amount, 88.89);
  EXPECT_EQ(got.Subject, "退押金");
  EXPECT_EQ(got.Remark, "改");
  EXPECT_EQ(got.CreatedAt, "2024-05-31 22:00:00");
  EXPECT_TRUE(finances("2024-06").empty());
  // Changing the type moves the money to the other side, leaving no income behind. The extra
  // parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(sums("2024-05"), (std::pair{0.0, 88.89}));

  // An id that matches no row changes nothing; a delete of one is no error either.
  ok("SaveFinance", R"([{"id":999,"type":"income","amount":1,"subject":"x"}])");
  ok("DeleteFinance", "[999]");
  EXPECT_EQ(finances("").size(), 1u);
  ok("DeleteFinance", "[" + std::to_string(id) + "]");
  EXPECT_TRUE(finances("").empty());
}

TEST_F(Ledger, MonthlySums) {
  entry("2024-04-30 23:59:59", "outcome", 999, "四月");
  // The fractions 0.125 and 0.25 are exact in binary, so the total 1000.375 can be compared with
  // plain equality.
  entry("2024-05-01 00:00:00", "income", 0.125, "a");
  entry("2024-05-15 12:00:00", "income", 0.25, "b");
  entry("2024-05-31 23:59:59", "income", 1000, "c");
  entry("2024-06-01 00:00:00", "outcome", 1200.5, "六月");
  entry("2024-06-02 00:00:00", "income", 300, "六月收入");
  entry("2024-07-02 00:00:00", "income", 10, "七月");
  // Raw SQL is needed here because SaveFinance refuses both types. June must still give 300 and
  // 1200.5: neither the 77 nor the 5 of "Income" is added, so the type is compared with exact
  // case.
  sql("INSERT INTO finance_record(type, amount, subject, remark, created_at) "
      "VALUES('transfer', 77, 'x', '', '2024-06-05 00:00:00'), ('Income', 5, 'y', '', '2024-06-05 00:00:00')");
  dates::SetClockForTesting(at("2024-07-15 10:00:00"));
  // A blank month means the month of the clock here, July with its income of 10, whereas the list
  // treats a blank month as no filter. A month without entries gives zeros, not an error.
  struct Case {
    std::string month;
    double income, outcome;
  } cases[] = {
      {"2024-05", 1000.375, 0},                               // income only: no expense; the sum is not rounded
      {"2024-05-20", 1000.375, 0}, {"2024-06", 300, 1200.5},  // other types are left out
      {"2024-04", 0, 999},         {"2024-08", 0, 0},        {"2024-5", 0, 0}, {"", 10, 0},  // the current month
      {" \u3000 ", 10, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(sums(c.month), (std::pair{c.income, c.outcome})) << "[" << c.month << "]";
}

// The month prefix is served by the NOCASE index, for the list and the sums alike.
TEST_F(Ledger, MonthQueriesSearchTheNocaseIndex) {
  // The index name must appear in the plan text. LIKE ignores ASCII case by default in SQLite, so
  // it can use an index for a prefix only if that index is collated NOCASE.
  const std::string want = "USING INDEX idx_finance_created_nocase";
  // The optional type and keyword conditions give four different statements, and adding a
  // condition must not push the planner off the month index.
  for (bool byType : {false, true}) {
    for (bool byKeyword : {false, true}) {
      std::string p = plan(financeListSql(true, byType, byKeyword), "2024-05%");
      EXPECT_NE(p.find(want), std::string::npos) << byType << byKeyword << "\n" << p;
    }
  }
  std::string p = plan(kFinanceMonthSumSql, "2024-05%");
  EXPECT_NE(p.find(want), std::string::npos) << p;
}

// A file made before the ledger and dashboard indexes existed gains them at its next open and keeps its rows.
TEST(LedgerIndexes, ExistingFilesGainThemAtTheNextOpen) {
  const std::vector<std::string> added = {"idx_finance_created_nocase", "idx_bill_unpaid_due", "idx_tenant_expire"};
  // Declared before the stores so that the directory is removed after they are destroyed.
  testing::TempDir dir;
  std::string path = dir / "domusfeld.db";
  auto indexes = [](Store& s) {
    std::vector<std::string> out;
    auto l = s.lease();
    // In LIKE the underscore stands for one character, so the pattern is looser than it looks; the
    // test therefore searches for exact names in the result.
    auto st = l.prepare("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%_%' ORDER BY name");
    while (st && st->step().value_or(false)) out.push_back(st->text(0));
    return out;
  };
  {
    // A new file already has the indexes, so they are dropped to imitate an older one. The inner
    // scope ends this store before the same path is opened again.
    auto s = Store::Open(path).value();
    for (const auto& name : added) ASSERT_TRUE(s->lease().exec(("DROP INDEX " + name).c_str())) << name;
    ASSERT_TRUE(
        s->lease().exec("INSERT INTO finance_record(type, amount, subject, created_at) "
                        "VALUES('income', 5, '押金', '2024-05-01 10:00:00')"));
  }
  auto s = Store::Open(path).value();
  auto names = indexes(*s);
  for (const auto& name : added) EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  // The row written before the reopening must still be found, which shows that the file was
  // extended and not built anew.
  EXPECT_EQ(s->ListFinances("2024-05", "", "").value().size(), 1u);
}

}  // namespace
}  // namespace domus
