#pragma once
// Plain records exchanged between store, app and page. Field order is the JSON key order.
#include <cstdint>
#include <string>

namespace domus {

struct User {
  int64_t ID = 0;
  std::string Username;
  std::string PasswordHash;  // never crosses to the page
  std::string Role;
  bool IsDisabled = false;
  std::string CreatedAt;
};

struct SessionUser {
  int64_t ID = 0;
  std::string Username;
  std::string Role;
  bool IsAdmin = false;
};

struct Config {
  int64_t RentReminderDays = 0;
  std::string LastBackupPath;
};

}  // namespace domus
