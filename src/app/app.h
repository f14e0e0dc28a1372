#pragma once
// The one application object: start-up and shut-down, the session, the guards and the bound
// methods. Bound methods are ordinary members with typed parameters; methods.cpp names them for the
// page with their guards, and the table runs the guard before the method: what it hands over is the
// method's first parameter (see methods.h).
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/platform.h"
#include "base/result.h"
#include "store/records.h"
#include "store/store.h"

namespace domus {

// The store for the span of one call. Holding it keeps a restore from swapping the store away
// mid-call: calls share the lock, the swap takes it alone.
class StoreLease {
 public:
  StoreLease(std::shared_lock<std::shared_mutex> lock, Store* store) : lock_(std::move(lock)), store_(store) {}
  Store* operator->() const { return store_; }
  Store& operator*() const { return *store_; }

 private:
  std::shared_lock<std::shared_mutex> lock_;
  Store* store_;
};

// What requireLogin and requireAdmin hand a method: a copy of the signed-in user and the store.
struct Caller {
  SessionUser user;
  StoreLease store;
};

struct PendingImport;

// "processing" and "done" as they are (after trimming); anything else is "pending".
std::string normalizeRepairStatus(std::string_view status);

class App {
 public:
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // Lifecycle hooks, called by the shell. ctx stays owned by the shell and outlives the App's use.
  void startup(Platform* ctx);
  void shutdown();

  // The per-user data folder: the desktop's configuration folder joined with "Domusfeld".
  static Result<std::string> appStoragePath();

  // Guards.
  Result<StoreLease> requireStore() const;
  Result<Caller> requireLogin() const;
  Result<Caller> requireAdmin() const;

  // Read under the store lock.
  std::string dbPath() const;
  std::optional<Error> initErr() const;
  Platform* ctx() const { return ctx_; }

  // Accounts and sessions.
  Result<bool> NeedsInitAdmin(Store& store);
  Result<SessionUser> InitAdmin(Store& store, const std::string& username, const std::string& password);
  Result<SessionUser> Login(Store& store, const std::string& username, const std::string& password);
  Status Logout();
  Result<std::optional<SessionUser>> GetSession(Store& store);
  Status ChangePassword(const Caller& caller, const std::string& oldPassword, const std::string& newPassword);
  Result<std::vector<User>> ListUsers(const Caller& caller);
  Status CreateUser(const Caller& caller, const std::string& username, const std::string& password,
                    const std::string& role);
  Status ResetPassword(const Caller& caller, int64_t id, const std::string& password);
  Status SetUserDisabled(const Caller& caller, int64_t id, bool disabled);
  Status DeleteUser(const Caller& caller, int64_t id);

  // Houses.
  Result<std::vector<House>> ListHouses(const Caller& caller, const std::string& keyword, const std::string& status);
  Result<std::vector<House>> ListHouseOptions(const Caller& caller);
  Status SaveHouse(const Caller& caller, const House& house);
  Status DeleteHouse(const Caller& caller, int64_t id);

  // Tenants.
  Result<std::vector<Tenant>> ListTenants(const Caller& caller, const std::string& keyword, int64_t houseId);
  Result<std::optional<Tenant>> GetTenant(const Caller& caller, int64_t id);
  Status SaveTenant(const Caller& caller, const Tenant& tenant);
  Status DeleteTenant(const Caller& caller, int64_t id);

  // Tenant attachments.
  Result<std::vector<Attachment>> ListAttachments(const Caller& caller, int64_t tenantId);
  Result<std::vector<Attachment>> AddAttachments(const Caller& caller, int64_t tenantId, const std::string& fileType);
  Status OpenAttachment(const Caller& caller, int64_t id);
  Status DeleteAttachment(const Caller& caller, int64_t id);

  // Rent bills.
  Result<std::vector<Bill>> ListBills(const Caller& caller, const BillFilter& filter);
  Status SaveBill(const Caller& caller, const Bill& bill);
  Status MarkBillPaid(const Caller& caller, int64_t id, bool paid);
  Status DeleteBill(const Caller& caller, int64_t id);
  Result<int64_t> GenerateBills(const Caller& caller, const std::string& month);
  // The reminder window in days, 0 to 30: the stored setting, or 7 when it cannot be read.
  int64_t reminderDays(Store& store) const;

  // Repairs and the ledger.
  Result<std::vector<Repair>> ListRepairs(const Caller& caller, const std::string& keyword, const std::string& status);
  // Anyone signed in registers; an edit needs an administrator.
  Status SaveRepair(const Caller& caller, const Repair& repair);
  Status DeleteRepair(const Caller& caller, int64_t id);
  Result<std::vector<Finance>> ListFinances(const Caller& caller, const std::string& month, const std::string& type,
                                            const std::string& keyword);
  Status SaveFinance(const Caller& caller, const Finance& entry);
  Status DeleteFinance(const Caller& caller, int64_t id);

  // Reminders and the dashboard.
  Result<ReminderBundle> GetReminders(const Caller& caller);
  Result<Dashboard> GetDashboard(const Caller& caller);

