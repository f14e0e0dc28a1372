/*
 * Tests automatic backups at two levels. Table tests feed rotation, name matching, record text and
 * hashing with made-up values, while the AutoBackup fixture drives a whole App over a temporary
 * data folder. There the usual path is to fix the clock, change data or settings, run a backup,
 * and compare the files on disk, the config rows and the reported status. The clock and the two
 * hooks are shared by the whole process, so the fixture clears them after each test.
 */
#include <sqlite3.h>
#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "app/auto_backup.h"
#include "app/sha256.h"
#include "clock.h"
#include "store/dates.h"
#include "support.h"

namespace domus {
namespace {

namespace fs = std::filesystem;
using testing::addHouse;
using testing::errorOf;
using testing::TempDir;

std::time_t localTime(const std::string& timestamp) { return testing::at(timestamp); }

// A file that cannot be opened gives an empty string, not an error, so a missing file shows up as
// a failed comparison in the caller.
std::string slurp(const std::string& path) {
  std::ifstream in(testing::fsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists the direct entries, folders included, without going deeper. A folder that cannot be opened
// gives an empty set, because the error_code form returns the end iterator instead of throwing.
std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it)
    out.insert(os::pathText(it->path().filename()));
  return out;
}

// Goes back from localTime() to the text form; its 19 characters and the terminator fit the
// buffer.
std::string timestampOf(std::time_t t) {
  const std::tm tm = os::localTime(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// An entry made at 09:00 on a date; rotation looks at nothing else.
AutoBackupEntry made(const std::string& date, bool verified = true) {
  // "2024-05-20" becomes "20240520", which gives the file name "auto_20240520_090000.db".
  std::string digits = date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2);
  return AutoBackupEntry{.FileName = "auto_" + digits + "_090000.db",
                         .CreatedAt = date + " 09:00:00",
                         .Trigger = "daily",
                         .SizeBytes = 1,
                         .Verified = verified,
                         .Error = verified ? "" : "备份文件校验失败",
                         .Counts = {}};
}

// One verified entry per date with both ends included: 2024-04-01 to 2024-05-20 gives 50 entries.
std::vector<AutoBackupEntry> daily(const std::string& from, const std::string& to) {
  std::vector<AutoBackupEntry> out;
  // Starting at noon keeps steps of 86400 seconds on consecutive dates even where a clock change
  // shifts local time by an hour. From midnight, a 25-hour day would give the same date twice.
  for (auto t = localTime(from + " 12:00:00"); dates::DaysBetween(timestampOf(t).substr(0, 10), to) >= 0; t += 86400)
    out.push_back(made(timestampOf(t).substr(0, 10)));
  return out;
}

// Expected names are built through made(), so they cannot drift from the names of the entries fed
// to rotation.
std::set<std::string> names(std::initializer_list<const char*> dates) {
  std::set<std::string> out;
  for (const char* d : dates) out.insert(made(d).FileName);
  return out;
}

// Rotation, today 2024-05-20, a Monday.
TEST(AutoBackupRotation, KeepsTheNewestTheLastDaysAndTheLastCompleteWeeks) {
  // The kept set joins three rules. In the first case seven days give the 14th to the 20th, and
  // four complete weeks end on the Sundays 19 May, 12 May, 5 May and 28 April, of which the 19th
  // is already in. In the second case both windows are empty, so the newest verified entry, 20
  // March, stays while the later failed one goes.
  struct Case {
    const char* what;
    std::vector<AutoBackupEntry> present;
    int64_t days, weeks;
    std::string now;
    std::set<std::string> kept;
  } cases[] = {
      {"one a day since April", daily("2024-04-01", "2024-05-20"), 7, 4, "2024-05-20 12:00:00",
       names({"2024-05-14", "2024-05-15", "2024-05-16", "2024-05-17", "2024-05-18", "2024-05-19", "2024-05-20",
              "2024-05-12", "2024-05-05", "2024-04-28"})},
      {"unused for two months",
       {made("2024-03-02"), made("2024-03-20"), made("2024-04-02", false)},
       7,
       4,
       "2024-05-20 12:00:00",
       names({"2024-03-20"})},
      {"one day, no weeks", daily("2024-04-01", "2024-05-20"), 1, 0, "2024-05-20 12:00:00", names({"2024-05-20"})},
      // On a Sunday the current week is not complete: the previous weeks end on the Sunday before.
      {"two weeks on a Sunday", daily("2024-04-01", "2024-05-19"), 1, 2, "2024-05-19 12:00:00",
       names({"2024-05-19", "2024-05-12", "2024-05-05"})},
      {"a failure of this morning stays for its day, an older one goes",
       {made("2024-05-18"), made("2024-05-19", false), made("2024-05-20", false)},
       7,
       0,
       "2024-05-20 12:00:00",
       names({"2024-05-18", "2024-05-20"})},
      {"backups dated after now (the clock set back) stay",
       {made("2024-05-10"), made("2024-06-01"), made("2024-06-02")},
       1,
       0,
       "2024-05-20 12:00:00",
       names({"2024-06-01", "2024-06-02"})},
      {"nothing verified", {made("2024-05-01", false)}, 7, 4, "2024-05-20 12:00:00", {}},
  };
  // In the last case the result is empty: the rule that keeps the newest backup does not fall back
  // on a failed one.
  for (const auto& c : cases) {
    EXPECT_EQ(backupsToKeep(c.present, c.now, c.days, c.weeks), c.kept) << c.what;
  }
}

// A name passes as "auto_", eight digits, "_", six digits and ".db", with nothing before or after.
// Rotation deletes and restore opens files by such names, so a path prefix or a digit too many
// must fail.
TEST(AutoBackupNames, OnlyTheAutomaticPattern) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"auto_20240520_090312.db", true},
      {"auto_20240520_090312.json", false},
      {"auto_2024052_090312.db", false},
      {"auto_20240520_0903120.db", false},
      {"../auto_20240520_090312.db", false},
      {"auto_20240520_09031x.db", false},
      {"domusfeld_backup_20240520_090312.db", false},
      {"auto_20240520-090312.db", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAutoBackupName(c.name), c.ok) << c.name;
}

TEST(AutoBackupRecord, ReadsBackWhatItWrote) {
  BackupRecord r;
  r.entry = made("2024-05-20");
  r.entry.Counts = {120, 112, 2688, 2790};
  r.sha256 = std::string(64, 'a');
  r.integrity = "ok";
  r.appVersion = "1.2.0";
  r.attachments = {{"tenant_1/1_a.jpg", 4, std::string(64, 'b')}};
  auto back = parseRecord(recordText(r));
  ASSERT_TRUE(back) << back.error().text;
  // The two records are compared through their text, which covers the nested counts and
  // attachments without comparing field by field.
  EXPECT_EQ(recordText(*back), recordText(r));
  // Empty text, an array, an object with fields missing and plain non-JSON give the same error, so
  // a caller has a single case to handle for an unusable record.
  for (const char* bad : {"", "[]", "{\"file\":\"x.db\"}", "not json"})
    EXPECT_EQ(errorOf(parseRecord(bad)), "校验记录无法读取") << bad;
}

// The 56-byte input matters for padding: with the marker byte and the 8-byte length it no longer
// fits one 64-byte block, so a second one is needed.
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string in, hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // With pieces of 37 bytes the second update ends at byte 74 and so crosses the first block
    // boundary at 64. The empty input skips the loop, which checks hex() without a single update.
    // The million bytes take 27027 full pieces and a last one of one byte.
    Sha256 sum;
    // In uneven pieces, so a block split across calls is covered too.
    for (size_t at = 0; at < c.in.size(); at += 37) sum.update(std::string_view(c.in).substr(at, 37));
    EXPECT_EQ(sum.hex(), c.hex) << c.in.size();
  }
}

