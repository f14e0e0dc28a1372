#pragma once
// Text rules shared by the whole core: trimming, the user-name rule, money rounding.
#include <cstddef>
#include <string>
#include <string_view>

namespace domus::text {

// Removes Unicode White_Space (U+3000 and the other 24; not U+200B or U+FEFF) at both ends of UTF-8.
std::string_view TrimView(std::string_view s);
inline std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

// The code point of the UTF-8 sequence at s[i]; len is its byte length, 0 when the bytes there are
// not a valid sequence.
char32_t DecodeUtf8(std::string_view s, size_t i, size_t& len);

// Code points in UTF-8 text; a byte that starts no valid sequence counts as one.
size_t CodePointCount(std::string_view s);

// 2 to 20 characters, each a Han character, an ASCII letter, a digit or "_". The name is not trimmed
// here: callers trim first.
bool IsValidUsername(std::string_view name);

// Whole cents: value × 100 + 0.5, fraction cut off, / 100; below 0 gives 0.
double RoundMoney(double value);
// The same rounding of the magnitude, keeping the sign (the month's net may be negative).
double RoundMoneySigned(double value);

// The first n code points of UTF-8 text (all of it when shorter); never cuts a sequence in two.
std::string_view HeadView(std::string_view s, size_t n);

}  // namespace domus::text