  // Reminder texts (reminder_text.cpp).
  Result<ReminderTemplates> GetReminderTemplates(const Caller& caller);
  Status SaveReminderTemplates(const Caller& caller, const ReminderTemplates& templates);
  // The kind's template ("overdue" or "upcoming") filled from a sample bill.
  Result<std::string> PreviewReminderTemplate(const Caller& caller, const ReminderTemplates& templates,
                                              const std::string& kind);
  Result<ReminderText> GetReminderText(const Caller& caller, int64_t billId);
  // Puts the text (as the user left it) on the clipboard and logs the copy. Waits on the desktop,
  // so the store is held only around its own steps.
  Status CopyReminderText(const SessionUser& user, int64_t billId, const std::string& text);
  Result<std::vector<RemindStat>> ListRemindStats(const Caller& caller, const std::vector<int64_t>& billIds);

  // The ledger's last months, for the dashboard's trend (trend.cpp).
  Result<FinanceTrend> GetFinanceTrend(const Caller& caller, int64_t months);

  // Settings.
  Result<Config> GetConfig(const Caller& caller);
  Status SaveConfig(const Caller& caller, const Config& config);

  // Backup and restore (data.cpp).
  Result<std::string> BackupDatabase(const SessionUser&);
  Result<bool> RestoreDatabase(const SessionUser&);
  Result<std::string> ExportData(const SessionUser&, const std::string& kind);

  // Spreadsheet import (import.cpp). The chosen file is held as one pending import under a token.
  Result<std::optional<ImportWorkbook>> ChooseImportFile(const SessionUser&);
  Result<ImportSheet> GetImportSheet(const SessionUser&, const std::string& token, int64_t sheetIndex,
                                     int64_t headerRow);
  Result<ImportPreview> PreviewImport(const Caller& caller, const std::string& token, const ImportOptions& options);
  Result<ImportResult> CommitImport(const Caller& caller, const std::string& token, const ImportOptions& options,
                                    bool skipErrors);
  Result<std::string> SaveImportErrors(const SessionUser&, const std::string& token, const ImportOptions& options);
  Result<std::string> SaveImportTemplate(const SessionUser&);
  Status CancelImport(const SessionUser&, const std::string& token);

  // Meter billing (meter.cpp); its sheets go out through ExportExtra (export_extra.cpp).
  Result<MeterSettings> GetMeterSettings(const Caller& caller);
  Status SaveMeterSettings(const Caller& caller, const MeterSettings& settings);
  Result<std::vector<HouseMeter>> ListHouseMeters(const Caller& caller);
  Status SaveHouseMeter(const Caller& caller, const HouseMeter& meter);
  Result<std::vector<MeterReading>> ListReadings(const Caller& caller, int64_t houseId, const std::string& month);
  Result<SaveReadingResult> SaveReading(const Caller& caller, const MeterReading& reading, bool overwriteManual);
  Result<std::vector<SaveReadingResult>> SaveReadings(const Caller& caller, const std::string& month,
                                                      const std::vector<MeterReading>& readings);
  Status DeleteReading(const Caller& caller, int64_t id);
  Result<ApplyResult> ApplyMeterCharges(const Caller& caller, const std::string& month, bool overwriteManual);
  Status UnapplyMeterCharge(const Caller& caller, int64_t billId);
  Result<std::vector<BillMeter>> ListBillMeters(const Caller& caller, const std::string& month);
  Result<std::optional<BillMeter>> GetBillMeter(const Caller& caller, int64_t billId);
  Result<std::string> ExportExtra(const SessionUser&, const std::string& kind);

  // Receipts (receipt.cpp).
  Result<ReceiptSettings> GetReceiptSettings(const Caller& caller);
  Status SaveReceiptSettings(const Caller& caller, const ReceiptSettings& settings);
  Result<std::optional<Receipt>> GetBillReceipt(const Caller& caller, int64_t billId);
  Result<Receipt> IssueReceipt(const Caller& caller, int64_t billId, const ReceiptInput& input);
  Result<std::string> SaveReceiptPdf(const SessionUser&, int64_t id);
  Result<bool> PrintReceipt(const SessionUser&, int64_t id);
  Result<std::vector<Receipt>> ListReceipts(const Caller& caller, const ReceiptFilter& filter);
  Status VoidReceipt(const Caller& caller, int64_t id, const std::string& reason);
  Result<Receipt> ReissueReceipt(const Caller& caller, int64_t id, const std::string& reason);
  // Deposit and refund receipts (receipt.cpp): a deposit record's, and a move-out settlement's for
  // what it paid back; numbered with the bill receipts.
  Result<std::optional<Receipt>> GetDepositReceipt(const Caller& caller, int64_t depositId);
  Result<Receipt> IssueDepositReceipt(const Caller& caller, int64_t depositId, const ReceiptInput& input);
  Result<std::optional<Receipt>> GetRefundReceipt(const Caller& caller, int64_t settlementId);
  Result<Receipt> IssueRefundReceipt(const Caller& caller, int64_t settlementId, const ReceiptInput& input);