// Each test starts signed in as an admin with the clock at 2024-05-20 09:03:12, so a backup made
// before the clock is moved is named auto_20240520_090312.db.
class AutoBackup : public testing::AppFixture {
 protected:
  AutoBackup() : AppFixture(&platform_) {
    signIn("房东", "admin");
    setNow("2024-05-20 09:03:12");
  }
  // Tests install hooks that capture their local variables by reference. Those are gone once the
  // test body returns, so the hooks must be cleared before another test makes a copy, and the
  // clock must not leak into it either.
  ~AutoBackup() override {
    dates::SetClockForTesting(std::nullopt);
    setAutoBackupWrittenHookForTesting(nullptr);
    Store::setCopyHookForTesting(nullptr);
  }

  // The clock stands still until the next call. A test that wants a second backup under a name it
  // can predict has to move it first.
  void setNow(const std::string& timestamp) { dates::SetClockForTesting(localTime(timestamp)); }
  std::string dataDir() const { return dir_ / "Domusfeld"; }
  std::string backupDir() const { return dataDir() + "/backups"; }
  std::string config(const std::string& key) { return store().GetConfigValue(key).value(); }
  std::vector<AutoBackupEntry> list() { return methods_.run<&App::ListAutoBackups>().value(); }
  std::vector<std::string> houses(Store& s) {
    std::vector<std::string> out;
    auto listed = s.ListHouses("", "").value();
    for (const auto& h : listed) out.push_back(h.BuildingName + "-" + h.RoomNo);
    return out;
  }
  // Each successful backup adds two names here, the .db copy and its .json record. The prefix test
  // is looser than isAutoBackupName(), so a file such as "auto_notes.db" is included.
  std::set<std::string> autoFiles() {
    std::set<std::string> out;
    for (const auto& f : filesIn(backupDir()))
      if (f.starts_with("auto_")) out.insert(f);
    return out;
  }
  bool signedIn() { return methods_.run<&App::GetSession>().value().has_value(); }
  // Unlike runDueAutoBackup(), this makes a backup even if the day already has one, and it hands
  // the error back to the caller.
  Result<AutoBackupEntry> runNow() { return methods_.run<&App::RunAutoBackupNow>(); }
  Result<bool> restore(const std::string& name) { return methods_.run<&App::RestoreAutoBackup>(name); }
  // Writes the config row directly and so bypasses the checks of SaveAutoBackupSettings, which
  // would refuse the bad folders some tests need. A failed ASSERT here leaves only this helper,
  // not the test that called it.
  void useDir(const std::string& dir) { ASSERT_TRUE(store().SetConfigValue("auto_backup_dir", dir)); }

