#include <sqlite3.h>
#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "app/restore.h"
#include "store/dates.h"
#include "support.h"

namespace domus {
namespace {

namespace fs = std::filesystem;
using testing::addHouse;
using testing::errorOf;
using testing::TempDir;

// The rows of a query as the sqlite3 program prints them ("|" between columns, a line per row),
// read over a connection of its own; an error gives "Error: " and SQLite's message.
std::string sqliteCli(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  // Read-write as the sqlite3 program opens it, so that closing removes the log it made.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    out = std::string("Error: ") + sqlite3_errmsg(db);
    sqlite3_close(db);
    return out;
  }
  auto row = [](void* to, int n, char** values, char**) {
    auto& text = *static_cast<std::string*>(to);
    if (!text.empty()) text += '\n';
    for (int i = 0; i < n; ++i) text += (i ? "|" : "") + std::string(values[i] ? values[i] : "");
    return 0;
  };
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), row, &out, &err) != SQLITE_OK) out = std::string("Error: ") + (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
  return out;
}

// Runs SQL on a file over a connection of its own.
void rawSql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  // A failed ASSERT leaves just this helper; the calling test carries on.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  // The message is allocated by SQLite and must be released by it; on success err is still null,
  // which sqlite3_free accepts.
  sqlite3_free(err);
  sqlite3_close(db);
}

std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(testing::fsPath(dir))) out.insert(os::pathText(e.path().filename()));
  return out;
}

class Backup : public testing::AppFixture {
 protected:
  // The base receives the address of platform_ before that member is constructed, so its
  // constructor may store the pointer but not use the object. The sign-in runs in the body, when
  // both exist.
  Backup() : AppFixture(&platform_) { signIn("房东", "admin"); }
  // Puts the real clock back even when an ASSERT ended the test early, so a fixed time cannot leak
  // into later tests.
  ~Backup() override { dates::SetClockForTesting(std::nullopt); }

  std::vector<std::string> houses() {
    std::vector<std::string> out;
    auto list = store().ListHouses("", "").value();
    for (const auto& h : list) out.push_back(h.BuildingName + "-" + h.RoomNo);
    return out;
  }
  std::string lastBackup() { return store().GetConfig().value().LastBackupPath; }
  std::string backupTo(const std::string& typed) {
    platform_.answer({typed});
    auto r = methods_.run<&App::BackupDatabase>();
    EXPECT_TRUE(r) << errorOf(r);
    return r.value_or("");
  }
  Result<bool> restoreFrom(const std::string& path) {
    platform_.answer({path});
    return methods_.run<&App::RestoreDatabase>();
  }
  bool signedIn() { return methods_.run<&App::GetSession>().value().has_value(); }
  std::string dataDir() const { return dir_ / "Domusfeld"; }

  testing::ScriptedPlatform platform_;
};

TEST_F(Backup, AsksTheSaveDialogWithItsNameAndSuffix) {
  dates::SetClockForTesting(1714543389);  // a fixed moment; the name follows local time
  std::string now = dates::Now();
  std::string digits = now.substr(0, 4) + now.substr(5, 2) + now.substr(8, 2) + "_" + now.substr(11, 2) +
                       now.substr(14, 2) + now.substr(17, 2);
  platform_.answer({});
  EXPECT_EQ(methods_.run<&App::BackupDatabase>().value(), "");
  auto asked = platform_.asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "备份数据库");
  EXPECT_EQ(asked[0].suggestedName, "domusfeld_backup_" + digits + ".db");
  EXPECT_EQ(asked[0].filter.displayName, "SQLite 数据库 (*.db)");
  EXPECT_EQ(asked[0].filter.pattern, "*.db");
  EXPECT_EQ(asked[0].defaultSuffix, "db");
}

// The copy holds every committed change, also those still in the log, and opens as a sound
// database in the command-line program.
TEST_F(Backup, WritesTheChosenNameWithItsSuffixAndRecordsIt) {
  addHouse(store(), "A栋", "101");
  TempDir out;
  struct Case {
    std::string typed, written;
  } cases[] = {
      {out / "备份1", out / "备份1.db"},
      {out / "X.DB", out / "X.DB"},
      {out / "x.db.bak", out / "x.db.bak.db"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backupTo(c.typed), c.written);
    EXPECT_EQ(lastBackup(), c.written);
    EXPECT_EQ(sqliteCli(c.written, "PRAGMA integrity_check"), "ok") << c.written;
    EXPECT_EQ(sqliteCli(c.written, "SELECT building_name || room_no FROM house"), "A栋101");
  }
  EXPECT_EQ(filesIn(out.path()), (std::set<std::string>{"备份1.db", "X.DB", "x.db.bak.db"}));
}

