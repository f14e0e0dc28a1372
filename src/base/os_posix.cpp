// The POSIX half of the operating-system layer.
#ifndef _WIN32
#include <fcntl.h>
#include <iconv.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/os.h"

namespace domus::os {

int open(const std::string& path, unsigned flags) {
  // The access modes are values to choose from, not bits to combine: O_RDONLY is 0. With neither
  // kRead nor kWrite the file opens for reading.
  int mode = (flags & kRead) && (flags & kWrite) ? O_RDWR : (flags & kWrite) ? O_WRONLY : O_RDONLY;
  if (flags & kCreate) mode |= O_CREAT;
  if (flags & kExclusive) mode |= O_EXCL;
  if (flags & kTruncate) mode |= O_TRUNC;
  for (;;) {
    // O_CLOEXEC belongs in the open itself; set afterwards, it would leave a moment in which
    // another thread could start a child that inherits the descriptor.
    int fd = ::open(path.c_str(), mode | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Not retried on EINTR, unlike the calls around it: Linux has already released the number, and a
// second close could hit a file another thread has just opened.
int close(int fd) { return ::close(fd); }

int64_t read(int fd, void* buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

int64_t write(int fd, const void* buf, size_t n) {
  for (;;) {
    ssize_t w = ::write(fd, buf, n);
    if (w >= 0 || errno != EINTR) return w;
  }
}

int64_t writeAt(int fd, const void* buf, size_t n, uint64_t offset) {
  for (;;) {
    // pwrite leaves the file position alone, so it does not shift where a following write() lands.
    ssize_t w = ::pwrite(fd, buf, n, static_cast<off_t>(offset));
    if (w >= 0 || errno != EINTR) return w;
  }
}

int truncate(int fd, uint64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)); }

int flush(int fd) { return ::fsync(fd); }

int flushPath(const std::string& path) {
  int fd = open(path, kRead);
  if (fd < 0) return -1;
  int rc = ::fsync(fd);
  // Closing may change errno, so the value from fsync is put back for the caller.
  int err = errno;
  ::close(fd);
  errno = err;
  return rc;
}

int flushFolder(const std::string& folder) {
  // O_DIRECTORY refuses a plain file with ENOTDIR, which is returned as a failure.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder one may write in but not list (mode -wx) cannot be opened to be flushed.
  if (fd < 0) return errno == EACCES || errno == EPERM ? 0 : -1;
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  // Some file systems (network and FUSE ones among them) do not flush folders at all.
  if (rc != 0 && (err == EINVAL || err == EBADF || err == ENOTSUP)) return 0;
  errno = err;
  return rc;
}

// A plain dup would give a copy that child processes inherit. Both descriptors share one file
// position.
int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// Both names must lie on one file system; otherwise rename fails with EXDEV.
int replace(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }

int remove(const std::string& path) { return ::unlink(path.c_str()); }

int makeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755); }

int hardLink(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return 0;
  // Gathers the ways a link can be impossible here into ENOTSUP, so a caller has one value to test
  // before falling back. EEXIST and the rest keep their meaning.
  if (errno == EXDEV || errno == EPERM || errno == EMLINK || errno == ENOSYS) errno = ENOTSUP;
  return -1;
}

bool exists(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a dangling one counts; isFolder uses stat and judges the
  // link's target.
  return ::lstat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
void fill(const struct stat& st, FileInfo& out) {
  out.folder = S_ISDIR(st.st_mode);
  out.regular = S_ISREG(st.st_mode);
  out.size = static_cast<int64_t>(st.st_size);
  // Inode numbers repeat from one file system to the next, so index identifies a file only
  // together with device.
  out.device = static_cast<uint64_t>(st.st_dev);
  out.index = static_cast<uint64_t>(st.st_ino);
}
}  // namespace

int info(int fd, FileInfo& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  fill(st, out);
  return 0;
}

int infoOf(const std::string& path, FileInfo& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  fill(st, out);
  return 0;
}

std::optional<std::string> realFolder(const std::string& folder) {
  char buf[PATH_MAX];
  // Every part of the path must exist, or realpath fails and errno says why.
  if (!::realpath(folder.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

std::optional<int64_t> freeBytes(const std::string& folder) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
  // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize: 1000
  // blocks of 4096 bytes give 4096000.
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

int setEnvironment(const char* name, const std::optional<std::string>& value) {
  return value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
}

std::optional<std::string> roamingAppData() { return std::nullopt; }

std::tm localTime(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
}

std::tm utcTime(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return tm;
}

int randomBytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    // May deliver fewer bytes than asked, so the loop moves on by what came.
    ssize_t got = ::getrandom(p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return 0;
}

std::optional<std::string> fromGb18030(std::string_view bytes) {
  iconv_t cd = ::iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Twice the input is room enough: a two-byte character takes at most three bytes in UTF-8, and a
  // four-byte one at most four. 100 bytes of input get 216.
  std::string out(bytes.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* to = out.data();
  size_t outLeft = out.size();
  size_t rc = ::iconv(cd, &in, &inLeft, &to, &outLeft);
  ::iconv_close(cd);
  // Covers an invalid sequence and one cut off at the end of the input alike.
  if (rc == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

std::filesystem::path fsPath(const std::string& path) { return std::filesystem::path(path); }

std::string pathText(const std::filesystem::path& path) { return path.string(); }

}  // namespace domus::os
#endif
