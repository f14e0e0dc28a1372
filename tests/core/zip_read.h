/*
 * Locates the archive's end record, follows it to the central directory and from each entry there
 * to the entry's own header and data. A wrong signature, an unknown method or failed inflation
 * gives up on the whole archive, while a wrong checksum or a differing header is only noted in the
 * entry for the test to assert.
 */
#pragma once
// A ZIP archive read back in the test's own process with zlib, sharing nothing with the writer:
// the central directory's entries in order, each inflated and its checksum checked.
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "portable.h"

namespace domus::testing {

struct ZipEntry {
  std::string name;
  uint16_t flags = 0;
  std::string data;
  bool crcMatches = false;
  bool headerMatches = false;  // the entry's own header gives the same name and UTF-8 mark
};

namespace detail {
// Reads a little-endian number from its highest byte down. The cast to unsigned char keeps bytes
// from 0x80 up from being sign-extended.
inline uint32_t le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + static_cast<size_t>(i)));
  return v;
}
inline std::optional<std::string> inflateRaw(const std::string& in, size_t size) {
  std::string out(size, '\0');
  z_stream zs{};
  // Negative window bits select raw deflate: ZIP entries carry no zlib header or trailer.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  // The stream must end and fill exactly the size the directory declares; a shorter or longer
  // result counts as failure.
  const bool whole = rc == Z_STREAM_END && zs.total_out == size;
  inflateEnd(&zs);
  if (!whole) return std::nullopt;
  return out;
}
}  // namespace detail

// Empty when the file is no readable archive (an entry that does not inflate included).
inline std::optional<std::vector<ZipEntry>> readZip(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  const std::string z(std::istreambuf_iterator<char>(in), {});
  using detail::le;
  if (z.size() < 22) return std::nullopt;
  // The end record is 22 bytes long plus an optional comment, so the search starts at the last
  // possible place and steps backwards.
  size_t end = z.size() - 22;
  while (le(z, end, 4) != 0x06054b50) {
    if (end == 0) return std::nullopt;
    --end;
  }
  const uint32_t count = le(z, end + 10, 2);
  size_t at = le(z, end + 16, 4);
  std::vector<ZipEntry> out;
  for (uint32_t i = 0; i < count; ++i) {
    if (le(z, at, 4) != 0x02014b50) return std::nullopt;
    ZipEntry e;
    e.flags = static_cast<uint16_t>(le(z, at + 8, 2));
    const uint32_t method = le(z, at + 10, 2), crc = le(z, at + 16, 4), packed = le(z, at + 20, 4),
                   size = le(z, at + 24, 4), nameLen = le(z, at + 28, 2), extra = le(z, at + 30, 2),
                   comment = le(z, at + 32, 2), local = le(z, at + 42, 4);
    e.name = z.substr(at + 46, nameLen);
    at += 46 + nameLen + extra + comment;
    if (le(z, local, 4) != 0x04034b50) return std::nullopt;
    const uint32_t localNameLen = le(z, local + 26, 2);
    e.headerMatches =
        z.substr(local + 30, localNameLen) == e.name && (le(z, local + 6, 2) & 0x800) == (e.flags & 0x800);
    // The local extra field may differ in length from the central one, so the data offset uses the
    // local lengths.
    const size_t data = local + 30 + localNameLen + le(z, local + 28, 2);
    const std::string raw = z.substr(data, packed);
    if (method == 0) {
      e.data = raw;
    } else if (method == 8) {
      auto inflated = detail::inflateRaw(raw, size);
      if (!inflated) return std::nullopt;
      e.data = std::move(*inflated);
    } else {
      return std::nullopt;
    }
    e.crcMatches = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())) == crc;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace domus::testing
