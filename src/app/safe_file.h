#pragma once
// Files the user asked for are written whole or not at all: the bytes go to a temporary file in
// the target's folder, which replaces the target only once it is complete.
#include <string>
#include <utility>
#include <vector>

#include "base/os.h"
#include "base/result.h"

namespace domus {

class PendingFile {
 public:
  // A new, empty temporary file beside target (same folder, so the final rename cannot cross
  // file systems).
  static Result<PendingFile> beside(const std::string& target);
  PendingFile(PendingFile&& o) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  ~PendingFile();  // removes the temporary file unless committed

  // The temporary file, open for writing from its creation to the commit. Writers write through
  // it (or through duplicate()) and never reopen the file by its name.
  int fd() const { return fd_.get(); }
  // A second descriptor of the temporary file, for a writer that closes its own.
  Result<Fd> duplicate() const;
  // Flushes what was written to disk, closes the file, renames it over the target and flushes the
  // folder, so that the new name survives a power cut as well. A failure of that last flush is
  // reported although the target has already been replaced.
  Status commit();

 private:
  PendingFile(Fd fd, std::string temp, std::string target)
      : fd_(std::move(fd)), temp_(std::move(temp)), target_(std::move(target)) {}
  Fd fd_;
  std::string temp_;
  std::string target_;
};

// Flushes the folder that holds path to disk, so a name just created or renamed there survives a
// power cut. A folder this process may not open, or whose file system cannot flush folders, is
// passed over: nothing more can be done for it.
Status syncFolderOf(const std::string& path);

// Copies every byte from one open file to another and flushes the destination to disk. A failure
// reads "读取源文件失败: …" or "写入目标文件失败: …".
Status copyAll(int fromFd, int toFd);

// Copies the bytes of from into to, creating to or emptying it first, and flushes it to disk.
// Refuses when both name the same file, which would otherwise be emptied before it is read.
Status copyBytes(const std::string& from, const std::string& to);
// The same into a file already open for writing (emptied first).
Status copyBytes(const std::string& from, int toFd);

// True when path names one of the given files: the same entry in the same folder (links in the
// folder part resolved), or an existing file that is the same file on disk.
bool namesOneOf(const std::string& path, const std::vector<std::string>& files);

// path with suffix (".db", lower case) appended unless it already ends with it in any case.
std::string withSuffix(const std::string& path, const std::string& suffix);

// The clock's local time for a file name: "20240501_140309", or "20240501_1403" without seconds.
std::string fileNameStamp(bool withSeconds);

}  // namespace domus
