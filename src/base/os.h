#pragma once
// The operating-system helpers every floor may use: file descriptors, the system's reason for a
// failure in the user's language, and folder creation.
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace domus {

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
    if (fd_ >= 0) ::close(fd_);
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
