// Settings; later also backup, restore and export.
#include "app/app.h"

namespace domus {

Result<Config> App::GetConfig() {
  auto caller = requireAdmin();
  if (!caller) return std::unexpected(caller.error());
  return caller->store->GetConfig();
}

Status App::SaveConfig(const Config& config) {
  auto caller = requireAdmin();
  if (!caller) return std::unexpected(caller.error());
  if (config.RentReminderDays < 0 || config.RentReminderDays > 30) return fail("提前提醒天数需在 0~30 之间");
  // lastBackupPath is only ever written by a backup.
  return caller->store->SetConfigValue("rent_reminder_days", std::to_string(config.RentReminderDays));
}

}  // namespace domus
