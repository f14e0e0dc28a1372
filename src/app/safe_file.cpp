/*
 * Writes and copies files with care for crashes and mixed-up paths. PendingFile creates a
 * temporary file beside its target, the caller fills it through the descriptor, and commit()
 * flushes it, renames it over the target and flushes the folder; dropped without a commit, it
 * removes the temporary file. The copyBytes() pair shares openSource() and copyOpened(), and
 * writes into the destination directly. The last functions compare paths and build file names.
 */
#include "app/safe_file.h"

#include <cerrno>
#include <utility>

#include "store/dates.h"

namespace domus {
namespace {

std::string folderOf(const std::string& path) {
  // A bare name gives "." and "/a.db" gives "/", so the result can always be used as a folder.
  auto slash = os::lastSeparator(path);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  auto slash = os::lastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads errno, so call it straight after the failed call, before another one can overwrite it.
Error lastError() { return Error{systemReason(errno)}; }

Result<Fd> openSource(const std::string& from) {
  Fd in(os::open(from, os::kRead));
  if (in.get() < 0) return std::unexpected(lastError());
  os::FileInfo st;
  if (os::info(in.get(), st) != 0) return std::unexpected(lastError());
  // Some systems let a folder be opened for reading, so it is refused here with a clear sentence.
  if (st.folder) return fail(from + " 是文件夹");
  return in;
}

Status copyOpened(int in, int out) {
  os::FileInfo src, dst;
  if (os::info(in, src) != 0 || os::info(out, dst) != 0) return std::unexpected(lastError());
  // Two paths can lead to one file, for instance through a hard link. Truncating the target would
  // then empty the source.
  if (src.device == dst.device && src.index == dst.index) return fail("源文件与目标文件是同一个文件");
  // Without this, copying 10 bytes over a 30-byte file would leave 20 old bytes at the end.
  if (os::truncate(out, 0) != 0) return std::unexpected(lastError());
  return copyAll(in, out);
}

}  // namespace

Status syncFolderOf(const std::string& path) {
  if (os::flushFolder(folderOf(path)) != 0) return std::unexpected(lastError());
  return {};
}

Result<PendingFile> PendingFile::beside(const std::string& target) {
  // Same folder as the target, so the rename in commit() stays within one file system. For
  // "data/app.db" the name looks like "data/.app.db.k3x9a0bq.tmp".
  const std::string stem = folderOf(target) + "/." + baseOf(target) + ".";
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8];
    if (os::randomBytes(random, sizeof random) != 0) return std::unexpected(lastError());
    std::string name = stem;
    for (unsigned char r : random) name += kAlphabet[r % (sizeof(kAlphabet) - 1)];
    name += ".tmp";
    // Exclusive: never someone else's file; the finished file gets the usual umask.
    Fd fd(os::open(name, os::kWrite | os::kCreate | os::kExclusive));
    if (fd.get() >= 0) return PendingFile(std::move(fd), std::move(name), target);
    // Only a name already taken is worth another try; other errors, such as a missing folder,
    // would just repeat.
    if (errno != EEXIST) return std::unexpected(lastError());
  }
  return fail(systemReason(EEXIST));
}

// The temporary name is explicitly emptied in the source object, otherwise its destructor would
// delete the file the new object now owns.
PendingFile::PendingFile(PendingFile&& o) noexcept
    : fd_(std::move(o.fd_)), temp_(std::exchange(o.temp_, std::string())), target_(std::move(o.target_)) {}

PendingFile::~PendingFile() {
  if (temp_.empty()) return;
  // Closed first: Windows removes no file that is still open.
  (void)fd_.close();
  os::remove(temp_);
}

Result<Fd> PendingFile::duplicate() const {
  Fd copy(os::duplicate(fd_.get()));
  if (copy.get() < 0) return std::unexpected(lastError());
  return copy;
}

Status PendingFile::commit() {
  if (fd_.get() < 0) return fail(systemReason(EBADF));
  // The content must reach the disk before the rename, or a power cut could leave the target's
  // name on incomplete data. An error up to the rename keeps temp_ set, so the destructor cleans
  // up and the old target stays.
  if (os::flush(fd_.get()) != 0) return std::unexpected(lastError());
  if (auto ok = fd_.close(); !ok) return ok;
  if (os::isFolder(target_)) return fail("已存在同名文件夹");
  if (os::replace(temp_, target_) != 0) return std::unexpected(lastError());
  // The temporary name is gone after the rename; clearing it leaves the destructor nothing to
  // remove.
  temp_.clear();
  // The target is replaced now; the caller still hears when its new name may not outlive a power
  // cut, as a saved file that may vanish is not one the user can count on.
  return syncFolderOf(target_);
}

Status copyAll(int fromFd, int toFd) {
  static constexpr size_t kChunk = 1 << 20;
  std::string buf(kChunk, '\0');
  for (;;) {
    // A read may return less than a full chunk, so only zero means the end and just n bytes are
    // written.
    int64_t n = os::read(fromFd, buf.data(), kChunk);
    if (n < 0) return fail("读取源文件失败", lastError());
    if (n == 0) break;
    if (auto ok = writeAll(toFd, std::string_view(buf.data(), static_cast<size_t>(n))); !ok)
      return fail("写入目标文件失败", ok.error());
  }
  // Written means on the disk: a record that names this copy may be committed right after.
  if (os::flush(toFd) != 0) return fail("写入目标文件失败", lastError());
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
  Fd out(os::open(to, os::kWrite | os::kCreate));
  if (out.get() < 0) return std::unexpected(lastError());
  if (auto ok = copyOpened(in->get(), out.get()); !ok) return ok;
  // Closing can still report a write error, so its result is the answer.
  return out.close();
}

bool namesOneOf(const std::string& path, const std::vector<std::string>& files) {
  // Only the folder is resolved, so a file that does not exist yet can be compared too. An
  // unresolvable folder gives an empty entry, which line-up by name ignores.
  auto entry = [](const std::string& p) -> std::string {
    auto folder = os::realFolder(folderOf(p));
    if (!folder) return {};
    return os::foldCase(*folder + "/" + baseOf(p));
  };
  const std::string mine = entry(path);
  os::FileInfo st;
  const bool exists = os::infoOf(path, st) == 0;
  for (const auto& f : files) {
    if (!mine.empty() && mine == entry(f)) return true;
    os::FileInfo other;
    // Catches the same file under a different name, such as a hard link.
    if (exists && os::infoOf(f, other) == 0 && other.device == st.device && other.index == st.index) return true;
  }
  return false;
}

std::string withSuffix(const std::string& path, const std::string& suffix) {
  if (path.size() >= suffix.size()) {
    bool same = true;
    for (size_t i = 0; i < suffix.size(); ++i) {
      char c = path[path.size() - suffix.size() + i];
      // Only the path's letters are lowered, so pass the suffix in lower case: with ".db",
      // "Backup.DB" stays as it is and "backup" becomes "backup.db".
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = same && c == suffix[i];
    }
    if (same) return path;
  }
  return path + suffix;
}

std::string fileNameStamp(bool withSeconds) {
  const std::string now = dates::Now();  // 2024-05-01 14:03:09
  // Gives "20240501_1403", or "20240501_140309" with seconds. Without them, two calls within a
  // minute return the same stamp.
  std::string out =
      now.substr(0, 4) + now.substr(5, 2) + now.substr(8, 2) + "_" + now.substr(11, 2) + now.substr(14, 2);
  if (withSeconds) out += now.substr(17, 2);
  return out;
}

}  // namespace domus