  testing::ScriptedPlatform platform_;
};

TEST_F(AutoBackup, TheFirstStartOfTheDayMakesOneVerifiedBackupAndLaterOnesNone) {
  addHouse(store(), "A栋", "101");
  app_.runDueAutoBackup();
  EXPECT_EQ(autoFiles(), (std::set<std::string>{"auto_20240520_090312.db", "auto_20240520_090312.json"}));
  auto record = parseRecord(slurp(backupDir() + "/auto_20240520_090312.json")).value();
  EXPECT_TRUE(record.entry.Verified);
  EXPECT_EQ(record.entry.Trigger, "daily");
  EXPECT_EQ(record.entry.CreatedAt, "2024-05-20 09:03:12");
  EXPECT_EQ(record.entry.Counts.House, 1);
  EXPECT_EQ(record.integrity, "ok");
  // The stored hash must match the finished file, since restore compares the two later.
  EXPECT_EQ(record.sha256, sha256OfFile(backupDir() + "/auto_20240520_090312.db").value());
  EXPECT_EQ(record.entry.SizeBytes, static_cast<int64_t>(fs::file_size(backupDir() + "/auto_20240520_090312.db")));
  EXPECT_EQ(config("auto_backup_last"), "auto_20240520_090312.db");
  EXPECT_EQ(config("auto_backup_error"), "");
  // An automatic backup leaves the LastBackupPath setting alone.
  EXPECT_EQ(store().GetConfig().value().LastBackupPath, "");

  // Later the same day, in this window or in a new start: nothing new.
  setNow("2024-05-20 17:40:00");
  app_.runDueAutoBackup();
  {
    // A second App has no memory of the first one's run, so it must learn from stored state that
    // today's backup exists.
    App again;
    again.startup(&platform_);
    again.runDueAutoBackup();
  }
  // Still one backup: its copy and its record.
  EXPECT_EQ(autoFiles().size(), 2u);
  // The next day: one more.
  setNow("2024-05-21 08:00:00");
  app_.runDueAutoBackup();
  EXPECT_EQ(autoFiles().size(), 4u);
  // Switched off: none.
  ASSERT_TRUE(store().SetConfigValue("auto_backup_enabled", "0"));
  setNow("2024-05-22 08:00:00");
  app_.runDueAutoBackup();
  EXPECT_EQ(autoFiles().size(), 4u);
}

// An unwritable folder is recorded with its reason; the rest of the program is untouched.
TEST_F(AutoBackup, AnUnwritableFolderIsRecordedAndNothingElseStops) {
  TempDir out;
  std::ofstream(testing::fsPath(out / "a-file")) << "x";
  fs::create_directories(out / "locked");
  struct Case {
    const char* what;
    std::string dir;
    // Returning false skips the case, and unlock is then not called.
    std::function<bool()> lock;  // false: cannot be set up here
    std::function<void()> unlock;
    std::string error;
  } cases[] = {
      {"missing", out / "gone", [] { return true; }, [] {}, "备份目录不可写：路径不存在"},
      {"a file", out / "a-file", [] { return true; }, [] {}, "备份目录不可写：不是文件夹"},
      {"immutable", out / "locked",
       [&] { return std::system(("chattr +i '" + out / "locked" + "' 2>/dev/null").c_str()) == 0; },
       [&] { (void)std::system(("chattr -i '" + out / "locked" + "'").c_str()); }, "备份目录不可写：权限不足"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.lock()) {
      std::printf("skipped case \"%s\": needs root (chattr)\n", c.what);
      continue;
    }
    useDir(c.dir);
    // The same failure is taken through both entry points: runNow() returns it, while
    // runDueAutoBackup() returns nothing and leaves it to the config row and the status.
    EXPECT_EQ(errorOf(runNow()), c.error);
    app_.runDueAutoBackup();
    // The lock has to come off before the test ends, or the temporary folder could not be deleted.
    // It comes before the checks, none of which needs the folder locked.
    c.unlock();
    // The row joins time and reason with a space, "2024-05-20 09:03:12 备份目录不可写：路径不存在" for the
    // first case. The status reports the two parts separately.
    EXPECT_EQ(config("auto_backup_error"), "2024-05-20 09:03:12 " + c.error);
    auto status = methods_.run<&App::GetAutoBackupStatus>().value();
    EXPECT_EQ(status.LastError, c.error);
    EXPECT_EQ(status.LastErrorAt, "2024-05-20 09:03:12");
    EXPECT_FALSE(status.Running);
    // An unusable folder gives an empty list, not an error.
    EXPECT_EQ(methods_.run<&App::ListAutoBackups>().value().size(), 0u);
    EXPECT_TRUE(methods_.run<&App::ListHouses>("", ""));
  }
  EXPECT_EQ(filesIn(out / "locked"), std::set<std::string>{});
  // Signing in again works too.
  EXPECT_TRUE(methods_.run<&App::Logout>());
  EXPECT_TRUE(methods_.run<&App::Login>("房东", "secret1"));
}

