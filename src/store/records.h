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

// ---- Spreadsheet import ----

struct ImportSheetInfo {
  int64_t Index = 0;
  std::string Name;
  int64_t RowCount = 0;     // rows holding a value
  int64_t ColumnCount = 0;  // the last column holding a value
};

// A chosen file held for the import under Token until it is committed, cancelled or replaced.
struct ImportWorkbook {
  std::string Token;
  std::string FileName;
  std::vector<ImportSheetInfo> Sheets;
};

struct ImportHeader {
  int64_t Column = 0;  // from 1
  std::string Letter;
  std::string Text;
};

// The column (from 1) each field is read from; 0 is not imported. HouseName is one column holding
// building and room as the tenant list writes them (A栋-101).
struct ImportMapping {
  int64_t BuildingName = 0;
  int64_t RoomNo = 0;
  int64_t HouseName = 0;
  int64_t RoomType = 0;
  int64_t Area = 0;
  int64_t RentPrice = 0;
  int64_t Deposit = 0;
  int64_t Status = 0;
  int64_t Remark = 0;
  int64_t Name = 0;
  int64_t Phone = 0;
  int64_t IDCard = 0;
  int64_t CheckinDate = 0;
  int64_t ExpireDate = 0;
  int64_t PayCycle = 0;
};

struct ImportSheet {
  int64_t HeaderRow = 0;
  std::vector<ImportHeader> Headers;
  std::vector<std::vector<std::string>> SampleRows;  // the first data rows, one text per column
  ImportMapping SuggestedMapping;
};

struct ImportOptions {
  int64_t SheetIndex = 0;
  int64_t HeaderRow = 0;  // 0: found from the headers
  ImportMapping Mapping;
  std::string DefaultBuilding;  // for rows whose building is empty or not mapped
};

struct ImportValues {
  std::string BuildingName;
  std::string RoomNo;
  std::string Name;
  std::string Phone;
  std::string CheckinDate;
  std::string ExpireDate;
};

// One data row as checked: Action "house", "both" (house and tenant) or "tenant" (the house exists);
// Result "ok", "notice" (accepted, with remarks) or "error" (refused, with its one reason).
struct ImportRow {
  int64_t RowNo = 0;
  ImportValues Values;
  std::string Action;
  std::string Result;
  std::vector<std::string> Messages;
};

struct ImportPreview {
  std::vector<ImportRow> Rows;
  int64_t OkCount = 0;  // accepted rows, notices included
  int64_t ErrorCount = 0;
  int64_t NoticeCount = 0;
  int64_t NewHouses = 0;
  int64_t NewTenants = 0;
};

struct ImportResult {
  int64_t HousesCreated = 0;
  int64_t TenantsCreated = 0;
  int64_t Skipped = 0;
  std::string BackupPath;  // the copy taken right before the write; empty when none was taken
};

// Meter billing. Readings are kept in hundredths and prices in ten-thousandths of a yuan by the
// arithmetic; records carry them as plain numbers. A price of 0 means not set.
struct MeterSettings {
  double WaterPrice = 0;
  double ElecPrice = 0;
};

// One house's metering: the flags and own prices (all 0 when the house has no row), the prices in
// effect (0 when missing), and its latest reading.
struct HouseMeter {
  int64_t HouseID = 0;
  std::string HouseName;
  int64_t TenantID = 0;
  std::string TenantName;
  bool WaterMetered = false;
  bool ElecMetered = false;
  bool WaterPriceOwn = false;
  double WaterPrice = 0;
  bool ElecPriceOwn = false;
  double ElecPrice = 0;
  double EffectiveWaterPrice = 0;
  double EffectiveElecPrice = 0;
  std::string LastReadingDate;
  double LastWater = 0;
  double LastElec = 0;
};

// A reading of one house's meters. An empty BillMonth is a baseline. Usage is against the house's
// reading before it (0 for a baseline or the first); the billed fields name the bill that used it
// as its current reading; Frozen is set while any bill uses it.
struct MeterReading {
  int64_t ID = 0;
  int64_t HouseID = 0;
  std::string HouseName;
  std::string ReadingDate;
  std::string BillMonth;
  std::string Kind;  // "regular", "baseline", "moveout"
  double WaterReading = 0;
  double ElecReading = 0;
  bool WaterReset = false;
  double WaterOldFinal = 0;
  double WaterNewStart = 0;
  bool ElecReset = false;
  double ElecOldFinal = 0;
  double ElecNewStart = 0;
  std::string Remark;
  std::string CreatedAt;
  std::string CreatedBy;
  double WaterUsage = 0;
  double ElecUsage = 0;
  int64_t BilledBillID = 0;
  std::string BilledMonth;
  bool Frozen = false;
};

struct SaveReadingResult {
  int64_t ReadingID = 0;
  int64_t BillID = 0;    // the month's bill of the house, 0 when there is none yet
  bool Applied = false;  // its fees now come from the readings
  std::string Note;      // why they do not, when there is a bill
  std::vector<std::string> Warnings;
};

struct ApplySkip {
  int64_t BillID = 0;
  std::string HouseName;
  std::string TenantName;
  std::string Reason;
};

