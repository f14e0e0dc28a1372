#pragma once
// The pieces of the automatic backups that stand on their own: the files' names, the verification
// record beside each backup, and which backups the rotation keeps.
//
// A backup folder holds auto_YYYYMMDD_HHMMSS.db with its record auto_YYYYMMDD_HHMMSS.json, and
// attachments/, the mirror of the managed attachment files under the same relative paths. The
// records live outside the database, so a restore can never roll back the list it was chosen from.
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/records.h"

namespace domus {

// auto_ + eight digits + _ + six digits + .db, and nothing else.
bool isAutoBackupName(std::string_view name);

// One attachment file as a backup's database lists it: the path below the managed root, and the
// size and checksum of its copy in the mirror.
struct MirroredFile {
  std::string path;
  int64_t sizeBytes = 0;
  std::string sha256;
};

// What a record says beyond the entry the page sees.
struct BackupRecord {
  AutoBackupEntry entry;
  std::string sha256;
  std::string integrity;
  std::string appVersion;
  std::vector<MirroredFile> attachments;
};

std::string recordText(const BackupRecord& record);
// Fails when the text is no record of a backup.
Result<BackupRecord> parseRecord(std::string_view text);

// Every backup the folder holds, newest first. A database without its record, or a record whose
// database is gone, is listed unverified with the reason.
std::vector<BackupRecord> scanBackupFolder(const std::string& folder);

// The file names (auto_….db) the rotation keeps, at the local time now: the newest verified
// backup always; the newest of each of the last keepDays days (today included); the newest of
// each of the last keepWeeks complete ISO weeks; a failed one for a day after it was made, so its
// reason can still be read. Backups dated after now (a clock set back) are kept too.
std::set<std::string> backupsToKeep(const std::vector<AutoBackupEntry>& backups, std::string_view now, int64_t keepDays,
                                    int64_t keepWeeks);

// Test seam: called with the path of each backup right after it was written, before it is
// verified (a test damages it there).
void setAutoBackupWrittenHookForTesting(std::function<void(const std::string&)> hook);

}  // namespace domus