TEST_F(Backup, ReplacesAnExistingFileWhole) {
  TempDir out;
  std::ofstream(testing::fsPath(out / "old.db")) << std::string(1 << 20, 'x');
  EXPECT_EQ(backupTo(out / "old.db"), out / "old.db");
  EXPECT_EQ(sqliteCli(out / "old.db", "PRAGMA integrity_check"), "ok");
  EXPECT_LT(fs::file_size(out / "old.db"), 1u << 20);
}

TEST_F(Backup, CancelOrDialogErrorWritesNothing) {
  TempDir out;
  platform_.answer({"  \t"});
  EXPECT_EQ(methods_.run<&App::BackupDatabase>().value(), "");
  platform_.answerError("对话框打不开");
  EXPECT_EQ(errorOf(methods_.run<&App::BackupDatabase>()), "对话框打不开");
  EXPECT_EQ(lastBackup(), "");
}

// Whatever goes wrong, nothing half-written is left at the chosen place and the last backup
// stays as it was.
TEST_F(Backup, FailuresLeaveNoPartialFile) {
  TempDir out;
  std::string good = backupTo(out / "good.db");
  fs::create_directories(out / "taken.db/inside");
  struct Case {
    std::string typed, error;
  } cases[] = {
      {out / "missing/b.db", "备份失败: 路径不存在"},
      {out / "taken.db", "备份失败: 已存在同名文件夹"},
  };
  for (const auto& c : cases) {
    platform_.answer({c.typed});
    EXPECT_EQ(errorOf(methods_.run<&App::BackupDatabase>()), c.error) << c.typed;
  }
  EXPECT_EQ(filesIn(out.path()), (std::set<std::string>{"good.db", "taken.db"}));
  EXPECT_EQ(filesIn(out / "taken.db"), (std::set<std::string>{"inside"}));
  EXPECT_EQ(lastBackup(), good);
}

