#pragma once
// SHA-256 (FIPS 180-4), for the checksums the automatic backups record of their files.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace domus {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
  std::string hex();

 private:
  void block(const unsigned char* p);
  std::array<uint32_t, 8> h_;
  std::array<unsigned char, 64> buf_{};
  size_t used_ = 0;
  uint64_t bytes_ = 0;
};

// The checksum of a whole file, read in pieces. A failure reads "读取源文件失败: …".
Result<std::string> sha256OfFile(const std::string& path);

}  // namespace domus
