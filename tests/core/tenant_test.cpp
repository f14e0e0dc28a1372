/*
 * Exercises saving, moving, listing and deleting tenants, and checks the status of their houses
 * next to the tenant rows, since both have to change together. The fixture's helpers go through
 * the method table for what the page does, and straight to the store or to SQL for set-up and for
 * reading results back. Calls are reduced to their error text, so an empty string means success
 * and tables of cases can compare plain strings. Tests that save must sign in as an administrator
 * first, or the guard answers before any rule is reached.
 */
#include <atomic>
#include <fstream>
#include <thread>

#include "app/json.h"
#include "rule_cases.h"
#include "store/dates.h"
#include "support.h"

namespace domus {
namespace {

using testing::errorOf;
using Names = std::vector<std::string>;

// The answer to a new tenant in a taken house. Moving an existing tenant into one gives a
// different text, which the tests below spell out.
constexpr const char* kOccupied = "该房源已有租客，请先在租客列表中处理";

class Tenants : public testing::AppFixture {
 protected:
  // The clock is fixed through a free function, not a member, so it has to be released here or it
  // would carry over into the next test of the process.
  ~Tenants() override { dates::SetClockForTesting(std::nullopt); }

  void asAdmin() { signIn("房东", "admin"); }
  int64_t house(const std::string& building, const std::string& room, const std::string& status = "vacant") {
    return testing::addHouse(store(), building, room, status);
  }
  // Unwraps the Result and then the optional inside it, so it may be asked only for a house that
  // exists.
  std::string status(int64_t houseId) { return store().GetHouse(houseId).value().value().Status; }
  // A failed ASSERT leaves this helper only; the calling test runs on with the failure recorded.
  void sql(const std::string& text) { ASSERT_TRUE(store().lease().exec(text.c_str())) << text; }
  int64_t count(const std::string& query) { return store().lease().scalar(query).value(); }

  Result<std::string> call(const std::string& method, const std::string& args) { return methods_.call(method, args); }
  // Saves through the method table as the page does; "" when it succeeded.
  std::string save(const std::string& tenantJson) { return errorOf(call("SaveTenant", "[" + tenantJson + "]")); }
  // Id 0 adds a tenant, another id edits that one. The name is pasted into the JSON unescaped, so
  // it must hold no quotes or backslashes. The other fields are left out of the record, which
  // matters on an edit: they are not filled in from the stored row here.
  std::string save(int64_t id, int64_t houseId, const std::string& name) {
    return save(R"({"id":)" + std::to_string(id) + R"(,"houseId":)" + std::to_string(houseId) + R"(,"name":")" + name +
                R"("})");
  }
  std::string remove(int64_t id) { return errorOf(call("DeleteTenant", "[" + std::to_string(id) + "]")); }
  // The keyword search also matches parts of names, phones and rooms, so the exact name is picked
  // from its results. With several tenants of one name the first in list order wins. A miss
  // returns 0 after recording the failure, and save() would take that 0 as a new tenant.
  int64_t idOf(const std::string& name) {
    auto tenants = store().ListTenants(name, 0).value();
    for (const auto& t : tenants)
      if (t.Name == name) return t.ID;
    ADD_FAILURE() << "no tenant " << name;
    return 0;
  }
  Names list(const std::string& keyword, int64_t houseId) {
    auto tenants = store().ListTenants(keyword, houseId);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A failed listing then yields an empty list.
    EXPECT_TRUE(tenants) << errorOf(tenants);
    Names out;
    for (const auto& t : tenants.value_or(std::vector<Tenant>{})) out.push_back(t.Name);
    return out;
  }
};