struct ApplyResult {
  std::string Month;
  int64_t Applied = 0;
  std::vector<ApplySkip> Skipped;
};

// The calculation a bill carries. A utility that was not metered has price 0 and its fee columns
// hold the bill's fee as it was. ManualOverride: a metered fee on the bill differs from the one
// computed.
struct BillMeter {
  int64_t BillID = 0;
  int64_t ReadingID = 0;
  int64_t PrevReadingID = 0;
  std::string PrevDate;
  std::string CurDate;
  double WaterPrev = 0;
  double WaterCur = 0;
  double WaterUsage = 0;
  double WaterPrice = 0;
  double WaterFee = 0;
  bool WaterReset = false;
  double ElecPrev = 0;
  double ElecCur = 0;
  double ElecUsage = 0;
  double ElecPrice = 0;
  double ElecFee = 0;
  bool ElecReset = false;
  double BeforeWaterFee = 0;
  double BeforeElecFee = 0;
  std::string AppliedAt;
  std::string AppliedBy;
  bool ManualOverride = false;
};

// Reminder texts (催租文案): the two templates and the payment line, all settings rows.
struct ReminderTemplates {
  std::string Overdue;
  std::string Upcoming;
  std::string PayInfo;
};

// The text rendered for one unpaid bill; Kind is "overdue" or "upcoming" (the template used).
struct ReminderText {
  int64_t BillID = 0;
  std::string Kind;
  std::string Text;
};

// How often a bill's reminder text was copied, and the timestamp of the last copy.
struct RemindStat {
  int64_t BillID = 0;
  int64_t Count = 0;
  std::string LastCopiedAt;
};

// One month of the ledger trend: sums as on the dashboard, the deposit entries among them apart.
struct TrendMonth {
  std::string Month;
  double Income = 0;
  double Outcome = 0;
  double Net = 0;
  double DepositIncome = 0;
  double DepositOutcome = 0;
};

// Consecutive months, oldest first, from From through To (both "YYYY-MM").
struct FinanceTrend {
  std::vector<TrendMonth> Months;
  std::string From;
  std::string To;
};

}  // namespace domus

