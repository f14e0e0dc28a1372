/*
 * Checks who may call each bound method, how accounts are created, signed in, changed and removed,
 * and which password hashes verify. One hand-written table states the guard and argument count of
 * each method and is compared with the app's own table and with real calls in three sign-in
 * states. The account tests run methods through the app, so each depends on the session left by
 * the call before it, and use the store directly to set up or inspect what the methods would
 * refuse. The threaded tests start overlapping calls and check what is left after all threads have
 * joined.
 */
#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "app/json.h"
#include "support.h"

namespace domus {
namespace {

using testing::AppFixture;
using testing::errorOf;
using testing::ScopedConfigHome;
using testing::TempDir;

// These two texts are compared whole, so they must follow the app's wording exactly.
constexpr const char* kBadName = "用户名需 2~20 位，支持中文、字母、数字、下划线";
constexpr const char* kBadPassword = "密码长度需 6~64 位";

// The order matters: tests compare with >= and use the value as an index, so a new level must be
// placed by strictness and added to the names array as well.
enum class Guard { None, Store, Login, Admin };

// Every bound method, its guard and how many arguments the page passes it. A method added to the
// table must be listed here too.
struct Bound {
  Guard guard;
  // Compared with the count the app's table declares; the JSON entry point refuses any other
  // number of arguments.
  size_t arguments;
};
// Written by hand rather than derived from the app's table, so that a guard loosened by mistake
// fails a test. SaveRepair is the one Save method open to ordinary users; the others need an
// administrator.
const std::map<std::string, Bound> kGuards = {
    {"NeedsInitAdmin", {Guard::Store, 0}},
    {"InitAdmin", {Guard::Store, 2}},
    {"Login", {Guard::Store, 2}},
    {"Logout", {Guard::None, 0}},
    {"GetSession", {Guard::Store, 0}},
    {"ChangePassword", {Guard::Login, 2}},
    {"ListUsers", {Guard::Admin, 0}},
    {"CreateUser", {Guard::Admin, 3}},
    {"ResetPassword", {Guard::Admin, 2}},
    {"SetUserDisabled", {Guard::Admin, 2}},
    {"DeleteUser", {Guard::Admin, 1}},
    {"ListHouses", {Guard::Login, 2}},
    {"ListHouseOptions", {Guard::Login, 0}},
    {"SaveHouse", {Guard::Admin, 1}},
    {"DeleteHouse", {Guard::Admin, 1}},
    {"ListTenants", {Guard::Login, 2}},
    {"GetTenant", {Guard::Login, 1}},
    {"SaveTenant", {Guard::Admin, 1}},
    {"DeleteTenant", {Guard::Admin, 1}},
    {"ListAttachments", {Guard::Login, 1}},
    {"AddAttachments", {Guard::Admin, 2}},
    {"OpenAttachment", {Guard::Login, 1}},
    {"DeleteAttachment", {Guard::Admin, 1}},
    {"ListBills", {Guard::Login, 1}},
    {"SaveBill", {Guard::Admin, 1}},
    {"MarkBillPaid", {Guard::Admin, 2}},
    {"DeleteBill", {Guard::Admin, 1}},
    {"GenerateBills", {Guard::Admin, 1}},
    {"GetReminders", {Guard::Login, 0}},
    {"GetDashboard", {Guard::Login, 0}},
    {"ListRepairs", {Guard::Login, 2}},
    {"SaveRepair", {Guard::Login, 1}},
    {"DeleteRepair", {Guard::Admin, 1}},
    {"ListFinances", {Guard::Admin, 3}},
    {"SaveFinance", {Guard::Admin, 1}},
    {"DeleteFinance", {Guard::Admin, 1}},
    {"GetConfig", {Guard::Admin, 0}},
    {"SaveConfig", {Guard::Admin, 1}},
    {"BackupDatabase", {Guard::Admin, 0}},
    {"RestoreDatabase", {Guard::Admin, 0}},
    {"ExportData", {Guard::Admin, 1}},
    // Spreadsheet import.
    {"ChooseImportFile", {Guard::Admin, 0}},
    {"GetImportSheet", {Guard::Admin, 3}},
    {"PreviewImport", {Guard::Admin, 2}},
    {"CommitImport", {Guard::Admin, 3}},
    {"SaveImportErrors", {Guard::Admin, 2}},
    {"SaveImportTemplate", {Guard::Admin, 0}},
    {"CancelImport", {Guard::Admin, 1}},
    // Water and electricity from meter readings, and the companion export.
    {"GetMeterSettings", {Guard::Admin, 0}},
    {"SaveMeterSettings", {Guard::Admin, 1}},
    {"ListHouseMeters", {Guard::Login, 0}},
    {"SaveHouseMeter", {Guard::Admin, 1}},
    {"ListReadings", {Guard::Login, 2}},
    {"SaveReading", {Guard::Admin, 2}},
    {"SaveReadings", {Guard::Admin, 2}},
    {"DeleteReading", {Guard::Admin, 1}},
    {"ApplyMeterCharges", {Guard::Admin, 2}},
    {"UnapplyMeterCharge", {Guard::Admin, 1}},
    {"ListBillMeters", {Guard::Login, 1}},
    {"GetBillMeter", {Guard::Login, 1}},
    {"ExportExtra", {Guard::Admin, 1}},
    // Reminder texts and the ledger trend.
    {"GetReminderTemplates", {Guard::Admin, 0}},
    {"SaveReminderTemplates", {Guard::Admin, 1}},
    {"PreviewReminderTemplate", {Guard::Admin, 2}},
    {"GetReminderText", {Guard::Login, 1}},
    {"CopyReminderText", {Guard::Login, 2}},
    {"ListRemindStats", {Guard::Login, 1}},
    {"GetFinanceTrend", {Guard::Admin, 1}},
    // Receipts.
    {"GetReceiptSettings", {Guard::Admin, 0}},
    {"SaveReceiptSettings", {Guard::Admin, 1}},
    {"GetBillReceipt", {Guard::Admin, 1}},
    {"IssueReceipt", {Guard::Admin, 2}},
    {"SaveReceiptPdf", {Guard::Admin, 1}},
    {"PrintReceipt", {Guard::Admin, 1}},
    {"ListReceipts", {Guard::Admin, 1}},
    {"VoidReceipt", {Guard::Admin, 2}},
    {"ReissueReceipt", {Guard::Admin, 2}},
    {"GetAutoBackupSettings", {Guard::Admin, 0}},
    {"SaveAutoBackupSettings", {Guard::Admin, 1}},
    {"ChooseAutoBackupDir", {Guard::Admin, 0}},
    {"ListAutoBackups", {Guard::Admin, 0}},
    {"GetAutoBackupStatus", {Guard::Admin, 0}},
    {"RunAutoBackupNow", {Guard::Admin, 0}},
    {"RestoreAutoBackup", {Guard::Admin, 1}},
    {"OpenAutoBackupFolder", {Guard::Admin, 0}},
    {"ListDeposits", {Guard::Admin, 2}},
    {"SaveDeposit", {Guard::Admin, 2}},
    {"DeleteDeposit", {Guard::Admin, 1}},
    {"ListDepositSummaries", {Guard::Admin, 0}},
    {"GetDepositToLedger", {Guard::Admin, 0}},
    {"SaveDepositToLedger", {Guard::Admin, 1}},
    {"PreviewMoveOut", {Guard::Admin, 2}},
    {"ConfirmMoveOut", {Guard::Admin, 2}},
    {"ListArchivedTenants", {Guard::Admin, 1}},
    {"GetArchivedTenant", {Guard::Admin, 1}},
    {"OpenArchivedAttachment", {Guard::Admin, 2}},
    {"SettleOrphanDeposit", {Guard::Admin, 2}},
    {"ListContracts", {Guard::Admin, 1}},
    {"RenewContract", {Guard::Admin, 2}},
    {"PreviewRenewal", {Guard::Admin, 2}},
    {"ApplyRentSchedule", {Guard::Admin, 1}},
    // Deposit and refund receipts.
    {"GetDepositReceipt", {Guard::Admin, 1}},
    {"IssueDepositReceipt", {Guard::Admin, 2}},
    {"GetRefundReceipt", {Guard::Admin, 1}},
    {"IssueRefundReceipt", {Guard::Admin, 2}},
};

// Recognises the answers a guard gives, so that any other error proves the call got past it.
bool isGuardText(const std::string& e) {
  return e == "请先登录" || e == "无权限操作，请使用管理员账号" || e == "数据库未就绪，请重启软件";
}

// Each method × (nobody signed in, ordinary user, administrator): the guard texts in their order.
// Calls pass no arguments, so a method that gets past its guard stops at its own validation.
class GuardTable : public AppFixture {};

TEST_F(GuardTable, EveryMethodRunsItsGuardFirst) {
  // Stops the test here, because kGuards.at() below would throw for a method without an entry. The
  // next loop checks the other direction, for entries left behind by a removed method.
  for (const auto& name : Methods::names()) ASSERT_TRUE(kGuards.contains(name)) << name << " has no guard listed";
  const auto& bound = Methods::names();
  for (const auto& [name, guard] : kGuards)
    EXPECT_NE(std::find(bound.begin(), bound.end(), name), bound.end()) << name << " is not bound";
  // Created straight in the store, since CreateUser through the app would need an administrator
  // signed in.
  auto admin = store().CreateUser("boss", testing::secretHash(), "admin").value();
  auto user = store().CreateUser("zhang", testing::secretHash(), "user").value();
  enum State { Nobody, Ordinary, Administrator };
  for (State state : {Nobody, Ordinary, Administrator}) {
    for (const auto& name : Methods::names()) {
      // Each call starts from the state under test: a method (Logout, Login) may change it.
      methods_.run<&App::Logout>();
      // The account is read again for each call, because the session is reset just above.
      if (state != Nobody) app_.setSession(*store().GetUser(state == Ordinary ? user : admin).value());
      // An empty list is too short for methods that take arguments, so these stop at the count
      // check behind the guard. Methods without arguments really run.
      std::string err = errorOf(methods_.call(name, "[]"));
      Guard g = kGuards.at(name).guard;
      std::string want;
      // Relies on the order of Guard: Login and Admin both need a session, None and Store do not.
      // With nobody signed in, an Admin method asks for a sign-in, not for more rights.
      if (state == Nobody && g >= Guard::Login) want = "请先登录";
      if (state == Ordinary && g == Guard::Admin) want = "无权限操作，请使用管理员账号";
      if (want.empty()) {
        // The method's own answer varies from one to the next, so the check is just that it is not
        // a guard's text.
        EXPECT_FALSE(isGuardText(err)) << name << " state " << state << ": " << err;
      } else {
        EXPECT_EQ(err, want) << name << " state " << state;
      }
    }
  }
}

// The table declares what the behaviour above shows, and counts the arguments the page passes.
TEST(GuardTableLines, DeclareEachGuardAndArgumentCount) {
  // Indexed by the value of Guard, so Admin, which is 3, must find "admin" here.
  const char* names[] = {"none", "store", "login", "admin"};
  for (const auto& m : Methods::list()) {
    ASSERT_TRUE(kGuards.contains(m.name)) << m.name;
    EXPECT_STREQ(guardName(m.guard), names[static_cast<int>(kGuards.at(m.name).guard)]) << m.name;
    // Catches a signature change that was not carried over to the calls the page makes.
    EXPECT_EQ(m.arguments, kGuards.at(m.name).arguments) << m.name;
  }
}

TEST_F(GuardTable, LogoutAlwaysSucceeds) {
  // Called first with nobody signed in, then with a session; both answer null without an error.
  EXPECT_EQ(methods_.call("Logout", "[]").value(), "null");
  signIn("boss", "admin");
  EXPECT_EQ(methods_.call("Logout", "[]").value(), "null");
  EXPECT_EQ(methods_.call("GetSession", "[]").value(), "null");
  EXPECT_EQ(errorOf(methods_.run<&App::ChangePassword>("secret1", "secret2")), "请先登录");
}

class Accounts : public AppFixture {};

TEST_F(Accounts, FirstAdministratorSetUp) {
  EXPECT_EQ(methods_.run<&App::NeedsInitAdmin>().value(), true);
  // The name is trimmed of ASCII spaces and of the full-width space U+3000 before it is checked
  // and stored.
  auto s = methods_.run<&App::InitAdmin>("  张三_01\u3000", "secret1");
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_EQ(s->Username, "张三_01");
  EXPECT_TRUE(s->IsAdmin);
  EXPECT_EQ(s->Role, "admin");
  // The set-up also signs the new administrator in; no Login call is needed in between.
  EXPECT_EQ(methods_.run<&App::GetSession>().value()->Username, "张三_01");
  EXPECT_EQ(store().GetUserByUsername("张三_01").value()->Username, "张三_01");
  EXPECT_EQ(methods_.run<&App::NeedsInitAdmin>().value(), false);
  // The existing account is reported before the name is even looked at.
  EXPECT_EQ(errorOf(methods_.run<&App::InitAdmin>("a", "1")), "管理员账号已存在，请直接登录");
}

TEST_F(Accounts, NameAndPasswordRules) {
  // The upper password limit counts bytes: 22 Chinese characters take 66 bytes and are refused,
  // although 22 is well within 64. The last case has an acceptable length of 8 and is refused for
  // its zero byte.
  struct Case {
    std::string name, password;
    const char* error;
  } cases[] = {
      {"a", "secret1", kBadName},
      {std::string(21, 'a'), "secret1", kBadName},
      {"张 三", "secret1", kBadName},
      {"ab-c", "secret1", kBadName},
      {"ab", "12345", kBadPassword},
      {"ab", std::string(65, 'x'), kBadPassword},
      {"ab", "二十二个汉字二十二个汉字二十二个汉字二十二个", kBadPassword},  // 22 characters, 66 bytes
      {"ab", std::string("secret\0x", 8), kBadPassword},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(methods_.run<&App::InitAdmin>(c.name, c.password)), c.error) << c.name;
  // None of the refused set-ups left an account behind.
  EXPECT_EQ(methods_.run<&App::NeedsInitAdmin>().value(), true);

  // This also signs in, which the CreateUser calls below depend on.
  ASSERT_TRUE(methods_.run<&App::InitAdmin>("boss", "六个汉字密码"));  // 6 characters pass
  // The longest accepted password and one with outer spaces. Their lengths, 64 and 8, name the
  // accounts u64 and u8.
  const std::string passwords[] = {std::string(64, 'x'), " padded "};
  for (const auto& pw : passwords)
    ASSERT_TRUE(methods_.run<&App::CreateUser>("u" + std::to_string(pw.size()), pw, "user"));
  for (const auto& pw : passwords) EXPECT_TRUE(methods_.run<&App::Login>("u" + std::to_string(pw.size()), pw)) << pw;
  // Passwords are never trimmed.
  EXPECT_EQ(errorOf(methods_.run<&App::Login>("u8", "padded")), "用户名或密码错误");
}

TEST_F(Accounts, SignIn) {
  ASSERT_TRUE(methods_.run<&App::InitAdmin>("admin", "secret1"));
  ASSERT_TRUE(methods_.run<&App::CreateUser>("lisi", "secret1", "user"));
  auto lisi = store().GetUserByUsername("lisi").value()->ID;
  methods_.run<&App::Logout>();

  // A wrong password, a name in the wrong case and an unknown name all get the same text, so the
  // answer does not tell whether an account exists.
  EXPECT_EQ(errorOf(methods_.run<&App::Login>("admin", "wrong-one")), "用户名或密码错误");
  EXPECT_EQ(errorOf(methods_.run<&App::Login>("Admin", "secret1")), "用户名或密码错误");
  EXPECT_EQ(errorOf(methods_.run<&App::Login>("nobody", "secret1")), "用户名或密码错误");
  EXPECT_EQ(errorOf(methods_.run<&App::Login>("x", "")), "用户名或密码错误");  // rules are not applied at sign-in
  // Failed sign-ins leave no session.
  EXPECT_FALSE(methods_.run<&App::GetSession>().value());

  // The name is trimmed as it was at creation, so stray spaces do not lock anyone out.
  auto s = methods_.run<&App::Login>(" \u3000lisi ", "secret1");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Username, "lisi");
  EXPECT_FALSE(s->IsAdmin);

