#include "app/files.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "app/app.h"
#include "app/safe_file.h"
#include "base/os.h"
#include "text/text.h"

namespace domus {
namespace {

namespace fs = std::filesystem;

// Copies into a destination opened with the given flags; a destination it created and could not
// fill is removed again. *openErr is the errno of opening the destination (EEXIST: name taken).
Status copyWith(const std::string& from, const std::string& to, unsigned destFlags, int* openErr) {
  *openErr = 0;
  Fd in(os::open(from, os::kRead));
  if (in.get() < 0) return fail("打开源文件失败", Error{systemReason(errno)});
  Fd out(os::open(to, os::kWrite | os::kCreate | destFlags));
  if (out.get() < 0) {
    *openErr = errno;
    return fail("创建目标文件失败", Error{systemReason(errno)});
  }
  auto ok = copyAll(in.get(), out.get());
  if (ok) {
    if (auto closed = out.close(); !closed) ok = fail("写入目标文件失败", closed.error());
  }
  // The row recorded next names this copy: its name must be on the disk before the row is.
  if (ok) {
    if (auto synced = syncFolderOf(to); !synced) ok = fail("写入目标文件失败", synced.error());
  }
  if (!ok) {
    (void)out.close();
    os::remove(to);
  }
  return ok;
}

// Lexically clean and absolute, symbolic links resolved as far as the path exists.
std::optional<fs::path> resolved(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(os::fsPath(path), ec);
  if (ec) return std::nullopt;
  p = fs::weakly_canonical(p.lexically_normal(), ec);
  if (ec) return std::nullopt;
  return p;
}

// With "/" between the parts on every system (lexically_normal() gives "\\" on Windows).
std::string comparable(const fs::path& p) { return os::foldCase(os::pathText(p)); }

}  // namespace

Result<std::string> copyAsNewFile(const std::string& from, const std::string& folder, const std::string& cleanName,
                                  int64_t nanos) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string to = folder + "/" + std::to_string(nanos + attempt) + "_" + cleanName;
    int openErr = 0;
    auto ok = copyWith(from, to, os::kExclusive, &openErr);
    if (ok) return to;
    if (openErr != EEXIST) return std::unexpected(ok.error());
  }
  return fail("创建目标文件失败", Error{systemReason(EEXIST)});
}

int64_t nanosNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string sanitizeFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    size_t len = 0;
    char32_t c = text::DecodeUtf8(name, i, len);
    if (len == 0) {
      out += '_';
      ++i;
      continue;
    }
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                c == '_' || (c >= 0x4E00 && c <= 0x9FFF);
    if (keep)
      out.append(name.substr(i, len));
    else
      out += '_';
    i += len;
  }
  return out.empty() ? std::string("attachment") : out;
}

std::string baseName(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string lowerExtension(std::string_view path) {
  // Taking the last element first keeps a folder's dot out of it: "v1.2/readme" gives "",
  // "A.TAR.GZ" gives ".gz" and ".profile" gives itself.
  std::string name = baseName(path);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

bool isExistingFile(const std::string& path) {
  os::FileInfo st;
  return os::infoOf(path, st) == 0 && !st.folder;
}

bool isBelow(const std::string& root, const std::string& path) {
  auto r = resolved(root), p = resolved(path);
  if (!r || !p) return false;
  std::string rs = comparable(*r), ps = comparable(*p);
  while (rs.size() > 1 && rs.back() == '/') rs.pop_back();
  // The slash test keeps "/data/attachments2/x" from counting as below "/data/attachments", and
  // the length test asks for at least one character after that slash.
  return ps.size() > rs.size() + 1 && ps.compare(0, rs.size(), rs) == 0 && ps[rs.size()] == '/';
}

Result<std::string> managedRoot() {
  auto folder = App::appStoragePath();
  if (!folder) return std::unexpected(folder.error());
  return *folder + "/attachments";
}

void removeManagedFile(const std::string& path) {
  auto root = managedRoot();
  if (!root || !isBelow(*root, path)) return;
  // The very file that was checked: links resolved, so a link cannot lead the removal elsewhere.
  auto target = resolved(path);
  std::error_code ec;
  if (!target || fs::is_directory(*target, ec)) return;
  fs::remove(*target, ec);
}

Status openLocalFile(Platform* platform, const std::string& path) {
  if (!platform) return fail("打开文件失败: 当前环境无法启动关联程序");
  return platform->openWithDefaultProgram(path);
}

}  // namespace domus
