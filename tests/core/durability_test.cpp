// Whether a file put in place outlives a power cut cannot be watched without one; the order of the
// calls that make it outlive one can. The test program is linked with fsync and rename wrapped (see
// tests/CMakeLists.txt): every call the core makes passes through here, is written down while a
// CallLog is alive, and may be made to fail.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>

#include "app/safe_file.h"
#include "support.h"

extern "C" {
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);
int __wrap_fsync(int fd);
int __wrap_rename(const char* from, const char* to);
}

namespace domus {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;
using testing::TempDir;

struct Call {
  enum Kind { kSyncFile, kSyncFolder, kRename } kind;
  std::string path;       // the file or folder flushed; the new name of a rename
  std::string from = {};  // the old name of a rename
  bool operator==(const Call&) const = default;
};

void PrintTo(const Call& c, std::ostream* os) {
  static const char* kNames[] = {"sync file ", "sync folder ", "rename "};
  *os << kNames[c.kind] << (c.from.empty() ? "" : c.from + " -> ") << c.path;
}

// Which flushes of a folder fail, and how.
struct FolderFault {
  enum When { kNever, kAlways, kAfterARename } when = kNever;
  int err = EIO;
};

// The folder part resolved, the last element as given: what a rename names.
std::string entryName(const std::string& path) {
  fs::path p(path);
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
  return ec ? path : (folder / p.filename()).string();
}

// The one log the wrappers write to while it exists.
class CallLog {
 public:
  explicit CallLog(FolderFault fault = {}) : fault_(fault) {
    std::lock_guard lock(mu());
    active() = this;
  }
  ~CallLog() {
    std::lock_guard lock(mu());
    active() = nullptr;
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mu());
    return calls_;
  }

  // The errno a call is to fail with, 0 to let it through.
  static int record(Call call) {
    std::lock_guard lock(mu());
    CallLog* log = active();
    if (!log) return 0;
    const bool renamed =
        std::any_of(log->calls_.begin(), log->calls_.end(), [](const Call& c) { return c.kind == Call::kRename; });
    const bool folder = call.kind == Call::kSyncFolder;
    log->calls_.push_back(std::move(call));
    const auto when = log->fault_.when;
    if (folder && (when == FolderFault::kAlways || (when == FolderFault::kAfterARename && renamed)))
      return log->fault_.err;
    return 0;
  }

 private:
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static CallLog*& active() {
    static CallLog* log = nullptr;
    return log;
  }
  FolderFault fault_;
  std::vector<Call> calls_;
};

