/*
 * Makes and checks bcrypt password hashes through the crypt library. Hash draws a fresh setting
 * and runs cryptText with it; Verify runs cryptText again with the stored hash as the setting and
 * compares the two texts. Both accept a hash only in the shape isBcryptText demands.
 */
#include "app/password.h"

#include <crypt.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace domus::password {
namespace {

bool isBcryptText(std::string_view h) {
  if (h.size() != 60 || h[0] != '$' || h[1] != '2' || h[3] != '$' || h[6] != '$') return false;
  if (h[2] != 'a' && h[2] != 'b' && h[2] != 'y') return false;
  if (h[4] < '0' || h[4] > '9' || h[5] < '0' || h[5] > '9') return false;
  for (char c : h.substr(7))
    if (!(c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

// Runs crypt_rn; the result is empty on failure.
std::string cryptText(std::string_view password, const char* setting) {
  // crypt_rn reads a C string and would stop at a NUL, making "ab\0c" equal to "ab".
  if (password.find('\0') != std::string_view::npos) return {};
  std::string phrase(password);
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* out = crypt_rn(phrase.c_str(), setting, data.get(), sizeof(crypt_data));
  if (!out || out[0] == '*') return {};
  return out;
}

}  // namespace

Result<std::string> Hash(std::string_view password) {
  char* setting = crypt_gensalt_ra("$2a$", 10, nullptr, 0);
  if (!setting) return fail("生成密码摘要失败");
  // crypt_gensalt_ra allocates the setting with malloc, so it is released with free.
  std::unique_ptr<char, decltype(&std::free)> owned(setting, &std::free);
  std::string hash = cryptText(password, setting);
  if (!isBcryptText(hash)) return fail("生成密码摘要失败");
  return hash;
}

bool Verify(std::string_view password, std::string_view hash) {
  if (!isBcryptText(hash)) return false;
  std::string stored(hash);
  // The stored text carries its own variant, cost and salt, so hashes of another cost still
  // verify.
  std::string computed = cryptText(password, stored.c_str());
  if (computed.size() != stored.size()) return false;
  unsigned char diff = 0;  // constant time over the whole text
  for (size_t i = 0; i < stored.size(); ++i) diff |= static_cast<unsigned char>(computed[i] ^ stored[i]);
  return diff == 0;
}

}  // namespace domus::password
