#include <sys/stat.h>

#include <fstream>
#include <set>

#include "store/dates.h"
#include "support.h"

namespace domus {
namespace {

// The specified tables; features add their own beside them.
const std::vector<std::string> kEightTables = {"sys_user",  "house",         "tenant",         "tenant_attachment",
                                               "rent_bill", "repair_record", "finance_record", "sys_config"};

using testing::TempDir;

// Runs SQL that must succeed and gives the first column of the first row as text.
std::string scalar(Store& s, const std::string& sql) {
  auto l = s.lease();
  auto st = l.prepare(sql);
  EXPECT_TRUE(st) << sql;
  auto row = st->step();
  EXPECT_TRUE(row && *row) << sql;
  return st->text(0);
}

Status exec(Store& s, const std::string& sql) { return s.lease().exec(sql.c_str()); }

TEST(StoreOpen, FreshFolderGetsSchemaDefaultsAndSettings) {
  TempDir dir;
  std::string path = dir / "a/b/domusfeld.db";
  auto store = Store::Open(path);
  ASSERT_TRUE(store) << store.error().text;
  Store& s = **store;

  std::set<std::string> tables, indexes;
  {
    auto l = s.lease();
    auto st = l.prepare("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
    while (*st->step()) (st->text(0) == "table" ? tables : indexes).insert(st->text(1));
  }
  for (auto name : kEightTables) EXPECT_TRUE(tables.contains(name)) << name;
  EXPECT_TRUE(indexes.contains("idx_house_unique"));
  for (auto name : {"idx_tenant_house", "idx_attachment_tenant", "idx_bill_tenant", "idx_bill_month",
                    "idx_repair_house", "idx_finance_created"})
    EXPECT_TRUE(indexes.contains(name)) << name;
  EXPECT_EQ(s.CountTables(kEightTables).value(), 8);

  EXPECT_EQ(scalar(s, "SELECT config_value || '|' || remark FROM sys_config WHERE config_key='rent_reminder_days'"),
            "7|租金到期提前提醒天数");
  EXPECT_EQ(scalar(s, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(s, "PRAGMA synchronous"), "2");  // FULL
  EXPECT_EQ(scalar(s, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(scalar(s, "PRAGMA busy_timeout"), "5000");

  struct stat st {};
  ASSERT_EQ(::stat((dir / "a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~[] { mode_t m = umask(0); umask(m); return m; }());
}

TEST(StoreOpen, ReopeningKeepsRowsAndExistingSetting) {
  TempDir dir;
  std::string path = dir / "domusfeld.db";
  std::string settingRows;
  {
    auto s = Store::Open(path).value();
    ASSERT_TRUE(exec(*s, "UPDATE sys_config SET config_value='15' WHERE config_key='rent_reminder_days'"));
    ASSERT_TRUE(s->CreateUser("房东", "x", "admin"));
    settingRows = scalar(*s, "SELECT COUNT(*) FROM sys_config");
  }
  for (int i = 0; i < 2; ++i) {
    auto s = Store::Open(path).value();
    EXPECT_EQ(scalar(*s, "SELECT config_value FROM sys_config WHERE config_key='rent_reminder_days'"), "15");
    EXPECT_EQ(scalar(*s, "SELECT COUNT(*) FROM sys_config"), settingRows);
    EXPECT_EQ(scalar(*s, "SELECT username FROM sys_user"), "房东");
  }
}

// SQLite reads "file:" names as URIs: without encoding, "?" and "#" would cut the name short and
// open a different file.
TEST(StoreOpen, PathWithUriCharactersOpensThatFile) {
  TempDir dir;
  std::string folder = dir / "租房 100% #1?x=y";
  std::string path = folder + "/domusfeld.db";
  {
    auto s = Store::Open(path);
    ASSERT_TRUE(s) << s.error().text;
  }
  EXPECT_TRUE(std::filesystem::exists(path));
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string(), "租房 100% #1?x=y");
  EXPECT_EQ(db::fileUri("/a%b?c#d"), "file:/a%25b%3fc%23d");
}

TEST(StoreOpen, FailuresNameTheirStep) {
  TempDir dir;
  {  // the containing folder is a file
    std::ofstream(dir / "plain") << "x";
    auto s = Store::Open(dir / "plain/domusfeld.db");
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().text.starts_with("创建数据目录失败: ")) << s.error().text;
  }
  {  // the database path is a folder
    std::filesystem::create_directories(dir / "folder.db");
    auto s = Store::Open(dir / "folder.db");
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().text.starts_with("打开数据库失败: ") || s.error().text.starts_with("连接数据库失败: "))
        << s.error().text;
  }
  {  // not a database at all
    std::ofstream(dir / "junk.db") << std::string(4096, 'j');
    auto s = Store::Open(dir / "junk.db");
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().text.starts_with("连接数据库失败: ")) << s.error().text;
  }
}

class StoreRules : public ::testing::Test {
 protected:
  StoreRules() : store_(Store::Open(dir_ / "domusfeld.db").value()) {}
  Store& s() { return *store_; }
  TempDir dir_;
  std::unique_ptr<Store> store_;
};

TEST_F(StoreRules, TenantDeleteCascadesAndHouseDeleteIsRestricted) {
  ASSERT_TRUE(exec(s(), "INSERT INTO house(building_name, room_no, created_at) VALUES('3栋','201','t')"));
  ASSERT_TRUE(exec(s(), "INSERT INTO tenant(house_id, name, created_at) VALUES(1,'李四','t')"));
  ASSERT_TRUE(exec(s(), "INSERT INTO rent_bill(tenant_id, bill_month, created_at) VALUES(1,'2024-03','t')"));
  ASSERT_TRUE(exec(s(), "INSERT INTO tenant_attachment(tenant_id, file_name, file_path, file_type, created_at) "
                        "VALUES(1,'a.jpg','/x/a.jpg','id_card','t')"));
  auto refused = exec(s(), "DELETE FROM house WHERE id=1");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("FOREIGN KEY"), std::string::npos);
  EXPECT_EQ(scalar(s(), "SELECT COUNT(*) FROM house"), "1");

  ASSERT_TRUE(exec(s(), "DELETE FROM tenant WHERE id=1"));
  EXPECT_EQ(scalar(s(), "SELECT (SELECT COUNT(*) FROM rent_bill) + (SELECT COUNT(*) FROM tenant_attachment)"), "0");

  ASSERT_TRUE(exec(s(), "INSERT INTO repair_record(house_id, content, created_at) VALUES(1,'水管','t')"));
  EXPECT_FALSE(exec(s(), "DELETE FROM house WHERE id=1"));
  EXPECT_EQ(scalar(s(), "SELECT COUNT(*) FROM house"), "1");
}

TEST_F(StoreRules, UniqueConstraintsAreRecognised) {
  ASSERT_TRUE(exec(s(), "INSERT INTO house(building_name, room_no, created_at) VALUES('3栋','201','t')"));
  ASSERT_TRUE(exec(s(), "INSERT INTO tenant(house_id, name, created_at) VALUES(1,'李四','t')"));
  ASSERT_TRUE(exec(s(), "INSERT INTO rent_bill(tenant_id, bill_month, created_at) VALUES(1,'2024-03','t')"));
  for (auto sql : {"INSERT INTO rent_bill(tenant_id, bill_month, created_at) VALUES(1,'2024-03','t')",
                   "INSERT INTO house(building_name, room_no, created_at) VALUES('3栋','201','t')"}) {
    auto r = exec(s(), sql);
    ASSERT_FALSE(r) << sql;
    EXPECT_TRUE(db::isUniqueViolation(r.error())) << r.error().text;
  }
  ASSERT_TRUE(s().CreateUser("admin", "h", "admin"));
  EXPECT_EQ(testing::errorOf(s().CreateUser(" admin ", "h", "user")), "用户名已存在");
  EXPECT_FALSE(db::isUniqueViolation(Error{"FOREIGN KEY constraint failed"}));
}

TEST_F(StoreRules, IdentifiersAreNeverReused) {
  for (const char* table : {"house", "finance_record"}) {
    std::string insert = std::string("INSERT INTO ") + table +
                         (std::string(table) == "house" ? "(building_name, room_no, created_at) VALUES('a', hex(randomblob(4)), 't')"
                                                        : "(type, created_at) VALUES('income','t')");
    ASSERT_TRUE(exec(s(), insert));
    ASSERT_TRUE(exec(s(), insert));
    ASSERT_TRUE(exec(s(), std::string("DELETE FROM ") + table + " WHERE id=2"));
    ASSERT_TRUE(exec(s(), insert));
    EXPECT_EQ(scalar(s(), std::string("SELECT MAX(id) FROM ") + table), "3") << table;
  }
}

TEST_F(StoreRules, TransactionRollsBackUnlessCommitted) {
  {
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
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(scalar(s(), "SELECT COUNT(*) FROM finance_record"), "1");
}

TEST_F(StoreRules, BoundTextIsNeverSql) {
  std::string evil = "x'); DROP TABLE sys_user; --";
  ASSERT_TRUE(s().CreateUser(evil, "h", "user"));
  auto u = s().GetUserByUsername(evil).value();
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Username, evil);
  EXPECT_EQ(s().CountTables(kEightTables).value(), 8);
}

TEST_F(StoreRules, CloseTwiceIsHarmless) {
  EXPECT_TRUE(s().Close());
  EXPECT_FALSE(s().isOpen());
  EXPECT_TRUE(s().Close());
}

}  // namespace
}  // namespace domus
