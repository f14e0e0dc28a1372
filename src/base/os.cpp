#include "base/os.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace domus {
std::string systemReason(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return "权限不足";
    case ENOENT: return "路径不存在";
    case ENOTDIR: return "路径中的某一级不是文件夹";
    case EEXIST: return "已存在同名文件";
    case EROFS: return "文件系统为只读";
    case ENOSPC:
    case EDQUOT: return "磁盘空间不足";
    case EISDIR: return "目标是一个文件夹";
    case EIO: return "读写磁盘出错";
    case ENAMETOOLONG: return "路径过长";
    case ELOOP: return "路径中的符号链接过多";
    case EBUSY: return "设备或资源忙";
    default: return std::string("系统错误 ") + std::to_string(err) + "（" + std::strerror(err) + "）";
  }
}

Status createDirectories(const std::string& path) {
  if (path.empty()) return {};
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    size_t next = path.find('/', pos + 1);
    partial = path.substr(0, next);
    pos = next;
    if (partial.empty() || partial == "/") continue;
    if (::mkdir(partial.c_str(), 0755) == 0) continue;
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (err == EEXIST) err = ENOTDIR;
    return fail(partial + ": " + systemReason(err));
  }
  return {};
}

Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return fail(systemReason(errno));
    bytes.remove_prefix(static_cast<size_t>(w));
  }
  return {};
}

Status Fd::close() {
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return std::unexpected(Error{systemReason(errno)});
  return {};
}

}  // namespace domus
