#include "text/text.h"

// Must stand before the include: pcre2.h uses it to map the generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace domus::text {
namespace {

bool isWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

struct Pattern {
  pcre2_code* code = nullptr;
  Pattern() {
    int err = 0;
    PCRE2_SIZE offset = 0;
    // sc=Han: plain \p{Han} in this PCRE2 also admits CJK punctuation; \z: "$" admits a final "\n".
    static const char kRule[] = "^[\\p{sc=Han}A-Za-z0-9_]{2,20}\\z";
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kRule), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP, &err,
                         &offset, nullptr);
  }
  ~Pattern() { pcre2_code_free(code); }
};

const Pattern& usernamePattern() {
  static const Pattern pattern;  // compiled once, at first use
  return pattern;
}

}  // namespace

std::string_view TrimView(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len = 0;
    char32_t c = DecodeUtf8(s, begin, len);
    if (len == 0 || !isWhiteSpace(c)) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    // Walks back over at most three continuation bytes to a possible lead byte. For U+3000 (E3 80
    // 80) start ends at end - 3, and the decoded length 3 must reach end exactly.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    size_t len = 0;
    char32_t c = DecodeUtf8(s, start, len);
    if (len == 0 || start + len != end || !isWhiteSpace(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    if (static_cast<unsigned char>(s[i]) >= 0x80) DecodeUtf8(s, i, len);
    if (len)
      out.append(s, i, len);
    else
      out += "\xEF\xBF\xBD";
    i += len ? len : 1;
  }
  return out;
}

size_t CodePointCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) {
    size_t len = 0;
    DecodeUtf8(s, i, len);
    i += len ? len : 1;
  }
  return count;
}

bool IsValidUsername(std::string_view name) {
  const Pattern& p = usernamePattern();
  if (!p.code) return false;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
      pcre2_match_data_create_from_pattern(p.code, nullptr), &pcre2_match_data_free);
  if (!md) return false;
  // Invalid UTF-8 makes pcre2_match fail with an error code, which reads as no match.
  int rc = pcre2_match(p.code, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, md.get(), nullptr);
  // A match gives a positive count; no match and errors are negative.
  return rc > 0;
}

// 0.125 becomes 12.5 + 0.5 = 13, hence 0.13. NaN, infinity and values whose product with 100
// overflows are returned unchanged.
double RoundMoney(double value) {
  if (value < 0) return 0;
  double cents = std::trunc(value * 100 + 0.5);
  if (!std::isfinite(cents)) return value;
  return cents / 100;
}

double RoundMoneySigned(double value) {
  if (value >= 0) return RoundMoney(value);
  // The magnitude is rounded and the sign put back, so -200.5 stays -200.5; what rounds to 0 is
  // plain 0, never -0.
  double magnitude = RoundMoney(-value);
  return magnitude == 0 ? 0 : -magnitude;
}

std::string_view HeadView(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) {
    size_t len = 0;
    DecodeUtf8(s, i, len);
    i += len ? len : 1;
  }
  return s.substr(0, i);
}

}  // namespace domus::text

namespace domus::text {
namespace {

constexpr const char* kDigits[] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
constexpr const char* kPlaces[] = {"", "拾", "佰", "仟"};  // within a group of four digits
constexpr const char* kGroups[] = {"", "万", "亿"};

}  // namespace

Result<std::string> MoneyUpper(double yuan) {
  if (yuan < 0) return fail("金额不能为负数");
  // Compared in yuan first: the cents of a huge value would not fit an integer.
  if (!std::isfinite(yuan) || yuan >= 1e12) return fail("金额过大，无法转换为大写");
  const int64_t cents = static_cast<int64_t>(std::trunc(yuan * 100 + 0.5));
  if (cents >= 100'000'000'000'000) return fail("金额过大，无法转换为大写");
  const int64_t whole = cents / 100;
  const int jiao = static_cast<int>(cents / 10 % 10);
  const int fen = static_cast<int>(cents % 10);
  if (cents == 0) return std::string("零元整");

  std::string out;
  if (whole > 0) {
    // Digits from the highest place down. A run of zeros is written as one 零, and only when a
    // non-zero digit follows it; 壹 always stands before 拾 (壹拾万, not 拾万). A run that ends a
    // group (万位, 元位) before a non-zero 仟 may go unwritten, and does: 壹拾万柒仟.
    bool zeroPending = false;
    for (int group = 2; group >= 0; --group) {
      int64_t unit = 1;
      for (int i = 0; i < group; ++i) unit *= 10000;
      const int64_t value = whole / unit % 10000;
      for (int place = 3; place >= 0; --place) {
        int64_t p = 1;
        for (int i = 0; i < place; ++i) p *= 10;
        const int digit = static_cast<int>(value / p % 10);
        if (digit == 0) {
          zeroPending = zeroPending || !out.empty();
          continue;
        }
        if (zeroPending && place != 3) out += kDigits[0];
        zeroPending = false;
        out += kDigits[digit];
        out += kPlaces[place];
      }
      if (value != 0) out += kGroups[group];
    }
    out += "元";
  }
  if (jiao == 0 && fen == 0) return out + "整";
  // 零 stands for a missing 角 only between 元 and 分 (贰元零壹分; 伍分 alone).
  if (jiao != 0) {
    out += std::string(kDigits[jiao]) + "角";
  } else if (whole > 0) {
    out += kDigits[0];
  }
  if (fen != 0) out += std::string(kDigits[fen]) + "分";
  return out;
}

std::string GroupedCents(int64_t cents) {
  const uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  std::string whole = std::to_string(magnitude / 100);
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<size_t>(i), ",");
  const uint64_t fraction = magnitude % 100;
  return std::string(cents < 0 ? "-" : "") + whole + (fraction < 10 ? ".0" : ".") + std::to_string(fraction);
}

}  // namespace domus::text