  ASSERT_TRUE(store().SetUserDisabled(lisi, true));
  methods_.run<&App::Logout>();
  // The disabled state is reported even with a wrong password, so it is checked before the
  // password is.
  EXPECT_EQ(errorOf(methods_.run<&App::Login>("lisi", "wrong-one")), "账号已被禁用，请联系管理员");
  EXPECT_EQ(errorOf(methods_.run<&App::Login>("lisi", "secret1")), "账号已被禁用，请联系管理员");
}

TEST_F(Accounts, ChangePassword) {
  ASSERT_TRUE(methods_.run<&App::InitAdmin>("boss", "secret1"));
  EXPECT_EQ(errorOf(methods_.run<&App::ChangePassword>("secret1", "12345")), kBadPassword);
  EXPECT_EQ(errorOf(methods_.run<&App::ChangePassword>("wrong-one", "secret2")), "原密码错误");
  ASSERT_TRUE(methods_.run<&App::ChangePassword>("secret1", "secret2"));
  EXPECT_EQ(methods_.run<&App::GetSession>().value()->Username, "boss");  // the session is not touched
  methods_.run<&App::Logout>();
  // The old password must stop working, not just the new one start.
  EXPECT_EQ(errorOf(methods_.run<&App::Login>("boss", "secret1")), "用户名或密码错误");
  EXPECT_TRUE(methods_.run<&App::Login>("boss", "secret2"));

  // A session whose account was removed elsewhere.
  app_.setSession(User{999, "ghost", "", "admin", false, ""});
  EXPECT_EQ(errorOf(methods_.run<&App::ChangePassword>("secret2", "secret3")), "账号不存在");
}

TEST_F(Accounts, AdministratorManagesAccounts) {
  auto a = methods_.run<&App::InitAdmin>("甲甲", "secret1").value();
  ASSERT_TRUE(methods_.run<&App::CreateUser>("  乙乙 ", "secret1", "admin"));
  ASSERT_TRUE(methods_.run<&App::CreateUser>("丙丙", "secret1", "user"));
  // Roles match exactly, so "Admin" is not "admin".
  EXPECT_EQ(errorOf(methods_.run<&App::CreateUser>("丁丁", "secret1", "Admin")), "角色参数错误");
  EXPECT_EQ(errorOf(methods_.run<&App::CreateUser>("丙丙", "secret1", "user")), "用户名已存在");
  // All three arguments are wrong and the name is reported; with a good name, the next line gets
  // the password error. The order is name, password, role.
  EXPECT_EQ(errorOf(methods_.run<&App::CreateUser>("x", "1", "bad")), kBadName);  // checks in their order
  EXPECT_EQ(errorOf(methods_.run<&App::CreateUser>("戊戊", "1", "bad")), kBadPassword);

  auto users = methods_.run<&App::ListUsers>().value();
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[1].Username, "乙乙");
  EXPECT_LT(users[0].ID, users[1].ID);
  EXPECT_FALSE(users[2].IsDisabled);
  int64_t b = users[1].ID, c = users[2].ID;

