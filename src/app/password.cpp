/*
 * Makes bcrypt texts for new passwords and checks a password against a stored text. Both
 * directions compute through cryptText: Hash with a setting built from a random salt, Verify with
 * the stored text itself as the setting. Both also apply the same shape test, so Hash never
 * returns a text that Verify would turn away unread.
 */
#include "app/password.h"

#include <crypt_blowfish.h>

#include <array>
#include <cstdint>
#include <vector>

#include "base/os.h"

namespace domus::password {
namespace {

// Applies to new hashes only: Verify takes the cost from the stored text.
constexpr unsigned long kCost = 10;

bool isBcryptText(std::string_view h) {
  // The length test comes first, so the fixed indexes below stay in range.
  if (h.size() != 60 || h[0] != '$' || h[1] != '2' || h[3] != '$' || h[6] != '$') return false;
  if (h[2] != 'a' && h[2] != 'b' && h[2] != 'y') return false;
  if (h[4] < '0' || h[4] > '9' || h[5] < '0' || h[5] > '9') return false;
  for (char c : h.substr(7))
    if (!(c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

// The hash text of password under setting; empty on failure.
std::string cryptText(std::string_view password, const std::string& setting) {
  // A NUL inside the password yields no text, so Hash fails and Verify answers false.
  if (password.find('\0') != std::string_view::npos) return {};
  const std::string phrase(password);
  std::array<uint8_t, 64> out{};
  std::vector<unsigned char> scratch(8192);
  crypt_bcrypt_a_rn(phrase.c_str(), phrase.size(), setting.c_str(), setting.size(), out.data(), out.size(),
                    scratch.data(), scratch.size());
  if (out[0] != '$') return {};
  return std::string(reinterpret_cast<const char*>(out.data()));
}

}  // namespace

Result<std::string> Hash(std::string_view password) {
  uint8_t salt[16];
  if (os::randomBytes(salt, sizeof salt) != 0) return fail("生成密码摘要失败");
  std::array<uint8_t, 32> setting{};
  gensalt_bcrypt_a_rn(kCost, salt, sizeof salt, setting.data(), setting.size());
  if (setting[0] != '$') return fail("生成密码摘要失败");
  std::string hash = cryptText(password, reinterpret_cast<const char*>(setting.data()));
  if (!isBcryptText(hash)) return fail("生成密码摘要失败");
  return hash;
}

bool Verify(std::string_view password, std::string_view hash) {
  if (!isBcryptText(hash)) return false;
  const std::string stored(hash);
  const std::string computed = cryptText(password, stored);
  // A failed computation is empty and ends here, so the loop below never indexes past computed.
  if (computed.size() != stored.size()) return false;
  unsigned char diff = 0;  // constant time over the whole text
  for (size_t i = 0; i < stored.size(); ++i) diff |= static_cast<unsigned char>(computed[i] ^ stored[i]);
  return diff == 0;
}

}  // namespace domus::password
