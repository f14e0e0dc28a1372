#pragma once
// Errors are values: every fallible core function returns Result<T>. An Error carries the text the
// user will read, written where the failure is detected; context is added as "前缀: cause".
#include <expected>
#include <string>
#include <utility>

namespace domus {

struct Error {
  std::string text;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error{std::move(text)}); }

// "prefix: cause" — the way a lower-level failure is passed on with context.
inline std::unexpected<Error> fail(const std::string& prefix, const Error& cause) {
  return std::unexpected(Error{prefix + ": " + cause.text});
}

}  // namespace domus
