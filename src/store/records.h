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

// A rentable unit. TenantID and TenantName are derived from the current tenant (the tenant row of
// greatest id in the house) and only filled by listings; saving ignores them and CreatedAt.
struct House {
  int64_t ID = 0;
  std::string BuildingName;
  std::string RoomNo;
  std::string RoomType;
  double Area = 0;
  double RentPrice = 0;
  double Deposit = 0;
  std::string Status;
  std::string Remark;
  std::string CreatedAt;
  int64_t TenantID = 0;
  std::string TenantName;
};

// A repair request for one house. HouseName (building-room) is filled by the listing only.
struct Repair {
  int64_t ID = 0;
  int64_t HouseID = 0;
  std::string Content;
  double Cost = 0;
  std::string Status;
  std::string CreateUser;
  std::string CreatedAt;
  std::string HouseName;
};

// One ledger entry; its month is the month of CreatedAt, which edits never change.
struct Finance {
  int64_t ID = 0;
  std::string Type;  // "income" or "outcome"
  double Amount = 0;
  std::string Subject;
  std::string Remark;
  std::string CreatedAt;
};

struct Config {
  int64_t RentReminderDays = 0;
  std::string LastBackupPath;
};

}  // namespace domus
