/*
 * Builds the system-independent half of the file layer: path tests, case folding, the wording of
 * errno values, and loops over the platform's makeFolder, write and close. Those calls report
 * failure through errno, which the functions here read at once and turn into the text of a Status.
 * The path rules are chosen at compile time, so the same string may be absolute on one system and
 * relative on another.
 */
#include "base/os.h"

#include <cerrno>
#include <cstring>

namespace domus {

namespace os {

std::string foldCase(std::string path) {
#ifdef _WIN32
  // Bytes of a multi-byte UTF-8 character are 0x80 or above and so never fall between A and Z;
  // they pass through whole.
  for (char& c : path)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
  return path;
}

bool isSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

size_t lastSeparator(std::string_view path) {
#ifdef _WIN32
  return path.find_last_of("/\\");
#else
  return path.find_last_of('/');
#endif
}

bool isAbsolute(std::string_view path) {
#ifdef _WIN32
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return true;
  const bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  // "C:x" means a path relative to that drive's current folder, so the separator after the colon
  // is required.
  return letter && path.size() >= 3 && path[1] == ':' && isSeparator(path[2]);
#else
  return !path.empty() && path[0] == '/';
#endif
}

}  // namespace os

std::string systemReason(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return "权限不足";
    case ENOENT: return "路径不存在";
    case ENOTDIR: return "路径中的某一级不是文件夹";
    case EEXIST: return "已存在同名文件";
    case EROFS: return "文件系统为只读";
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return "磁盘空间不足";
    case EISDIR: return "目标是一个文件夹";
    case EIO: return "读写磁盘出错";
    case ENAMETOOLONG: return "路径过长";
#ifdef ELOOP
    case ELOOP: return "路径中的符号链接过多";
#endif
    case EBUSY: return "设备或资源忙";
    default: return std::string("系统错误 ") + std::to_string(err) + "（" + std::strerror(err) + "）";
  }
}

Status createDirectories(const std::string& path) {
  if (path.empty()) return {};
  auto nextSeparator = [&](size_t from) {
    for (size_t i = from; i < path.size(); ++i)
      if (os::isSeparator(path[i])) return i;
    return std::string::npos;
  };
  size_t pos = 0;
  while (pos != std::string::npos) {
    // For "a/b/c" the prefixes are "a", "a/b" and "a/b/c". Searching from pos + 1 steps over the
    // separator just found, and npos both takes the whole path and ends the loop.
    const size_t next = nextSeparator(pos + 1);
    const std::string partial = path.substr(0, next);
    pos = next;
    // The root, a drive ("C:") or a server's share ("//server/share") is there or not; never made.
    if (partial.empty() || (partial.size() == 1 && os::isSeparator(partial[0]))) continue;
#ifdef _WIN32
    if (partial.size() == 2 && partial[1] == ':') continue;
    // Matches "//server", whose last separator is at index 1; "//server/share" has a later one and
    // goes on to makeFolder.
    if (partial.size() >= 2 && os::isSeparator(partial[0]) && os::isSeparator(partial[1]) &&
        os::lastSeparator(partial) == 1)
      continue;
#endif
    if (os::makeFolder(partial) == 0) continue;
    // Saved first, because isFolder may change errno.
    int err = errno;
    if (err == EEXIST && os::isFolder(partial)) continue;
    // Something other than a folder holds the name, so the message speaks of a path level that is
    // no folder.
    if (err == EEXIST) err = ENOTDIR;
#ifdef _WIN32
    // Windows answers EACCES for a drive's root or a share it cannot make again.
    if (err == EACCES && os::isFolder(partial)) continue;
#endif
    return fail(partial + ": " + systemReason(err));
  }
  return {};
}

Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A short write only shortens the view, and the next round sends the rest.
    int64_t w = os::write(fd, bytes.data(), bytes.size());
    if (w < 0) return fail(systemReason(errno));
    bytes.remove_prefix(static_cast<size_t>(w));
  }
  return {};
}

Status Fd::close() {
  // Cleared before closing, so the destructor cannot close the number again even when this close
  // fails. A second call finds -1 and succeeds.
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && os::close(fd) != 0) return std::unexpected(Error{systemReason(errno)});
  return {};
}

}  // namespace domus