// Each step through the method table, with the statuses of both houses after it.
TEST_F(Tenants, HouseStatusesFollowTheirTenants) {
  asAdmin();
  int64_t a = house("A栋", "101", "vacant"), b = house("B栋", "202", "repairing");
  // The steps build on each other, so their order is part of the test. Each action is a lambda
  // because idOf() can find a tenant only after the earlier step has saved it, not while the table
  // is being built.
  struct Step {
    const char* what;
    std::function<std::string()> act;
    std::string want, statusA, statusB;
  } steps[] = {
      {"new tenant in a vacant house", [&] { return save(0, a, "张三"); }, "", "rented", "repairing"},
      {"second tenant in the same house", [&] { return save(0, a, "李四"); }, kOccupied, "rented", "repairing"},
      {"new tenant in a house under repair", [&] { return save(0, b, "李四"); }, "", "rented", "rented"},
      {"move into an occupied house", [&] { return save(idOf("张三"), b, "张三"); }, "目标房源已有租客", "rented",
       "rented"},
      {"delete the tenant of B", [&] { return remove(idOf("李四")); }, "", "rented", "vacant"},
      {"move A's only tenant to B", [&] { return save(idOf("张三"), b, "张三"); }, "", "vacant", "rented"},
      {"delete a tenant id that does not exist", [&] { return remove(999); }, "", "vacant", "rented"},
      {"delete B's only tenant", [&] { return remove(idOf("张三")); }, "", "vacant", "vacant"},
  };
  for (auto& s : steps) {
    EXPECT_EQ(s.act(), s.want) << s.what;
    EXPECT_EQ(status(a), s.statusA) << s.what;
    EXPECT_EQ(status(b), s.statusB) << s.what;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM tenant"), 0);
}

// Staying in the house writes no status, whatever it is, and the count of others there does not
// matter; leaving a house that still has another tenant row keeps it as it was.
TEST_F(Tenants, OccupancyIsRecountedNotAssumed) {
  asAdmin();
  int64_t a = house("A栋", "101"), b = house("B栋", "202");
  ASSERT_EQ(save(0, a, "张三"), "");
  int64_t first = idOf("张三");
  // A second row in the same house, as another program could have left it.
  sql("INSERT INTO tenant(house_id, name, created_at) VALUES(" + std::to_string(a) + ", '影子', 't')");
  // With two tenants in the house, any status write on an edit in place would show up, as it would
  // replace this value.
  sql("UPDATE house SET status='repairing' WHERE id=" + std::to_string(a));

  // The house holds another tenant, yet this is no move, so the occupied check must not refuse it.
  // The spaces around the phone number are there to be trimmed.
  EXPECT_EQ(save(R"({"id":)" + std::to_string(first) + R"(,"houseId":)" + std::to_string(a) +
                 R"(,"name":"张三丰","phone":" 138 "})"),
            "");
  EXPECT_EQ(status(a), "repairing") << "an edit in place writes no status";
  EXPECT_EQ(store().GetTenant(first).value()->Phone, "138");

  // B is empty and becomes rented. A loses one of its two rows and is neither freed nor set to
  // rented.
  EXPECT_EQ(save(first, b, "张三丰"), "");
  EXPECT_EQ(status(a), "repairing") << "another tenant row remains in A";
  EXPECT_EQ(status(b), "rented");
  // Now the last row leaves A, and the status goes to vacant although it was repairing before.
  EXPECT_EQ(remove(idOf("影子")), "");
  EXPECT_EQ(status(a), "vacant");
  EXPECT_EQ(store().TenantCountByHouse(a).value(), 0);
  EXPECT_EQ(store().TenantCountByHouse(b).value(), 1);
}

TEST_F(Tenants, DeletingTakesBillsAndAttachmentRowsButNotTheLedger) {
  asAdmin();
  int64_t a = house("A栋", "101");
  ASSERT_EQ(save(0, a, "张三"), "");
  std::string id = std::to_string(idOf("张三"));
  sql("INSERT INTO rent_bill(tenant_id, bill_month, created_at) VALUES(" + id + ", '2024-03', 't')");
  // The path names a folder that is not created here, so the delete has to succeed without a file
  // to remove.
  sql("INSERT INTO tenant_attachment(tenant_id, file_name, file_path, file_type, created_at) VALUES(" + id +
      ", 'a.pdf', '/nowhere/a.pdf', 'contract', 't')");
  sql("INSERT INTO finance_record(type, amount, subject, remark, created_at) VALUES('income', 800, '租金收入', "
      "'账单#1', 't')");
  EXPECT_EQ(remove(std::stoll(id)), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM rent_bill"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tenant_attachment"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM finance_record"), 1);
  EXPECT_EQ(status(a), "vacant");
}

// A status write that fails takes the tenant write back with it: row and status change together.
TEST_F(Tenants, AFailedStatusWriteUndoesTheWholeChange) {
  asAdmin();
  int64_t a = house("A栋", "101"), b = house("B栋", "202");
  ASSERT_EQ(save(0, a, "张三"), "");
  int64_t id = idOf("张三");
  // A real file in the tenant's own attachment folder, so that the test can see whether a failed
  // delete has already touched the disk.
  std::string file = dir_ / "Domusfeld/attachments/tenant_" + std::to_string(id) + "/1_a.pdf";
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(testing::fsPath(file)) << "pdf";
  sql("INSERT INTO tenant_attachment(tenant_id, file_name, file_path, file_type, created_at) VALUES(" +
      std::to_string(id) + ", 'a.pdf', '" + file + "', 'contract', 't')");
  // SQLite fires this whenever an update names the status column, and the text given to RAISE
  // comes back as the error of the call. The trigger leaves the tenant table alone, so only a
  // rollback can undo a tenant write made before it.
  sql("CREATE TRIGGER no_status BEFORE UPDATE OF status ON house BEGIN SELECT RAISE(ABORT, '状态写入失败'); END");

  // Three different paths need a status write: adding marks B rented, moving changes both houses,
  // and deleting frees A.
  EXPECT_EQ(save(0, b, "李四"), "状态写入失败");
  EXPECT_EQ(save(id, b, "张三"), "状态写入失败");
  EXPECT_EQ(remove(id), "状态写入失败");
  EXPECT_EQ(list("", 0), Names{"张三"});
  EXPECT_EQ(store().GetTenant(id).value()->HouseID, a);
  EXPECT_EQ(status(a), "rented");
  EXPECT_EQ(status(b), "vacant");
  EXPECT_TRUE(std::filesystem::exists(file)) << "a delete that failed keeps the tenant's files";
  EXPECT_EQ(count("SELECT COUNT(*) FROM tenant_attachment"), 1);

  // The same delete goes through once the trigger is gone, which shows that the trigger alone had
  // stopped it.
  sql("DROP TRIGGER no_status");
  EXPECT_EQ(remove(id), "");
  EXPECT_FALSE(std::filesystem::exists(file)) << "removed once the rows are gone";
}

TEST_F(Tenants, SaveChecksInOrderAndWritesNothing) {
  asAdmin();
  int64_t a = house("A栋", "101");
  // Created and then deleted, which leaves an id that is positive and well formed but belongs to
  // no house.
  int64_t gone = house("Z栋", "999");
  ASSERT_TRUE(store().DeleteHouse(gone));
  std::string h = std::to_string(a), g = std::to_string(gone);
  // Several records break more than one rule, and the answer shows which check runs first: the
  // name, then a chosen house, then that the house exists, then the dates. 2024-02-29 is a real
  // leap day, so that record passes the format check and fails only because it lies before
  // 2024-03-01; 2024-02-30 is no date at all and fails on format.
  struct Case {
    std::string tenant, want;
  } cases[] = {
      {R"({"name":" \u3000 ","houseId":0,"checkinDate":"bad"})", "请输入租客姓名"},
      {R"({"houseId":)" + h + "}", "请输入租客姓名"},
      {R"({"name":"张三","houseId":0})", "请选择房源"},
      {R"({"name":"张三","houseId":-3,"checkinDate":"bad"})", "请选择房源"},
      {R"({"name":"张三","houseId":)" + g + R"(,"checkinDate":"bad"})", "房源不存在"},
      {R"({"name":"张三","houseId":)" + h + R"(,"checkinDate":"2024-3-1"})", "日期格式应为 YYYY-MM-DD"},
      {R"({"name":"张三","houseId":)" + h + R"(,"expireDate":"2024-02-30"})", "日期格式应为 YYYY-MM-DD"},
      {R"({"name":"张三","houseId":)" + h + R"(,"expireDate":"2024/03/01"})", "日期格式应为 YYYY-MM-DD"},
      {R"({"name":"张三","houseId":)" + h + R"(,"checkinDate":"2024-03-01","expireDate":"2024-02-29"})",
       "到期日不能早于入住日"},
      {R"({"id":77,"name":"张三","houseId":)" + h + "}", "租客不存在"},
  };
  for (const auto& c : cases) EXPECT_EQ(save(c.tenant), c.want) << c.tenant;
  EXPECT_EQ(count("SELECT COUNT(*) FROM tenant"), 0);
  EXPECT_EQ(status(a), "vacant");
}

// The table the spreadsheet import runs as well.
TEST_F(Tenants, SaveFollowsTheSharedRuleCases) {
  asAdmin();
  int n = 0;
  for (const auto& c : testing::tenantRuleCases()) {
    // A house of its own for each case, so that an accepted tenant does not make the next case
    // fail as occupied.
    int64_t h = house("R栋", std::to_string(++n));
    Tenant t;
    t.HouseID = h, t.Name = c.name, t.CheckinDate = c.checkin, t.ExpireDate = c.expire;
    // Passes a Tenant directly instead of JSON, so only the rules of the method are tested here
    // and not the parsing.
    EXPECT_EQ(errorOf(methods_.run<&App::SaveTenant>(t)), c.want) << c.name << " " << c.checkin << " " << c.expire;
    EXPECT_EQ(status(h), c.want.empty() ? "rented" : "vacant") << c.name;
  }
  EXPECT_EQ(list("", 0), (Names{"张三", "王五"}));
}

TEST_F(Tenants, SaveStoresTrimmedNamesCheckedDatesAndDefaults) {
  asAdmin();
  // A fixed clock lets createdAt be compared exactly with dates::Now().
  dates::SetClockForTesting(1710000000);
  struct Case {
    std::string extra;  // the rest of the record after name and house
    std::string checkin, expire, payCycle;
  } cases[] = {
      {R"("checkinDate":"2024-03-01","expireDate":"2024-03-01","payCycle":"季付")", "2024-03-01", "2024-03-01", "季付"},
      {R"("checkinDate":"","expireDate":"","payCycle":"")", "", "", "月付"},
      {R"("checkinDate":" 2024-03-01 ","expireDate":"2025-02-28")", "2024-03-01", "2025-02-28", "月付"},
      {R"("expireDate":"2025-01-31","payCycle":"半年付")", "", "2025-01-31", "半年付"},
  };
  int n = 0;
  for (const auto& c : cases) {
    int64_t h = house("A栋", std::to_string(101 + n++));
    // The record also carries fields a page must not decide: createdAt, houseName, deposit and
    // attachmentCount. The checks below expect the clock's time and a count of 0 instead of the
    // values sent.
    std::string json = R"({"id":0,"houseId":)" + std::to_string(h) +
                       R"(,"name":"\u3000王五 ","phone":" 139 0000 ","idCard":" 110101X ","createdAt":"1999-01-01",)"
                       R"("houseName":"假","deposit":9,"attachmentCount":5,)" +
                       c.extra + "}";
    ASSERT_EQ(save(json), "") << json;
    auto t = store().ListTenants("", h).value().at(0);
    EXPECT_EQ(t.Name, "王五") << json;
    EXPECT_EQ(t.Phone, "139 0000") << json;
    EXPECT_EQ(t.IDCard, " 110101X ") << "stored as given: " << json;
    EXPECT_EQ(t.CheckinDate, c.checkin) << json;
    EXPECT_EQ(t.ExpireDate, c.expire) << json;
    EXPECT_EQ(t.PayCycle, c.payCycle) << json;
    EXPECT_EQ(t.CreatedAt, dates::Now()) << json;
    EXPECT_EQ(t.AttachmentCount, 0) << json;
  }
  // An edit keeps created_at.
  int64_t id = idOf("王五");
  std::string created = store().GetTenant(id).value()->CreatedAt;
  // Moves the clock on, since a rewritten created_at would otherwise equal the old one and go
  // unnoticed.
  dates::SetClockForTesting(1720000000);
  auto t = *store().GetTenant(id).value();
  ASSERT_EQ(save(id, t.HouseID, "王五"), "");
  EXPECT_EQ(store().GetTenant(id).value()->CreatedAt, created);
  EXPECT_EQ(store().GetTenant(id).value()->PayCycle, "月付") << "an edit without a cycle stores the default";
}

TEST_F(Tenants, ListingFiltersAndOrder) {
  int64_t a = house("A栋", "101", "vacant"), b = house("A栋", "9"), c = house("b座", "1_1"), d = house("C栋", "302");
  // Writes through the store, which asks for no session, so this test never signs in.
  auto put = [&](int64_t houseId, const std::string& name, const std::string& phone, const std::string& idCard) {
    Tenant t;
    t.HouseID = houseId;
    t.Name = name;
    t.Phone = phone;
    t.IDCard = idCard;
    t.PayCycle = "月付";
    ASSERT_TRUE(store().InsertTenant(t));
  };
  // Inserted in an order unlike the expected one, so that a listing in insertion order would fail.
  put(d, "赵六", "13900000000", "440300199001011234");
  put(b, "李四", "", "");
  put(c, "Wang", "021-555", "");
  put(a, "张三", "13800000000", "");
  // Rooms compare as text, which puts 101 before 9, and the capital C has a lower byte value than
  // the small b.
  const Names all = {"张三", "李四", "赵六", "Wang"};  // A栋-101, A栋-9, C栋-302, b座-1_1: byte order

  // A house id of 0 or below means no house filter, and a blank keyword matches everything. When
  // both are given both must hold: 张 within house B finds nobody. The last keyword contains quotes
  // and has to be searched for as plain text.
  struct Case {
    std::string keyword;
    int64_t houseId;
    Names want;
  } cases[] = {
      {"", 0, all},
      {"\u3000 ", -1, all},
      {"302", 0, {"赵六"}},          // room number
      {"A栋", 0, {"张三", "李四"}},  // building
      {"1380", 0, {"张三"}},         // phone
      {" 李 ", 0, {"李四"}},         // name, trimmed
      {"wANG", 0, {"Wang"}},         // ASCII letters without regard to case
      {"B座", 0, {"Wang"}},
      {"4403001990", 0, {}},         // the ID-card number is never searched
      {"1_1", 0, {"张三", "Wang"}},  // "_" is a wildcard: 101 matches
      {"%", 0, all},
      {"", b, {"李四"}},
      {"张", b, {}},
      {"x' OR '1'='1", 0, {}},
  };
  for (const auto& k : cases) EXPECT_EQ(list(k.keyword, k.houseId), k.want) << "[" << k.keyword << "] " << k.houseId;
}

// Counts per tenant by type, house name and deposit from the join, every key in order, null for a
// missing tenant.
TEST_F(Tenants, RecordsCarryTheirDerivedFields) {
  asAdmin();
  dates::SetClockForTesting(1710000000);
  int64_t a = testing::addHouse(store(), "3栋", "201", "vacant", 2400);
  int64_t b = testing::addHouse(store(), "3栋", "202", "vacant", 1000);
  ASSERT_EQ(save(R"({"houseId":)" + std::to_string(a) +
                 R"(,"name":"李四","phone":"138","idCard":"11","checkinDate":"2024-03-01","expireDate":"2025-02-28"})"),
            "");
  ASSERT_EQ(save(0, b, "王五"), "");
  int64_t li = idOf("李四"), wang = idOf("王五");
  // 李四 gets two id_card rows and one contract, so the counts are 3, 2 and 1; 王五 gets one contract,
  // so they are 1, 0 and 1. Different numbers reveal counts mixed up between tenants or types.
  for (auto [tenant, type] : {std::pair{li, "id_card"}, {li, "id_card"}, {li, "contract"}, {wang, "contract"}})
    ASSERT_TRUE(store().InsertAttachment(tenant, "f.pdf", "/x/f.pdf", type));

  std::string now = dates::Now();
  // The ids can be written out as 1 because these are the first house and the first tenant of the
  // test's database.
  EXPECT_EQ(call("GetTenant", "[" + std::to_string(li) + "]").value(),
            R"({"id":1,"houseId":1,"name":"李四","phone":"138","idCard":"11","checkinDate":"2024-03-01",)"
            R"("expireDate":"2025-02-28","payCycle":"月付","createdAt":")" +
                now +
                R"(","houseName":"3栋-201","deposit":2400,"attachmentCount":3,"idCardCount":2,"contractCount":1})");
  EXPECT_EQ(call("GetTenant", "[999]").value(), "null");
  auto listed = store().ListTenants("", 0).value();
  ASSERT_EQ(listed.size(), 2u);
  // A listed tenant and a fetched one must give the same text, so a field added to one query but
  // not the other is caught.
  EXPECT_EQ(json::text(listed[0]), call("GetTenant", "[" + std::to_string(li) + "]").value());
  EXPECT_EQ(listed[1].HouseName, "3栋-202");
  EXPECT_EQ(listed[1].Deposit, 1000);
  EXPECT_EQ(listed[1].AttachmentCount, 1);
  EXPECT_EQ(listed[1].IDCardCount, 0);
  EXPECT_EQ(listed[1].ContractCount, 1);
  EXPECT_EQ(call("ListTenants", R"(["无此人",0])").value(), "[]");
}

