#include "app/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <utility>

#include "store/dates.h"

namespace domus {
namespace {

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Error lastError() { return Error{systemReason(errno)}; }

Result<Fd> openSource(const std::string& from) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return std::unexpected(lastError());
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return std::unexpected(lastError());
  if (S_ISDIR(st.st_mode)) return fail(from + " 是文件夹");
  return in;
}

Status copyOpened(int in, int out) {
  struct stat src {
  }, dst{};
  if (::fstat(in, &src) != 0 || ::fstat(out, &dst) != 0) return std::unexpected(lastError());
  if (src.st_dev == dst.st_dev && src.st_ino == dst.st_ino) return fail("源文件与目标文件是同一个文件");
  if (::ftruncate(out, 0) != 0) return std::unexpected(lastError());
  return copyAll(in, out);
}

}  // namespace

Status syncFolderOf(const std::string& path) {
  Fd dir(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder one may write in but not list (mode -wx) cannot be opened to be flushed.
  if (dir.get() < 0 && (errno == EACCES || errno == EPERM)) return {};
  if (dir.get() < 0) return std::unexpected(lastError());
  // Some file systems (network and FUSE ones among them) do not flush folders at all.
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != EBADF && errno != ENOTSUP)
    return std::unexpected(lastError());
  return {};
}

Result<PendingFile> PendingFile::beside(const std::string& target) {
  const std::string stem = folderOf(target) + "/." + baseOf(target) + ".";
  std::random_device seed;
  std::mt19937_64 rng(seed());
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem;
    for (int i = 0; i < 8; ++i) name += kAlphabet[rng() % (sizeof(kAlphabet) - 1)];
    name += ".tmp";
    // O_EXCL: never someone else's file; mode 0666 so the finished file gets the usual umask.
    Fd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() >= 0) return PendingFile(std::move(fd), std::move(name), target);
    if (errno != EEXIST) return std::unexpected(lastError());
  }
  return fail(systemReason(EEXIST));
}

PendingFile::PendingFile(PendingFile&& o) noexcept
    : fd_(std::move(o.fd_)), temp_(std::exchange(o.temp_, std::string())), target_(std::move(o.target_)) {}

PendingFile::~PendingFile() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Result<Fd> PendingFile::duplicate() const {
  Fd copy(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (copy.get() < 0) return std::unexpected(lastError());
  return copy;
}

Status PendingFile::commit() {
  if (fd_.get() < 0) return fail(systemReason(EBADF));
  if (::fsync(fd_.get()) != 0) return std::unexpected(lastError());
  if (auto ok = fd_.close(); !ok) return ok;
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail("已存在同名文件夹");
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return std::unexpected(lastError());
  temp_.clear();
  // The target is replaced now; the caller still hears when its new name may not outlive a power
  // cut, as a saved file that may vanish is not one the user can count on.
  return syncFolderOf(target_);
}

Status copyAll(int fromFd, int toFd) {
  static constexpr size_t kChunk = 1 << 20;
  std::string buf(kChunk, '\0');
  for (;;) {
    ssize_t n = ::read(fromFd, buf.data(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("读取源文件失败", lastError());
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(toFd, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return fail("写入目标文件失败", lastError());
      done += w;
    }
  }
  // Written means on the disk: a record that names this copy may be committed right after.
  if (::fsync(toFd) != 0) return fail("写入目标文件失败", lastError());
  return {};
}

Status copyBytes(const std::string& from, int toFd) {
  auto in = openSource(from);
  if (!in) return std::unexpected(in.error());
  return copyOpened(in->get(), toFd);
}

Status copyBytes(const std::string& from, const std::string& to) {
  auto in = openSource(from);
  if (!in) return std::unexpected(in.error());
  // Opened without truncating, so the same-file check comes before anything is emptied.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (out.get() < 0) return std::unexpected(lastError());
  if (auto ok = copyOpened(in->get(), out.get()); !ok) return ok;
  return out.close();
}

bool namesOneOf(const std::string& path, const std::vector<std::string>& files) {
  auto entry = [](const std::string& p) -> std::string {
    char buf[PATH_MAX];
    if (!::realpath(folderOf(p).c_str(), buf)) return {};
    return std::string(buf) + "/" + baseOf(p);
  };
  const std::string mine = entry(path);
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  for (const auto& f : files) {
    if (!mine.empty() && mine == entry(f)) return true;
    struct stat other {};
    if (exists && ::stat(f.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino) return true;
  }
  return false;
}

std::string withSuffix(const std::string& path, const std::string& suffix) {
  if (path.size() >= suffix.size()) {
    bool same = true;
    for (size_t i = 0; i < suffix.size(); ++i) {
      char c = path[path.size() - suffix.size() + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = same && c == suffix[i];
    }
    if (same) return path;
  }
  return path + suffix;
}

std::string fileNameStamp(bool withSeconds) {
  const std::string now = dates::Now();  // 2024-05-01 14:03:09
  std::string out =
      now.substr(0, 4) + now.substr(5, 2) + now.substr(8, 2) + "_" + now.substr(11, 2) + now.substr(14, 2);
  if (withSeconds) out += now.substr(17, 2);
  return out;
}

}  // namespace domus
