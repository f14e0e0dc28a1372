#pragma once
// bcrypt through Openwall's crypt_blowfish (third_party/): new hashes are "$2a$" at cost 10 with a
// fresh random salt from the system's generator.
#include <string>
#include <string_view>

#include "base/result.h"

namespace domus::password {

Result<std::string> Hash(std::string_view password);
// Only a standard 60-character "$2a$", "$2b$" or "$2y$" text can verify; anything else stored in
// the hash column never does (a DES or MD5 crypt text, say, left by some other program).
bool Verify(std::string_view password, std::string_view hash);

}  // namespace domus::password