TEST_F(Tenants, GuardsComeBeforeAnyCheck) {
  int64_t a = house("A栋", "101");
  // The two expected texts are for a signed-out caller and for an ordinary user, who may read but
  // not write. The record with an empty name would also fail the name rule, so the permission text
  // proves that the guard runs first. Reading tenant 1, who does not exist, is no error.
  struct Call {
    std::string method, args, anonymous, user;
  } calls[] = {
      {"ListTenants", R"(["",0])", "请先登录", ""},
      {"GetTenant", "[1]", "请先登录", ""},
      {"SaveTenant", R"([{"name":"张三","houseId":)" + std::to_string(a) + "}]", "请先登录",
       "无权限操作，请使用管理员账号"},
      {"SaveTenant", R"([{"name":"","houseId":0}])", "请先登录", "无权限操作，请使用管理员账号"},
      {"DeleteTenant", "[1]", "请先登录", "无权限操作，请使用管理员账号"},
  };
  // Nobody has signed in yet at this point, so this loop has to come before signIn.
  for (const auto& c : calls) EXPECT_EQ(errorOf(call(c.method, c.args)), c.anonymous) << c.method << c.args;
  signIn("租务员", "user");
  for (const auto& c : calls) EXPECT_EQ(errorOf(call(c.method, c.args)), c.user) << c.method << c.args;
  EXPECT_EQ(count("SELECT COUNT(*) FROM tenant"), 0);
  EXPECT_EQ(status(a), "vacant");
}

