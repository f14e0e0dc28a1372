// Packs PNG images into one Windows .ico file, each image stored as PNG (which Windows reads since
// Vista), so the executable's icon comes from the same rendered SVG as the theme's PNGs.
//   ico_pack OUT.ico IN.png...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Image {
  std::string bytes;
  std::uint32_t width = 0, height = 0;
};

std::uint32_t bigEndian32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8 & 0xff);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

bool read(const char* path, Image& image) {
  std::ifstream in(path, std::ios::binary);
  image.bytes.assign(std::istreambuf_iterator<char>(in), {});
  // The signature, then the IHDR chunk whose first fields are the width and the height.
  static const std::string signature("\x89PNG\r\n\x1a\n", 8);
  if (image.bytes.size() < 24 || image.bytes.compare(0, 8, signature) != 0 || image.bytes.compare(12, 4, "IHDR") != 0) {
    std::fprintf(stderr, "ico_pack: %s is not a PNG file\n", path);
    return false;
  }
  image.width = bigEndian32(image.bytes, 16);
  image.height = bigEndian32(image.bytes, 20);
  if (image.width == 0 || image.width > 256 || image.height == 0 || image.height > 256) {
    std::fprintf(stderr, "ico_pack: %s is %ux%u; an icon image is 1 to 256 pixels a side\n", path, image.width,
                 image.height);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ico_pack OUT.ico IN.png...\n");
    return 2;
  }
  std::vector<Image> images(static_cast<std::size_t>(argc - 2));
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (!read(argv[i + 2], images[i])) return 1;
  }

  std::string out;
  put16(out, 0);  // reserved
  put16(out, 1);  // an icon, not a cursor
  put16(out, static_cast<std::uint32_t>(images.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const Image& image : images) {
    out += static_cast<char>(image.width & 0xff);  // 256 is written as 0
    out += static_cast<char>(image.height & 0xff);
    out += '\0';     // no palette
    out += '\0';     // reserved
    put16(out, 1);   // colour planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<std::uint32_t>(image.bytes.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(image.bytes.size());
  }
  for (const Image& image : images) out += image.bytes;

  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file.flush()) {
    std::fprintf(stderr, "ico_pack: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