  // One's own account is refused in both directions, so even a harmless "enable" gets this text.
  EXPECT_EQ(errorOf(methods_.run<&App::SetUserDisabled>(a.ID, true)), "不能禁用当前登录账号");
  EXPECT_EQ(errorOf(methods_.run<&App::SetUserDisabled>(a.ID, false)), "不能禁用当前登录账号");
  EXPECT_EQ(errorOf(methods_.run<&App::DeleteUser>(a.ID)), "不能删除当前登录账号");
  EXPECT_EQ(errorOf(methods_.run<&App::SetUserDisabled>(777, true)), "账号不存在");
  EXPECT_EQ(errorOf(methods_.run<&App::DeleteUser>(777)), "账号不存在");
  EXPECT_EQ(errorOf(methods_.run<&App::ResetPassword>(777, "secret9")), "账号不存在");
  // The password rule comes before the account lookup: 777 does not exist, but "short" has 5
  // characters and is reported first.
  EXPECT_EQ(errorOf(methods_.run<&App::ResetPassword>(777, "short")), kBadPassword);

  ASSERT_TRUE(methods_.run<&App::SetUserDisabled>(c, true));
  ASSERT_TRUE(methods_.run<&App::ResetPassword>(c, "secret9"));
  EXPECT_TRUE(store().GetUser(c).value()->IsDisabled);  // a reset keeps the disabled state
  ASSERT_TRUE(methods_.run<&App::SetUserDisabled>(c, false));
  // Works on the caller's own account, unlike disabling and deleting.
  ASSERT_TRUE(methods_.run<&App::ResetPassword>(a.ID, "secret8"));  // one's own account, no old password
  ASSERT_TRUE(methods_.run<&App::SetUserDisabled>(b, true));
  ASSERT_TRUE(methods_.run<&App::SetUserDisabled>(b, false));
  ASSERT_TRUE(methods_.run<&App::DeleteUser>(b));
  ASSERT_TRUE(methods_.run<&App::DeleteUser>(c));
  EXPECT_EQ(methods_.run<&App::ListUsers>().value().size(), 1u);