  // Deposits, move-out and renewals (deposit.cpp); their sheets go out through ExportExtra.
  Result<std::vector<Deposit>> ListDeposits(const Caller& caller, int64_t tenantId, const std::string& status);
  Status SaveDeposit(const Caller& caller, const Deposit& deposit, bool postToLedger);
  Status DeleteDeposit(const Caller& caller, int64_t id);
  Result<std::vector<DepositSummary>> ListDepositSummaries(const Caller& caller);
  // The setting 押金记入收支台账: the default of the deposit dialog's switch.
  Result<bool> GetDepositToLedger(const Caller& caller);
  Status SaveDepositToLedger(const Caller& caller, bool on);
  // Writes nothing; Problems say what a confirmation would refuse.
  Result<MoveOutPreview> PreviewMoveOut(const Caller& caller, int64_t tenantId, const MoveOutInput& input);
  Result<MoveOutDone> ConfirmMoveOut(const Caller& caller, int64_t tenantId, const MoveOutInput& input);
  Result<std::vector<ArchivedTenant>> ListArchivedTenants(const Caller& caller, const std::string& keyword);
  Result<ArchiveDetail> GetArchivedTenant(const Caller& caller, int64_t id);
  Status OpenArchivedAttachment(const Caller& caller, int64_t archiveId, int64_t index);
  Status SettleOrphanDeposit(const Caller& caller, int64_t id, const OrphanSettle& how);
  Result<std::vector<Contract>> ListContracts(const Caller& caller, int64_t tenantId);
  Result<RenewResult> RenewContract(const Caller& caller, int64_t tenantId, const RenewInput& input);
  Result<RenewResult> PreviewRenewal(const Caller& caller, int64_t tenantId, const RenewInput& input);
  Result<ApplyResult> ApplyRentSchedule(const Caller& caller, const std::string& month);

  SessionUser setSession(const User& user);

  // Automatic backups (auto_backup.cpp).
  Result<AutoBackupSettings> GetAutoBackupSettings(const Caller& caller);
  Status SaveAutoBackupSettings(const Caller& caller, const AutoBackupSettings& settings);
  // The chosen folder, or "" when cancelled; saved only by SaveAutoBackupSettings.
  Result<std::string> ChooseAutoBackupDir(const SessionUser&);
  // Newest first, read from the folder itself.
  Result<std::vector<AutoBackupEntry>> ListAutoBackups(const Caller& caller);
  Result<AutoBackupStatus> GetAutoBackupStatus(const Caller& caller);
  Result<AutoBackupEntry> RunAutoBackupNow(const Caller& caller);
  Result<bool> RestoreAutoBackup(const SessionUser&, const std::string& fileName);
  Status OpenAutoBackupFolder(const Caller& caller);
  // A verified automatic backup made now, before a change the landlord may want to undo (an import
  // before it writes); trigger names it in the list ("before-import"). The caller holds the store.
  // Gives the backup's full path, or why none could be made.
  Result<std::string> backupBeforeChange(Store& store, std::string_view trigger);
  // Today's backup when there is no verified one yet, then the rotation. Holds the store shared,
  // so a restore waits for it.
  void runDueAutoBackup();
  // The shell's: the due backup now and every 30 minutes on a thread of its own; stopping ends the
  // thread and makes the exit backup when that is switched on.
  void startAutoBackups();
  void stopAutoBackups();

 private:
  // The restore after the file was chosen: validate, stage, swap, reopen, sign out.
  Result<bool> restoreFile(const std::string& chosen);
  struct MadeBackup;
  Result<MadeBackup> makeAutoBackup(Store& store, std::string_view trigger);
  Result<MadeBackup> backupInto(Store& store, const std::string& dir, bool isDefault, std::string_view trigger);
  void setBackupRunning(bool running);
  void endAutoBackupTimer();

  Platform* ctx_ = nullptr;
  mutable std::shared_mutex storeMu_;  // guards store_, dbPath_, initErr_
  std::unique_ptr<Store> store_;
  std::string dbPath_;
  std::optional<Error> initErr_;
  mutable std::mutex mu_;  // guards current_ only; held just to copy or replace it
  std::optional<SessionUser> current_;

  // The pending import: dropped on commit, cancel, a new file choice, sign-in, sign-out and restore.
  std::shared_ptr<PendingImport> pendingImport(const std::string& token) const;
  void dropImport(const PendingImport* only = nullptr);
  // The automatic backup taken right before an import writes; its path, or "" while the program
  // has no automatic backups (the import then goes ahead without one).
  Result<std::string> backupBeforeImport(Store& store);
  mutable std::mutex importMu_;  // guards import_ only
  std::shared_ptr<PendingImport> import_;

  std::mutex jobMu_;  // held by the one backup job running
  mutable std::mutex statusMu_;
  AutoBackupStatus status_;
  bool statusKnown_ = false;  // a job has finished in this process
  std::mutex timerMu_;
  std::condition_variable timerCv_;
  bool timerStop_ = false;
  std::thread timer_;
};

}  // namespace domus