std::string slurp(const std::string& path) {
  std::ifstream in(testing::fsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The calls that put `path` in place must come in this order: its bytes flushed, then its name made
// (by a rename, or by creating the file there), then its folder flushed.
void expectPlacedDurably(const std::vector<Call>& calls, const std::string& path) {
  SCOPED_TRACE(path);
  const std::string name = entryName(path);
  auto renamed = std::find_if(calls.begin(), calls.end(),
                              [&](const Call& c) { return c.kind == Call::kRename && c.path == name; });
  const std::string written = renamed == calls.end() ? name : renamed->from;
  auto flushed = std::find_if(calls.begin(), renamed, [&](const Call& c) {
    return c == Call{Call::kSyncFile, written};
  });
  ASSERT_TRUE(flushed != renamed) << "the bytes of " << written << " were not flushed before they got their name";
  auto named = renamed == calls.end() ? flushed : renamed;
  const std::string folder = fs::path(name).parent_path().string();
  EXPECT_TRUE(std::find(named + 1, calls.end(), Call{Call::kSyncFolder, folder}) != calls.end())
      << "the folder " << folder << " was not flushed after the file got its name";
}

TEST(DurableFiles, CommitFlushesTheFileThroughItsDescriptorRenamesItAndFlushesTheFolder) {
  TempDir dir;
  const std::string target = dir / "报表.xlsx";
  std::ofstream(testing::fsPath(target)) << "old";
  auto pending = PendingFile::beside(target);
  ASSERT_TRUE(pending) << pending.error().text;
  ASSERT_EQ(::write(pending->fd(), "new", 3), 3);
  CallLog log;
  ASSERT_TRUE(pending->commit());
  const auto calls = log.calls();
  ASSERT_EQ(calls.size(), 3u);
  // The file flushed is the one then renamed.
  EXPECT_EQ(calls[0].kind, Call::kSyncFile);
  EXPECT_EQ(calls[1], (Call{Call::kRename, entryName(target), calls[0].path}));
  EXPECT_EQ(calls[2], (Call{Call::kSyncFolder, fs::canonical(dir.path()).string()}));
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

TEST(DurableFiles, AFolderThatCannotBeFlushed) {
  struct Case {
    int err;
    std::string error;  // "" when the commit succeeds
  } cases[] = {
      {EIO, "读写磁盘出错"},
      {ENOSPC, "磁盘空间不足"},
      {EINVAL, ""},  // a file system that does not flush folders at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    TempDir dir;
    const std::string target = dir / "备份.db";
    auto pending = PendingFile::beside(target);
    ASSERT_TRUE(pending);
    ASSERT_EQ(::write(pending->fd(), "new", 3), 3);
    CallLog log({FolderFault::kAlways, c.err});
    EXPECT_EQ(errorOf(pending->commit()), c.error);
    // Renamed either way, and no temporary file is left.
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
  }
}

class DurableAppFiles : public testing::AppFixture {
 protected:
  DurableAppFiles() : AppFixture(&platform_) {
    signIn("房东", "admin");
    tenant_ = testing::addTenant(store(), testing::addHouse(store(), "A栋", "101"), "张三");
    std::ofstream(testing::fsPath(dir_ / "scan.jpg"), std::ios::binary) << "scan";
  }

  Result<std::string> backup(const std::string& to) {
    platform_.answer({to});
    return methods_.run<&App::BackupDatabase>();
  }
  Result<std::string> exportTo(const std::string& to) {
    platform_.answer({to});
    return methods_.run<&App::ExportData>("all");
  }
  Result<std::string> attach() {
    platform_.answer({dir_ / "scan.jpg"});
    auto r = methods_.run<&App::AddAttachments>(tenant_, "id_card");
    if (!r) return std::unexpected(r.error());
    return r->empty() ? std::string() : r->back().FilePath;
  }
  Result<bool> restore(const std::string& from) {
    platform_.answer({from});
    return methods_.run<&App::RestoreDatabase>();
  }
  std::string tenantFolder() const { return dir_ / ("Domusfeld/attachments/tenant_" + std::to_string(tenant_)); }
  size_t files(const std::string& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
  }

  testing::ScriptedPlatform platform_;
  TempDir out_;
  int64_t tenant_ = 0;
};

TEST_F(DurableAppFiles, EveryFilePutInPlaceHasItsFolderFlushedAfterItsName) {
  const std::string saved = out_ / "b.db";
  struct Case {
    const char* name;
    std::function<Result<std::string>()> run;  // the file's full path
  } cases[] = {
      {"backup", [&] { return backup(saved); }},
      {"export", [&] { return exportTo(out_ / "x.xlsx"); }},
      {"attachment copy", [&] { return attach(); }},
      {"restore",
       [&]() -> Result<std::string> {
         auto r = restore(saved);
         if (!r) return std::unexpected(r.error());
         return dbPath();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallLog log;
    auto path = c.run();
    ASSERT_TRUE(path) << path.error().text;
    expectPlacedDurably(log.calls(), *path);
  }
}

// The journal that lets a start finish or undo a restore cut short must be on the disk, name and
// bytes, before the live file is replaced; otherwise a power cut can leave a swap nobody knows of.
TEST_F(DurableAppFiles, ARestoreHasItsJournalOnTheDiskBeforeTheSwap) {
  const std::string saved = out_ / "b.db";
  ASSERT_TRUE(backup(saved));
  CallLog log;
  ASSERT_EQ(restore(saved).value_or(false), true);
  const auto calls = log.calls();
  const std::string live = entryName(dbPath());
  const std::string folder = fs::path(live).parent_path().string();
  auto swap = std::find(calls.begin(), calls.end(), Call{Call::kRename, live, live + ".restore.tmp"});
  ASSERT_TRUE(swap != calls.end());
  auto journal = std::find(calls.begin(), swap, Call{Call::kSyncFile, live + ".restore-journal"});
  ASSERT_TRUE(journal != swap) << "the journal was not flushed before the swap";
  EXPECT_TRUE(std::find(journal + 1, swap, Call{Call::kSyncFolder, folder}) != swap)
      << "the journal's name was not flushed before the swap";
  EXPECT_FALSE(fs::exists(live + ".restore-journal"));
}

// A backup, export or copy whose name may not outlive a power cut is reported as failed, and a copy
// no row will name is removed. A restore is told as it happened: failed while the live database is
// untouched, done once the new file has taken its place.
TEST_F(DurableAppFiles, AFolderThatCannotBeFlushedIsToldAsItIs) {
  const std::string saved = out_ / "b.db";
  ASSERT_TRUE(backup(saved));
  testing::addHouse(store(), "新", "1");
  {
    CallLog log({FolderFault::kAlways});
    EXPECT_EQ(errorOf(backup(out_ / "c.db")), "备份失败: 读写磁盘出错");
    EXPECT_EQ(errorOf(exportTo(out_ / "x.xlsx")), "保存 Excel 失败: 读写磁盘出错");
    EXPECT_EQ(errorOf(attach()), "复制附件失败: 写入目标文件失败: 读写磁盘出错");
    EXPECT_EQ(errorOf(restore(saved)), "读取备份文件失败: 读写磁盘出错");
  }
  EXPECT_EQ(store().GetConfig().value().LastBackupPath, saved);
  EXPECT_EQ(methods_.run<&App::ListAttachments>(tenant_).value().size(), 0u);
  EXPECT_EQ(files(tenantFolder()), 0u);
  EXPECT_FALSE(fs::exists(dbPath() + ".restore.tmp"));
  EXPECT_TRUE(methods_.run<&App::GetSession>().value().has_value());
  EXPECT_EQ(store().ListHouses("", "").value().size(), 2u);

  CallLog log({FolderFault::kAfterARename});
  EXPECT_EQ(restore(saved).value_or(false), true);
  EXPECT_FALSE(methods_.run<&App::GetSession>().value().has_value());
  EXPECT_EQ(store().ListHouses("", "").value().size(), 1u);
}

}  // namespace
}  // namespace domus

// The wrappers: the call is written down first, then made (or failed as the log asks).
extern "C" int __wrap_fsync(int fd) {
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  char buf[PATH_MAX];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
  std::string path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  using domus::Call;
  if (int err = domus::CallLog::record(Call{folder ? Call::kSyncFolder : Call::kSyncFile, path})) {
    errno = err;
    return -1;
  }
  return __real_fsync(fd);
}

extern "C" int __wrap_rename(const char* from, const char* to) {
  using domus::Call;
  (void)domus::CallLog::record(Call{Call::kRename, domus::entryName(to), domus::entryName(from)});
  return __real_rename(from, to);
}