  methods_.run<&App::Logout>();
  // Shows that the reset took effect and that the caller's account outlived the removals.
  EXPECT_TRUE(methods_.run<&App::Login>("甲甲", "secret8"));
}

// A session whose own account is gone or disabled (changed by another instance on the same file):
// the last administrators are still protected.
TEST_F(Accounts, LastAdministratorIsKept) {
  auto only = store().CreateUser("乙乙", testing::secretHash(), "admin").value();
  // The session's id matches no row, so the rule about one's own account does not apply and the
  // count of administrators is what protects the last one.
  app_.setSession(User{999, "ghost", "", "admin", false, ""});
  EXPECT_EQ(errorOf(methods_.run<&App::SetUserDisabled>(only, true)), "至少保留一个启用的管理员");
  EXPECT_EQ(errorOf(methods_.run<&App::DeleteUser>(only)), "至少保留一个管理员");
  EXPECT_TRUE(methods_.run<&App::SetUserDisabled>(only, false));  // enabling never needs the count

  auto caller = store().CreateUser("甲甲", testing::secretHash(), "admin").value();
  // The store call skips the app's rules, leaving an administrator who is disabled but about to
  // hold a session.
  ASSERT_TRUE(store().SetUserDisabled(caller, true));
  app_.setSession(*store().GetUser(caller).value());
  // Two administrators exist, but disabling the other would leave none enabled.
  EXPECT_EQ(errorOf(methods_.run<&App::SetUserDisabled>(only, true)), "至少保留一个启用的管理员");
  EXPECT_FALSE(store().GetUser(only).value()->IsDisabled);
  auto plain = store().CreateUser("丙丙", testing::secretHash(), "user").value();
  EXPECT_TRUE(methods_.run<&App::SetUserDisabled>(plain, true));  // ordinary accounts need no count
}