TEST_F(AutoBackup, TooLittleFreeSpaceSkipsTheBackup) {
  TempDir out;
  const std::string small = out / "small";
  fs::create_directories(small);
  // A 1 MB file system makes the shortage real. Without the right to mount, the test ends here
  // without checking anything.
  if (std::system(("mount -t tmpfs -o size=1m tmpfs '" + small + "' 2>/dev/null").c_str()) != 0) {
    std::printf("skipped: needs root (mount)\n");
    return;
  }
  useDir(small);
  EXPECT_EQ(errorOf(runNow()), "磁盘空间不足，已跳过自动备份");
  // This has to be read while the file system is still mounted; afterwards the path shows the
  // empty folder underneath and the check would pass whatever was written.
  EXPECT_EQ(filesIn(small), std::set<std::string>{});
  (void)std::system(("umount '" + small + "'").c_str());
  EXPECT_EQ(config("auto_backup_error"), "2024-05-20 09:03:12 磁盘空间不足，已跳过自动备份");
}

// A copy damaged after it was written is recorded as failed, never counts, and cannot be restored.
TEST_F(AutoBackup, ADamagedCopyIsRecordedFailedAndNotOfferedForRestore) {
  for (int i = 0; i < 200; ++i) addHouse(store(), "Z栋", std::to_string(i));
  ASSERT_TRUE(runNow());
  setNow("2024-05-20 10:00:00");
  // The hook runs after the copy is written and before it is verified, so halving the file here is
  // what the verification finds.
  setAutoBackupWrittenHookForTesting([](const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); });
  EXPECT_EQ(errorOf(runNow()), "自动备份失败: 备份文件校验失败: 文件已损坏或不完整");
  setAutoBackupWrittenHookForTesting(nullptr);
  // The list is newest first, so index 0 is the damaged copy of 10:00 and index 1 the good one of
  // 09:03:12.
  auto entries = list();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].FileName, "auto_20240520_100000.db");
  EXPECT_FALSE(entries[0].Verified);
  EXPECT_EQ(entries[0].Error, "备份文件校验失败: 文件已损坏或不完整");
  EXPECT_TRUE(entries[1].Verified);
  // The last good file and the last error are kept apart: a later failure does not replace the
  // name of the backup that can still be restored.
  auto status = methods_.run<&App::GetAutoBackupStatus>().value();
  EXPECT_EQ(status.LastFile, "auto_20240520_090312.db");
  EXPECT_EQ(status.LastError, "自动备份失败: 备份文件校验失败: 文件已损坏或不完整");
  EXPECT_EQ(errorOf(restore("auto_20240520_100000.db")), "该备份未通过校验，不能恢复");
  // A successful restore signs the user out, so a session that is still there shows the refusal
  // came before anything was swapped.
  EXPECT_TRUE(signedIn());
  // The next day it has gone; the good one stays as the newest verified.
  setNow("2024-05-21 11:00:00");
  app_.runDueAutoBackup();
  std::set<std::string> names;
  for (const auto& e : list()) names.insert(e.FileName);
  EXPECT_EQ(names, (std::set<std::string>{"auto_20240521_110000.db", "auto_20240520_090312.db"}));
}

