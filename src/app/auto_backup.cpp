// Automatic backups: a verified copy of the database and a mirror of the attachment files, made
// once a day (and on demand), rotated, and restorable from their list.
#include "app/auto_backup.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/restore.h"
#include "app/safe_file.h"
#include "app/sha256.h"
#include "base/os.h"
#include "store/dates.h"
#include "text/text.h"

#ifndef DOMUS_VERSION
#define DOMUS_VERSION ""
#endif

namespace domus {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr const char* kNotWritable = "备份目录不可写：";
constexpr const char* kFailed = "自动备份失败: ";
// Room that must stay free beyond twice the size of the live database; see the check in
// backupInto.
constexpr int64_t kSpareBytes = 50LL * 1024 * 1024;

// Returned by reference so the setter can assign through it. The static inside the function is
// built on first use, so it does not depend on the order in which globals are set up.
std::function<void(const std::string&)>& writtenHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "auto_20240520_090312" for auto_20240520_090312.db or .json; "" for any other name.
std::string stemOf(std::string_view name) {
  for (std::string_view ext : {".db", ".json"}) {
    // 20 is "auto_" (5) + date (8) + "_" (1) + time (6). The length is tested first, which keeps
    // name[13] and the substr calls in range. Only the shape is checked: auto_99999999_999999.db
    // would pass.
    if (name.size() == 20 + ext.size() && name.ends_with(ext) && name.starts_with("auto_") && name[13] == '_' &&
        digits(name.substr(5, 8)) && digits(name.substr(14, 6)))
      return std::string(name.substr(0, 20));
  }
  return {};
}

// 2024-05-20 09:03:12 from auto_20240520_090312.
std::string createdAtOf(std::string_view stem) {
  // Needs a stem that stemOf has accepted, since the positions are fixed and substr throws when it
  // starts past the end.
  std::string_view d = stem.substr(5, 8), t = stem.substr(14, 6);
  return std::string(d.substr(0, 4)) + "-" + std::string(d.substr(4, 2)) + "-" + std::string(d.substr(6, 2)) + " " +
         std::string(t.substr(0, 2)) + ":" + std::string(t.substr(2, 2)) + ":" + std::string(t.substr(4, 2));
}

std::optional<std::time_t> parseTimestamp(std::string_view text) {
  std::tm tm{};
  const std::string s(text);
  char end = 0;
  // The final %c catches trailing text: a clean timestamp gives exactly 6 conversions, and one
  // more character would give 7. The length test also refuses shortened forms such as "2024-5-2
  // 9:03:12".
  if (s.size() != 19 || std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &end) != 6)
    return std::nullopt;
  // std::tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4. With tm_isdst
  // at -1, mktime works out itself whether summer time applies.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::string stemAt(std::time_t t) {
  const std::tm tm = os::localTime(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "auto_%Y%m%d_%H%M%S", &tm);
  return buf;
}

