// Settings, backup and restore.
#include "app/app.h"
#include "app/restore.h"
#include "app/safe_file.h"
#include "base/os.h"
#include "text/text.h"

namespace domus {
namespace {

const FileFilter kDatabaseFilter{"SQLite 数据库 (*.db)", "*.db"};

}  // namespace

Result<Config> App::GetConfig(const Caller& caller) { return caller.store->GetConfig(); }

Status App::SaveConfig(const Caller& caller, const Config& config) {
  if (config.RentReminderDays < 0 || config.RentReminderDays > 30) return fail("提前提醒天数需在 0~30 之间");
  // lastBackupPath is only ever written by a backup.
  return caller.store->SetConfigValue("rent_reminder_days", std::to_string(config.RentReminderDays));
}

Result<std::string> App::BackupDatabase(const SessionUser&) {
  if (!ctx_) return fail(kNoDialog);
  auto chosen =
      ctx_->saveFileDialog("备份数据库", "domusfeld_backup_" + fileNameStamp(true) + ".db", kDatabaseFilter, "db");
  if (!chosen) return std::unexpected(chosen.error());
  if (text::Trim(*chosen).empty()) return std::string();
  const std::string path = withSuffix(*chosen, ".db");

  auto store = requireStore();
  if (!store) return std::unexpected(store.error());
  const std::string live = (*store)->Path();
  // Replacing the live file (or its log) would lose the database under the open connection.
  if (namesOneOf(path, {live, live + "-wal", live + "-shm"}))
    return fail("不能备份到正在使用的数据库文件，请另选文件名或位置");
  auto pending = PendingFile::beside(path);
  if (!pending) return fail("备份失败", pending.error());
  auto copied = (*store)->WhileCheckpointed([&]() -> Status {
    if (auto ok = copyBytes(live, pending->fd()); !ok) return fail("备份失败", ok.error());
    return {};
  });
  if (!copied) return std::unexpected(copied.error());
  if (auto ok = pending->commit(); !ok) return fail("备份失败", ok.error());
  (void)(*store)->SetConfigValue("last_backup_path", path);
  return path;
}

Result<bool> App::RestoreDatabase(const SessionUser&) {
  if (!ctx_) return fail(kNoDialog);
  auto chosen = ctx_->openFileDialog("选择备份文件", kDatabaseFilter);
  if (!chosen) return std::unexpected(chosen.error());
  if (text::Trim(*chosen).empty()) return false;
  return restoreFile(*chosen);
}

// The restore after the choice: validate, stage, swap, reopen, sign out.
Result<bool> App::restoreFile(const std::string& chosen) {
  const std::string live = dbPath();
  if (namesOneOf(chosen, {live})) return fail("所选文件就是正在使用的数据库，无需恢复");
  if (auto ok = validateSQLiteFile(chosen); !ok) return std::unexpected(ok.error());
  const std::string staging = live + ".restore.tmp";
  if (auto ok = copyBytes(chosen, staging); !ok) return fail("读取备份文件失败", ok.error());
  // The folder is flushed once more after the swap; a folder that cannot be flushed is found here,
  // while the live database is still untouched and the failure can be told as it is.
  if (auto ok = syncFolderOf(staging); !ok) {
    os::remove(staging);
    return fail("读取备份文件失败", ok.error());
  }
  if (stopAfterRestoreStep("staged")) return fail("替换数据库失败");

  // From here until the new store is in place no other call runs: they hold the lock shared.
  std::unique_lock swap(storeMu_);
  if (!store_) {
    os::remove(staging);
    return fail("数据库未就绪，请重启软件");
  }
  (void)store_->Checkpoint();
  (void)store_->Close();
  store_.reset();
  if (stopAfterRestoreStep("closed")) return fail("替换数据库失败");
  Error why;
  switch (swapInDatabase(live, staging, why)) {
    case Swap::Done: break;
    case Swap::OldKept:
      os::remove(staging);
      if (auto reopened = Store::Open(live)) store_ = std::move(*reopened);
      return fail("替换数据库失败", why);
    case Swap::Unsettled:
      // The next start finishes what could not be finished here; until then there is no store.
      return fail("替换数据库失败", why);
  }
  auto opened = Store::Open(live);
  if (!opened) return fail("恢复后打开数据库失败", opened.error());
  store_ = std::move(*opened);
  {
    std::lock_guard lock(mu_);
    current_.reset();
  }
  dropImport();  // checked against the register that was replaced
  return true;
}

}  // namespace domus