// A write committed while the copy runs is not in it: the copy is the state at its start.
TEST_F(AutoBackup, AWriteDuringTheCopyLeavesTheCopyConsistent) {
  // 2000 rows with a remark of 200 characters each make the database large enough for the copy to
  // take many steps. With only a few, "half-way" would not clearly lie inside the copy.
  store()
      .lease()
      .exec(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
    INSERT INTO house(building_name, room_no, remark, created_at)
    SELECT '旧', i, printf('%.200c', 'x'), '2024-05-01 08:00:00' FROM n;
  )sql")
      .value();
  // How long a copy of this database runs, counted in the copy's own steps.
  int steps = 0;
  // The hook overwrites the value at each step, so after the run it holds the number of the last
  // one. If that is 40, the second run writes its house at step 20.
  Store::setCopyHookForTesting([&](int step) { steps = step; });
  ASSERT_TRUE(runNow());
  ASSERT_GT(steps, 10);
  // The same copy again, with a house added half-way through it.
  setNow("2024-05-21 09:00:00");
  bool wrote = false;
  Store::setCopyHookForTesting([&](int step) {
    if (step == steps / 2)
      wrote = store()
                  .InsertHouse(House{.BuildingName = "新", .RoomNo = "1", .RoomType = "单间", .Status = "vacant"})
                  .has_value();
  });
  auto entry = runNow();
  ASSERT_TRUE(entry) << entry.error().text;
  // Without this check the counts below would also hold if the hook had never fired or the insert
  // had been refused.
  ASSERT_TRUE(wrote);
  // The entry, the copy on disk and the live store are counted separately: 2000, 2000 and 2001.
  // The new house is missing from the copy but not lost.
  EXPECT_EQ(entry->Counts.House, 2000);
  auto copy = Store::OpenReadOnly(backupDir() + "/" + entry->FileName).value();
  EXPECT_EQ(copy->CountMainTables().value().House, 2000);
  EXPECT_TRUE(copy->IsIntact().value());
  EXPECT_EQ(store().CountMainTables().value().House, 2001);
}

TEST_F(AutoBackup, RestoreFromTheListRefusesWhatIsNotAVerifiedUnchangedBackup) {
  addHouse(store(), "A栋", "101");
  setNow("2024-05-18 09:03:12");
  auto good = runNow().value().FileName;
  setNow("2024-05-19 10:00:00");
  auto flipped = runNow().value().FileName;
  {
    // Opening for both reading and writing keeps the content. Only the byte at offset 5000 is
    // overwritten, so the size stays the same and the hash is what gives the change away.
    std::fstream f(testing::fsPath(backupDir() + "/" + flipped), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(5000);
    f.put('\x5a');
  }
  setNow("2024-05-20 11:00:00");
  auto unrecorded = runNow().value().FileName;
  // This puts a file with a valid automatic name into the parent folder, so "../" plus that name
  // points to something that exists and must be refused for its form.
  std::ofstream(testing::fsPath(dataDir() + "/" + good)) << "not in the folder";
  // The first 20 characters are the name without its extension: "auto_20240520_110000.db" gives
  // "auto_20240520_110000.json". Without its record a copy counts as unverified.
  fs::remove(backupDir() + "/" + unrecorded.substr(0, 20) + ".json");
  // A bad name and a well-formed name without a file share one message; a changed file and a
  // missing record have their own.
  struct Case {
    std::string name, error;
  } cases[] = {
      {"../domusfeld.db", "备份文件不存在或名称不正确"},
      {"../" + good, "备份文件不存在或名称不正确"},
      {backupDir() + "/" + good, "备份文件不存在或名称不正确"},
      {"auto_20990101_000000.db", "备份文件不存在或名称不正确"},
      {"domusfeld.db", "备份文件不存在或名称不正确"},
      {flipped, "备份文件已被修改或损坏（校验值不符），无法恢复"},
      {unrecorded, "该备份未通过校验，不能恢复"},
  };
  // Added after the three backups, which hold one house each. If a refused restore had gone
  // through after all, the count below would be 1 instead of 2.
  addHouse(store(), "B栋", "201");
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(restore(c.name)), c.error) << c.name;
    EXPECT_TRUE(signedIn()) << c.name;
    EXPECT_EQ(houses(store()).size(), 2u) << c.name;
  }
}

// The list is read from the folder, so a restore cannot roll it back; the scans the restored data
// names come back from the mirror.
TEST_F(AutoBackup, RestoreFromTheListBringsBackTheDataAndItsScans) {
  const int64_t tenant = testing::addTenant(store(), addHouse(store(), "A栋", "101"), "张三");
  std::ofstream(testing::fsPath(dir_ / "身份证.jpg"), std::ios::binary) << "scan bytes";
  // Queues the path that the next file dialog returns, here the one opened by AddAttachments.
  platform_.answer({dir_ / "身份证.jpg"});
  auto attached = methods_.run<&App::AddAttachments>(tenant, "id_card").value();
  ASSERT_EQ(attached.size(), 1u);
  const std::string scan = attached[0].FilePath;
  auto entry = runNow().value();
  // The path below the attachments folder, which both the mirror and the record use to name the
  // scan.
  const std::string rel =
      os::pathText(testing::fsPath(scan).lexically_relative(testing::fsPath(dataDir() + "/attachments")));
  EXPECT_EQ(slurp(backupDir() + "/attachments/" + rel), "scan bytes");
  auto record = parseRecord(slurp(backupDir() + "/" + entry.FileName.substr(0, 20) + ".json")).value();
  ASSERT_EQ(record.attachments.size(), 1u);
  EXPECT_EQ(record.attachments[0].path, rel);
  EXPECT_EQ(record.attachments[0].sha256, sha256OfFile(scan).value());

  // Deleting the attachment also removes the file from the data folder, so the restore further
  // down can take the scan only from the mirror.
  ASSERT_TRUE(methods_.run<&App::DeleteAttachment>(attached[0].ID));
  ASSERT_FALSE(fs::exists(scan));
  addHouse(store(), "B栋", "201");
  // The second backup is newer than the one restored. If the list were kept in the database, going
  // back to the first backup would lose it.
  setNow("2024-05-21 12:00:00");
  ASSERT_TRUE(runNow());
  const auto before = list();
  ASSERT_EQ(before.size(), 2u);

  ASSERT_EQ(restore(entry.FileName).value_or(false), true);
  // The restored database replaces the one the session came from, so the user has to sign in again
  // before the list is read.
  EXPECT_FALSE(signedIn());
  EXPECT_EQ(houses(store()), std::vector<std::string>{"A栋-101"});
  EXPECT_EQ(slurp(scan), "scan bytes");
  signIn("房东", "admin");
  const auto after = list();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].FileName, before[i].FileName);
}

