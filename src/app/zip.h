#pragma once
// A ZIP archive written front to back, its entries deflated. A long entry is cut into chunks that
// are deflated side by side on worker threads and joined into one stream, each chunk primed with
// the tail of the one before so the file comes out nearly as small as from a single stream.
#include <cstdint>
#include <deque>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "base/os.h"
#include "base/result.h"

namespace domus::zip {

struct Options {
  size_t chunkBytes = size_t{1} << 19;  // input per deflate job
  unsigned threads = 0;                 // jobs in flight; 0: as many as the machine has cores, up to 8
  int level = 6;                        // zlib's, 0 (stored) to 9 (smallest)
};

// The all-ones value of a 32-bit size or offset field, and of the 16-bit entry count, is no number
// but the sign that the zip64 record holds it, and this writer writes none.
constexpr bool fitsWithoutZip64(uint64_t sizeOrOffset) { return sizeOrOffset < 0xFFFFFFFF; }
constexpr bool countFitsWithoutZip64(uint64_t entries) { return entries < 0xFFFF; }

class Writer {
 public:
  // Creates path (emptying a file already there).
  static Result<Writer> create(const std::string& path, Options options = {});
  // Writes into an open, empty file from its start; the writer closes it.
  static Result<Writer> create(Fd fd, Options options = {});
  Writer(Writer&&) noexcept = default;
  Writer& operator=(Writer&&) = delete;
  Writer(const Writer&) = delete;
  ~Writer() = default;  // waits for jobs still running; the file is left as it stands

  // One entry at a time: begin, any number of writes, end. Names are UTF-8 paths.
  Status begin(std::string_view name);
  Status write(std::string_view data);
  Status end();
  Status add(std::string_view name, std::string_view data);  // a whole entry
  // Writes the central directory and closes the file; it is a complete archive only then.
  Status close();

 private:
  struct Job {
    std::string out;
    uint32_t crc = 0;
    size_t inBytes = 0;
    std::string error;  // empty when the chunk deflated
  };
  static Job deflateChunk(const std::string& in, const std::string& dict, bool last, int level);

  Writer(Fd fd, Options options);
  Status submit(bool last);
  Status collect();                        // writes the oldest job's output
  Status put(const void* data, size_t n);  // at the end
  Status writeAt(const void* data, size_t n, uint64_t at);
  Status fault(Error e);

  struct Entry {
    std::string name;
    uint64_t offset = 0;  // of its local header
    uint32_t crc = 0;
    uint64_t packed = 0, size = 0;
  };

  Fd fd_;  // declared before the jobs, so they are waited for before it closes
  Options options_;
  uint64_t offset_ = 0;
  std::vector<Entry> entries_;
  bool open_ = false;  // inside begin … end
  std::string pending_;
  std::string tail_;  // the last 32 KiB deflated, the next chunk's dictionary
  std::deque<std::future<Job>> jobs_;
  std::string failure_;  // the first failure; every later call repeats it
};

}  // namespace domus::zip
