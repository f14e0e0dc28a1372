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

struct Config {
  int64_t RentReminderDays = 0;
  std::string LastBackupPath;
};

// A tenant in one house. HouseName, Deposit and the counts are derived by the listings (inner join to
// the house, counts over the tenant's attachment rows); saving ignores them and CreatedAt.
struct Tenant {
  int64_t ID = 0;
  int64_t HouseID = 0;
  std::string Name;
  std::string Phone;
  std::string IDCard;
  std::string CheckinDate;
  std::string ExpireDate;
  std::string PayCycle;
  std::string CreatedAt;
  std::string HouseName;
  double Deposit = 0;
  int64_t AttachmentCount = 0;
  int64_t IDCardCount = 0;
  int64_t ContractCount = 0;
};

// One attached file: the name as chosen and the path of the managed copy. Exists is looked up by
// each listing and false elsewhere.
struct Attachment {
  int64_t ID = 0;
  int64_t TenantID = 0;
  std::string FileName;
  std::string FilePath;
  std::string FileType;
  std::string CreatedAt;
  bool Exists = false;
};

}  // namespace domus