// ---- Receipts ----
namespace domus {

// A receipt as issued: a frozen copy of its source, never re-read from it. RefID names the source
// of its kind: "bill" a rent bill, "deposit" a deposit record (TotalFee its amount, PaidDate the day
// it was received), "refund" a move-out settlement (TotalFee what was paid back, PaidDate the day
// of the settlement); the last two have no month and no fees. Mismatch is derived for a valid bill
// receipt whose bill still exists: "" when they agree, "金额不一致" when a fee or the total
// changed, "收款日期已变更" when it was collected again.
struct Receipt {
  int64_t ID = 0;
  std::string ReceiptNo;
  std::string Kind;
  int64_t RefID = 0;
  int64_t TenantID = 0;
  std::string TenantName;
  std::string HouseName;
  std::string BillMonth;
  double RentFee = 0;
  double WaterFee = 0;
  double ElecFee = 0;
  double OtherFee = 0;
  double TotalFee = 0;
  std::string TotalUpper;
  std::string WaterDetail;
  std::string ElecDetail;
  std::string PaidDate;
  std::string PayMethod;
  std::string Payee;
  std::string Remark;
  std::string Status;  // "valid" or "void"
  std::string VoidReason;
  std::string VoidedAt;
  int64_t PrintCount = 0;
  std::string LastPrintedAt;
  std::string IssuedAt;
  std::string IssuedBy;
  std::string Mismatch;
};

// What the issuer fills in; the rest of a receipt comes from the bill.
struct ReceiptInput {
  std::string PayMethod;
  std::string Payee;
  std::string Remark;
};

// The receipt header and defaults. Paper "a5" (A5 landscape) or "a4x2" (A4 with two copies).
struct ReceiptSettings {
  std::string Title;
  std::string Prefix;
  std::string Payee;
  std::string Paper;
  bool OpenAfter = false;
};

// The receipt list's filters: Month is the bill's month; Status "valid" or "void"; "" or "all" is
// no filter. Keyword over number, tenant and house.
struct ReceiptFilter {
  std::string Keyword;
  std::string Month;
  std::string Status;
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

// ---- Deposits, move-out settlements and contract renewals ----
namespace domus {

// A deposit received for a tenant, with copies of the names so it outlives the tenant row.
// SettlementID 0: still held. TenantExists and LedgerEntryExists are looked up by the listing.
struct Deposit {
  int64_t ID = 0;
  int64_t TenantID = 0;
  std::string TenantName;
  std::string HouseName;
  double Amount = 0;
  std::string ReceivedDate;
  std::string PayMethod;
  int64_t FinanceID = 0;
  int64_t SettlementID = 0;
  std::string Remark;
  std::string CreatedAt;
  std::string CreatedBy;
  bool TenantExists = false;
  bool LedgerEntryExists = false;
};

// The deposits a tenant still holds, for the tenant table's tag.
struct DepositSummary {
  int64_t TenantID = 0;
  double Held = 0;
  int64_t Count = 0;
};

// What becomes of one unpaid bill at move-out: "deduct", "collect", "waive" or "debt".
struct BillTreatment {
  int64_t BillID = 0;
  std::string Treatment;
};

// A line typed into the settlement: "damage", "cleaning", "other" (kept from the deposit) or
// "return" (paid back to the tenant).
struct MoveOutLineInput {
  std::string Kind;
  std::string Description;
  double Amount = 0;
};

// The meters at move-out; a utility not given is missing (0 is a reading).
struct MoveOutReading {
  bool WaterGiven = false;
  double Water = 0;
  bool ElecGiven = false;
  double Elec = 0;
};

struct MoveOutInput {
  std::string MoveOutDate;
  MoveOutReading Readings;
  std::vector<BillTreatment> BillTreatments;
  std::string UtilityTreatment;
  std::vector<MoveOutLineInput> Lines;
  bool ShortfallReceived = false;
  std::string RefundMethod;
  std::string Remark;
};

// One line of a settlement. Kind "bill", "utility", "damage", "cleaning", "other" or "return";
// Treatment only means something for bills and the utility line.
struct SettlementLine {
  int64_t ID = 0;
  std::string Kind;
  std::string Treatment;
  std::string Description;
  double Amount = 0;
  int64_t BillID = 0;
  std::string BillMonth;
  int64_t ReadingID = 0;
  int64_t FinanceID = 0;
};

// A ledger entry the settlement writes.
struct PlannedEntry {
  std::string Type;
  std::string Subject;
  double Amount = 0;
  std::string Remark;
};

// The settlement as it would be written; Problems are the refusals a confirmation would meet,
// in the order it checks them (empty: it can be confirmed).
struct MoveOutPreview {
  double DepositHeld = 0;
  std::vector<SettlementLine> Lines;
  double DeductTotal = 0;
  double ReturnTotal = 0;
  double Refund = 0;
  double Shortfall = 0;
  double Debt = 0;
  std::vector<PlannedEntry> LedgerPlan;
  std::vector<std::string> Problems;
};

struct MoveOutDone {
  int64_t SettlementID = 0;
  int64_t ArchiveID = 0;
  double Refund = 0;
  double Shortfall = 0;
};

struct MoveOutSettlement {
  int64_t ID = 0;
  int64_t TenantID = 0;
  std::string TenantName;
  int64_t HouseID = 0;
  std::string HouseName;
  std::string MoveoutDate;
  double DepositHeld = 0;
  double DeductTotal = 0;
  double ReturnTotal = 0;
  double RefundAmount = 0;
  double Shortfall = 0;
  bool ShortfallReceived = false;
  double DebtAmount = 0;
  std::string RefundMethod;
  int64_t RefundFinanceID = 0;
  std::string Remark;
  std::string CreatedAt;
  std::string CreatedBy;
};

// A tenant who moved out, as listed in 历史租客.
struct ArchivedTenant {
  int64_t ID = 0;
  int64_t TenantID = 0;
  std::string Name;
  std::string Phone;
  int64_t HouseID = 0;
  std::string HouseName;
  std::string CheckinDate;
  std::string ExpireDate;
  std::string MoveoutDate;
  int64_t SettlementID = 0;
  double DepositHeld = 0;
  double Refund = 0;
  double Debt = 0;
  std::string ArchivedAt;
};

// A bill as it was at move-out. Treatment: "paid" (collected before), or what the settlement did.
struct ArchivedBill {
  int64_t ID = 0;
  std::string BillMonth;
  double RentFee = 0;
  double WaterFee = 0;
  double ElecFee = 0;
  double OtherFee = 0;
  double TotalFee = 0;
  bool IsPaid = false;
  std::string PaidTime;
  std::string DueDate;
  std::string Treatment;
};

// One contract row: the original terms, or a renewal with the rent from RentFromMonth on
// ('' is from check-in).
struct Contract {
  int64_t ID = 0;
  int64_t TenantID = 0;
  std::string Kind;
  std::string StartDate;
  std::string EndDate;
  double Rent = 0;
  std::string RentFromMonth;
  std::string Remark;
  std::string CreatedAt;
  std::string CreatedBy;
};

struct ArchiveDetail {
  ArchivedTenant Tenant;
  std::string IDCard;
  std::string PayCycle;
  std::vector<ArchivedBill> Bills;
  std::vector<Contract> Contracts;
  std::vector<Deposit> Deposits;
  MoveOutSettlement Settlement;
  std::vector<SettlementLine> Lines;
  std::vector<Attachment> Attachments;
};

// What a deposit of a deleted tenant was closed with.
struct OrphanSettle {
  double Refund = 0;
  std::string Method;
  std::string Remark;
};

struct RenewInput {
  std::string NewEndDate;
  bool ChangeRent = false;
  double NewRent = 0;
  std::string RentFromMonth;
  bool UpdateHouseRent = false;
  std::string Remark;
};

struct RenewResult {
  int64_t Adjusted = 0;
  std::vector<ApplySkip> Skipped;
};

}  // namespace domus