// A file the program removed stays in the mirror while a kept backup still lists it.
TEST_F(AutoBackup, AMirroredScanGoesWithTheLastBackupThatListsIt) {
  // Two days and no weeks, so that no weekly backup can hold on to the scan longer than the steps
  // below expect.
  ASSERT_TRUE(store().SetConfigValue("auto_backup_keep_days", "2"));
  ASSERT_TRUE(store().SetConfigValue("auto_backup_keep_weeks", "0"));
  const int64_t tenant = testing::addTenant(store(), addHouse(store(), "A栋", "101"), "张三");
  std::ofstream(testing::fsPath(dir_ / "合同.pdf"), std::ios::binary) << "%PDF contract";
  platform_.answer({dir_ / "合同.pdf"});
  auto attached = methods_.run<&App::AddAttachments>(tenant, "contract").value();
  const std::string rel = os::pathText(
      testing::fsPath(attached[0].FilePath).lexically_relative(testing::fsPath(dataDir() + "/attachments")));
  const std::string mirrored = backupDir() + "/attachments/" + rel;
  // The order matters: the backup records the scan first and the deletion follows, so the record
  // of the 20th is the only one that lists it.
  app_.runDueAutoBackup();
  ASSERT_TRUE(methods_.run<&App::DeleteAttachment>(attached[0].ID));
  struct Step {
    const char* now;
    bool mirrored;
  } steps[] = {
      {"2024-05-21 09:00:00", true},   // the backup of the 20th still lists it
      {"2024-05-22 09:00:00", false},  // that backup has gone: two days kept, the 21st and the 22nd
  };
  for (const auto& s : steps) {
    setNow(s.now);
    app_.runDueAutoBackup();
    EXPECT_EQ(os::exists(mirrored), s.mirrored) << s.now;
  }
}

TEST_F(AutoBackup, ManualBackupsAndOtherFilesInTheFolderAreNeverTouched) {
  fs::create_directories(backupDir());
  // "auto_notes.db" shares the prefix but not the pattern of digits, so rotation must leave it
  // alone.
  const std::set<std::string> others = {"domusfeld_backup_20240101_080000.db", "notes.txt", "auto_notes.db"};
  for (const auto& f : others) std::ofstream(testing::fsPath(backupDir() + "/" + f)) << "x";
  ASSERT_TRUE(store().SetConfigValue("auto_backup_keep_days", "1"));
  ASSERT_TRUE(store().SetConfigValue("auto_backup_keep_weeks", "0"));
  for (const char* day : {"2024-05-18 09:00:00", "2024-05-19 09:00:00", "2024-05-20 09:00:00"}) {
    setNow(day);
    ASSERT_TRUE(runNow());
  }
  auto now = filesIn(backupDir());
  for (const auto& f : others) EXPECT_TRUE(now.contains(f)) << f;
  // With one day kept, the pairs of the 18th and 19th are gone. The notes file shows up because
  // autoFiles() looks at the prefix alone.
  EXPECT_EQ(autoFiles(),
            (std::set<std::string>{"auto_20240520_090000.db", "auto_20240520_090000.json", "auto_notes.db"}));
}

