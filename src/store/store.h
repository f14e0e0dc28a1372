#pragma once
// The store: the one connection to domusfeld.db and every operation on it, one source file per
// table family. All database work of the process is serialised on this connection.
#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/db.h"
#include "store/records.h"

namespace domus {

// What every write answers on a file written by a newer version.
extern const char* const kNewerFile;

// The schema steps (schema.cpp), in the order they run at every open.
std::span<const char* const> schemaSteps();

// The house listing's SELECT for the given filters: keyword parameters first (three), then status.
// Shared with the plan check and the benchmark so they look at the very query the store runs.
std::string houseListSql(bool byKeyword, bool byStatus);

// The tenant listing's SELECT: keyword parameters first (four), then the house id.
std::string tenantListSql(bool byKeyword, bool byHouse);

// The bill listing's SELECT: the month parameter first, then the keyword pattern (one parameter used
// for all four columns). Shared with the benchmark so it reads the very rows the store reads.
std::string billListSql(bool byMonth, bool byKeyword);

// Fills a bill's derived status and day counts from its paid flag, its due date (the 5th of its month
// when empty; the record only), today's date and the reminder window in days.
void ApplyBillStatus(Bill& bill, int64_t reminderDays, std::string_view today);

// How many bills a generation run added, and what stopped it early, if anything.
struct Generated {
  int64_t created = 0;
  std::optional<Error> error;
};

// The repair listing's SELECT: keyword parameters first (three), then status.
std::string repairListSql(bool byKeyword, bool byStatus);
// The ledger listing's SELECT: month pattern first, then type, then the keyword (twice).
std::string financeListSql(bool byMonth, bool byType, bool byKeyword);
// The month's sums per type; one parameter, the whole LIKE pattern.
extern const char* const kFinanceMonthSumSql;
// The month text the ledger filters by: trimmed and cut to its first 7 bytes.
std::string financeMonth(std::string_view month);

// Every bill reading's SELECT (the bill with its tenant's house name, name and phone) up to its
// WHERE, and the reader of one of its rows.
extern const char* const kBillSelectSql;
Bill readBillRow(const db::Stmt& row);
// The unpaid bills of the reminders, in stored due-date order; no parameters.
extern const std::string kReminderBillsSql;
// The expiring-contract query: two parameters, the first and the last date of the window.
extern const char* const kExpiringContractsSql;

// The inserts behind InsertHouse and InsertTenant on a held connection, inside the caller's
// transaction (the tenant's occupancy check and house status included), for writers of many rows.
Result<int64_t> insertHouseRow(const db::Lease& lease, const House& house);
Result<int64_t> insertTenantRow(const db::Lease& lease, const Tenant& tenant);

// One row of a spreadsheet import: a new house (ID 0) or an existing one, and perhaps its tenant.
struct ImportItem {
  House house;
  std::optional<Tenant> tenant;
};
struct ImportWritten {
  int64_t houses = 0;
  int64_t tenants = 0;
};

// Meter billing (meter.cpp).
// The listings' SELECTs, shared with the benchmark: house meters (no parameters), readings (house
// id ?1, month ?2) and bill calculations (the month).
extern const char* const kHouseMeterListSql;
std::string readingListSql(bool byHouse, bool byMonth);
std::string billMeterListSql(bool byMonth);
// A bill's calculation on a held connection, for the writers that read it inside their own
// transaction (the receipt's snapshot).
Result<std::optional<BillMeter>> billMeterOf(const db::Lease& lease, int64_t billId);

// Reminder texts (remind.cpp): the shipped templates.
extern const char* const kDefaultOverdueTemplate;
extern const char* const kDefaultUpcomingTemplate;
// A bill's copy counts: one parameter, the bill ids as a JSON array text.
extern const char* const kRemindStatsSql;
// Ledger trend (trend.cpp). One month's income and expense sums, and the deposit entries among
// them, over created_at in [?1, ?2).
extern const char* const kFinanceTrendSql;
// The month `delta` months after a "YYYY-MM" month (before it when negative); "" for no month.
std::string shiftMonth(std::string_view month, int64_t delta);

// ---- Receipts (receipt.cpp) ----
// The receipt tables, indexes, triggers and settings rows; run by Open after the schema.
// The receipt listing's SELECT: month parameter first, then the keyword pattern (one parameter for
// the three columns), then status. Shared with the benchmark.
std::string receiptListSql(bool byMonth, bool byKeyword, bool byStatus);
Receipt readReceiptRow(const db::Stmt& row);

// How IssueReceipt numbers and checks a receipt. The numbers' high-water mark is also kept outside
// the database (a restore cannot roll it back): `mark` reads it for a year, `keepMark` writes it
// before the commit (and again with the old value if the commit fails). Neither may use the store.
struct ReceiptIssue {
  ReceiptInput input;
  std::string prefix;
  std::string issuedBy;
  // The issuer's fields, checked after the source's own checks in the transaction (an empty means
  // of payment is first taken from a deposit or refund); may complete the input (a default payee).
  // Its error ends the issue.
  std::function<Status(ReceiptInput&)> check;
  std::function<Result<int64_t>(const std::string& year)> mark;
  std::function<Status(const std::string& year, int64_t last)> keepMark;
  // A reissue: this valid receipt is voided with the reason in the same transaction.
  int64_t voiding = 0;
  std::string voidReason;
};

// ---- Deposits and move-out (deposit.cpp, settle.h) ----
// The archive listing's SELECT: one parameter, the keyword pattern. Shared with the benchmark.
std::string archiveListSql(bool byKeyword);
// The deposit listing's SELECT for a status ('held', 'settled', else all): one parameter, the
// tenant id (0 or below = every tenant). Shared with the benchmark.
std::string depositListSql(std::string_view status);
// The move-out reading of a house (meter.cpp), written in the caller's transaction as a reading of
// kind "moveout" with no month, and its utilities priced from the house's reading before it. A
// house without meters gives metered false; a refusal of the reading is the problem, with nothing
// priced.
struct MoveOutCharge {
  bool metered = false;
  int64_t readingId = 0;
  int64_t cents = 0;
  std::string description;
  std::string problem;
};
Result<MoveOutCharge> writeMoveOutReading(const db::Lease& lease, int64_t houseId, const std::string& date,
                                          const MoveOutReading& given, const std::string& who);
// Collects a bill in the caller's transaction as SetBillPaid does; gives the income entry's id.
Result<int64_t> collectBillRow(const db::Lease& lease, int64_t billId, const std::string& paidTime);

// How a move-out runs: checked and computed always; written (settlement, ledger, archive, the
// tenant's removal) only when confirm is set and nothing stands in the way.
struct MoveOutRun {
  MoveOutInput input;
  std::string who;
  bool confirm = false;
  // Copies the tenant's attachment files for the archive row, before the commit; gives the
  // copies' paths in order. Its error ends the move-out with nothing written.
  std::function<Result<std::vector<std::string>>(int64_t archiveId, const std::vector<Attachment>&)> archiveFiles;
};
struct MoveOutOutcome {
  MoveOutPreview preview;
  MoveOutDone done;
  std::vector<std::string> removedPaths;  // the original managed files, to remove after the commit
};

class Store {
 public:
  // Opens or creates the database at path and prepares it: settings, schema, default row.
  static Result<std::unique_ptr<Store>> Open(const std::string& path);
  // Opens another database file read-only, to look at it. The file is taken as it is on disk:
  // nothing is written beside it and a log lying next to it is not read.
  static Result<std::unique_ptr<Store>> OpenReadOnly(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The number of the last schema step: what user_version says once a file has every step.
  static int64_t SchemaVersion();
  // The file was written by a newer version (its user_version lies beyond the last step): the
  // steps were not run on it, every read works and every write fails with kNewerFile.
  bool isNewerFile() const { return newer_; }

  // Closes the handle; does nothing on a store without one.
  Status Close();
  const std::string& Path() const { return path_; }
  bool isOpen() const;

  // Exclusive use of the connection; waits while another operation holds it.
  db::Lease lease();

  // Number of tables in the schema (a quick integrity probe).
  Result<int64_t> CountTables();
  // How many of the names exist as tables.
  Result<int64_t> CountTables(const std::vector<std::string>& names);
  // The engine's own check of every page and index: false when the file is damaged.
  Result<bool> IsIntact();

  // Moves every committed change into the main file and empties the log.
  Status Checkpoint();
  // Runs fn right after a full checkpoint with the connection still held, so the main file holds
  // every committed change and no write can come between. A failed checkpoint is reported as
  // "整理数据库失败: ..." and fn is not run.
  Status WhileCheckpointed(const std::function<Status()>& fn);

  // Accounts (user.cpp).
  Result<bool> HasAnyUser();
  Result<int64_t> CountAdmins();
  Result<int64_t> CreateUser(const std::string& username, const std::string& hash, const std::string& role);
  Result<std::optional<User>> GetUserByUsername(const std::string& username);
  Result<std::optional<User>> GetUser(int64_t id);
  Result<std::vector<User>> ListUsers();
  Status UpdatePassword(int64_t id, const std::string& hash);
  Status SetUserDisabled(int64_t id, bool disabled);
  Status DeleteUser(int64_t id);

  // Check-then-write sequences, each under one immediate transaction so overlapping calls (from
  // this process or another on the same file) cannot both pass the check.
  enum class Guarded { Done, AlreadyExists, NotFound, LastAdmin };
  // Creates the first administrator only while no account exists.
  Result<Guarded> CreateFirstAdmin(const std::string& username, const std::string& hash);
  // Disables or enables an account; disabling an administrator needs at least two administrators,
  // and at least one other enabled one.
  Result<Guarded> SetUserDisabledGuarded(int64_t id, bool disabled);
  // Deletes an account; an administrator only while at least two administrators exist.
  Result<Guarded> DeleteUserGuarded(int64_t id);

  // Houses (house.cpp). Filters are trimmed; an empty filter, or the status "all", is no filter.
  Result<std::vector<House>> ListHouses(const std::string& keyword, const std::string& status);
  // id, building, room and status only, in listing order.
  Result<std::vector<House>> ListHouseOptions();
  // Without the derived tenant fields; none when no row has the id.
  Result<std::optional<House>> GetHouse(int64_t id);
  Result<int64_t> InsertHouse(const House& house);
  // Overwrites everything but created_at; an id matching no row changes nothing.
  Status UpdateHouse(const House& house);
  // Refused while tenants live there; the engine refuses while repair records remain.
  Status DeleteHouse(int64_t id);
  Result<int64_t> CountHouses();
  // vacant, rented and repairing always present.
  Result<std::map<std::string, int64_t>> HouseStatusCounts();

  // Tenants (tenant.cpp). Every write keeps the house statuses in the same transaction, and the
  // occupancy checks run inside that transaction's immediate lock, so two overlapping saves (from
  // this process or another on the same file) cannot both put a tenant into one house.
  // Keyword over name, phone, building and room (trimmed; never the ID-card number); house id 0 or
  // below is every house. Ordered by building, then room.
  Result<std::vector<Tenant>> ListTenants(const std::string& keyword, int64_t houseId);
  Result<std::optional<Tenant>> GetTenant(int64_t id);
  Result<int64_t> TenantCountByHouse(int64_t houseId);
  // Refused with "该房源已有租客，请先在租客列表中处理" while the house has a tenant; sets it rented.
  Result<int64_t> InsertTenant(const Tenant& tenant);
  // "租客不存在" when the row is gone; a move into an occupied house is refused with "目标房源已有租客".
  // A move sets the old house vacant once nobody is left there, and the new one rented.
  Status UpdateTenant(const Tenant& tenant);
  // Deletes the tenant with its bills and attachment rows (by cascade) and sets the house vacant once
  // nobody is left there. Gives the paths of the attachment rows deleted with it, so the caller can
  // remove the copies after the commit; an id matching no tenant deletes nothing.
  Result<std::vector<std::string>> DeleteTenant(int64_t id);

  // Attachments (attachment.cpp). Exists is left false: looking at the disk is the caller's part.
  Result<std::vector<Attachment>> ListAttachments(int64_t tenantId);
  Result<int64_t> InsertAttachment(int64_t tenantId, const std::string& fileName, const std::string& filePath,
                                   const std::string& fileType);
  Result<std::optional<Attachment>> GetAttachment(int64_t id);
  Status DeleteAttachment(int64_t id);

  // Rent bills (bill.cpp). A collected bill has one income entry in the ledger, found again by the
  // link kept in bill_income and, for entries posted before the link, by the bill's number at the
  // start of its remark.
  Result<std::vector<Bill>> ListBills(const BillFilter& filter, int64_t reminderDays);
  // With the joined fields, without the derived ones; none when no bill (or no tenant or house row).
  Result<std::optional<Bill>> GetBill(int64_t id);
  // A second bill for one tenant and month is refused with "该租客该账期已存在账单".
  Result<int64_t> InsertBill(const Bill& bill);
  // Tenant, month, fees, total and due date; the paid state, created_at and the ledger stay.
  Status UpdateBill(const Bill& bill);
  // Sets the paid state and replaces (paid) or removes (not paid) the bill's income entry, in one
  // transaction that also reads the bill. An empty paidTime means today.
  Status SetBillPaid(int64_t id, bool paid, const std::string& paidTime);
  // Deletes the bill and its income entry; an id matching no bill still clears entries of its number.
  Status DeleteBill(int64_t id);
  // A bill for the month for every tenant with a house, at the house's rent; existing bills are
  // skipped. One statement per bill, so bills added before a failure stay.
  Generated GenerateBills(const std::string& month);

  // Repairs (repair.cpp). Keyword over content, building and room separately; exact status; newest
  // first.
  Result<std::vector<Repair>> ListRepairs(const std::string& keyword, const std::string& status);
  Result<int64_t> InsertRepair(const Repair& repair);
  // Content, cost and status only; an id matching no row changes nothing.
  Status UpdateRepair(const Repair& repair);
  Status DeleteRepair(int64_t id);

  // Ledger (finance.cpp). The month filter is a prefix of created_at; "" or "all" is no filter.
  Result<std::vector<Finance>> ListFinances(const std::string& month, const std::string& type,
                                            const std::string& keyword);
  Result<int64_t> InsertFinance(const Finance& entry);
  // Type, amount, subject and remark; created_at, and so the entry's month, stays.
  Status UpdateFinance(const Finance& entry);
  // A bill the entry was posted for stays paid and loses its link to it (a trigger of the schema).
  Status DeleteFinance(int64_t id);
  struct MonthTotals {
    double income = 0;
    double outcome = 0;
  };
  // Unrounded sums of the month's income and expense entries; an empty month is the current one.
  Result<MonthTotals> SumFinanceByMonth(const std::string& month);

  // Reminders and the dashboard (reminder.cpp).
  struct ReminderLists {
    std::vector<Reminder> upcoming;  // soonest due first
    std::vector<Reminder> overdue;   // longest overdue first
  };
  // Every unpaid bill whose tenant and house exist, classified by the bill status rule with this
  // window; bills due further ahead (or without a due date) are in neither list.
  Result<ReminderLists> ListReminderBills(int64_t window);
  // Tenants whose contract ends from today through today + days (text comparison), soonest first.
  Result<std::vector<ContractReminder>> ListExpiringContracts(int64_t days);
  // Tenants whose house row exists, as the tenant list would show them.
  Result<int64_t> CountListedTenants();

  // Spreadsheet import (import.cpp): every item in one transaction, with the semantics of
  // InsertHouse and InsertTenant; the first failure writes nothing at all.
  Result<ImportWritten> ImportRows(const std::vector<ImportItem>& items);

  // Reminder texts (remind.cpp). A template row missing from the settings reads as its default.
  Result<ReminderTemplates> GetReminderTemplates();
  // The three rows in one transaction.
  Status SaveReminderTemplates(const ReminderTemplates& templates);
  // One copy of a bill's text; a bill deleted meanwhile logs nothing.
  Status LogReminderCopy(int64_t billId, const std::string& kind, const std::string& copiedBy);
  // The bills among these that were ever copied, by bill id.
  Result<std::vector<RemindStat>> ListRemindStats(const std::vector<int64_t>& billIds);

  // Ledger trend (trend.cpp): unrounded sums of the `count` months ending with `last` ("YYYY-MM"),
  // oldest first, a zero month where there are no entries; Net is left to the caller.
  Result<std::vector<TrendMonth>> SumFinanceByMonths(const std::string& last, int64_t count);

  // Settings (config.cpp).
  Result<Config> GetConfig();
  Status SetConfigValue(const std::string& key, const std::string& value);

  // Meter billing (meter.cpp). Every write checks and writes under one immediate transaction; who
  // is the signed-in user's name, kept with what they wrote.
  Result<MeterSettings> GetMeterSettings();
  // Prices already checked; 0 is stored as not set.
  Status SetMeterSettings(const MeterSettings& settings);
  // Every house, with its metering (flags 0 when it has none), prices in effect and latest reading.
  Result<std::vector<HouseMeter>> ListHouseMeters();
  // Flags and own prices; an own price is kept only while it is in use.
  Status SaveHouseMeter(const HouseMeter& meter);
  // House id 0 or below is every house, "" or "all" every month; newest first.
  Result<std::vector<MeterReading>> ListReadings(int64_t houseId, const std::string& month);
  // Checks the reading, writes it (id 0 adds, else edits the house's latest while no bill uses
  // it), then prices the house's bill of its month if there is one.
  Result<SaveReadingResult> SaveReading(const MeterReading& reading, bool overwriteManual, const std::string& who);
  // The month's readings of several houses: all or none are written; a refusal names the house.
  Result<std::vector<SaveReadingResult>> SaveReadings(const std::string& month,
                                                      const std::vector<MeterReading>& readings,
                                                      const std::string& who);
  // Only the house's latest reading, and only while no bill uses it.
  Status DeleteReading(int64_t id);
  // Prices the month's unpaid bills of metered houses from their readings; fees typed or changed
  // by hand are skipped unless overwriteManual. A missing price refuses the whole run.
  Result<ApplyResult> ApplyMeterCharges(const std::string& month, bool overwriteManual, const std::string& who);
  // Puts back the fees from before the calculation and drops it; refused once the bill is collected.
  Status UnapplyMeterCharge(int64_t billId);
  // "" or "all" is every month.
  Result<std::vector<BillMeter>> ListBillMeters(const std::string& month);
  Result<std::optional<BillMeter>> GetBillMeter(int64_t billId);

  // Receipts (receipt.cpp). A receipt is never changed but for its void mark and print count.
  Result<ReceiptSettings> GetReceiptSettings();
  Status SaveReceiptSettings(const ReceiptSettings& settings);
  Result<std::optional<Receipt>> GetReceipt(int64_t id);
  // The valid receipt of a source, if any: kind "bill", "deposit" or "refund" and that source's id.
  Result<std::optional<Receipt>> GetValidReceipt(const std::string& kind, int64_t refId);
  // Newest first.
  Result<std::vector<Receipt>> ListReceipts(const ReceiptFilter& filter);
  // Numbers and stores a snapshot of the source, in one immediate transaction, from the one
  // sequence of numbers. Kind "bill": the bill must exist ("账单不存在") and be collected; kind
  // "deposit": a deposit record, held or settled; kind "refund": a move-out settlement that paid
  // something back. The source may have no valid receipt yet.
  Result<Receipt> IssueReceipt(const std::string& kind, int64_t refId, const ReceiptIssue& issue);
  Status VoidReceipt(int64_t id, const std::string& reason);
  // One more print (a saved PDF or a printed copy).
  Status MarkReceiptPrinted(int64_t id);

  // Automatic backups (auto_backup.cpp). Values out of range read as the defaults (7 days, 4 weeks).
  Result<AutoBackupSettings> GetAutoBackupSettings();
  // Enabled, OnExit, KeepDays, KeepWeeks and Dir, in one transaction.
  Status SaveAutoBackupSettings(const AutoBackupSettings& settings);
  // "" when the key has no row.
  Result<std::string> GetConfigValue(const std::string& key);
  // The managed copy of every attachment row.
  Result<std::vector<std::string>> ListAttachmentPaths();
  Result<AutoBackupCounts> CountMainTables();
  // A consistent copy of the database at path, made over a read-only connection of its own
  // (VACUUM INTO), so this store's connection is never held and page writes go on meanwhile. The
  // copy holds the state at its start. target must not exist.
  static Status CopyDatabase(const std::string& path, const std::string& target);
  // Test seam: called again and again from inside the copy while it runs, with a count of the calls.
  static void setCopyHookForTesting(std::function<void(int)> hook);

  // Deposits, move-out settlements, the archive and contract renewals (deposit.cpp). Deposits and
  // archive rows outlive their tenant; the ledger entries they wrote are linked by id.
  // Tenant id 0 is every tenant; status "held", "settled" or anything else for all. Newest first.
  Result<std::vector<Deposit>> ListDeposits(int64_t tenantId, const std::string& status);
  // The tenant must exist ("租客不存在"); the entry 押金收入 is written with it when post is set.
  Result<int64_t> InsertDeposit(const Deposit& deposit, bool post, const std::string& who);
  Status DeleteDeposit(int64_t id);
  Result<std::vector<DepositSummary>> ListDepositSummaries();
  Result<MoveOutOutcome> MoveOut(int64_t tenantId, const MoveOutRun& run);
  // Keyword over name, phone and house; newest move-out first.
  Result<std::vector<ArchivedTenant>> ListArchivedTenants(const std::string& keyword);
  // Attachments as archived; Exists is the caller's part.
  Result<std::optional<ArchiveDetail>> GetArchivedTenant(int64_t id);
  // Closes a held deposit whose tenant was deleted: a settlement of its own, and 押金退还 when
  // something is paid back.
  Status SettleOrphanDeposit(int64_t id, const OrphanSettle& how, const std::string& who);
  Result<std::vector<Contract>> ListContracts(int64_t tenantId);
  Result<RenewResult> RenewContract(int64_t tenantId, const RenewInput& input, const std::string& who);
  // What RenewContract would do, with the same checks, and nothing kept.
  Result<RenewResult> PreviewRenewal(int64_t tenantId, const RenewInput& input);
  Result<ApplyResult> ApplyRentSchedule(const std::string& month);

 private:
  Store(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  Result<RenewResult> renew(int64_t tenantId, const RenewInput& input, const std::string& who, bool keep);
  std::mutex mu_;
  sqlite3* db_;
  std::string path_;
  bool newer_ = false;
};

}  // namespace domus
