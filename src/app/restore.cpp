#include "app/restore.h"

#include <cerrno>
#include <cstring>

#include "app/safe_file.h"
#include "base/os.h"
#include "store/store.h"

namespace domus {
namespace {

std::function<bool(std::string_view)>& stepHook() {
  static std::function<bool(std::string_view)> hook;
  return hook;
}

Error lastError() { return Error{systemReason(errno)}; }

Status removeFile(const std::string& path) {
  if (os::remove(path) == 0 || errno == ENOENT) return {};
  return std::unexpected(lastError());
}

// A second name for the file when the file system allows one, else a flushed copy.
Status linkOrCopy(const std::string& from, const std::string& to) {
  if (os::hardLink(from, to) == 0) return {};
  if (errno != ENOTSUP) return std::unexpected(lastError());
  auto pending = PendingFile::beside(to);
  if (!pending) return std::unexpected(pending.error());
  if (auto ok = copyBytes(from, pending->fd()); !ok) return ok;
  return pending->commit();
}

// Created in place rather than renamed there, so that the swap's rename is the restore's first.
Status writeJournal(const std::string& journal) {
  Fd fd(os::open(journal, os::kWrite | os::kCreate | os::kTruncate));
  if (fd.get() < 0) return std::unexpected(lastError());
  if (auto ok = writeAll(fd.get(), "restoring domusfeld.db\n"); !ok) return ok;
  if (os::flush(fd.get()) != 0) return std::unexpected(lastError());
  if (auto ok = fd.close(); !ok) return ok;
  return syncFolderOf(journal);
}

struct Names {
  explicit Names(const std::string& live)
      : live(live), aside(live + ".before-restore"), journal(live + ".restore-journal") {}
  std::string live, aside, journal;
};

// The old database's log back beside it, from the safety copy; the old main file never left.
Status putBackOldLog(const Names& n) {
  if (auto ok = removeFile(n.live + "-shm"); !ok) return ok;
  if (os::exists(n.aside + "-wal") && !os::exists(n.live + "-wal")) {
    if (auto ok = linkOrCopy(n.aside + "-wal", n.live + "-wal"); !ok) return ok;
  }
  return syncFolderOf(n.live);
}

// The journal goes before the staged file: a journal without it means the swap was done.
Status dropJournal(const Names& n) {
  if (auto ok = removeFile(n.journal); !ok) return ok;
  return syncFolderOf(n.journal);
}

void removeSafetyCopy(const Names& n) {
  for (const char* part : {"-wal", "-shm", ""}) os::remove(n.aside + part);
}

}  // namespace

Status validateSQLiteFile(const std::string& path) {
  int64_t n = 0;
  char head[16];
  {
    Fd fd(os::open(path, os::kRead));
    if (fd.get() < 0) return fail("无法读取文件", Error{systemReason(errno)});
    n = os::read(fd.get(), head, sizeof head);
  }
  if (n != 16 || std::memcmp(head, "SQLite format 3\0", 16) != 0) return fail("所选文件不是有效的 SQLite 数据库");
  auto copy = Store::OpenReadOnly(path);
  if (!copy) return fail("备份文件校验失败", copy.error());
  auto found = (*copy)->CountTables({"sys_user", "house", "tenant", "rent_bill", "sys_config"});
  if (!found) return fail("备份文件校验失败", found.error());
  if (*found < 5) return fail("备份文件缺少必要数据表，无法恢复");
  // A cut-short or damaged copy still has its schema page; only a full check finds the damage,
  // and it must be found before the live database is put aside.
  auto intact = (*copy)->IsIntact();
  if (!intact) return fail("备份文件校验失败", intact.error());
  if (!*intact) return fail("备份文件校验失败", Error{"文件已损坏或不完整"});
  return {};
}

void setRestoreStepHookForTesting(std::function<bool(std::string_view)> hook) { stepHook() = std::move(hook); }

bool stopAfterRestoreStep(std::string_view step) { return stepHook() && !stepHook()(step); }

Swap swapInDatabase(const std::string& live, const std::string& staged, Error& error) {
  const Names n(live);
  auto keepOld = [&](const Error& why) {
    error = why;
    return Swap::OldKept;
  };
  // The previous safety copy goes first; its log must never reach the next one.
  removeSafetyCopy(n);
  for (const char* part : {"-wal", "-shm", ""}) {
    if (os::exists(n.aside + part)) return keepOld(Error{"无法清除上次恢复留下的 " + n.aside + part});
  }
  // The safety copy: the old file and its log (what a reader kept from the checkpoint), whole.
  Status copied = linkOrCopy(n.live, n.aside);
  if (copied && os::exists(n.live + "-wal")) copied = linkOrCopy(n.live + "-wal", n.aside + "-wal");
  if (copied) copied = syncFolderOf(n.live);
  if (!copied) {
    removeSafetyCopy(n);
    return keepOld(copied.error());
  }
  if (stopAfterRestoreStep("safety copy")) return Swap::Unsettled;
  if (auto ok = writeJournal(n.journal); !ok) {
    os::remove(n.journal);
    return keepOld(ok.error());
  }
  if (stopAfterRestoreStep("journal")) return Swap::Unsettled;

  // No log of the old file may stay to be read into the new one.
  auto undo = [&](const Error& why) {
    error = why;
    if (!putBackOldLog(n) || !dropJournal(n)) {
      error.text += "；原数据库保存在 " + n.aside;
      return Swap::Unsettled;
    }
    removeSafetyCopy(n);  // the old database is live again
    return Swap::OldKept;
  };
  Status cleared = removeFile(n.live + "-wal");
  if (cleared) cleared = removeFile(n.live + "-shm");
  if (cleared) cleared = syncFolderOf(n.live);
  if (!cleared) return undo(cleared.error());
  if (stopAfterRestoreStep("old log removed")) return Swap::Unsettled;

  if (os::replace(staged, n.live) != 0) return undo(lastError());
  if (stopAfterRestoreStep("swapped")) return Swap::Unsettled;
  // The rename has happened and every later open sees it; a folder that cannot be flushed now is
  // not told as a failed restore, which would be false.
  (void)syncFolderOf(n.live);
  if (auto ok = removeFile(n.journal); !ok) {
    // Until the journal is gone, a start would take a log beside the live file for the old one's.
    error = Error{"无法删除 " + n.journal + "：" + ok.error().text};
    return Swap::Unsettled;
  }
  (void)syncFolderOf(n.journal);
  if (stopAfterRestoreStep("journal removed")) return Swap::Unsettled;
  return Swap::Done;
}

Status settleInterruptedRestore(const std::string& live) {
  const Names n(live);
  if (!os::exists(n.journal)) return {};
  const std::string staged = live + ".restore.tmp";
  if (os::exists(staged)) {
    // Cut short before the rename: the old file is live; give it back its log.
    if (auto ok = putBackOldLog(n); !ok) return ok;
    if (auto ok = dropJournal(n); !ok) return ok;
    (void)os::remove(staged);
    return {};
  }
  // Cut short after the rename: the restored file is live, and nothing has opened it yet.
  if (auto ok = removeFile(live + "-wal"); !ok) return ok;
  if (auto ok = removeFile(live + "-shm"); !ok) return ok;
  if (auto ok = syncFolderOf(live); !ok) return ok;
  return dropJournal(n);
}

}  // namespace domus