TEST(Passwords, HashFormatsThatVerify) {
  auto h = password::Hash("secret1").value();
  // A bcrypt text has a fixed length of 60; "$2a$10$" gives the variant and the cost.
  EXPECT_EQ(h.size(), 60u);
  EXPECT_TRUE(h.starts_with("$2a$10$"));
  EXPECT_NE(h, password::Hash("secret1").value());  // a fresh salt each time
  EXPECT_TRUE(password::Verify("secret1", h));
  EXPECT_FALSE(password::Verify("secret2", h));
  // The same text followed by a zero byte is a different password; its length of 8 must not be cut
  // at that byte.
  EXPECT_FALSE(password::Verify(std::string("secret1\0", 8), h));

  // A published test vector, and the same hash as other implementations label it.
  std::string vector = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
  for (char v : {'a', 'b', 'y'}) {
    std::string labelled = vector;
    // Position 2 is the variant letter in "$2a$". The three letters name the same computation for
    // this password, so the rest of the hash stays as it is.
    labelled[2] = v;
    EXPECT_TRUE(password::Verify("U*U", labelled)) << labelled;
  }
  // Anything else in the hash column never verifies: "secret1" as DES and as MD5 crypt texts.
  for (const std::string& stored : {std::string("abmizb72ph5go"), std::string("$1$saltsalt$2HM3oGhH6VPi/5dxZ798f/"),
                                    std::string(), std::string("secret1"), h.substr(0, 59), h + "x"})
    EXPECT_FALSE(password::Verify("secret1", stored)) << stored;
}

