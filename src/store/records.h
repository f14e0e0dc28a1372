#pragma once
// Plain records exchanged between store, app and page. Field order is the JSON key order.
#include <cstdint>
#include <string>
#include <vector>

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

// An unpaid bill that falls due within the reminder window ("upcoming", Days until due; 0 is today)
// or has passed its due date ("overdue", Days since).
struct Reminder {
  int64_t BillID = 0;
  std::string HouseName;
  std::string TenantName;
  std::string BillMonth;
  double TotalFee = 0;
  std::string DueDate;
  std::string Status;
  int64_t Days = 0;
};

// A tenant whose contract ends within the window; Days from today (0 is today).
struct ContractReminder {
  int64_t TenantID = 0;
  std::string HouseName;
  std::string TenantName;
  std::string ExpireDate;
  int64_t Days = 0;
};

struct ReminderBundle {
  std::vector<Reminder> Upcoming;
  std::vector<Reminder> Overdue;
  std::vector<ContractReminder> ContractExpiring;
  int64_t ReminderDays = 0;
};

struct DashboardStats {
  int64_t TotalHouses = 0;
  int64_t Vacant = 0;
  int64_t Rented = 0;
  int64_t Repairing = 0;
  int64_t ArrearsCount = 0;
  double ArrearsAmount = 0;
  int64_t UpcomingCount = 0;
  double UpcomingAmount = 0;
  int64_t TenantCount = 0;
};

// The home screen's figures. The month's ledger figures are left 0 for anyone but an administrator.
struct Dashboard {
  std::string Today;
  DashboardStats Stats;
  std::vector<Reminder> Upcoming;
  std::vector<Reminder> Overdue;
  std::vector<ContractReminder> ContractExpiring;
  double MonthIncome = 0;
  double MonthOutcome = 0;
  double MonthNet = 0;
  int64_t ReminderDays = 0;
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

// One tenant's bill for one month. HouseName, TenantName and Phone are joined from the tenant and its
// current house when read; Status and the day counts are derived by ApplyBillStatus and never stored.
// Saving computes TotalFee itself and ignores it, CreatedAt and the joined and derived fields.
struct Bill {
  int64_t ID = 0;
  int64_t TenantID = 0;
  std::string BillMonth;
  double RentFee = 0;
  double WaterFee = 0;
  double ElecFee = 0;
  double OtherFee = 0;
  double TotalFee = 0;
  bool IsPaid = false;
  std::string PaidTime;
  std::string DueDate;
  std::string CreatedAt;
  std::string HouseName;
  std::string TenantName;
  std::string Phone;
  std::string Status;
  int64_t DaysOverdue = 0;
  int64_t DaysToDue = 0;
};

// The bill list's filters: an empty value or "all" is no filter.
struct BillFilter {
  std::string Month;
  std::string Status;
  std::string Keyword;
};

// Automatic backups. The policy is kept in sys_config; Dir empty means the data folder's backups
// subfolder, which EffectiveDir names (derived, ignored when saving).
struct AutoBackupSettings {
  bool Enabled = false;
  bool OnExit = false;
  int64_t KeepDays = 0;
  int64_t KeepWeeks = 0;
  std::string Dir;
  std::string EffectiveDir;
};

// Rows of the main tables in one backup, as its verification counted them.
struct AutoBackupCounts {
  int64_t House = 0;
  int64_t Tenant = 0;
  int64_t RentBill = 0;
  int64_t FinanceRecord = 0;
};

// One automatic backup as its verification record describes it. Trigger is daily, exit,
// manual-auto or before-import.
struct AutoBackupEntry {
  std::string FileName;
  std::string CreatedAt;
  std::string Trigger;
  int64_t SizeBytes = 0;
  bool Verified = false;
  std::string Error;
  AutoBackupCounts Counts;
};

// The job's last result: the last verified backup, and the last failure since then with its time.
struct AutoBackupStatus {
  std::string LastAt;
  std::string LastFile;
  std::string LastError;
  std::string LastErrorAt;
  bool Running = false;
};

}  // namespace domus