// Saving over the live database would lose it under the open connection.
TEST_F(Backup, RefusesTheLiveDatabaseAndItsCompanions) {
  addHouse(store(), "A栋", "101");
  TempDir out;
  std::vector<std::string> typed = {dbPath(), dataDir() + "/./domusfeld"};
  if (testing::makeSymlink(dataDir(), out / "link"))
    typed.push_back(out / "link/domusfeld.db");
  else
    std::printf("skipped the case through a link: this user cannot make symbolic links here\n");
  for (const std::string& typed : typed) {
    platform_.answer({typed});
    EXPECT_EQ(errorOf(methods_.run<&App::BackupDatabase>()), "不能备份到正在使用的数据库文件，请另选文件名或位置")
        << typed;
  }
  EXPECT_EQ(houses(), std::vector<std::string>{"A栋-101"});
  EXPECT_EQ(sqliteCli(dbPath(), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(lastBackup(), "");
}

TEST_F(Backup, RestoreRefusesFilesThatAreNoBackup) {
  addHouse(store(), "A栋", "101");
  TempDir in;
  std::ofstream(testing::fsPath(in / "short.db")) << "SQLite format";
  std::ofstream(testing::fsPath(in / "text.db")) << "这不是数据库，只是一段足够长的文字。\n";
  std::ofstream(testing::fsPath(in / "empty.db"));
  rawSql(in / "other.db", "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes VALUES(1, 'x');");
  rawSql(in / "partial.db", "CREATE TABLE sys_user(id); CREATE TABLE house(id); CREATE TABLE tenant(id);");
  // A real backup of a few hundred rows, then cut short, and with one page overwritten.
  store()
      .lease()
      .exec(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
    INSERT INTO house(building_name, room_no, remark, created_at)
    SELECT 'Z栋', i, printf('%.300c', 'x'), '2024-05-01 08:00:00' FROM n;
    DELETE FROM house WHERE building_name = 'Z栋';
  )sql")
      .value();
  for (int i = 0; i < 300; ++i) addHouse(store(), "备份栋", std::to_string(i));
  std::string whole = backupTo(in / "whole.db");
  store().lease().exec("DELETE FROM house WHERE building_name = '备份栋'").value();
  auto size = fs::file_size(whole);
  fs::copy_file(whole, in / "truncated.db");
  fs::resize_file(in / "truncated.db", size / 2);
  fs::copy_file(whole, in / "corrupt.db");
  {
    // A page the house table uses: half-way into the file may be a free page, which no check reads.
    int64_t page = 0, root = 0;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(whole.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                       "WHERE name = 'house'",
                       -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) root = sqlite3_column_int64(st, 0), page = sqlite3_column_int64(st, 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
    ASSERT_GT(root, 1);
    std::fstream f(testing::fsPath(in / "corrupt.db"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>((root - 1) * page));
    f << std::string(2000, '\x5a');
  }
  struct Case {
    std::string file, error;
  } cases[] = {
      {in / "short.db", "所选文件不是有效的 SQLite 数据库"},
      {in / "text.db", "所选文件不是有效的 SQLite 数据库"},
      {in / "empty.db", "所选文件不是有效的 SQLite 数据库"},
      {in / "other.db", "备份文件缺少必要数据表，无法恢复"},
      {in / "partial.db", "备份文件缺少必要数据表，无法恢复"},
      {in / "truncated.db", "备份文件校验失败: 文件已损坏或不完整"},
      {in / "corrupt.db", "备份文件校验失败: 文件已损坏或不完整"},
      {in / "gone.db", "无法读取文件: 路径不存在"},
      {dbPath(), "所选文件就是正在使用的数据库，无需恢复"},
  };
  const auto before = filesIn(in.path());
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(restoreFrom(c.file)), c.error) << c.file;
    EXPECT_TRUE(signedIn()) << c.file;
    EXPECT_EQ(houses(), std::vector<std::string>{"A栋-101"}) << c.file;
  }
  // Looking at a file writes nothing beside it.
  EXPECT_EQ(filesIn(in.path()), before);
  EXPECT_FALSE(fs::exists(dbPath() + ".restore.tmp"));
}

TEST_F(Backup, RestoreCancelledChangesNothing) {
  platform_.answer({" "});
  EXPECT_EQ(methods_.run<&App::RestoreDatabase>().value(), false);
  EXPECT_TRUE(signedIn());
  auto asked = platform_.asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "选择备份文件");
  EXPECT_EQ(asked[0].filter.displayName, "SQLite 数据库 (*.db)");
  EXPECT_EQ(asked[0].filter.pattern, "*.db");
}

// An older backup without the repair and ledger tables is completed on opening; the replaced
// database is kept aside whole.
TEST_F(Backup, RestoresAnOlderBackupAndSignsOut) {
  addHouse(store(), "A栋", "101");
  TempDir out;
  std::string backup = backupTo(out / "old.db");
  rawSql(backup, "DROP TABLE repair_record; DROP TABLE finance_record;");
  addHouse(store(), "B栋", "201");

  ASSERT_EQ(restoreFrom(backup).value_or(false), true);
  EXPECT_FALSE(signedIn());
  EXPECT_EQ(errorOf(methods_.run<&App::ListHouses>("", "")), "请先登录");
  signIn("房东", "admin");  // the account exists in the backup too
  EXPECT_EQ(houses(), std::vector<std::string>{"A栋-101"});
  EXPECT_EQ(store().CountTables({"repair_record", "finance_record"}).value(), 2);
  EXPECT_EQ(sqliteCli(dbPath() + ".before-restore", "SELECT group_concat(building_name) FROM house"), "A栋,B栋");
  EXPECT_FALSE(fs::exists(dbPath() + ".restore.tmp"));
  EXPECT_EQ(sqliteCli(backup, "SELECT count(*) FROM house"), "1");  // the chosen file is only read

  // The next restore replaces the safety copy, log and all.
  ASSERT_EQ(restoreFrom(backup).value_or(false), true);
  EXPECT_EQ(sqliteCli(dbPath() + ".before-restore", "SELECT group_concat(building_name) FROM house"), "A栋");
}

// The swap is refused after the live store was closed; the old database comes back with its
// last changes, even those a reader kept from being checkpointed into the main file.
TEST_F(Backup, AFailedSwapKeepsTheOldDatabaseWithItsLastChanges) {
  TempDir out;
  std::string backup = backupTo(out / "b.db");
  struct Case {
    const char* name;
    std::function<bool()> refuse;  // false: this machine cannot set it up
    std::function<void()> allow;
    std::string error;
  } cases[] = {
      {"safety copy's name taken by a folder", [&] { return fs::create_directories(dbPath() + ".before-restore/x"); },
       [&] { fs::remove_all(dbPath() + ".before-restore"); },
       "替换数据库失败: 无法清除上次恢复留下的 " + dbPath() + ".before-restore"},
      {"database file is a mount point (renames of it fail, removing its log would not)",
       [&] { return std::system(("mount --bind '" + dbPath() + "' '" + dbPath() + "' 2>/dev/null").c_str()) == 0; },
       [&] { (void)std::system(("umount '" + dbPath() + "'").c_str()); }, "替换数据库失败: 设备或资源忙"},
      {"data folder refuses renames",
       [&] {
         std::ofstream(testing::fsPath(dbPath() + ".restore.tmp"));  // copied into, not created, once refused
         return std::system(("chattr +i '" + dataDir() + "' 2>/dev/null").c_str()) == 0;
       },
       [&] { (void)std::system(("chattr -i '" + dataDir() + "'").c_str()); }, "替换数据库失败: 权限不足"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn("房东", "admin");
    std::string house = std::to_string(++n);
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM house;", nullptr, nullptr, nullptr), SQLITE_OK);
    addHouse(store(), "新", house);  // in the log only while the reader holds its snapshot
    if (!c.refuse()) {
      sqlite3_close(reader);
      std::printf("skipped case \"%s\": needs root (mount, chattr)\n", c.name);
      continue;
    }
    auto r = restoreFrom(backup);
    c.allow();
    sqlite3_close(reader);
    EXPECT_EQ(errorOf(r), c.error);
    EXPECT_TRUE(signedIn());
    auto now = houses();
    EXPECT_NE(std::find(now.begin(), now.end(), "新-" + house), now.end());
  }
  EXPECT_EQ(sqliteCli(dbPath(), "PRAGMA integrity_check"), "ok");
}

// Every call either finishes on the old store before the swap or starts on the new one after it.
TEST_F(Backup, ARestoreIsNeverSeenHalfDone) {
  addHouse(store(), "A栋", "101");
  TempDir out;
  std::string backup = backupTo(out / "b.db");
  addHouse(store(), "B栋", "201");
  const std::string before = methods_.call("ListHouses", R"(["",""])").value();

  constexpr int kCalls = 100;
  std::atomic<int> ready = 0;
  std::atomic<bool> go = false;
  std::vector<Result<std::string>> results(kCalls);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (!go) std::this_thread::yield();
      results[i] = methods_.call(i % 2 ? "ListHouses" : "NeedsInitAdmin", i % 2 ? R"(["",""])" : "[]");
    });
  }
  platform_.answer({backup});
  while (ready < kCalls) std::this_thread::yield();
  go = true;
  auto restored = methods_.run<&App::RestoreDatabase>();
  for (auto& t : threads) t.join();
  ASSERT_EQ(restored.value_or(false), true) << errorOf(restored);
  for (int i = 0; i < kCalls; ++i) {
    if (i % 2 == 0) {
      EXPECT_EQ(results[i].value_or(errorOf(results[i])), "false");
    } else if (results[i]) {
      EXPECT_EQ(*results[i], before);
    } else {
      EXPECT_EQ(results[i].error().text, "请先登录");
    }
  }
}