// Many saves into one empty house at the same moment, from threads of one App and from a second App
// on the same file: exactly one tenant, every other save told the house is taken.
TEST_F(Tenants, OverlappingSavesLeaveOneTenantPerHouse) {
  asAdmin();
  App other;
  other.startup(nullptr);
  ASSERT_FALSE(other.initErr());
  // The session belongs to an App, so the administrator signed in on the first one has to be set
  // on the second as well.
  other.setSession(*store().GetUserByUsername("房东").value());
  Methods otherMethods{other};

  for (int round = 0; round < 5; ++round) {
    int64_t h = house("R栋", std::to_string(round));
    int64_t movingFrom = house("M栋", std::to_string(round));
    // One tenant elsewhere who tries to move in at the same time as the new ones.
    ASSERT_EQ(save(0, movingFrom, "搬家" + std::to_string(round)), "");
    int64_t mover = idOf("搬家" + std::to_string(round));

    constexpr int kThreads = 8;
    std::atomic<int> ready = 0;
    // One slot per thread: each writes only its own element, and they are read after the join, so
    // no lock is needed.
    std::vector<std::string> results(kThreads + 1);
    std::vector<std::thread> threads;
    // Threads 0 to 7 add new tenants and thread 8 is the mover. Odd numbers go through the second
    // App, so both Apps compete for the house in every round.
    for (int i = 0; i <= kThreads; ++i) {
      // i is captured by value because the loop changes it while threads run. The rest is captured
      // by reference, which holds because the threads are joined within the round.
      threads.emplace_back([&, i] {
        const Methods& m = i % 2 ? otherMethods : methods_;
        std::string args =
            i == kThreads ? R"([{"id":)" + std::to_string(mover) + R"(,"houseId":)" + std::to_string(h) +
                                R"(,"name":"搬家)" + std::to_string(round) + R"("}])"
                          : R"([{"houseId":)" + std::to_string(h) + R"(,"name":"新)" + std::to_string(i) + R"("}])";
        // A start gate: each thread counts itself in and then waits until all nine are there, so
        // that the saves really overlap.
        ++ready;
        while (ready < kThreads + 1) std::this_thread::yield();
        results[i] = errorOf(m.call("SaveTenant", args));
      });
    }
    for (auto& t : threads) t.join();
    int done = 0;
    for (int i = 0; i <= kThreads; ++i) {
      if (results[i].empty())
        ++done;
      else
        EXPECT_EQ(results[i], i == kThreads ? "目标房源已有租客" : kOccupied) << i;
    }
    EXPECT_EQ(done, 1) << "round " << round;
    EXPECT_EQ(store().TenantCountByHouse(h).value(), 1) << "round " << round;
    EXPECT_EQ(status(h), "rented");
    // The mover's old house is freed only if the mover won; a refused move must leave it rented.
    EXPECT_EQ(status(movingFrom), results[kThreads].empty() ? "vacant" : "rented");
  }
  other.shutdown();
}

}  // namespace
}  // namespace domus