// The same moment as stemAt, in the form records use. backupInto gives both the same t, so a
// file's name and its CreatedAt agree.
std::string timestampAt(std::time_t t) {
  const std::tm tm = os::localTime(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string folderOf(const std::string& path) {
  auto slash = os::lastSeparator(path);
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool isFile(const std::string& path) {
  os::FileInfo st;
  return os::infoOf(path, st) == 0 && st.regular;
}

// A missing file counts as 0 bytes, which lets backupInto add the "-wal" file's size without
// asking whether it exists.
int64_t sizeOf(const std::string& path) {
  os::FileInfo st;
  return os::infoOf(path, st) == 0 ? st.size : 0;
}

// An empty Dir stands for the default, a backups folder beside the database. Code that must tell
// the two apart tests Dir itself, not this result.
std::string effectiveDir(const AutoBackupSettings& s, const std::string& dataFolder) {
  return s.Dir.empty() ? dataFolder + "/backups" : s.Dir;
}

// The path below root, or "" when path does not lie inside it.
std::string relativeInside(const std::string& path, const std::string& root) {
  // Works on the text of the paths alone, so neither has to exist and links are not resolved.
  // /d/attachments/tenant_7/a.jpg below /d/attachments gives tenant_7/a.jpg; /d/b.jpg gives
  // ../b.jpg and so "". The root itself also gives "".
  const fs::path rel = os::fsPath(path).lexically_normal().lexically_relative(os::fsPath(root).lexically_normal());
  if (rel.empty() || *rel.begin() == ".." || rel == ".") return {};
  return os::pathText(rel);
}

// The default folder is made when missing; a chosen one must be there (an unplugged disk is not to
// be stood in for by a folder on the system disk).
Status checkWritable(const std::string& dir, bool create) {
  if (create) {
    if (auto made = createDirectories(dir); !made) return fail(kNotWritable + made.error().text);
  }
  os::FileInfo st;
  if (os::infoOf(dir, st) != 0) return fail(kNotWritable + systemReason(errno));
  if (!st.folder) return fail(std::string(kNotWritable) + "不是文件夹");
  // Permission bits do not tell (a read-only mount, an immutable folder, another user): try.
  auto probe = PendingFile::beside(dir + "/.domusfeld-probe");
  if (!probe) return fail(kNotWritable + probe.error().text);
  return {};
}

// The bytes go to a pending file and take the final name only at commit, so a write that fails
// returns before path is touched.
Status writeWhole(const std::string& path, const std::string& bytes) {
  auto pending = PendingFile::beside(path);
  if (!pending) return std::unexpected(pending.error());
  if (auto ok = writeAll(pending->fd(), bytes); !ok) return ok;
  return pending->commit();
}

Status copyWhole(const std::string& from, const std::string& to) {
  if (auto made = createDirectories(folderOf(to)); !made) return made;
  auto pending = PendingFile::beside(to);
  if (!pending) return std::unexpected(pending.error());
  if (auto ok = copyBytes(from, pending->fd()); !ok) return ok;
  return pending->commit();
}

// Errors are not reported: a file that cannot be opened gives "", and a failed read ends the text
// early. parseRecord refuses empty text, so an unreadable record ends up as an unverified backup.
std::string slurp(const std::string& path) {
  std::string out;
  Fd in(os::open(path, os::kRead));
  if (in.get() < 0) return out;
  char buf[1 << 14];
  for (int64_t n; (n = os::read(in.get(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Day number of a date text, for week arithmetic; Monday of its ISO week is day - weekday.
int64_t isoWeekday(std::string_view date) {
  auto t = dates::ParseDate(date);
  if (!t) return 0;
  // tm_wday starts at Sunday = 0. The shift makes Monday 0 and Sunday 6: (1 + 6) % 7 = 0 and (0 +
  // 6) % 7 = 6.
  return (os::localTime(*t).tm_wday + 6) % 7;
}

}  // namespace

// stemOf also accepts .json names, so the .db ending is tested separately. The whole form is
// fixed, so an accepted name holds no folder separator; RestoreAutoBackup relies on that.
bool isAutoBackupName(std::string_view name) { return name.ends_with(".db") && !stemOf(name).empty(); }

void setAutoBackupWrittenHookForTesting(std::function<void(const std::string&)> hook) {
  writtenHook() = std::move(hook);
}

// The keys are read back by name in parseRecord, so the two must change together. ordered_json
// writes them in the order they are set here.
std::string recordText(const BackupRecord& r) {
  const auto& e = r.entry;
  Json j;
  j["file"] = e.FileName;
  j["createdAt"] = e.CreatedAt;
  j["trigger"] = e.Trigger;
  j["sizeBytes"] = e.SizeBytes;
  j["sha256"] = r.sha256;
  j["verified"] = e.Verified;
  j["integrity"] = r.integrity;
  j["counts"] = Json{{"house", e.Counts.House},
                     {"tenant", e.Counts.Tenant},
                     {"rent_bill", e.Counts.RentBill},
                     {"finance_record", e.Counts.FinanceRecord}};
  j["appVersion"] = r.appVersion;
  j["error"] = e.Error;
  Json files = Json::array();
  for (const auto& f : r.attachments)
    files.push_back(Json{{"path", f.path}, {"sizeBytes", f.sizeBytes}, {"sha256", f.sha256}});
  j["attachments"] = std::move(files);
  return j.dump(1) + "\n";
}

Result<BackupRecord> parseRecord(std::string_view text) {
  // The false argument turns off exceptions: text that is not JSON comes back as a discarded value
  // and is refused below.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("校验记录无法读取");
  BackupRecord r;
  // A missing field or one of the wrong type becomes "" here, 0 in num and false for "verified",
  // so a partly damaged record still loads but never gains a verified mark by accident.
  auto str = [&](const char* key) { return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : ""; };
  auto num = [](const Json& o, const char* key) -> int64_t {
    return o.is_object() && o.contains(key) && o[key].is_number_integer() ? o[key].get<int64_t>() : 0;
  };
  r.entry.FileName = str("file");
  r.entry.CreatedAt = str("createdAt");
  r.entry.Trigger = str("trigger");
  r.entry.SizeBytes = num(j, "sizeBytes");
  r.entry.Verified = j.contains("verified") && j["verified"].is_boolean() && j["verified"].get<bool>();
  r.entry.Error = str("error");
  const Json counts = j.contains("counts") ? j["counts"] : Json::object();
  r.entry.Counts = {num(counts, "house"), num(counts, "tenant"), num(counts, "rent_bill"),
                    num(counts, "finance_record")};
  r.sha256 = str("sha256");
  r.integrity = str("integrity");
  r.appVersion = str("appVersion");
  if (j.contains("attachments") && j["attachments"].is_array()) {
    for (const auto& f : j["attachments"]) {
      // An entry without a path cannot be matched to a file, so it is dropped and the others are
      // kept.
      if (!f.is_object() || !f.contains("path") || !f["path"].is_string()) continue;
      r.attachments.push_back({f["path"].get<std::string>(), num(f, "sizeBytes"),
                               f.contains("sha256") && f["sha256"].is_string() ? f["sha256"].get<std::string>() : ""});
    }
  }
  // The one field a record cannot do without: a missing "file" has become "" by now and fails this
  // test.
  if (!isAutoBackupName(r.entry.FileName)) return fail("校验记录无法读取");
  return r;
}

std::vector<BackupRecord> scanBackupFolder(const std::string& folder) {
  // A set of stems, so a .db and its .json give one entry, and either one alone still gives an
  // entry with its reason. A folder that cannot be read gives an empty list.
  std::set<std::string> stems;
  std::error_code ec;
  for (auto it = fs::directory_iterator(os::fsPath(folder), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (auto stem = stemOf(os::pathText(it->path().filename())); !stem.empty()) stems.insert(stem);
  }
  std::vector<BackupRecord> out;
  for (const auto& stem : stems) {
    const std::string db = folder + "/" + stem + ".db", side = folder + "/" + stem + ".json";
    BackupRecord r;
    bool recorded = false;
    // Until a record passes all three tests, r holds only a reason, and the fields are filled in
    // below from the file name and the disk.
    if (!isFile(side)) {
      r.entry.Error = "缺少校验记录";
    } else if (auto parsed = parseRecord(slurp(side)); !parsed) {
      r.entry.Error = parsed.error().text;
    } else if (parsed->entry.FileName != stem + ".db") {
      r.entry.Error = "校验记录与文件名不符";
    } else {
      r = std::move(*parsed);
      recorded = true;
    }
    r.entry.FileName = stem + ".db";
    if (r.entry.CreatedAt.empty()) r.entry.CreatedAt = createdAtOf(stem);
    if (!recorded) r.entry.SizeBytes = sizeOf(db);
    // Overrides any earlier reason, as without the database file the state of the record no longer
    // matters.
    if (!isFile(db)) r.entry.Error = "备份文件已不存在";
    // Verified means the record says so and the file is there. The file's hash is not recomputed
    // here, which keeps listing quick; RestoreAutoBackup compares it before use.
    r.entry.Verified = recorded && isFile(db) && r.entry.Verified;
    out.push_back(std::move(r));
  }
  // Newest first. Comparing text is enough, because the timestamps have a fixed width and run from
  // year to second. The file name settles ties.
  std::sort(out.begin(), out.end(), [](const BackupRecord& a, const BackupRecord& b) {
    if (a.entry.CreatedAt != b.entry.CreatedAt) return a.entry.CreatedAt > b.entry.CreatedAt;
    return a.entry.FileName > b.entry.FileName;
  });
  return out;
}

// Gives the names to keep as a union of rules: the newest verified backup, the latest of each
// recent day, the latest of each recent week, those dated in the future, and fresh failures.
// Whatever is not in the set is deleted by rotate.
std::set<std::string> backupsToKeep(const std::vector<AutoBackupEntry>& backups, std::string_view now, int64_t keepDays,
                                    int64_t keepWeeks) {
  std::vector<const AutoBackupEntry*> verified;
  for (const auto& b : backups)
    if (b.Verified) verified.push_back(&b);
  std::sort(verified.begin(), verified.end(), [](const AutoBackupEntry* a, const AutoBackupEntry* b) {
    if (a->CreatedAt != b->CreatedAt) return a->CreatedAt > b->CreatedAt;
    return a->FileName > b->FileName;
  });
  std::set<std::string> keep;
  // Kept however old it is, so after a long pause the rotation cannot delete the last good backup.
  if (!verified.empty()) keep.insert(verified.front()->FileName);
  const std::string today(now.substr(0, 10));
  const int64_t monday = -isoWeekday(today);  // in days from today
  std::set<int64_t> daysSeen, weeksSeen;
  for (const auto* b : verified) {
    const int64_t age = dates::DaysBetween(b->CreatedAt.substr(0, 10), today);
    // Dated after today, for example because the clock was set back. Its age fits neither rule, so
    // it stays until the date catches up.
    if (age < 0) {
      keep.insert(b->FileName);
      continue;
    }
    // insert().second is true only for the first backup of a day, and the list runs newest first,
    // so that is the day's latest. With keepDays 7 the ages 0 to 6 qualify, today included.
    if (age < keepDays && daysSeen.insert(age).second) keep.insert(b->FileName);
    // Weeks before the current one: 1 is last week.
    const int64_t week = (-age - monday) >= 0 ? 0 : ((monday + age + 6) / 7);
    // Week 0 is left to the daily rule. With keepWeeks 0 no week can qualify, which switches the
    // weekly rule off.
    if (week >= 1 && week <= keepWeeks && weeksSeen.insert(week).second) keep.insert(b->FileName);
  }
  // A failed backup stays a day, so its reason can be read.
  const auto at = parseTimestamp(now);
  for (const auto& b : backups) {
    // If now cannot be parsed, a failure's age is unknown and this rule keeps none of them.
    if (b.Verified || !at) continue;
    auto made = parseTimestamp(b.CreatedAt);
    if (made && *at - *made < 24 * 3600) keep.insert(b.FileName);
  }
  return keep;
}

// ---- the job and the bound methods ----

namespace {

// Goes through dates::Now(), the same source rotate uses for now, so new names and the rotation's
// ages come from one clock.
std::optional<std::time_t> nowTime() { return parseTimestamp(dates::Now()); }

// The records of the backups a folder keeps, by attachment path: a file already in the mirror is
// not read again when its size is unchanged.
std::map<std::string, MirroredFile> mirroredSoFar(const std::vector<BackupRecord>& records) {
  // scanBackupFolder lists newest first and emplace leaves an existing key alone, so the newest
  // record's entry for a path wins.
  std::map<std::string, MirroredFile> out;
  for (const auto& r : records)
    for (const auto& f : r.attachments) out.emplace(f.path, f);
  return out;
}

// Copies into the mirror each attachment the backup's database lists and the mirror lacks; a
// stored attachment never changes, so each is copied once. Gives what the mirror holds of them.
Result<std::vector<MirroredFile>> mirrorAttachments(const std::vector<std::string>& paths,
                                                    const std::string& dataFolder, const std::string& dir,
                                                    const std::map<std::string, MirroredFile>& known) {
  const std::string root = dataFolder + "/attachments";
  std::vector<MirroredFile> out;
  for (const auto& path : paths) {
    const std::string rel = relativeInside(path, root);
    if (rel.empty()) continue;  // not a managed copy: nothing of it is ours to keep
    const std::string copy = dir + "/attachments/" + rel;
    // The mirror is looked at before the source, so a scan that has since gone from the data
    // folder but was mirrored earlier is still listed in the new record. rotate would otherwise
    // delete it once older backups go.
    if (isFile(copy)) {
      const int64_t size = sizeOf(copy);
      auto it = known.find(rel);
      if (it != known.end() && it->second.sizeBytes == size && !it->second.sha256.empty()) {
        out.push_back(it->second);
        continue;
      }
      // The copy is there, but no record gives a hash for it at this size, so it is read once and
      // its sum goes into the new record.
      auto sum = sha256OfFile(copy);
      if (!sum) return fail(rel, sum.error());
      out.push_back({rel, size, *sum});
      continue;
    }
    if (!isFile(path)) continue;  // gone from the data folder before it was ever mirrored
    if (auto ok = copyWhole(path, copy); !ok) return fail(rel, ok.error());
    // Both files are read again after the copy, so the recorded hash is that of the bytes in the
    // mirror and is known to match the source.
    auto source = sha256OfFile(path);
    auto copied = sha256OfFile(copy);
    if (!source || !copied) return fail(rel, (!source ? source : copied).error());
    if (*source != *copied || sizeOf(path) != sizeOf(copy)) return fail(rel + " 复制后校验不符");
    out.push_back({rel, sizeOf(copy), *copied});
  }
  return out;
}

// Deletes the backups the rotation does not keep, then the mirrored files no kept backup lists.
void rotate(const std::string& dir, const AutoBackupSettings& settings) {
  const auto records = scanBackupFolder(dir);
  std::vector<AutoBackupEntry> entries;
  for (const auto& r : records) entries.push_back(r.entry);
  const auto keep = backupsToKeep(entries, dates::Now(), settings.KeepDays, settings.KeepWeeks);
  std::set<std::string> listed;
  for (const auto& r : records) {
    if (keep.contains(r.entry.FileName)) {
      for (const auto& f : r.attachments) listed.insert(f.path);
      continue;
    }
    // Cuts ".db", which scanBackupFolder puts on each entry. Both files are tried, as an entry may
    // have only one of them; removing an absent one does no harm.
    const std::string stem = r.entry.FileName.substr(0, r.entry.FileName.size() - 3);
    os::remove(dir + "/" + stem + ".db");
    os::remove(dir + "/" + stem + ".json");
  }
  // What a killed job left half-written: a copy (.part) or a temporary file of a record or a
  // mirrored scan. Only old ones, as a program on another data folder may share this folder.
  std::error_code ec;
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  auto leftOver = [&](const fs::directory_entry& e) {
    const std::string name = os::pathText(e.path().filename());
    const bool partial =
        (name.starts_with("auto_") && name.ends_with(".db.part")) || (name.starts_with(".") && name.ends_with(".tmp"));
    std::error_code err;
    // On an error last_write_time returns the smallest time, which would count as old. The !err
    // keeps such a file.
    return partial && e.last_write_time(err) < old && !err;
  };
  // Paths are collected first and removed after both walks, so the folders do not change under the
  // iterators.
  std::vector<fs::path> gone;
  for (auto it = fs::directory_iterator(os::fsPath(dir), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec) && leftOver(*it)) gone.push_back(it->path());
  const fs::path mirror = os::fsPath(dir) / "attachments";
  for (auto it = fs::recursive_directory_iterator(mirror, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // Made with os::pathText like the paths in the records, so the two compare as equal text.
    const std::string rel = os::pathText(it->path().lexically_relative(mirror));
    // A copy still being written has a temporary name and belongs to no record yet.
    const bool temporary = os::pathText(it->path().filename()).starts_with(".");
    if ((!temporary && !listed.contains(rel)) || leftOver(*it)) gone.push_back(it->path());
  }
  // A failed removal is ignored; the file is found again at the next rotation.
  for (const auto& p : gone) fs::remove(p, ec);
}

}  // namespace

// What a finished job hands on: backupBeforeChange uses the path, the status and RunAutoBackupNow
// use the entry.
struct App::MadeBackup {
  std::string path;
  AutoBackupEntry entry;
};

// Copies the database to a .part file, gives it its final name, verifies it, mirrors the
// attachments and writes the record last. Runs under jobMu_, taken by makeAutoBackup; the choice
// of a free name depends on no other job of this process running.
Result<App::MadeBackup> App::backupInto(Store& store, const std::string& dir, bool isDefault,
                                        std::string_view trigger) {
  if (auto ok = checkWritable(dir, isDefault); !ok) return std::unexpected(ok.error());
  const std::string live = store.Path();
  // The write-ahead log can hold changes not yet moved into the main file, so its size counts too.
  const int64_t liveBytes = sizeOf(live) + sizeOf(live + "-wal");
  // A 30 MiB database needs 2 * 30 + 50 = 110 MiB free. When the free space cannot be read, the
  // check is passed over and a full disk shows up as a failed copy.
  if (auto room = os::freeBytes(dir); room && *room < 2 * liveBytes + kSpareBytes)
    return fail("磁盘空间不足，已跳过自动备份");

  auto t = nowTime();
  if (!t) return fail(std::string(kFailed) + "无法读取当前时间");
  std::string stem = stemAt(*t);
  // Two backups in one second: the later takes the next free second.
  while (isFile(dir + "/" + stem + ".db") || isFile(dir + "/" + stem + ".json")) stem = stemAt(++*t);
  // A name ending in .part is not accepted by stemOf, so an unfinished copy never appears in the
  // list of backups.
  const std::string path = dir + "/" + stem + ".db", part = path + ".part";

  BackupRecord record;
  record.entry.FileName = stem + ".db";
  // Taken from t after it may have been moved on, so it matches the stem.
  record.entry.CreatedAt = timestampAt(*t);
  record.entry.Trigger = std::string(trigger);
  record.appVersion = DOMUS_VERSION;

  // A leftover of the same name must go first: SQLite's VACUUM INTO refuses a target that already
  // has content.
  os::remove(part);
  if (auto ok = Store::CopyDatabase(live, part); !ok) {
    os::remove(part);
    return fail(kFailed + ok.error().text);
  }
  {
    // VACUUM INTO leaves the flush to the caller.
    if (os::flushPath(part) != 0 || os::replace(part, path) != 0) {
      // Saved at once, as os::remove can change errno before the reason is read.
      const int err = errno;
      os::remove(part);
      return fail(kFailed + systemReason(err));
    }
  }
  (void)syncFolderOf(path);
  // Runs between the rename and the checks, so whatever a test does to the file is seen by the
  // verification below.
  if (writtenHook()) writtenHook()(path);

  // Counted only when verified: the same checks as a restore's, then what the record keeps.
  auto& e = record.entry;
  e.SizeBytes = sizeOf(path);
  // From here on verified carries the state: each later step runs only while it holds, and the
  // first failure supplies the text for the record.
  Status verified = validateSQLiteFile(path);
  std::vector<std::string> attachments;
  if (verified) {
    auto copy = Store::OpenReadOnly(path);
    if (!copy) verified = std::unexpected(copy.error());
    auto counts = copy ? (*copy)->CountMainTables() : Result<AutoBackupCounts>(AutoBackupCounts{});
    auto listed = copy ? (*copy)->ListAttachmentPaths() : Result<std::vector<std::string>>();
    if (verified && !counts) verified = fail("备份文件校验失败", counts.error());
    if (verified && !listed) verified = fail("备份文件校验失败", listed.error());
    if (verified) {
      e.Counts = *counts;
      attachments = *listed;
      record.integrity = "ok";
    }
  }
  if (verified) {
    auto sum = sha256OfFile(path);
    if (sum)
      record.sha256 = *sum;
    else
      verified = std::unexpected(sum.error());
  }
  if (verified) {
    // This backup's own record is not written yet, so the known hashes come from earlier ones.
    // Attachments are listed from the copy, not the live database, so the mirror matches what this
    // backup would restore.
    auto mirrored = mirrorAttachments(attachments, folderOf(live), dir, mirroredSoFar(scanBackupFolder(dir)));
    if (mirrored)
      record.attachments = std::move(*mirrored);
    else
      verified = fail("附件备份失败", mirrored.error());
  }
  e.Verified = static_cast<bool>(verified);
  if (!verified) e.Error = verified.error().text;
  // Written for a failed check too, so the list can show the reason. If the write itself fails,
  // the database copy stays and is listed as lacking its record, thus unverified.
  if (auto ok = writeWhole(dir + "/" + stem + ".json", recordText(record)); !ok)
    return fail(std::string(kFailed) + "写入校验记录失败: " + ok.error().text);
  if (!e.Verified) return fail(kFailed + e.Error);
  return MadeBackup{path, e};
}

Result<App::MadeBackup> App::makeAutoBackup(Store& store, std::string_view trigger) {
  // A second request is turned away at once instead of queueing. This comes before Running is set,
  // so it leaves the status of the job in progress alone.
  std::unique_lock job(jobMu_, std::try_to_lock);
  if (!job.owns_lock()) return fail("正在备份，请稍候");
  setBackupRunning(true);
  auto settings = store.GetAutoBackupSettings();
  std::string dir;
  // A Result must hold something; one of the two branches below replaces this value.
  Result<MadeBackup> made = std::unexpected(Error{});
  if (!settings) {
    made = fail(kFailed + settings.error().text);
  } else {
    dir = effectiveDir(*settings, folderOf(store.Path()));
    made = backupInto(store, dir, settings->Dir.empty(), trigger);
  }
  // The rows are the job's alone; a file opened read-only (written by a newer version) keeps its own.
  std::lock_guard lock(statusMu_);
  // Set directly, since setBackupRunning would take statusMu_ again. After this
  // GetAutoBackupStatus answers from memory. On failure LastAt and LastFile stay as they are and
  // still name the last success.
  status_.Running = false;
  statusKnown_ = true;
  if (made) {
    status_.LastAt = made->entry.CreatedAt;
    status_.LastFile = made->entry.FileName;
    status_.LastError.clear();
    status_.LastErrorAt.clear();
    (void)store.SetConfigValue("auto_backup_last", made->entry.FileName);
    (void)store.SetConfigValue("auto_backup_error", "");
  } else {
    status_.LastError = made.error().text;
    status_.LastErrorAt = dates::Now();
    (void)store.SetConfigValue("auto_backup_error", status_.LastErrorAt + " " + status_.LastError);
  }
  // Runs after a failed job as well, which the rule for the newest verified backup allows. If the
  // settings could not be read, there is no folder and nothing is rotated.
  if (settings && os::isFolder(dir)) rotate(dir, *settings);
  return made;
}

void App::setBackupRunning(bool running) {
  std::lock_guard lock(statusMu_);
  status_.Running = running;
}

// An error means no verified backup was made, so the caller can stop before its change. The path
// is that of the finished copy.
Result<std::string> App::backupBeforeChange(Store& store, std::string_view trigger) {
  auto made = makeAutoBackup(store, trigger);
  if (!made) return std::unexpected(made.error());
  return made->path;
}

void App::runDueAutoBackup() {
  auto store = requireStore();
  if (!store) return;
  auto settings = (*store)->GetAutoBackupSettings();
  if (!settings || !settings->Enabled) return;
  const std::string dir = effectiveDir(*settings, folderOf((*store)->Path()));
  const std::string today = dates::Today();
  for (const auto& r : scanBackupFolder(dir)) {
    // A verified backup of today counts whatever started it, manual ones included. A failed one
    // does not, so the next round tries again.
    if (r.entry.Verified && r.entry.CreatedAt.starts_with(today)) {
      std::unique_lock job(jobMu_, std::try_to_lock);
      // Rotation still runs on such a day, as backups age out without a new one being made. If a
      // job holds the lock, it is skipped, because makeAutoBackup rotates at its own end.
      if (job.owns_lock()) rotate(dir, *settings);
      return;
    }
  }
  (void)makeAutoBackup(**store, "daily");
}

void App::startAutoBackups() {
  std::lock_guard lock(timerMu_);
  // A second call while the thread exists does nothing; assigning to a joinable std::thread would
  // end the program.
  if (timer_.joinable()) return;
  timerStop_ = false;
  timer_ = std::thread([this] {
    std::unique_lock lock(timerMu_);
    while (!timerStop_) {
      // Released during the backup, so endAutoBackupTimer can set timerStop_ without waiting for
      // the lock.
      lock.unlock();
      runDueAutoBackup();
      lock.lock();
      // Checked again through the day, so a window left open past midnight still backs up.
      timerCv_.wait_for(lock, std::chrono::minutes(30), [this] { return timerStop_; });
    }
  });
}

void App::endAutoBackupTimer() {
  {
    std::lock_guard lock(timerMu_);
    // Set under the mutex, so the change cannot slip in between the thread's test of the predicate
    // and its wait, where the wake-up would be lost.
    timerStop_ = true;
  }
  timerCv_.notify_all();
  // Joined after the lock is released, because the thread needs timerMu_ to leave its loop. A
  // backup in progress is waited for.
  if (timer_.joinable()) timer_.join();
}

void App::stopAutoBackups() {
  // The timer ends first: a daily job still running would hold jobMu_, and the exit backup would
  // be turned away.
  endAutoBackupTimer();
  auto store = requireStore();
  if (!store) return;
  auto settings = (*store)->GetAutoBackupSettings();
  if (settings && settings->OnExit) (void)makeAutoBackup(**store, "exit");
}

Result<AutoBackupSettings> App::GetAutoBackupSettings(const Caller& caller) {
  auto s = caller.store->GetAutoBackupSettings();
  if (!s) return s;
  // Filled in on each read from Dir and the place of the database, so the page can show the real
  // folder while Dir stays empty for the default.
  s->EffectiveDir = effectiveDir(*s, folderOf(caller.store->Path()));
  return s;
}

// KeepDays starts at 1, while KeepWeeks may be 0, which turns weekly keeping off. An empty Dir
// means the default folder and skips all the folder checks.
Status App::SaveAutoBackupSettings(const Caller& caller, const AutoBackupSettings& settings) {
  if (settings.KeepDays < 1 || settings.KeepDays > 90) return fail("保留天数需在 1~90 之间");
  if (settings.KeepWeeks < 0 || settings.KeepWeeks > 52) return fail("保留周数需在 0~52 之间");
  AutoBackupSettings s = settings;
  s.Dir = text::Trim(settings.Dir);
  if (!s.Dir.empty()) {
    if (!os::isAbsolute(s.Dir)) return fail(std::string(kNotWritable) + "请使用完整的文件夹路径");
    if (auto ok = checkWritable(s.Dir, false); !ok) return ok;
    std::error_code ec;
    // canonical resolves links and "..", so another spelling of the data folder is recognised in
    // the comparison below.
    const fs::path chosen = fs::canonical(os::fsPath(s.Dir), ec);
    const fs::path data = fs::canonical(os::fsPath(folderOf(caller.store->Path())), ec);
    // relativeInside gives "" for the folder itself, hence the separate equality test. With data
    // in /d, both /d and /d/attachments/x are refused, while /d/backups is accepted.
    const bool inAttachments = !relativeInside(os::pathText(chosen), os::pathText(data / "attachments")).empty() ||
                               chosen == data / "attachments";
    if (chosen == data || inAttachments) return fail("请选择数据目录以外的文件夹，或使用默认的 backups 子目录");
  }
  return caller.store->SaveAutoBackupSettings(s);
}

// Only returns the choice; the settings change when SaveAutoBackupSettings is called with it.
Result<std::string> App::ChooseAutoBackupDir(const SessionUser&) {
  if (!ctx_) return fail(kNoDialog);
  auto chosen = ctx_->chooseFolderDialog("选择自动备份位置");
  if (!chosen) return chosen;
  return text::Trim(*chosen);
}

// Newest first, failed backups included with their Error. Hashes and attachment lists stay behind
// in the records.
Result<std::vector<AutoBackupEntry>> App::ListAutoBackups(const Caller& caller) {
  auto s = caller.store->GetAutoBackupSettings();
  if (!s) return std::unexpected(s.error());
  std::vector<AutoBackupEntry> out;
  for (auto& r : scanBackupFolder(effectiveDir(*s, folderOf(caller.store->Path())))) out.push_back(std::move(r.entry));
  return out;
}

Result<AutoBackupStatus> App::GetAutoBackupStatus(const Caller& caller) {
  AutoBackupStatus st;
  {
    std::lock_guard lock(statusMu_);
    if (statusKnown_) return status_;
    // Copied even though nothing has finished yet, since the first job of this process may be
    // running right now.
    st.Running = status_.Running;
  }
  // Nothing finished in this process yet: the rows say how the last run went.
  auto last = caller.store->GetConfigValue("auto_backup_last");
  auto error = caller.store->GetConfigValue("auto_backup_error");
  if (!last) return std::unexpected(last.error());
  if (!error) return std::unexpected(error.error());
  if (isAutoBackupName(*last)) {
    st.LastFile = *last;
    st.LastAt = createdAtOf(*last);
  }
  // makeAutoBackup writes 19 characters of timestamp, a space, then the reason, so the text starts
  // at 20. The empty value stored after a success fails the length test and leaves both error
  // fields blank.
  if (error->size() > 20 && parseTimestamp(error->substr(0, 19))) {
    st.LastErrorAt = error->substr(0, 19);
    st.LastError = error->substr(20);
  }
  return st;
}

Result<AutoBackupEntry> App::RunAutoBackupNow(const Caller& caller) {
  auto made = makeAutoBackup(*caller.store, "manual-auto");
  if (!made) return std::unexpected(made.error());
  return made->entry;
}

Status App::OpenAutoBackupFolder(const Caller& caller) {
  auto s = caller.store->GetAutoBackupSettings();
  if (!s) return std::unexpected(s.error());
  const std::string dir = effectiveDir(*s, folderOf(caller.store->Path()));
  // The default folder may not exist before the first backup, so it is made here. A chosen folder
  // is left as it is, for the reason given at checkWritable.
  if (s->Dir.empty()) (void)createDirectories(dir);
  if (!ctx_) return fail("打开文件夹失败: 当前环境无法启动文件管理器");
  return ctx_->openFolder(dir);
}

Result<bool> App::RestoreAutoBackup(const SessionUser&, const std::string& fileName) {
  // Both strings outlive the block below, while its store handle goes out of scope before
  // restoreFile is called.
  std::string dir, dataFolder;
  {
    auto store = requireStore();
    if (!store) return std::unexpected(store.error());
    auto s = (*store)->GetAutoBackupSettings();
    if (!s) return std::unexpected(s.error());
    dataFolder = folderOf((*store)->Path());
    dir = effectiveDir(*s, dataFolder);
  }
  // Only a name of the folder's own list: never a path from the page.
  const std::string path = dir + "/" + fileName;
  if (!isAutoBackupName(fileName) || !isFile(path)) return fail("备份文件不存在或名称不正确");
  auto record = parseRecord(slurp(path.substr(0, path.size() - 3) + ".json"));
  // The record must name this very file: a .json copied from another backup would bring a verified
  // mark that was earned elsewhere.
  if (!record || !record->entry.Verified || record->entry.FileName != fileName)
    return fail("该备份未通过校验，不能恢复");
  // The whole file is read again, since the record's mark only tells how it was on the day it was
  // made.
  auto sum = sha256OfFile(path);
  if (!sum || *sum != record->sha256) return fail("备份文件已被修改或损坏（校验值不符），无法恢复");

  auto restored = restoreFile(path);
  // An error or a false from restoreFile goes back unchanged, before any scan is copied.
  if (!restored || !*restored) return restored;
  // The scans the restored records name and the data folder lacks come back from the mirror.
  if (auto store = requireStore()) {
    for (const auto& p : (*store)->ListAttachmentPaths().value_or(std::vector<std::string>{})) {
      const std::string rel = relativeInside(p, dataFolder + "/attachments");
      // Scans already in the data folder are never overwritten, and paths outside its attachments
      // folder are passed over. A scan that cannot be copied does not undo the restore: the result
      // is still true.
      if (!rel.empty() && !isFile(p) && isFile(dir + "/attachments/" + rel))
        (void)copyWhole(dir + "/attachments/" + rel, p);
    }
  }
  return true;
}

}  // namespace domus
