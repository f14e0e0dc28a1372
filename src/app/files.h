#pragma once
// File operations behind attachments and backups: copying, cleaning a chosen name for the managed
// folder, removing a managed copy, and opening a file with the desktop's program.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/platform.h"
#include "base/result.h"

namespace domus {

// The largest file accepted as an attachment: 50 MiB.
inline constexpr int64_t kMaxAttachmentBytes = 52428800;

// Copies `from` into `folder` under "<nanos>_<cleanName>" without ever replacing an existing file:
// when that name is taken, the next nanosecond number is tried. Gives the copy's full path.
Result<std::string> copyAsNewFile(const std::string& from, const std::string& folder, const std::string& cleanName,
                                  int64_t nanos);

// Nanoseconds since 1970-01-01 00:00:00 UTC.
int64_t nanosNow();

// Keeps ASCII letters and digits, ".", "-", "_" and CJK ideographs U+4E00..U+9FFF; every other
// character (an invalid UTF-8 byte counts as one) becomes one "_". Empty gives "attachment".
std::string sanitizeFileName(std::string_view name);

// The last path element; both "/" and "\" end an element.
std::string baseName(std::string_view path);
// From the last "." of the last path element to its end, lower-cased (ASCII); "" when it has none.
std::string lowerExtension(std::string_view path);

// True when the path names something that exists and is not a folder.
bool isExistingFile(const std::string& path);

// True when `path` lies below `root` once both are absolute, lexically clean and free of symbolic
// links (as far as they exist). The root itself is not below itself.
bool isBelow(const std::string& root, const std::string& path);

// The managed attachment folder: "attachments" in the per-user data folder.
Result<std::string> managedRoot();

// Deletes the file when it lies below the managed attachment folder; every failure is ignored.
void removeManagedFile(const std::string& path);

// Hands the file to the desktop's program for its type; returns once the program has started.
Status openLocalFile(Platform* platform, const std::string& path);

}  // namespace domus
