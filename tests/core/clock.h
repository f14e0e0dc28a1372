#pragma once
// Fixing the store's clock at a local time written as a timestamp.
#include <cstdio>
#include <ctime>
#include <string>

namespace domus::testing {

// Seconds since the epoch of a local timestamp such as "2024-05-31 23:59:59".
inline std::time_t at(const std::string& stamp) {
  std::tm tm{};
  std::sscanf(stamp.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
              &tm.tm_sec);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace domus::testing