// A job killed half-way leaves a copy or a temporary file; the next rotation takes the old ones.
TEST_F(AutoBackup, WhatAKilledJobLeftIsRemovedOnceItIsOld) {
  fs::create_directories(backupDir() + "/attachments/tenant_1");
  // Three kinds of leftovers: an unfinished copy, the temporary file of a record, and one inside a
  // mirror subfolder, which the cleanup must also reach.
  const std::string names[] = {"auto_20240519_090000.db.part", ".auto_20240519_090000.json.ab12cd34.tmp",
                               "attachments/tenant_1/.1_a.jpg.ab12cd34.tmp"};
  struct Case {
    const char* what;
    std::chrono::hours age;
    bool stays;
  } cases[] = {{"an hour and more", std::chrono::hours(2), false}, {"just now", std::chrono::hours(0), true}};
  for (const auto& c : cases) {
    for (const auto& n : names) {
      std::ofstream(testing::fsPath(backupDir() + "/" + n)) << "half";
      // The age is set on the real file clock, not the one fixed by setNow(), so the two hours
      // here do not depend on the dates of the test.
      fs::last_write_time(backupDir() + "/" + n, fs::file_time_type::clock::now() - c.age);
    }
    setNow(c.stays ? "2024-05-21 09:00:00" : "2024-05-20 09:00:00");
    ASSERT_TRUE(runNow());
    // A fresh temporary file may belong to a job that is still writing, so it stays; the one two
    // hours old goes.
    for (const auto& n : names) EXPECT_EQ(fs::exists(backupDir() + "/" + n), c.stays) << c.what << ": " << n;
  }
}