// Hashes libxcrypt made, as the accounts of an existing database hold them, keep verifying; one
// character more or less never does. Past 72 bytes bcrypt reads no further.
TEST(Passwords, HashesMadeByLibxcryptKeepVerifying) {
  struct Case {
    std::string password, hash;
  };
  // Eighty characters and 72 plus "y" agree in their first 72 bytes, so both are listed with the
  // same hash.
  const std::string longer(80, 'x');
  const Case cases[] = {
      {"secret1", "$2a$10$abcdefghijklmnopqrstuuPPiX6KgYcpLwUoa3DjPDaP2nfJYqxWe"},
      {"租客甲的密码", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.FnV3SbA4rHqPO7S3jEFVE/BdlPmJh1G"},
      {"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
      {longer, "$2a$05$CCCCCCCCCCCCCCCCCCCCC.D7RDOYXakZhsFmh/LdqQNx0kQ424AFS"},
      {std::string(72, 'x') + "y", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.D7RDOYXakZhsFmh/LdqQNx0kQ424AFS"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(password::Verify(c.password, c.hash)) << c.hash;
    // From 72 bytes on, adding a character does not change the hash, so the checks below would
    // wrongly expect a mismatch.
    if (c.password.size() >= 72) continue;
    EXPECT_FALSE(password::Verify(c.password + "1", c.hash)) << c.hash;
    // An empty password has nothing to cut, and size() - 1 would wrap around.
    if (!c.password.empty()) {
      EXPECT_FALSE(password::Verify(c.password.substr(0, c.password.size() - 1), c.hash)) << c.hash;
    }
  }
}

// Overlapping set-ups create exactly one administrator.
TEST_F(Accounts, ConcurrentInitAdminCreatesOne) {
  std::atomic<int> ok{0};
  // Each thread writes its own element, so no lock is needed; the elements are read after the
  // joins.
  std::vector<std::string> errors(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      auto r = methods_.run<&App::InitAdmin>("admin" + std::to_string(i), "secret1");
      if (r)
        ++ok;
      else
        errors[i] = r.error().text;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(store().ListUsers().value().size(), 1u);
  for (const auto& e : errors) {
    // An empty entry belongs to the one thread that succeeded; the other seven must have been told
    // that an administrator exists.
    if (!e.empty()) {
      EXPECT_EQ(e, "管理员账号已存在，请直接登录");
    }
  }
}

// Two instances on one file, each signed in as one of two administrators, each removing the
// other at the same moment: one administrator always remains (enabled, for disabling).
TEST(AccountRaces, OverlappingRemovalsKeepAnAdministrator) {
  TempDir dir;
  ScopedConfigHome home(dir.path());
  // Both start under the same config folder and so open the same database file, but each has a
  // session and locks of its own. Only the database can order their changes.
  App one, two;
  one.startup(nullptr);
  two.startup(nullptr);
  ASSERT_FALSE(one.initErr());
  ASSERT_FALSE(two.initErr());
  Store& s = *one.requireStore().value();
  for (int round = 0; round < 40; ++round) {
    // Even rounds disable and odd rounds delete, 20 of each.
    bool disable = round % 2 == 0;
    // Clears the table directly so that each round starts with exactly two administrators, which
    // the methods themselves would not allow.
    ASSERT_TRUE(s.lease().exec("DELETE FROM sys_user"));
    // "h" is not a usable hash; nobody signs in with a password in this test.
    int64_t a = s.CreateUser("甲" + std::to_string(round), "h", "admin").value();
    int64_t b = s.CreateUser("乙" + std::to_string(round), "h", "admin").value();
    one.setSession(*s.GetUser(a).value());
    two.setSession(*s.GetUser(b).value());
    // Both threads spin on this flag, so the two calls start together and are likely to overlap.
    std::atomic<bool> go{false};
    std::thread t1([&] {
      while (!go) {}
      // The result is dropped because either call may be the one refused; the state afterwards is
      // what counts.
      disable ? (void)Methods(one).run<&App::SetUserDisabled>(b, true) : (void)Methods(one).run<&App::DeleteUser>(b);
    });
    std::thread t2([&] {
      while (!go) {}
      disable ? (void)Methods(two).run<&App::SetUserDisabled>(a, true) : (void)Methods(two).run<&App::DeleteUser>(a);
    });
    go = true;
    t1.join();
    t2.join();
    auto users = s.ListUsers().value();
    int enabledAdmins = 0;
    // Each comparison adds 0 or 1. After a disabling round both rows remain, so the enabled ones
    // have to be counted; after a deleting round the number of rows is enough.
    for (const auto& u : users) enabledAdmins += u.Role == "admin" && !u.IsDisabled;
    if (disable)
      EXPECT_EQ(enabledAdmins, 1) << "round " << round;
    else
      EXPECT_EQ(users.size(), 1u) << "round " << round;
  }
}

// Hashing (tens of milliseconds) never holds the session mutex: sessions are read freely while
// several hashes run.
TEST_F(Accounts, HashingRunsOutsideTheSessionLock) {
  ASSERT_TRUE(methods_.run<&App::InitAdmin>("boss", "secret1"));
  std::atomic<bool> hashing{true};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (hashing) {
      // Counts only reads that found the session, which InitAdmin set before the thread started.
      if (methods_.run<&App::GetSession>().value()) ++reads;
    }
  });
  std::vector<std::thread> writers;
  for (int i = 0; i < 3; ++i)
    writers.emplace_back(
        [&, i] { (void)methods_.run<&App::CreateUser>("user" + std::to_string(i), "secret1", "user"); });
  writers[0].join();
  // Taken as soon as the first writer is done and before the reader is told to stop, so it covers
  // a span in which hashing was under way.
  int duringFirstHash = reads;
  hashing = false;
  // The reader is stopped first, then the remaining writers are joined; a thread object destroyed
  // while still joinable would end the program.
  for (size_t i = 1; i < writers.size(); ++i) writers[i].join();
  reader.join();
  // Under the lock the reader would get in only between hashes.
  EXPECT_GT(duringFirstHash, 50);
}

}  // namespace
}  // namespace domus
