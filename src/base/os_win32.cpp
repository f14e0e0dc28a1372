// The Windows half of the operating-system layer: UTF-8 paths become UTF-16 for the wide calls, so
// that no name ever passes through the ANSI code page.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "base/os.h"

namespace domus::os {
namespace {

// The first call measures and the second converts. The length is passed explicitly, so no
// terminating null is counted, and empty text returns early because the API treats a length of 0
// as an error. With flags 0, malformed UTF-8 is replaced by U+FFFD rather than refused.
std::wstring wide(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view s) {
  if (s.empty()) return {};
  // For UTF-8 the last two arguments, the default character and its flag, must be null or the call
  // fails.
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string withSlashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// The errno value a Win32 error stands for, set and passed on as -1.
int failWith(DWORD code) {
  // Callers and systemReason know only errno, so several Win32 codes share one value: a file held
  // open or locked by another process reads as EACCES, like a refused permission. A code not
  // listed becomes EIO.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD: errno = EACCES; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_WRITE_PROTECT: errno = EROFS; break;
    case ERROR_DIRECTORY: errno = ENOTDIR; break;
    case ERROR_DIR_NOT_EMPTY: errno = ENOTEMPTY; break;
    case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
    case ERROR_NOT_SAME_DEVICE: errno = EXDEV; break;
    case ERROR_INVALID_HANDLE: errno = EBADF; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: errno = ENOMEM; break;
    case ERROR_BUSY: errno = EBUSY; break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: errno = ENOTSUP; break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: errno = EINVAL; break;
    default: errno = EIO;
  }
  return -1;
}
// To be called straight after the failing call, since another Win32 call in between may replace
// the last error.
int failWithLast() { return failWith(GetLastError()); }

// The handle still belongs to the descriptor and must not be closed on its own. A bad descriptor
// gives INVALID_HANDLE_VALUE.
HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A handle for asking about a file or folder, not for its bytes.
HANDLE openForInfo(const std::string& path) {
  // Access 0 asks for attributes only, so it does not clash with the sharing mode of a program
  // that has the file open. FILE_FLAG_BACKUP_SEMANTICS is required to open a folder at all. The
  // caller closes the handle.
  return CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

int fill(HANDLE h, FileInfo& out) {
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!GetFileInformationByHandle(h, &fi)) return failWithLast();
  out.folder = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // GetFileType tells a disk file from a pipe or a console.
  out.regular = !out.folder && GetFileType(h) == FILE_TYPE_DISK;
  out.size = static_cast<int64_t>((static_cast<uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow);
  out.device = fi.dwVolumeSerialNumber;
  // Two 32-bit halves make one number: high 1 and low 5 give 0x100000005. It is unique only within
  // the volume, hence device beside it.
  out.index = (static_cast<uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
  return 0;
}

// Reads and writes go in pieces the C runtime's int counts can carry.
constexpr size_t kMaxPiece = 1u << 30;

}  // namespace

int open(const std::string& path, unsigned flags) {
  int mode = (flags & kRead) && (flags & kWrite) ? _O_RDWR : (flags & kWrite) ? _O_WRONLY : _O_RDONLY;
  if (flags & kCreate) mode |= _O_CREAT;
  if (flags & kExclusive) mode |= _O_EXCL;
  if (flags & kTruncate) mode |= _O_TRUNC;
  // _O_BINARY: without it the C runtime writes "\r\n" for every "\n" into databases and workbooks.
  return ::_wopen(wide(path).c_str(), mode | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int close(int fd) { return ::_close(fd); }

// A request above 1 GiB is cut to that size, so a caller that wants all n bytes must loop on the
// count returned.
int64_t read(int fd, void* buf, size_t n) { return ::_read(fd, buf, static_cast<unsigned>(std::min(n, kMaxPiece))); }

int64_t write(int fd, const void* buf, size_t n) {
  // Cut in the same way; writeAll in os.cpp carries on with what is left.
  return ::_write(fd, buf, static_cast<unsigned>(std::min(n, kMaxPiece)));
}

int64_t writeAt(int fd, const void* buf, size_t n, uint64_t offset) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return failWith(ERROR_INVALID_HANDLE);
  OVERLAPPED at{};
  // The offset travels in two halves: 0x100000005 becomes Offset 5 and OffsetHigh 1. On a
  // synchronous handle WriteFile finishes before it returns and leaves the file position behind
  // the bytes written, which pwrite does not do.
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD written = 0;
  if (!WriteFile(h, buf, static_cast<DWORD>(std::min(n, kMaxPiece)), &written, &at)) return failWithLast();
  return written;
}

int truncate(int fd, uint64_t size) {
  // _chsize_s returns its error code, which is copied to errno to keep the layer's convention.
  // Growing a file fills it with zeros.
  errno_t err = ::_chsize_s(fd, static_cast<long long>(size));
  if (err == 0) return 0;
  errno = err;
  return -1;
}

int flush(int fd) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return failWith(ERROR_INVALID_HANDLE);
  return FlushFileBuffers(h) ? 0 : failWithLast();
}

int flushPath(const std::string& path) {
  // FlushFileBuffers wants a handle that may write.
  int fd = open(path, kWrite);
  if (fd < 0) return -1;
  int rc = flush(fd);
  // _close may change errno, so the value from flush is kept across it.
  int err = errno;
  ::_close(fd);
  errno = err;
  return rc;
}

// NTFS keeps its folders in its journal, and replace() asks for the move to be written through.
int flushFolder(const std::string&) { return 0; }

int duplicate(int fd) { return ::_dup(fd); }

int replace(const std::string& from, const std::string& to) {
  const std::wstring f = wide(from), t = wide(to);
  // A virus scanner or the search indexer may hold either file for a moment.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    // Read before isFolder below, whose own Win32 call may replace it.
    const DWORD code = GetLastError();
    const bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
    // A folder in the target's place also answers access denied, and waiting does not cure that,
    // so it fails at once. Otherwise attempts 0 to 10 make eleven tries with ten pauses of 50 ms,
    // about half a second before giving up.
    if (!held || attempt >= 10 || isFolder(to)) return failWith(code);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int remove(const std::string& path) {
  if (DeleteFileW(wide(path).c_str())) return 0;
  // Taken before isFolder can overwrite it.
  const DWORD code = GetLastError();
  // A folder is refused as access denied; POSIX names it for what it is.
  if (code == ERROR_ACCESS_DENIED && isFolder(path)) {
    errno = EISDIR;
    return -1;
  }
  return failWith(code);
}

// A name already taken comes back as EEXIST, which createDirectories then settles with isFolder.
int makeFolder(const std::string& path) { return CreateDirectoryW(wide(path).c_str(), nullptr) ? 0 : failWithLast(); }

int hardLink(const std::string& from, const std::string& to) {
  // The new name comes first and the existing file second, the reverse of POSIX link.
  if (CreateHardLinkW(wide(to).c_str(), wide(from).c_str(), nullptr)) return 0;
  const DWORD code = GetLastError();
  // FAT and exFAT drives, and network shares, have no second names.
  if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SAME_DEVICE ||
      code == ERROR_TOO_MANY_LINKS || code == ERROR_ACCESS_DENIED) {
    errno = ENOTSUP;
    return -1;
  }
  return failWith(code);
}

// The attributes are those of a link itself, not of its target, so a dangling link counts as
// existing.
bool exists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool isFolder(const std::string& path) {
  const DWORD a = GetFileAttributesW(wide(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so without the first
  // test a missing path would pass for a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int info(int fd, FileInfo& out) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return failWith(ERROR_INVALID_HANDLE);
  return fill(h, out);
}

int infoOf(const std::string& path, FileInfo& out) {
  HANDLE h = openForInfo(path);
  if (h == INVALID_HANDLE_VALUE) return failWithLast();
  int rc = fill(h, out);
  // Keeps the errno value set by fill while the handle is closed.
  int err = errno;
  CloseHandle(h);
  errno = err;
  return rc;
}

std::optional<std::string> realFolder(const std::string& folder) {
  HANDLE h = openForInfo(folder);
  if (h == INVALID_HANDLE_VALUE) {
    failWithLast();
    return std::nullopt;
  }
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  // When the buffer is too small the call returns the size needed, terminating null included; when
  // it fits, the length without the null. For a path of 300 characters the first call returns 301,
  // the buffer grows to 302 and the second call returns 300.
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  }
  // Saved before CloseHandle, which may replace it.
  const DWORD code = GetLastError();
  CloseHandle(h);
  // 0 is a failed call; a count still too large means the path grew between the two calls.
  if (n == 0 || n >= buf.size()) {
    failWith(code);
    return std::nullopt;
  }
  buf.resize(n);
  // "\\?\C:\…" and "\\?\UNC\server\share\…" as the names one types.
  if (buf.starts_with(L"\\\\?\\UNC\\"))
    buf = L"\\\\" + buf.substr(8);
  else if (buf.starts_with(L"\\\\?\\"))
    buf = buf.substr(4);
  // "\\?\C:\Data" has lost four characters and comes out as "C:/Data"; "\\?\UNC\srv\data" has lost
  // eight and gained two backslashes, giving "//srv/data".
  return withSlashes(narrow(buf));
}

std::optional<int64_t> freeBytes(const std::string& folder) {
  ULARGE_INTEGER avail{};
  // This first figure is what the calling user may use, so a disk quota lowers it.
  if (!GetDiskFreeSpaceExW(wide(folder).c_str(), &avail, nullptr, nullptr)) return std::nullopt;
  return static_cast<int64_t>(avail.QuadPart);
}

std::optional<std::string> environment(const char* name) {
  // The wide environment: the narrow one is in the ANSI code page.
  const wchar_t* v = ::_wgetenv(wide(name).c_str());
  if (!v) return std::nullopt;
  return narrow(v);
}

int setEnvironment(const char* name, const std::optional<std::string>& value) {
  // An empty value removes the variable.
  errno_t err = ::_wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
  if (err == 0) return 0;
  errno = err;
  return -1;
}

std::optional<std::string> roamingAppData() {
  PWSTR path = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<std::string> out;
  if (SUCCEEDED(hr) && path) out = withSlashes(narrow(path));
  // Has to be called whether or not the lookup succeeded; a null pointer is allowed.
  CoTaskMemFree(path);
  return out;
}

std::tm localTime(std::time_t t) {
  std::tm tm{};
  ::localtime_s(&tm, &t);
  return tm;
}

std::tm utcTime(std::time_t t) {
  std::tm tm{};
  ::gmtime_s(&tm, &t);
  return tm;
}

int randomBytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    // ULONG holds 32 bits, so a larger request is filled piece by piece.
    const ULONG piece = static_cast<ULONG>(std::min(n, kMaxPiece));
    // The null algorithm handle is valid only together with BCRYPT_USE_SYSTEM_PREFERRED_RNG.
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      errno = EIO;
      return -1;
    }
    p += piece;
    n -= piece;
  }
  return 0;
}

std::optional<std::string> fromGb18030(std::string_view bytes) {
  // Empty text is valid, but the conversion rejects a length of 0, which would look like a failure
  // below.
  if (bytes.empty()) return std::string();
  // GB18030 itself; where the system lacks it, GBK (code page 936), the two-byte part of GB18030
  // in which Chinese Windows saves its text files.
  for (UINT codePage : {54936u, 936u}) {
    // MB_ERR_INVALID_CHARS makes a bad sequence fail the call instead of slipping a replacement
    // character into the text.
    int n =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    // A code page the system lacks and bytes invalid in it look the same here; either way the next
    // one is tried, and after the last the result is nullopt.
    if (n <= 0) continue;
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
    return narrow(w);
  }
  return std::nullopt;
}

std::filesystem::path fsPath(const std::string& path) {
  // The char8_t element type is what makes the path constructor decode UTF-8; a plain std::string
  // would be read in the narrow system encoding.
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string pathText(const std::filesystem::path& path) {
  // The generic form already has "/" between its parts, so withSlashes is not needed.
  const std::u8string s = path.generic_u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace domus::os
#endif
