#pragma once
// bcrypt through libxcrypt: new hashes are "$2a$" at cost 10 with a fresh random salt.
#include <string>
#include <string_view>

#include "base/result.h"

namespace domus::password {

Result<std::string> Hash(std::string_view password);
// Only a standard 60-character "$2a$", "$2b$" or "$2y$" text can verify; anything else stored in
// the hash column never does (libxcrypt would otherwise read it as some other scheme's salt).
bool Verify(std::string_view password, std::string_view hash);

}  // namespace domus::password
