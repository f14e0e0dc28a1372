#pragma once
// The operating-system layer: every file, folder, clock, environment and randomness call of the
// core goes through here, and nothing else in the core includes a POSIX or Win32 header. Paths are
// UTF-8 (on Windows "\" and "/" both separate); failures come back as on POSIX, -1 or an empty
// value with errno set, so that a caller can tell a name already taken or missing from the rest.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace domus {

namespace os {

enum OpenFlag : unsigned {
  kRead = 1,
  kWrite = 2,
  kReadWrite = kRead | kWrite,
  kCreate = 4,
  kExclusive = 8,  // with kCreate: fails with EEXIST when the name is taken
  kTruncate = 16,
};

// Always binary and never inherited by a child process; a new file gets mode 0666 less the umask.
int open(const std::string& path, unsigned flags);
int close(int fd);
// Interruptions are retried inside; -1 on failure, else the count (0 at the end of a file).
int64_t read(int fd, void* buf, size_t n);
int64_t write(int fd, const void* buf, size_t n);
int64_t writeAt(int fd, const void* buf, size_t n, uint64_t offset);
int truncate(int fd, uint64_t size);
// Onto the disk: the file must be open for writing (Windows flushes only such a handle).
int flush(int fd);
// The file of that name onto the disk, opened for the purpose.
int flushPath(const std::string& path);
// The folder's entries onto the disk, so a name just made or replaced there survives a power cut.
// A folder that cannot be opened for it, or whose file system does not flush folders, counts as
// flushed: nothing more can be done for it.
int flushFolder(const std::string& folder);
// A second descriptor of the same open file.
int duplicate(int fd);
// Puts from in place of to in one step, replacing a file already there.
int replace(const std::string& from, const std::string& to);
// Removes a file (not a folder).
int remove(const std::string& path);
int makeFolder(const std::string& path);
// A second name for a file; ENOTSUP where the system offers none.
int hardLink(const std::string& from, const std::string& to);

// True when something has that name, a dangling link included.
bool exists(const std::string& path);
bool isFolder(const std::string& path);

struct FileInfo {
  bool folder = false;
  bool regular = false;  // a plain file: not a folder, device or pipe
  int64_t size = 0;
  // Together they name the file on disk: equal for two names of one file, different otherwise.
  uint64_t device = 0, index = 0;
};
int info(int fd, FileInfo& out);
// Follows links.
int infoOf(const std::string& path, FileInfo& out);
// The folder with every link resolved, absolute, with "/" between its parts.
std::optional<std::string> realFolder(const std::string& folder);
// Bytes this user may still write on the disk that holds the folder.
std::optional<int64_t> freeBytes(const std::string& folder);

std::optional<std::string> environment(const char* name);
// Sets the variable, or removes it for std::nullopt.
int setEnvironment(const char* name, const std::optional<std::string>& value);
// The roaming application-data folder of the user (Windows); empty elsewhere.
std::optional<std::string> roamingAppData();

std::tm localTime(std::time_t t);
std::tm utcTime(std::time_t t);

// Bytes from the system's cryptographic generator.
int randomBytes(void* out, size_t n);

// Text in GB18030 (as Chinese Windows saves it) as UTF-8; empty when it is not valid GB18030.
std::optional<std::string> fromGb18030(std::string_view bytes);

// The same path for std::filesystem (from UTF-8 text on Windows, not the ANSI code page), and
// back, with "/" between the parts.
std::filesystem::path fsPath(const std::string& path);
std::string pathText(const std::filesystem::path& path);

// A path as names compare on this system: Windows takes names differing only in case (ASCII) for
// one; elsewhere the path is unchanged.
std::string foldCase(std::string path);

bool isSeparator(char c);
// The position of the last separator, or npos.
size_t lastSeparator(std::string_view path);
// Absolute: "/…" on POSIX; "C:\…", "C:/…" or "\\server\share…" on Windows.
bool isAbsolute(std::string_view path);

}  // namespace os

// The system's reason for an errno value, in the user's language where it is known.
std::string systemReason(int err);

// Creates a folder and its missing parents with mode 0755; an existing folder is fine.
Status createDirectories(const std::string& path);

// Writes every byte to an open file, going on after interruptions and short writes.
Status writeAll(int fd, std::string_view bytes);

// An open file descriptor, closed on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) os::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting a failure (a write the disk refused at the last moment).
  Status close();

 private:
  int fd_;
};

}  // namespace domus
