/*
 * Tests how a store file is opened, brought up to the current schema and guarded, on real SQLite
 * files in a temporary folder that is new for each test or case. Many tests prepare a file in an
 * inner block, so that its store is closed, then alter or inspect it through a raw handle or a
 * read-only store, and open it again. Comparisons rest on three views of a file: its schema
 * objects as text, its user_version and its raw bytes. One fixture supplies a file stamped as
 * newer than this program, another a fresh open store for the rules on constraints, identifiers,
 * transactions and closing.
 */
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>
#include <functional>
#include <set>

#include "schema_check.h"
#include "store/dates.h"
#include "support.h"

namespace domus {
namespace {

// The register's tables; features add their own beside them.
const std::vector<std::string> kEightTables = {"sys_user",  "house",         "tenant",         "tenant_attachment",
                                               "rent_bill", "repair_record", "finance_record", "sys_config"};

using testing::TempDir;

// Runs SQL that must succeed and gives the first column of the first row as text.
std::string scalar(Store& s, const std::string& sql) {
  // The lease is declared before the statement, so the statement is destroyed first and never
  // outlives the connection it runs on.
  auto l = s.lease();
  auto st = l.prepare(sql);
  EXPECT_TRUE(st) << sql;
  auto row = st->step();
  EXPECT_TRUE(row && *row) << sql;
  return st->text(0);
}

// The lease is a temporary that ends with this statement, so a caller may take another one
// straight afterwards.
Status exec(Store& s, const std::string& sql) { return s.lease().exec(sql.c_str()); }

// Runs SQL on a file through a handle of its own, as another program would.
void rawExec(const std::string& path, const std::string& sql) {
  // Goes round Store on purpose: Store::Open would add the missing schema steps and set
  // user_version, while the tests need files that are old, odd or stamped with another version.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // The message has to be copied before sqlite3_free releases it; it is null when the SQL
  // succeeded.
  std::string text = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  // Checked last because a failing ASSERT returns at once, which would skip the free and the close
  // above. It leaves only this helper; the calling test goes on.
  ASSERT_EQ(rc, SQLITE_OK) << text << "\n" << sql;
}

// SQLite reports 0 for a file in which no version was ever set.
int64_t userVersion(Store& s) { return s.lease().scalar("PRAGMA user_version").value(); }

// Every object of the schema with the text it was made with, in name order.
std::vector<std::string> schemaObjects(Store& s) {
  auto l = s.lease();
  // The indexes SQLite makes itself for UNIQUE and PRIMARY KEY have a NULL sql, and joining NULL
  // would turn the whole line into NULL; IFNULL keeps their type and name. The fixed order lets
  // two lists be compared directly.
  auto st = l.query("SELECT type || ' ' || name || ': ' || IFNULL(sql, '') FROM sqlite_master ORDER BY name");
  return st->collect([](const db::Stmt& row) { return row.text(0); }).value();
}

// The file exactly as it lies on the disk, read without writing anything beside it.
std::vector<std::string> schemaObjectsOnDisk(const std::string& path) {
  // A normal open would first add whatever steps the file lacks, and the list would no longer show
  // what was there.
  auto s = Store::OpenReadOnly(path);
  EXPECT_TRUE(s) << testing::errorOf(s);
  return s ? schemaObjects(**s) : std::vector<std::string>{};
}

// Binary mode keeps Windows from translating line ends, and stream buffer iterators skip no
// whitespace, so the string matches the file byte for byte. A file that cannot be opened gives an
// empty string.
std::string bytesOf(const std::string& path) {
  std::ifstream in(testing::fsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StoreOpen, FreshFolderGetsSchemaDefaultsAndSettings) {
  TempDir dir;
  // Neither a nor b exists yet, so opening has to create both levels.
  std::string path = dir / "a/b/domusfeld.db";
  auto store = Store::Open(path);
  ASSERT_TRUE(store) << store.error().text;
  Store& s = **store;

  testing::expectRegisterTables(s);
  std::set<std::string> indexes;
  {
    auto l = s.lease();
    // The name filter leaves out the indexes SQLite creates by itself. The check below only asks
    // that the listed names are present, so a further index does not break it.
    auto st = l.prepare("SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%'");
    while (*st->step()) indexes.insert(st->text(0));
  }
  for (auto name : {"idx_house_unique", "idx_tenant_house", "idx_attachment_tenant", "idx_bill_tenant",
                    "idx_bill_month", "idx_repair_house", "idx_finance_created"})
    EXPECT_TRUE(indexes.contains(name)) << name;

  EXPECT_EQ(scalar(s, "SELECT config_value || '|' || remark FROM sys_config WHERE config_key='rent_reminder_days'"),
            "7|租金到期提前提醒天数");
  // WAL mode is stored in the file, but the three settings after it belong to a connection. They
  // must be read through the store's own lease; a raw handle would show SQLite's defaults.
  EXPECT_EQ(scalar(s, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(s, "PRAGMA synchronous"), "2");  // FULL
  EXPECT_EQ(scalar(s, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(scalar(s, "PRAGMA busy_timeout"), "5000");

  EXPECT_TRUE(os::isFolder(dir / "a/b"));
#ifndef _WIN32
  // POSIX modes: Windows has none to compare.
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a/b").c_str(), &st), 0);
  // The expected mode is 0755 less the bits of the process's umask: with 022 it stays 0755, with
  // 077 it becomes 0700.
  EXPECT_EQ(
      st.st_mode & 0777, 0755 & ~[] {
        // A umask can only be read by setting one, so it is set to 0 for a moment and the second
        // call puts the old value back.
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
#endif
}

TEST(StoreOpen, ReopeningKeepsRowsAndExistingSetting) {
  TempDir dir;
  std::string path = dir / "domusfeld.db";
  std::string settings;
  {
    auto s = Store::Open(path).value();
    ASSERT_TRUE(exec(*s, "UPDATE sys_config SET config_value='15' WHERE config_key='rent_reminder_days'"));
    ASSERT_TRUE(s->CreateUser("房东", "x", "admin"));
    // The count is taken from the first open instead of being written here, so adding a default
    // setting later does not break the test.
    settings = scalar(*s, "SELECT COUNT(*) FROM sys_config");
  }
  // Two rounds, each closing its store at the end of the loop body: the default of 7 must neither
  // replace the 15 nor be added as another row, however often the file is opened.
  for (int i = 0; i < 2; ++i) {
    auto s = Store::Open(path).value();
    EXPECT_EQ(scalar(*s, "SELECT config_value FROM sys_config WHERE config_key='rent_reminder_days'"), "15");
    EXPECT_EQ(scalar(*s, "SELECT COUNT(*) FROM sys_config"), settings);
    EXPECT_EQ(scalar(*s, "SELECT username FROM sys_user"), "房东");
  }
}

// SQLite reads "file:" names as URIs: without encoding, "?" and "#" would cut the name short and
// open a different file. Windows allows no "?" in a name: there the folder cannot be made at all.
TEST(StoreOpen, PathWithUriCharactersOpensThatFile) {
  TempDir dir;
#ifdef _WIN32
  {
    auto refused = Store::Open(dir / "租房 #1?x=y/domusfeld.db");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text.starts_with("创建数据目录失败: ")) << refused.error().text;
  }
  const std::string name = "租房 100% #1 x=y";
#else
  const std::string name = "租房 100% #1?x=y";
#endif
  std::string folder = dir / name;
  std::string path = folder + "/domusfeld.db";
  {
    auto s = Store::Open(path);
    ASSERT_TRUE(s) << s.error().text;
  }
  EXPECT_TRUE(os::exists(path));
  // The temporary folder may hold this one entry only. A name cut short at a special character
  // would show up as a second one.
  for (auto& e : std::filesystem::directory_iterator(testing::fsPath(dir.path())))
    EXPECT_EQ(os::pathText(e.path().filename()), name);
  // The percent sign must be encoded as well, or a name that really contains "%3f" would be
  // decoded to "?". Slashes stay as they are.
  EXPECT_EQ(db::fileUri("/a%b?c#d"), "file:/a%25b%3fc%23d");
}

TEST(StoreOpen, FailuresNameTheirStep) {
  TempDir dir;
  {  // the containing folder is a file
    // The stream is a temporary, so the file is written and closed before the open below tries to
    // use it as a folder.
    std::ofstream(testing::fsPath(dir / "plain")) << "x";
    auto s = Store::Open(dir / "plain/domusfeld.db");
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().text.starts_with("创建数据目录失败: ")) << s.error().text;
  }
  {  // the database path is a folder
    std::filesystem::create_directories(dir / "folder.db");
    auto s = Store::Open(dir / "folder.db");
    ASSERT_FALSE(s);
    // Either step may be the one that notices the folder; the test does not fix which.
    EXPECT_TRUE(s.error().text.starts_with("打开数据库失败: ") || s.error().text.starts_with("连接数据库失败: "))
        << s.error().text;
  }
  {  // not a database at all
    // SQLite does not look at the header until the first real access, so the open itself succeeds
    // and the connecting step reports the failure.
    std::ofstream(testing::fsPath(dir / "junk.db")) << std::string(4096, 'j');
    auto s = Store::Open(dir / "junk.db");
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().text.starts_with("连接数据库失败: ")) << s.error().text;
  }
}

TEST(StoreSchema, AFreshFileHasEveryStepAndKeepsThemAtTheNextOpen) {
  TempDir dir;
  std::string path = dir / "domusfeld.db";
  ASSERT_GE(Store::SchemaVersion(), 1);
  std::vector<std::string> objects;
  {
    auto s = Store::Open(path).value();
    EXPECT_EQ(userVersion(*s), Store::SchemaVersion());
    objects = schemaObjects(*s);
  }
  auto s = Store::Open(path).value();
  EXPECT_EQ(userVersion(*s), Store::SchemaVersion());
  // Equal text for every object shows that the second open neither repeated nor changed anything
  // in the schema.
  EXPECT_EQ(schemaObjects(*s), objects);
}

// Files made before the steps were counted have user_version 0 and only the first step. They gain
// every later step at their next open and keep their own tables, text for text, and their rows.
TEST(StoreSchema, AFileOfTheFirstStepGainsTheLaterOnesAndKeepsItsTables) {
  TempDir dir;
  std::string fresh = dir / "fresh.db", old = dir / "old.db";
  (void)Store::Open(fresh).value();
  // Only the first step is run, and the version stays 0. The reminder row is put in with 15 and an
  // empty remark so that the default row meets an existing key at the next open.
  rawExec(old, std::string(schemaSteps()[0]) +
                   "; INSERT INTO sys_config(config_key, config_value, remark) VALUES('rent_reminder_days', '15', '')"
                   "; INSERT INTO house(building_name, room_no, created_at) VALUES('3栋', '201', 't')");
  // Must be taken before the open below, which upgrades the file.
  const auto had = schemaObjectsOnDisk(old);

  auto s = Store::Open(old).value();
  EXPECT_EQ(userVersion(*s), Store::SchemaVersion());
  const auto now = schemaObjects(*s);
  // An upgraded file must end up with the same schema text as a new one, so both have to be built
  // by the same steps.
  EXPECT_EQ(now, schemaObjectsOnDisk(fresh));
  // Catches a later step that rebuilds one of the old tables with different text.
  for (const auto& object : had) EXPECT_NE(std::find(now.begin(), now.end(), object), now.end()) << object;
  EXPECT_EQ(scalar(*s, "SELECT config_value FROM sys_config WHERE config_key='rent_reminder_days'"), "15");
  EXPECT_EQ(scalar(*s, "SELECT building_name || room_no FROM house"), "3栋201");
}

// The steps, the default row and the step number are one transaction: when any of them fails the
// file keeps what it had.
TEST(StoreSchema, AFailureAtOpenLeavesTheFileAsItWas) {
  // The two cases fail at different points: the first while a schema step creates an index whose
  // name is taken, the second at an insert that names a column the existing settings table lacks.
  struct Case {
    const char* what;
    const char* existing;
    std::string error;
  } cases[] = {
      {"a table where an index is to be", "CREATE TABLE idx_tenant_expire(x)",
       "初始化数据表失败: there is already a table named idx_tenant_expire"},
      {"settings without remarks",
       "CREATE TABLE sys_config(id INTEGER PRIMARY KEY, config_key TEXT UNIQUE, config_value TEXT)",
       "table sys_config has no column named remark"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir / "domusfeld.db";
    rawExec(path, c.existing);
    const auto had = schemaObjectsOnDisk(path);
    // The result is a temporary, so whatever the open held is released before the file is looked
    // at again.
    EXPECT_EQ(testing::errorOf(Store::Open(path)), c.error) << c.what;
    EXPECT_EQ(schemaObjectsOnDisk(path), had) << c.what;
    auto look = Store::OpenReadOnly(path).value();
    // With the version still 0, the next open starts again from the first step.
    EXPECT_EQ(userVersion(*look), 0) << c.what;
  }
}

// A file written by a version with more schema steps than this one: a little of everything in it,
// then a user_version one past the last step. It is reopened read-only for the test.
class NewerFile : public ::testing::Test {
 protected:
  NewerFile() : path_(dir_ / "domusfeld.db") {
    {
      // The store must be closed at the end of this block, before the version is changed from
      // outside and the bytes are taken.
      auto s = Store::Open(path_).value();
      admin_ = s->CreateUser("房东", "h", "admin").value();
      user_ = s->CreateUser("小王", "h", "user").value();
      rented_ = testing::addHouse(*s, "A栋", "101", "rented", 500);
      vacant_ = testing::addHouse(*s, "A栋", "102");
      Tenant t;
      t.HouseID = rented_;
      t.Name = "张三";
      tenant_ = s->InsertTenant(t).value();
      // Only the row is written; the test makes no such file on the disk.
      attachment_ = s->InsertAttachment(tenant_, "a.jpg", dir_ / "a.jpg", "id_card").value();
      Bill b;
      b.TenantID = tenant_;
      b.TotalFee = 1500;
      b.BillMonth = "2024-05";
      unpaid_ = s->InsertBill(b).value();
      b.BillMonth = "2024-04";
      paid_ = s->InsertBill(b).value();
      EXPECT_TRUE(s->SetBillPaid(paid_, true, "2024-04-03"));
      Repair r;
      r.HouseID = rented_;
      r.Content = "水管";
      r.Status = "pending";
      repair_ = s->InsertRepair(r).value();
      finance_ = s->InsertFinance(Finance{.Type = "outcome", .Amount = 80, .Subject = "水电"}).value();
      // The newer version may well lack what this one would add; it must stay missing.
      EXPECT_TRUE(exec(*s, "DROP INDEX idx_tenant_expire"));
    }
    // For example, if this program knows 4 steps, the file now claims 5.
    rawExec(path_, "PRAGMA user_version = " + std::to_string(Store::SchemaVersion() + 1));
    // When the last connection closes, SQLite moves the WAL's content into the main file, so these
    // bytes hold everything written above.
    bytes_ = bytesOf(path_);
    objects_ = schemaObjectsOnDisk(path_);
  }

  // Declared first because path_ is built from it, and members are initialised in the order of
  // declaration.
  TempDir dir_;
  std::string path_;
  int64_t admin_, user_, rented_, vacant_, tenant_, attachment_, unpaid_, paid_, repair_, finance_;
  std::string bytes_;
  std::vector<std::string> objects_;
};

// Uses the ordinary open, which must succeed on a newer file and leave the refusal to the single
// writes.
TEST_F(NewerFile, OpensForReadingAndRefusesEveryWrite) {
  auto opened = Store::Open(path_);
  ASSERT_TRUE(opened) << testing::errorOf(opened);
  Store& s = **opened;
  EXPECT_TRUE(s.isNewerFile());

  // A generic lambda, since the writes below return Results of different types.
  auto err = [](const auto& r) { return testing::errorOf(r); };
  // GenerateBills returns a struct with an optional error, not a Result. A run that went through
  // gives "created N", which cannot match the expected refusal and shows the count in the failure.
  auto generated = [&] {
    auto run = s.GenerateBills("2024-06");
    return run.error ? run.error->text : "created " + std::to_string(run.created);
  };
  // These records carry the ids of existing rows, so the refusal is not just the answer to an
  // unknown id.
  House house{.ID = vacant_, .BuildingName = "B栋", .RoomNo = "1", .RoomType = "单间", .Status = "vacant"};
  Tenant tenant{.ID = tenant_, .HouseID = rented_, .Name = "张三丰"};
  Bill bill{.ID = unpaid_, .TenantID = tenant_, .BillMonth = "2024-05", .TotalFee = 1};
  Repair repair{.ID = repair_, .HouseID = rented_, .Content = "门", .Status = "done"};
  Finance entry{.ID = finance_, .Type = "income", .Amount = 1, .Subject = "押金"};
  // Each write is wrapped in a function so that it runs in the loop, beside its check. The cases
  // do not build on one another: a house is deleted before a tenant is put into it, which works
  // because nothing is carried out.
  struct Case {
    const char* what;
    std::function<std::string()> write;
  } cases[] = {
      {"CreateUser", [&] { return err(s.CreateUser("新人", "h", "user")); }},
      {"CreateFirstAdmin", [&] { return err(s.CreateFirstAdmin("新人", "h")); }},
      {"UpdatePassword", [&] { return err(s.UpdatePassword(user_, "h2")); }},
      {"SetUserDisabled", [&] { return err(s.SetUserDisabled(user_, true)); }},
      {"SetUserDisabledGuarded", [&] { return err(s.SetUserDisabledGuarded(user_, true)); }},
      {"DeleteUser", [&] { return err(s.DeleteUser(user_)); }},
      {"DeleteUserGuarded", [&] { return err(s.DeleteUserGuarded(user_)); }},
      {"InsertHouse", [&] { return err(s.InsertHouse(House{.BuildingName = "C栋", .RoomNo = "1"})); }},
      {"UpdateHouse", [&] { return err(s.UpdateHouse(house)); }},
      {"DeleteHouse", [&] { return err(s.DeleteHouse(vacant_)); }},
      {"InsertTenant", [&] { return err(s.InsertTenant(Tenant{.HouseID = vacant_, .Name = "李四"})); }},
      {"UpdateTenant", [&] { return err(s.UpdateTenant(tenant)); }},
      {"DeleteTenant", [&] { return err(s.DeleteTenant(tenant_)); }},
      {"InsertAttachment", [&] { return err(s.InsertAttachment(tenant_, "b.pdf", dir_ / "b.pdf", "contract")); }},
      {"DeleteAttachment", [&] { return err(s.DeleteAttachment(attachment_)); }},
      {"InsertBill", [&] { return err(s.InsertBill(Bill{.TenantID = tenant_, .BillMonth = "2024-07"})); }},
      {"UpdateBill", [&] { return err(s.UpdateBill(bill)); }},
      {"SetBillPaid collect", [&] { return err(s.SetBillPaid(unpaid_, true, "")); }},
      {"SetBillPaid take back", [&] { return err(s.SetBillPaid(paid_, false, "")); }},
      {"DeleteBill", [&] { return err(s.DeleteBill(unpaid_)); }},
      {"GenerateBills", generated},
      {"InsertRepair", [&] { return err(s.InsertRepair(Repair{.HouseID = rented_, .Content = "窗"})); }},
      {"UpdateRepair", [&] { return err(s.UpdateRepair(repair)); }},
      {"DeleteRepair", [&] { return err(s.DeleteRepair(repair_)); }},
      {"InsertFinance", [&] { return err(s.InsertFinance(entry)); }},
      {"UpdateFinance", [&] { return err(s.UpdateFinance(entry)); }},
      {"DeleteFinance", [&] { return err(s.DeleteFinance(finance_)); }},
      {"SetConfigValue", [&] { return err(s.SetConfigValue("rent_reminder_days", "3")); }},
  };
  // A write that succeeded would give an empty text and fail here under its own name; EXPECT lets
  // the remaining cases run too.
  for (const auto& c : cases) EXPECT_EQ(c.write(), kNewerFile) << c.what;

  // Everything still reads as the newer version left it.
  EXPECT_EQ(s.ListUsers().value().size(), 2u);
  // The outer value() unwraps the Result, the inner one the optional that is empty when no such
  // user exists.
  EXPECT_EQ(s.GetUserByUsername("房东").value().value().ID, admin_);
  EXPECT_EQ(s.ListHouses("", "").value().size(), 2u);
  EXPECT_EQ(s.ListTenants("", 0).value().at(0).Name, "张三");
  EXPECT_EQ(s.ListAttachments(tenant_).value().size(), 1u);
  EXPECT_EQ(s.ListBills(BillFilter{}, 7).value().size(), 2u);
  EXPECT_TRUE(s.GetBill(paid_).value().value().IsPaid);
  EXPECT_EQ(s.ListRepairs("", "").value().size(), 1u);
  // Two entries although the fixture inserted only one directly; the other came with one of its
  // other writes.
  EXPECT_EQ(s.ListFinances("", "", "").value().size(), 2u);
  // Still the default of 7, not the 3 that was refused above.
  EXPECT_EQ(s.GetConfig().value().RentReminderDays, 7);
  EXPECT_TRUE(s.ListReminderBills(7));
  EXPECT_TRUE(s.IsIntact().value());
  EXPECT_TRUE(s.Checkpoint());  // a backup copies the file after one
  // The comparisons below need the file closed, so the test stops here if closing fails.
  ASSERT_TRUE(s.Close());

  // Compared with == inside EXPECT_TRUE so that a failure prints the message and not two whole
  // database files.
  EXPECT_TRUE(bytesOf(path_) == bytes_) << "the file's bytes changed";
  EXPECT_EQ(schemaObjectsOnDisk(path_), objects_);
  EXPECT_EQ(userVersion(*Store::OpenReadOnly(path_).value()), Store::SchemaVersion() + 1);
}

// Reopening a newer file again, and through the application, still changes nothing and still
// tells the user why a save fails.
TEST_F(NewerFile, TheApplicationPassesTheRefusalOn) {
  // Points the application's data folder at the temporary one. It has to be in place before
  // startup looks for the database.
  testing::ScopedConfigHome home(dir_.path());
  std::filesystem::create_directories(dir_ / "Domusfeld");
  // Moving the main file alone is enough, as no store is open on it and its WAL has been folded
  // in.
  std::filesystem::rename(path_, dir_ / "Domusfeld/domusfeld.db");
  App app;
  app.startup(nullptr);
  ASSERT_FALSE(app.initErr()) << app.initErr()->text;
  EXPECT_TRUE((*app.requireStore())->isNewerFile());
  // The session is set directly, since the stored "h" is no bcrypt hash and no password would
  // match it.
  app.setSession(*(*app.requireStore())->GetUser(admin_).value());
  Methods methods(app);
  // The read comes first: it shows that the session and the call work, so the refusals that follow
  // are due to the file.
  EXPECT_EQ(testing::errorOf(methods.call("ListHouses", R"(["", ""])")), "");
  EXPECT_EQ(testing::errorOf(methods.call("SaveHouse", R"([{"buildingName":"C栋","roomNo":"1"}])")), kNewerFile);
  EXPECT_EQ(testing::errorOf(methods.call("MarkBillPaid", "[" + std::to_string(unpaid_) + ",true]")), kNewerFile);
  app.shutdown();
  // Compared after shutdown, so that anything written while closing would count as well.
  EXPECT_TRUE(bytesOf(dir_ / "Domusfeld/domusfeld.db") == bytes_) << "the file's bytes changed";
}

TEST(StoreSchema, GenerationOnANewerFileIsRefusedWithNothingToAdd) {
  TempDir dir;
  std::string path = dir / "domusfeld.db";
  (void)Store::Open(path).value();
  rawExec(path, "PRAGMA user_version = " + std::to_string(Store::SchemaVersion() + 1));
  auto s = Store::Open(path).value();
  // The register has no tenants, so there is no bill to create; the run must still report the
  // refusal and not a success with 0 bills.
  Generated run = s->GenerateBills("2024-05");
  // The stand-by text makes a missing error fail as a readable mismatch.
  EXPECT_EQ(run.error.value_or(Error{"no error"}).text, kNewerFile);
  EXPECT_EQ(run.created, 0);
}

// Files from before the steps were counted say 0: older, never newer.
TEST(StoreSchema, AFileAtAnEarlierStepIsNotNewer) {
  TempDir dir;
  std::string path = dir / "domusfeld.db";
  (void)Store::Open(path).value();
  int round = 0;
  // The file already has every step but claims an earlier one, so the steps run again over
  // existing tables and must cope with them. The version has to be back at the last step after
  // each open.
  for (int64_t version : {int64_t{0}, Store::SchemaVersion() - 1, Store::SchemaVersion()}) {
    rawExec(path, "PRAGMA user_version = " + std::to_string(version));
    auto s = Store::Open(path).value();
    EXPECT_FALSE(s->isNewerFile()) << version;
    EXPECT_EQ(userVersion(*s), Store::SchemaVersion()) << version;
    // All rounds share one file and user names are unique, so the counter gives u1, u2 and u3.
    EXPECT_TRUE(s->CreateUser("u" + std::to_string(++round), "h", "user")) << version;
  }
}

class StoreRules : public ::testing::Test {
 protected:
  StoreRules() : store_(Store::Open(dir_ / "domusfeld.db").value()) {}
  Store& s() { return *store_; }
  // The folder is declared before the store, so it is created first and destroyed last. Windows
  // would refuse to delete a database file that is still open.
  TempDir dir_;
  std::unique_ptr<Store> store_;
};

TEST_F(StoreRules, TenantDeleteCascadesAndHouseDeleteIsRestricted) {
  // The tables are new, so the first row of each gets id 1, which the statements below rely on.
  ASSERT_TRUE(exec(s(), "INSERT INTO house(building_name, room_no, created_at) VALUES('3栋','201','t')"));
  ASSERT_TRUE(exec(s(), "INSERT INTO tenant(house_id, name, created_at) VALUES(1,'李四','t')"));
  ASSERT_TRUE(exec(s(), "INSERT INTO rent_bill(tenant_id, bill_month, created_at) VALUES(1,'2024-03','t')"));
  ASSERT_TRUE(exec(s(),
                   "INSERT INTO tenant_attachment(tenant_id, file_name, file_path, file_type, created_at) "
                   "VALUES(1,'a.jpg','/x/a.jpg','id_card','t')"));
  auto refused = exec(s(), "DELETE FROM house WHERE id=1");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("FOREIGN KEY"), std::string::npos);
  EXPECT_EQ(scalar(s(), "SELECT COUNT(*) FROM house"), "1");

  ASSERT_TRUE(exec(s(), "DELETE FROM tenant WHERE id=1"));
  // The sum is 0 only if the bill and the attachment both went with the tenant.
  EXPECT_EQ(scalar(s(), "SELECT (SELECT COUNT(*) FROM rent_bill) + (SELECT COUNT(*) FROM tenant_attachment)"), "0");

  // The tenant is gone by now, so the repair record alone must be what keeps the house from being
  // deleted.
  ASSERT_TRUE(exec(s(), "INSERT INTO repair_record(house_id, content, created_at) VALUES(1,'水管','t')"));
  EXPECT_FALSE(exec(s(), "DELETE FROM house WHERE id=1"));
  EXPECT_EQ(scalar(s(), "SELECT COUNT(*) FROM house"), "1");
}

TEST_F(StoreRules, UniqueConstraintsAreRecognised) {
  ASSERT_TRUE(exec(s(), "INSERT INTO house(building_name, room_no, created_at) VALUES('3栋','201','t')"));
  ASSERT_TRUE(exec(s(), "INSERT INTO tenant(house_id, name, created_at) VALUES(1,'李四','t')"));
  ASSERT_TRUE(exec(s(), "INSERT INTO rent_bill(tenant_id, bill_month, created_at) VALUES(1,'2024-03','t')"));
  // Each statement repeats a row inserted above: the same tenant and month, then the same building
  // and room.
  for (auto sql : {"INSERT INTO rent_bill(tenant_id, bill_month, created_at) VALUES(1,'2024-03','t')",
                   "INSERT INTO house(building_name, room_no, created_at) VALUES('3栋','201','t')"}) {
    auto r = exec(s(), sql);
    ASSERT_FALSE(r) << sql;
    EXPECT_TRUE(db::isUniqueViolation(r.error())) << r.error().text;
  }
  ASSERT_TRUE(s().CreateUser("admin", "h", "admin"));
  // The spaces are trimmed before the name is compared, so " admin " collides with "admin", and
  // the caller gets a message for users in place of SQLite's text.
  EXPECT_EQ(testing::errorOf(s().CreateUser(" admin ", "h", "user")), "用户名已存在");
  // Other constraint failures must not be mistaken for duplicates.
  EXPECT_FALSE(db::isUniqueViolation(Error{"FOREIGN KEY constraint failed"}));
}

TEST_F(StoreRules, IdentifiersAreNeverReused) {
  for (const char* table : {"house", "finance_record"}) {
    // A house must be unique by building and room, so the room number is random hex and the same
    // statement can be run three times.
    std::string insert =
        std::string("INSERT INTO ") + table +
        (std::string(table) == "house" ? "(building_name, room_no, created_at) VALUES('a', hex(randomblob(4)), 't')"
                                       : "(type, created_at) VALUES('income','t')");
    ASSERT_TRUE(exec(s(), insert));
    ASSERT_TRUE(exec(s(), insert));
    ASSERT_TRUE(exec(s(), std::string("DELETE FROM ") + table + " WHERE id=2"));
    ASSERT_TRUE(exec(s(), insert));
    // Ids 1 and 2 are given, 2 is deleted, and the next row must get 3. Without AUTOINCREMENT,
    // SQLite would take the highest remaining id plus one and hand out 2 again.
    EXPECT_EQ(scalar(s(), std::string("SELECT MAX(id) FROM ") + table), "3") << table;
  }
}

TEST_F(StoreRules, TransactionRollsBackUnlessCommitted) {
  {
    // The transaction is declared after the lease, so leaving the block rolls back first and gives
    // up the lease second. The count below then takes a lease of its own.
    auto l = s().lease();
    auto tx = db::Tx::begin(l);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(l.exec("INSERT INTO finance_record(type, created_at) VALUES('income','t')"));
  }
  EXPECT_EQ(scalar(s(), "SELECT COUNT(*) FROM finance_record"), "0");
  {
    auto l = s().lease();
    auto tx = db::Tx::begin(l);
    ASSERT_TRUE(l.exec("INSERT INTO finance_record(type, created_at) VALUES('income','t')"));
    // After the commit, the transaction's end at the closing brace must no longer undo the insert.
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(scalar(s(), "SELECT COUNT(*) FROM finance_record"), "1");
}

TEST_F(StoreRules, BoundTextIsNeverSql) {
  // Pasted into a statement, the quote and bracket would end the value and the DROP would run as a
  // command of its own.
  std::string evil = "x'); DROP TABLE sys_user; --";
  const int64_t tables = s().CountTables().value();
  ASSERT_TRUE(s().CreateUser(evil, "h", "user"));
  auto u = s().GetUserByUsername(evil).value();
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Username, evil);
  // Compared with the count taken before the insert, so new tables in the schema do not affect the
  // test.
  EXPECT_EQ(s().CountTables().value(), tables);
  EXPECT_EQ(s().CountTables({"sys_user"}).value(), 1);
}

// A second close must report success, so callers need not keep track of whether the store is still
// open.
TEST_F(StoreRules, CloseTwiceIsHarmless) {
  EXPECT_TRUE(s().Close());
  EXPECT_FALSE(s().isOpen());
  EXPECT_TRUE(s().Close());
}

}  // namespace
}  // namespace domus
