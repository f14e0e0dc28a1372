/*
 * Checks that the rent reminder window survives bad data: a text in sys_config is read back as 0
 * to 30 days or else as 7, and SaveConfig refuses a number outside that range. The helpers go past
 * the App methods to the store, so a value can be written by one route and read by another.
 */
#include "support.h"

namespace domus {
namespace {

using testing::AppFixture;
using testing::errorOf;

class Settings : public AppFixture {
 protected:
  std::string stored(const std::string& key, const std::string& column = "config_value") {
    auto l = store().lease();
    auto st = l.prepare("SELECT " + column + " FROM sys_config WHERE config_key=?");
    st->bind(1, key);
    return *st->step() ? st->text(0) : "<none>";
  }
  void setStored(const std::string& value) { ASSERT_TRUE(store().SetConfigValue("rent_reminder_days", value)); }
};

TEST_F(Settings, StoredReminderValuesReadAsSevenUnlessValid) {
  EXPECT_EQ(store().GetConfig().value().RentReminderDays, 7);
  EXPECT_EQ(store().GetConfig().value().LastBackupPath, "");
  struct Case {
    const char* value;
    int64_t days;
  } cases[] = {{"abc", 7},
               {" 5", 7},
               {"5 ", 7},
               {"45", 7},
               {"-1", 7},
               {"0", 0},
               {"30", 30},
               {"31", 7},
               {"", 7},
               {"+5", 5},
               {"99999999999999999999", 7},
               {"12", 12}};
  for (const auto& c : cases) {
    setStored(c.value);
    EXPECT_EQ(store().GetConfig().value().RentReminderDays, c.days) << c.value;
  }
}

TEST_F(Settings, SaveConfig) {
  signIn("boss", "admin");
  ASSERT_TRUE(store().SetConfigValue("last_backup_path", "/backups/a.db"));
  ASSERT_TRUE(methods_.run<&App::SaveConfig>(Config{30, "/elsewhere.db"}));
  EXPECT_EQ(stored("rent_reminder_days"), "30");
  EXPECT_EQ(stored("rent_reminder_days", "remark"), "租金到期提前提醒天数");  // the upsert keeps the remark
  EXPECT_EQ(stored("last_backup_path"), "/backups/a.db");
  EXPECT_EQ(stored("last_backup_path", "remark"), "");
  // A refused save must leave the 30 stored above untouched.
  for (int64_t bad : {31, -1})
    EXPECT_EQ(errorOf(methods_.run<&App::SaveConfig>(Config{bad, ""})), "提前提醒天数需在 0~30 之间");
  EXPECT_EQ(stored("rent_reminder_days"), "30");

  auto config = methods_.run<&App::GetConfig>().value();
  EXPECT_EQ(config.RentReminderDays, 30);
  EXPECT_EQ(config.LastBackupPath, "/backups/a.db");
}

}  // namespace
}  // namespace domus
