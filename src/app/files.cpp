#include "app/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "app/app.h"
#include "text/text.h"

namespace domus {
namespace {

namespace fs = std::filesystem;

// A system error as a sentence the user can read.
std::string reason(int err) {
  switch (err) {
    case ENOENT: return "文件或文件夹不存在";
    case EACCES:
    case EPERM: return "没有访问权限";
    case ENOSPC:
    case EDQUOT: return "磁盘空间不足";
    case EISDIR: return "目标是一个文件夹";
    case EROFS: return "磁盘为只读";
    case EIO: return "读写磁盘出错";
    case EEXIST: return "文件已存在";
    default: return std::string("系统错误 ") + std::to_string(err) + "（" + std::strerror(err) + "）";
  }
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies into a destination opened with the given flags. On failure *created tells whether the
// destination was opened (so the caller knows there is something to remove) and *err its errno.
Status copyWith(const std::string& from, const std::string& to, int destFlags, int* openErr) {
  *openErr = 0;
  Fd in;
  in.fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return fail("打开源文件失败", Error{reason(errno)});
  Fd out;
  out.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | destFlags, 0666);
  if (out.fd < 0) {
    *openErr = errno;
    return fail("创建目标文件失败", Error{reason(errno)});
  }
  auto broken = [&](const char* what, int err) {
    ::close(out.fd);
    out.fd = -1;
    ::unlink(to.c_str());
    return fail(what, Error{reason(err)});
  };
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return broken("读取源文件失败", errno);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.fd, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return broken("写入目标文件失败", errno);
      }
      done += w;
    }
  }
  int fd = std::exchange(out.fd, -1);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(to.c_str());
    return fail("写入目标文件失败", Error{reason(err)});
  }
  return {};
}

// Lexically clean and absolute, symbolic links resolved as far as the path exists.
std::optional<fs::path> resolved(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) return std::nullopt;
  p = fs::weakly_canonical(p.lexically_normal(), ec);
  if (ec) return std::nullopt;
  return p;
}

std::string comparable(const fs::path& p) {
  std::string s = p.string();
#if defined(_WIN32)
  // Windows compares names without regard to case; elsewhere a differently-cased folder is another one.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
  return s;
}

}  // namespace

Status copyFile(const std::string& from, const std::string& to) {
  int openErr = 0;
  return copyWith(from, to, O_TRUNC, &openErr);
}

Result<std::string> copyAsNewFile(const std::string& from, const std::string& folder, const std::string& cleanName,
                                  int64_t nanos) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string to = folder + "/" + std::to_string(nanos + attempt) + "_" + cleanName;
    int openErr = 0;
    auto ok = copyWith(from, to, O_EXCL, &openErr);
    if (ok) return to;
    if (openErr != EEXIST) return std::unexpected(ok.error());
  }
  return fail("创建目标文件失败", Error{reason(EEXIST)});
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
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                c == '-' || c == '_' || (c >= 0x4E00 && c <= 0x9FFF);
    if (keep) out.append(name.substr(i, len));
    else out += '_';
    i += len;
  }
  return out.empty() ? std::string("attachment") : out;
}

std::string baseName(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string lowerExtension(std::string_view path) {
  std::string name = baseName(path);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

bool isExistingFile(const std::string& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool isBelow(const std::string& root, const std::string& path) {
  auto r = resolved(root), p = resolved(path);
  if (!r || !p) return false;
  std::string rs = comparable(*r), ps = comparable(*p);
  while (rs.size() > 1 && rs.back() == '/') rs.pop_back();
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
