#include <atomic>
#include <fstream>
#include <thread>

#include "app/json.h"
#include "schema_check.h"
#include "support.h"

namespace domus {
namespace {

using testing::AppFixture;
using testing::errorOf;
using testing::ScopedConfigHome;
using testing::TempDir;

TEST(AppStartup, CreatesDataFolderAndDatabase) {
  TempDir dir;
  ScopedConfigHome home(dir / "cfg");
  App app;
  app.startup(nullptr);
  EXPECT_FALSE(app.initErr());
  EXPECT_EQ(app.dbPath(), dir / "cfg/Domusfeld/domusfeld.db");
  EXPECT_TRUE(std::filesystem::is_regular_file(app.dbPath()));
  auto store = app.requireStore();
  ASSERT_TRUE(store);
  testing::expectRegisterTables(**store);
}

TEST(AppStartup, CommittedChangesSurviveARestart) {
  TempDir dir;
  ScopedConfigHome home(dir.path());
  {
    App app;
    app.startup(nullptr);
    ASSERT_TRUE((*app.requireStore())->CreateUser("房东", testing::secretHash(), "admin"));
    app.shutdown();
  }
  App again;
  again.startup(nullptr);
  EXPECT_EQ(Methods(again).run<&App::NeedsInitAdmin>().value(), false);
}

// Every method but Logout answers the start-up error; Logout still succeeds.
TEST(AppStartup, FailuresAreKeptAndAnsweredByEveryGuard) {
  TempDir dir;
  std::ofstream(testing::fsPath(dir / "file")) << "x";
  std::filesystem::create_directories(dir / "dbdir/Domusfeld/domusfeld.db");
  struct Case {
    std::string configHome;
    std::string prefix;
  } cases[] = {
      {dir / "file", "创建数据目录失败: "}, {dir / "dbdir", "打开数据库失败: "},  // the database path is a folder
  };
  for (const auto& c : cases) {
    ScopedConfigHome home(c.configHome);
    App app;
    app.startup(nullptr);
    ASSERT_TRUE(app.initErr()) << c.configHome;
    std::string err = app.initErr()->text;
    EXPECT_TRUE(err.starts_with(c.prefix) || (c.prefix == "打开数据库失败: " && err.starts_with("连接数据库失败: ")))
        << err;
    Methods methods(app);
    for (const auto& name : Methods::names()) {
      auto r = methods.call(name, "[]");
      if (name == "Logout") {
        EXPECT_EQ(r.value_or("?"), "null");
      } else {
        EXPECT_EQ(errorOf(r), err) << name;
      }
    }
    EXPECT_EQ(errorOf(app.requireAdmin()), err);
  }
}

// A database file whose header was overwritten: the store's message answers every call, and the
// file keeps every byte it had.
TEST(AppStartup, ADamagedFileIsReportedAndLeftAsItWas) {
  TempDir dir;
  ScopedConfigHome home(dir.path());
  std::string path;
  {
    App app;
    app.startup(nullptr);
    ASSERT_TRUE((*app.requireStore())->CreateUser("房东", testing::secretHash(), "admin"));
    path = app.dbPath();
    app.shutdown();
  }
  {
    std::fstream f(testing::fsPath(path), std::ios::in | std::ios::out | std::ios::binary);
    f << std::string(100, '\x33');
  }
  auto bytes = [&] {
    std::ifstream in(testing::fsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();
  App app;
  app.startup(nullptr);
  ASSERT_TRUE(app.initErr());
  const std::string err = app.initErr()->text;
  EXPECT_TRUE(err.starts_with("连接数据库失败: ")) << err;
  Methods methods(app);
  for (const auto& name : Methods::names())
    if (name != "Logout") {
      EXPECT_EQ(errorOf(methods.call(name, "[]")), err) << name;
    }
  app.shutdown();
  EXPECT_EQ(bytes(), before);
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
}

TEST(AppStartup, NoConfigFolderIsReported) {
  TempDir dir;
  ScopedConfigHome home("relative/ignored");
  testing::ScopedEnv noHome("HOME", std::nullopt);
#ifdef _WIN32
  // Windows always has its roaming folder: a relative APPDATA gives way to it.
  auto folder = App::appStoragePath();
  ASSERT_TRUE(folder) << folder.error().text;
  EXPECT_EQ(*folder, os::roamingAppData().value_or("?") + "/Domusfeld");
  return;
#endif
  App app;
  app.startup(nullptr);
  ASSERT_TRUE(app.initErr());
  EXPECT_TRUE(app.initErr()->text.starts_with("获取用户数据目录失败: ")) << app.initErr()->text;
  EXPECT_EQ(app.dbPath(), "");
}

// With no start-up there is neither a store nor a start-up error, so the guards need a message of
// their own. Logout works without a store.
TEST(AppGuards, StoreNotYetOpen) {
  App app;  // startup never ran
  EXPECT_EQ(errorOf(app.requireStore()), "数据库未就绪，请重启软件");
  EXPECT_EQ(errorOf(app.requireAdmin()), "数据库未就绪，请重启软件");
  EXPECT_TRUE(app.Logout());
}

class Guards : public AppFixture {};

TEST_F(Guards, OrderIsStoreThenLoginThenAdmin) {
  EXPECT_EQ(errorOf(app_.requireLogin()), "请先登录");
  EXPECT_EQ(errorOf(app_.requireAdmin()), "请先登录");
  EXPECT_EQ(methods_.call("GetSession", "[]").value(), "null");

  auto user = signIn("zhang", "user");
  auto caller = app_.requireLogin();
  ASSERT_TRUE(caller);
  EXPECT_EQ(caller->user.ID, user.ID);
  EXPECT_FALSE(caller->user.IsAdmin);
  EXPECT_EQ(errorOf(app_.requireAdmin()), "无权限操作，请使用管理员账号");

  signIn("boss", "admin");
  ASSERT_TRUE(app_.requireAdmin());
  EXPECT_EQ(app_.requireAdmin()->user.Username, "boss");
  // The guard answers before any argument is validated.
  methods_.run<&App::Logout>();
  EXPECT_EQ(errorOf(methods_.call("CreateUser", R"(["x", "1", "bad"])")), "请先登录");
}

// A method keeps the identity its guard copied even when the session changes meanwhile, and
// many threads reading the session while it is replaced always see a whole user.
TEST_F(Guards, ConcurrentGuardsSeeWholeSessions) {
  auto a = signIn("甲管理员", "admin");
  auto b = signIn("乙用户", "user");
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, seen{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        auto c = app_.requireLogin();
        if (!c) continue;
        ++seen;
        bool isA = c->user.ID == a.ID && c->user.Username == a.Username && c->user.IsAdmin;
        bool isB = c->user.ID == b.ID && c->user.Username == b.Username && !c->user.IsAdmin;
        if (!isA && !isB) ++torn;
      }
    });
  User ua{a.ID, a.Username, "", "admin", false, ""};
  User ub{b.ID, b.Username, "", "user", false, ""};
  // On a machine with few cores the readers may not have run yet after 20,000 writes: go on
  // until they have read a good number of sessions.
  for (int i = 0; i < 20000 || seen < 2000; ++i) {
    app_.setSession(i % 2 ? ua : ub);
    if (i % 7 == 0) methods_.run<&App::Logout>();
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(seen, 0);

  app_.setSession(ua);
  auto copy = app_.requireAdmin();
  methods_.run<&App::Logout>();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->user.Username, a.Username);
}

class MethodTable : public AppFixture {};

TEST_F(MethodTable, UnknownNameAndMalformedArguments) {
  EXPECT_EQ(errorOf(methods_.call("DropEverything", "[]")), "接口不存在：DropEverything");
  EXPECT_EQ(errorOf(methods_.call("", "[]")), "接口不存在：");
  // The name comes from outside and is echoed only as valid text.
  EXPECT_EQ(errorOf(methods_.call("Get\xffX", "[]")), "接口不存在：Get\xEF\xBF\xBDX");
  for (auto args : {"{", "{}", "\"x\"", "1", "[1,"})
    EXPECT_EQ(errorOf(methods_.call("NeedsInitAdmin", args)), "参数格式不正确") << args;
  EXPECT_EQ(methods_.call("NeedsInitAdmin", "").value(), "true");
}

// The count is checked after the guard, so a call without arguments still answers the guard's own
// text; once past it, fewer or more arguments than the method takes run nothing.
TEST_F(MethodTable, ArgumentCountIsCheckedAfterTheGuard) {
  EXPECT_EQ(errorOf(methods_.call("MarkBillPaid", "[7]")), "请先登录");
  EXPECT_EQ(errorOf(methods_.call("NeedsInitAdmin", "[1]")), "参数个数不正确");
  auto boss = signIn("boss", "admin");
  int64_t house = testing::addHouse(store(), "A栋", "101");
  Tenant t;
  t.HouseID = house;
  t.Name = "张三";
  int64_t tenant = store().InsertTenant(t).value();
  Bill b;
  b.TenantID = tenant;
  b.BillMonth = "2024-05";
  b.RentFee = b.TotalFee = 1000;
  int64_t bill = store().InsertBill(b).value();
  ASSERT_TRUE(store().SetBillPaid(bill, true, ""));
  struct Case {
    const char* method;
    std::string args;
  } cases[] = {
      {"MarkBillPaid", "[" + std::to_string(bill) + "]"},  // once became "take the payment back"
      {"MarkBillPaid", "[" + std::to_string(bill) + ", false, 1]"},
      {"DeleteBill", "[]"},
      {"SetUserDisabled", "[" + std::to_string(boss.ID) + "]"},
      {"GetReminders", "[0]"},
      {"Logout", "[1]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(errorOf(methods_.call(c.method, c.args)), "参数个数不正确") << c.method << c.args;
  EXPECT_TRUE(store().GetBill(bill).value()->IsPaid);
  EXPECT_TRUE(methods_.call("GetSession", "[]").value() != "null");
}

// Reading arguments: missing or null gives the zero value; the wrong JSON type is refused.
TEST_F(MethodTable, ArgumentReadingRules) {
  signIn("boss", "admin");
  struct Case {
    const char* method;
    const char* args;
    const char* error;  // "" = the call reaches the method and its own rule answers
    const char* expect;
  } cases[] = {
      {"SaveConfig", R"([{"rentReminderDays": 12}])", "", "null"},
      {"SaveConfig", R"([{"rentReminderDays": "12"}])", "参数格式不正确", ""},
      {"SaveConfig", R"([{"rentReminderDays": 1.5}])", "参数格式不正确", ""},
      {"SaveConfig", R"([{"rentReminderDays": true}])", "参数格式不正确", ""},
      {"SaveConfig", R"([[12]])", "参数格式不正确", ""},
      {"SaveConfig", R"(["12"])", "参数格式不正确", ""},
      {"SaveConfig", R"([{"rentReminderDays": 31}])", "提前提醒天数需在 0~30 之间", ""},
      {"SaveConfig", R"([{"rentReminderDays": 99999999999999999999}])", "参数格式不正确", ""},
      {"SaveConfig", R"([{"unknown": 1, "rentReminderDays": 3, "lastBackupPath": null}])", "", "null"},
      {"SaveConfig", R"([{}])", "", "null"},  // missing key: 0
      {"SaveConfig", R"([null])", "", "null"},
      {"SaveConfig", R"([])", "参数个数不正确", ""},
      {"SetUserDisabled", R"(["2", true])", "参数格式不正确", ""},
      {"SetUserDisabled", R"([2, "true"])", "参数格式不正确", ""},
      {"SetUserDisabled", R"([2, 1])", "参数格式不正确", ""},
      {"SetUserDisabled", R"([null, null])", "账号不存在", ""},
      {"SetUserDisabled", R"([])", "参数个数不正确", ""},
      {"CreateUser", R"([null, "secret1", "user"])", "用户名需 2~20 位，支持中文、字母、数字、下划线", ""},
      {"CreateUser", R"([123, "secret1", "user"])", "参数格式不正确", ""},
      {"CreateUser", R"(["lisi", "secret1", {}])", "参数格式不正确", ""},
      {"ResetPassword", R"([1e3, "secret1"])", "账号不存在", ""},
  };
  for (const auto& c : cases) {
    auto r = methods_.call(c.method, c.args);
    EXPECT_EQ(errorOf(r), c.error) << c.method << " " << c.args;
    if (r && *c.expect) {
      EXPECT_EQ(*r, c.expect) << c.method << " " << c.args;
    }
  }
  EXPECT_EQ(methods_.call("GetConfig", "[]").value(), R"({"rentReminderDays":0,"lastBackupPath":""})");
}

TEST_F(MethodTable, RecordsCarryEveryKeyInOrderAndListsAreArrays) {
  auto boss = signIn("boss", "admin");
  auto session = methods_.call("GetSession", "[]").value();
  // Comparing the whole text fixes the key order as well as the values.
  EXPECT_EQ(session, R"({"id":)" + std::to_string(boss.ID) + R"(,"username":"boss","role":"admin","isAdmin":true})");
  auto users = json::Json::parse(methods_.call("ListUsers", "[]").value());
  ASSERT_TRUE(users.is_array());
  ASSERT_EQ(users.size(), 1u);
  std::vector<std::string> keys;
  for (auto& [k, v] : users[0].items()) keys.push_back(k);
  // This order is not alphabetical, so the check also depends on json::Json keeping keys in the
  // order it read them.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "username", "role", "isDisabled", "createdAt"}));
  EXPECT_TRUE(users[0]["isDisabled"].is_boolean());
  // "$2" opens a bcrypt hash; finding it would mean that the listing gives away a password hash.
  EXPECT_EQ(users.dump().find("$2"), std::string::npos);

  // An empty list has to stay an array, while an absent record is null.
  EXPECT_EQ(json::text(std::vector<User>{}), "[]");
  EXPECT_EQ(json::text(std::optional<SessionUser>{}), "null");
}

// What the writer makes must read back as the same values in any JSON reader.
TEST(JsonWriter, TextReadsBackExactly) {
  struct Case {
    std::string in, readBack;
  } strings[] = {
      {"张三 \"引号\" \\ /", "张三 \"引号\" \\ /"},
      {"\n\r\t\b\f\x01\x1f\x7f", "\n\r\t\b\f\x01\x1f\x7f"},
      {"😀𠀀\u2028", "😀𠀀\u2028"},
      {"a\xff\xfe"
       "b",
       "a\ufffd\ufffdb"},                      // not UTF-8: replaced, never an error
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},  // an encoded surrogate is not UTF-8 either
      {"\xe5\xbc", "\ufffd\ufffd"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : strings) {
    auto parsed = json::Json::parse(json::text(c.in), nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << json::text(c.in);
    EXPECT_EQ(parsed.get<std::string>(), c.readBack);
  }
  for (double d : {0.0, 0.1, 12.35, 1234567.89, 1e21, -12.5, 5e-324, 1.7976931348623157e308}) {
    auto parsed = json::Json::parse(json::text(d));
    EXPECT_EQ(parsed.get<double>(), d) << json::text(d);
  }
  EXPECT_EQ(json::text(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(json::text(int64_t{-9007199254740993}), "-9007199254740993");
  EXPECT_EQ(
      json::text(std::vector<SessionUser>{{1, "a", "user", false}, {2, "b\"", "admin", true}}),
      R"([{"id":1,"username":"a","role":"user","isAdmin":false},{"id":2,"username":"b\"","role":"admin","isAdmin":true}])");
}

// The page's list of methods is written from the table; a method added to one only is caught here.
TEST(MethodNames, PageListIsTheTable) {
  std::ifstream in(testing::fsPath(DOMUS_PAGE_METHODS));
  ASSERT_TRUE(in) << DOMUS_PAGE_METHODS;
  auto page = json::Json::parse(in, nullptr, false);
  ASSERT_TRUE(page.is_array());
  EXPECT_EQ(page.get<std::vector<std::string>>(), Methods::names())
      << "run `make methods` and commit " DOMUS_PAGE_METHODS;
}

TEST(MethodNames, ListIsUniqueAndHasTheAccountMethods) {
  const auto& names = Methods::names();
  std::set<std::string> unique(names.begin(), names.end());
  // The set drops duplicates, so equal sizes prove that no name is listed twice. The names below
  // are a required part of the list; others may be there too.
  EXPECT_EQ(unique.size(), names.size());
  for (auto n : {"NeedsInitAdmin", "InitAdmin", "Login", "Logout", "GetSession", "ChangePassword", "ListUsers",
                 "CreateUser", "ResetPassword", "SetUserDisabled", "DeleteUser", "GetConfig", "SaveConfig"})
    EXPECT_TRUE(unique.contains(n)) << n;
}

}  // namespace
}  // namespace domus