#ifndef _WIN32
// Another program holding a read transaction on a file: while it lives, a checkpoint cannot
// move later changes out of the log. kill() ends it as a crash would, with no checkpoint.
class ExternalReader {
 public:
  explicit ExternalReader(const std::string& file) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string f = file;
    char* argv[] = {const_cast<char*>("sqlite3"), f.data(), nullptr};
    if (::posix_spawnp(&pid_, "sqlite3", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    const std::string begin = "BEGIN; SELECT count(*) FROM sqlite_master;\n";
    if (::write(toChild_, begin.data(), begin.size()) != static_cast<ssize_t>(begin.size())) return;
    char buf[16];
    holding_ = ::read(fromChild_, buf, sizeof buf) > 0;
  }
  ~ExternalReader() { kill(); }
  bool holding() const { return pid_ > 0 && holding_; }
  void kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    for (int* fd : {&toChild_, &fromChild_})
      if (*fd >= 0) ::close(std::exchange(*fd, -1));
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
  bool holding_ = false;
};
constexpr bool kReaderCases[] = {false, true};
#else
// The other program is Debian's sqlite3 under a POSIX spawn; on Windows only the cases without it run.
struct ExternalReader {
  explicit ExternalReader(const std::string&) {}
  bool holding() const { return false; }
  void kill() {}
};
constexpr bool kReaderCases[] = {false};
#endif

// A restore cut short after any of its steps, as by a crash or a power cut, leaves a folder on
// which the next start shows the sign-in form, never the set-up form, with the old data whole
// (its last change too, even while only the log held it) or the new data whole.
TEST_F(Backup, ARestoreCutShortAtAnyStepLeavesTheOldOrTheNewDatabaseWhole) {
  addHouse(store(), "新", "1");
  TempDir out;
  const std::string backup = backupTo(out / "new.db");
  struct StopHook {
    StopHook(int at, std::vector<std::string>& seen) {
      setRestoreStepHookForTesting([at, &seen](std::string_view step) {
        seen.emplace_back(step);
        return static_cast<int>(seen.size()) != at;
      });
    }
    ~StopHook() { setRestoreStepHookForTesting(nullptr); }
  };
  const std::vector<std::string> kOld = {"旧-1", "旧-2"}, kNew = {"新-1"};
  for (bool reader : kReaderCases) {
    SCOPED_TRACE(reader ? "another program reading, the last change only in the log" : "no other program");
    std::set<std::vector<std::string>> outcomes;
    for (int at = 1;; ++at) {
      TempDir home;
      testing::ScopedConfigHome scoped(home.path());
      const std::string live = home / "Domusfeld/domusfeld.db";
      std::vector<std::string> steps;
      bool finished = false;
      {
        testing::ScriptedPlatform platform;
        App crashed;
        crashed.startup(&platform);
        Methods methods(crashed);
        auto& s = *crashed.requireStore().value();
        s.CreateUser("房东", testing::secretHash(), "admin").value();
        crashed.setSession(*s.GetUserByUsername("房东").value());
        addHouse(s, "旧", "1");
        std::optional<ExternalReader> other;
        if (reader) {
          other.emplace(live);
          ASSERT_TRUE(other->holding());
        }
        addHouse(s, "旧", "2");
        platform.answer({backup});
        StopHook hook(at, steps);
        finished = methods.run<&App::RestoreDatabase>().value_or(false);
        if (other) other->kill();
      }
      SCOPED_TRACE(steps.empty() ? "before the first step" : "after step " + steps.back());
      App again;
      again.startup(nullptr);
      auto opened = again.requireStore();
      ASSERT_TRUE(opened) << opened.error().text;
      EXPECT_EQ(again.NeedsInitAdmin(**opened).value_or(true), false);
      EXPECT_EQ((*opened)->IsIntact().value_or(false), true);
      auto listed = (*opened)->ListHouses("", "");
      ASSERT_TRUE(listed) << listed.error().text;
      std::vector<std::string> now;
      for (const auto& h : *listed) now.push_back(h.BuildingName + "-" + h.RoomNo);
      EXPECT_TRUE(now == kOld || now == kNew) << ::testing::PrintToString(now);
      EXPECT_FALSE(fs::exists(live + ".restore-journal"));
      outcomes.insert(now);
      if (finished) {
        EXPECT_EQ(now, kNew);
        break;
      }
      ASSERT_LT(at, 50) << "the restore never finished";
    }
    EXPECT_EQ(outcomes, (std::set<std::vector<std::string>>{kOld, kNew}));
  }
}

// A start that can neither finish nor undo an interrupted restore opens nothing and says why,
// rather than open a file whose log may not be its own.
TEST_F(Backup, AStartThatCannotSettleAnInterruptedRestoreOpensNothing) {
  TempDir home;
  testing::ScopedConfigHome scoped(home.path());
  const std::string live = home / "Domusfeld/domusfeld.db";
  {
    App first;
    first.startup(nullptr);
    ASSERT_TRUE(first.requireStore());
  }
  std::ofstream(testing::fsPath(live + ".restore-journal")) << "restoring domusfeld.db\n";
  fs::create_directories(live + "-wal/x");  // a log that cannot be removed
  App again;
  again.startup(nullptr);
  EXPECT_EQ(errorOf(again.requireStore()), "处理上次中断的数据库恢复失败: 目标是一个文件夹");
  EXPECT_TRUE(fs::exists(live + ".restore-journal"));
}

}  // namespace
}  // namespace domus