// The swap of a restore waits for a running backup, and neither sees the other half-done.
TEST_F(AutoBackup, ARestoreWaitsForTheBackupThatIsRunning) {
  addHouse(store(), "A栋", "101");
  TempDir out;
  platform_.answer({out / "old.db"});
  // This manual backup holds one house and the live data gets a second, so the counts at the end
  // tell which state each job saw.
  ASSERT_TRUE(methods_.run<&App::BackupDatabase>());
  addHouse(store(), "B栋", "201");

  std::mutex mu;
  std::condition_variable cv;
  bool inside = false, release = false;
  // Runs on the backup's thread and holds the job in the middle. The wait gives up the mutex while
  // it sleeps, so the test can lock it to set the release flag.
  setAutoBackupWrittenHookForTesting([&](const std::string&) {
    std::unique_lock lock(mu);
    inside = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  auto backup = std::async(std::launch::async, [&] { return runNow(); });
  {
    std::unique_lock lock(mu);
    // Waits until the backup is really inside the hook; otherwise the checks below could run
    // before it has started.
    cv.wait(lock, [&] { return inside; });
  }
  // A second backup is refused at once instead of queueing, while a restore waits its turn.
  EXPECT_EQ(errorOf(runNow()), "正在备份，请稍候");
  EXPECT_TRUE(methods_.run<&App::GetAutoBackupStatus>().value().Running);
  platform_.answer({out / "old.db"});
  auto restored = std::async(std::launch::async, [&] { return methods_.run<&App::RestoreDatabase>(); });
  // Still not finished after 300 ms, so the restore is held back by the backup. It needs a thread
  // of its own because the call blocks until the release below.
  EXPECT_EQ(restored.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  {
    // The flag is set under the mutex so that the hook cannot miss the change between testing it
    // and going to sleep.
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  auto entry = backup.get();
  ASSERT_TRUE(entry) << entry.error().text;
  EXPECT_TRUE(entry->Verified);
  EXPECT_EQ(entry->Counts.House, 2);  // the data before the restore, whole
  EXPECT_EQ(restored.get().value_or(false), true);
  // The restore ran after the backup and brought back the state with one house.
  EXPECT_EQ(houses(store()), std::vector<std::string>{"A栋-101"});
}

TEST_F(AutoBackup, SettingsAreCheckedInTheirOrderAndReadBack) {
  TempDir out;
  // The subfolder must exist, so that its case is refused for lying inside the data folder and not
  // for being missing.
  fs::create_directories(dataDir() + "/attachments/tenant_1");
  fs::create_directories(out / "usb");
  AutoBackupSettings ok{
      .Enabled = false, .OnExit = true, .KeepDays = 10, .KeepWeeks = 2, .Dir = "", .EffectiveDir = ""};
  // Copies the valid settings and changes one part, so each error comes from the change that its
  // case names.
  auto with = [&](auto change) {
    AutoBackupSettings s = ok;
    change(s);
    return s;
  };
  struct Case {
    AutoBackupSettings s;
    std::string error;
  } cases[] = {
      {with([](auto& s) { s.KeepDays = 0; }), "保留天数需在 1~90 之间"},
      {with([](auto& s) {
         // Both numbers are out of range here; the message for days shows that they are checked
         // before weeks.
         s.KeepDays = 91;
         s.KeepWeeks = 99;
       }),
       "保留天数需在 1~90 之间"},
      {with([](auto& s) { s.KeepWeeks = -1; }), "保留周数需在 0~52 之间"},
      {with([](auto& s) { s.KeepWeeks = 53; }), "保留周数需在 0~52 之间"},
      {with([&](auto& s) { s.Dir = out / "missing"; }), "备份目录不可写：路径不存在"},
      {with([](auto& s) { s.Dir = "backups"; }), "备份目录不可写：请使用完整的文件夹路径"},
      {with([&](auto& s) { s.Dir = dataDir(); }), "请选择数据目录以外的文件夹，或使用默认的 backups 子目录"},
      {with([&](auto& s) { s.Dir = dataDir() + "/attachments"; }),
       "请选择数据目录以外的文件夹，或使用默认的 backups 子目录"},
      {with([&](auto& s) { s.Dir = dataDir() + "/attachments/tenant_1/"; }),
       "请选择数据目录以外的文件夹，或使用默认的 backups 子目录"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(methods_.run<&App::SaveAutoBackupSettings>(c.s)), c.error) << c.s.Dir;
  // After nine refused saves the defaults are still in place, so a refusal stores nothing, not
  // even the valid fields.
  auto unchanged = methods_.run<&App::GetAutoBackupSettings>().value();
  EXPECT_TRUE(unchanged.Enabled);
  EXPECT_EQ(unchanged.KeepDays, 7);
  EXPECT_EQ(unchanged.EffectiveDir, backupDir());

  // The spaces around the path are trimmed before it is checked and stored, as the comparison
  // below shows.
  ASSERT_TRUE(methods_.run<&App::SaveAutoBackupSettings>(with([&](auto& s) { s.Dir = "  " + out / "usb" + " "; })));
  auto saved = methods_.run<&App::GetAutoBackupSettings>().value();
  EXPECT_FALSE(saved.Enabled);
  EXPECT_TRUE(saved.OnExit);
  EXPECT_EQ(saved.KeepDays, 10);
  EXPECT_EQ(saved.KeepWeeks, 2);
  EXPECT_EQ(saved.Dir, out / "usb");
  EXPECT_EQ(saved.EffectiveDir, out / "usb");
  ASSERT_TRUE(runNow());
  // Two entries, the copy and its record. filesIn() counts folders too, so a mirror folder would
  // make it three.
  EXPECT_EQ(filesIn(out / "usb").size(), 2u);
}

TEST_F(AutoBackup, TheFolderDialogAndTheFileManager) {
  TempDir out;
  platform_.answer({out.path()});
  EXPECT_EQ(methods_.run<&App::ChooseAutoBackupDir>().value(), out.path());
  // One answer was queued and the first call used it up; a dialog without an answer counts as
  // cancelled and gives an empty path, not an error.
  EXPECT_EQ(methods_.run<&App::ChooseAutoBackupDir>().value(), "");  // cancelled
  EXPECT_EQ(platform_.asked().at(0).title, "选择自动备份位置");
  EXPECT_EQ(methods_.run<&App::GetAutoBackupSettings>().value().Dir, "");  // not saved until 保存
  ASSERT_TRUE(methods_.run<&App::OpenAutoBackupFolder>());
  EXPECT_EQ(platform_.opened(), std::vector<std::string>{backupDir()});
  // No backup has run in this test, yet the folder exists once it has been opened.
  EXPECT_TRUE(fs::is_directory(backupDir()));
}

// The state of the last run outlives the process in the rows; this process's memory wins over rows
// a restore brought back.
TEST_F(AutoBackup, TheLastResultIsKeptInMemoryAndInTheRows) {
  ASSERT_TRUE(runNow());
  App again;
  again.startup(&platform_);
  Methods methods(again);
  // The session belongs to one App, so the new one needs its own before its methods can be called.
  again.setSession(*store().GetUserByUsername("房东").value());
  // The new App has made no backup itself, so these values must come from the stored rows.
  auto status = methods.run<&App::GetAutoBackupStatus>().value();
  EXPECT_EQ(status.LastFile, "auto_20240520_090312.db");
  EXPECT_EQ(status.LastAt, "2024-05-20 09:03:12");
  EXPECT_EQ(status.LastError, "");
}

TEST_F(AutoBackup, ABackupBeforeAChangeIsListedWithItsTrigger) {
  auto store = app_.requireStore().value();
  auto path = app_.backupBeforeChange(*store, "before-import");
  ASSERT_TRUE(path) << path.error().text;
  EXPECT_EQ(*path, backupDir() + "/auto_20240520_090312.db");
  // In the same second: the next one, which as the day's newest is the one the day keeps.
  auto second = app_.backupBeforeChange(*store, "before-import");
  ASSERT_TRUE(second) << second.error().text;
  // The name has a resolution of one second, so a second backup at 09:03:12 takes 09:03:13 instead
  // of overwriting the first.
  EXPECT_EQ(*second, backupDir() + "/auto_20240520_090313.db");
  // Moving the store hands it to the caller object, so this has to be its last use in the test.
  auto entries = app_.ListAutoBackups(Caller{SessionUser{}, std::move(store)}).value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].FileName, "auto_20240520_090313.db");
  EXPECT_EQ(entries[0].Trigger, "before-import");
  EXPECT_TRUE(entries[0].Verified);
}

}  // namespace
}  // namespace domus
