/*
 * Reads and writes the key/value rows of sys_config. GetConfig starts from defaults and lets the
 * rows it recognises overwrite them, so a missing or unparsable number leaves the default in place
 * and only engine errors are returned.
 */
#include <charconv>

#include "store/store.h"

namespace domus {
namespace {

// A decimal integer with an optional sign and nothing else (no blanks).
std::optional<int64_t> parseInteger(const std::string& s) {
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  if (begin != end && *begin == '+') ++begin;
  if (begin == end || *begin == '+') return std::nullopt;
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(begin, end, v);
  // The whole text must be used up: "7 days" stops at the blank and is refused, as is a number too
  // large for int64_t.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

}  // namespace

Result<Config> Store::GetConfig() {
  auto l = lease();
  auto st = l.prepare("SELECT config_key, config_value FROM sys_config");
  if (!st) return std::unexpected(st.error());
  Config config{.RentReminderDays = 7, .LastBackupPath = {}};
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    std::string key = st->text(0);
    if (key == "rent_reminder_days") {
      if (auto v = parseInteger(st->text(1))) config.RentReminderDays = *v;
    } else if (key == "last_backup_path") {
      config.LastBackupPath = st->text(1);
    }
  }
  // Checked after the loop, whatever the row held: 0 and 30 stay, while -1 or 31 becomes 7.
  if (config.RentReminderDays < 0 || config.RentReminderDays > 30) config.RentReminderDays = 7;
  return config;
}

Status Store::SetConfigValue(const std::string& key, const std::string& value) {
  return lease().run(
      "INSERT INTO sys_config(config_key, config_value) VALUES(?, ?) "
      "ON CONFLICT(config_key) DO UPDATE SET config_value=excluded.config_value",
      key, value);
}

}  // namespace domus
