#pragma once
// Text rules shared by the whole core: trimming, the user-name rule, money rounding.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace domus::text {

// Removes Unicode White_Space (U+3000 and the other 24; not U+200B or U+FEFF) at both ends of UTF-8.
std::string_view TrimView(std::string_view s);
inline std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

// The code point of the UTF-8 sequence at s[i]; len is its byte length, 0 when the bytes there are
// not a valid sequence. Inline: the JSON writer runs it for every non-ASCII character it sends.
inline char32_t DecodeUtf8(std::string_view s, size_t i, size_t& len) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  len = 0;
  if (n == 0 || i + n > s.size()) return 0;
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  len = n;
  return cp;
}

// The text with every byte that starts no valid sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view s);

// Code points in UTF-8 text; a byte that starts no valid sequence counts as one.
size_t CodePointCount(std::string_view s);

// 2 to 20 characters, each a Han character, an ASCII letter, a digit or "_". The name is not trimmed
// here: callers trim first.
bool IsValidUsername(std::string_view name);

// Whole cents: value × 100 + 0.5, fraction cut off, / 100; below 0 gives 0.
double RoundMoney(double value);
// The same rounding of the magnitude, keeping the sign (the month's net may be negative).
double RoundMoneySigned(double value);

// Whole cents as yuan with thousands separators and two decimals: 123456 → "1,234.56", -5 → "-0.05".
std::string GroupedCents(int64_t cents);

// The amount in Chinese capitals as a receipt writes it (壹仟陆佰柒拾陆元伍角), from whole cents
// rounded like RoundMoney; 0 to 999,999,999,999.99 yuan. The "人民币" before it is the layout's.
Result<std::string> MoneyUpper(double yuan);

// The first n code points of UTF-8 text (all of it when shorter); never cuts a sequence in two.
std::string_view HeadView(std::string_view s, size_t n);

}  // namespace domus::text
