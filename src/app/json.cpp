/*
 * Turns single texts, numbers and truth values into JSON and back; the record and list templates
 * build on these functions. Encoding reserves the most a value can take, lets put fill it through
 * a raw pointer, then cuts the string to what was used. Decoding sets the target to its zero value
 * before looking at the JSON, so null and refused values both leave zero.
 */
#include "app/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "text/text.h"

namespace domus::json {

namespace detail {

char* put(char* p, const std::string& v) {
  static constexpr char kHex[] = "0123456789abcdef";
  *p++ = '"';
  for (size_t i = 0; i < v.size();) {
    auto c = static_cast<unsigned char>(v[i]);
    if (c >= 0x80) {
      size_t len = 0;
      text::DecodeUtf8(v, i, len);
      // Each bad byte becomes the three bytes of U+FFFD, within the six per byte that bound
      // allows.
      if (!len) {
        p = std::copy_n("\xEF\xBF\xBD", 3, p);
        ++i;
        continue;
      }
      for (size_t end = i + len; i < end; ++i) *p++ = v[i];
      continue;
    }
    ++i;
    if (c >= 0x20 && c != '"' && c != '\\') {
      *p++ = static_cast<char>(c);
      continue;
    }
    *p++ = '\\';
    switch (c) {
      case '"': *p++ = '"'; break;
      case '\\': *p++ = '\\'; break;
      case '\n': *p++ = 'n'; break;
      case '\r': *p++ = 'r'; break;
      case '\t': *p++ = 't'; break;
      case '\b': *p++ = 'b'; break;
      case '\f': *p++ = 'f'; break;
      default:
        p = std::copy_n("u00", 3, p);
        *p++ = kHex[c >> 4];
        *p++ = kHex[c & 0xF];
    }
  }
  *p++ = '"';
  return p;
}

char* put(char* p, int64_t v) { return std::to_chars(p, p + bound(v), v).ptr; }

char* put(char* p, double v) {
  if (!std::isfinite(v)) return std::copy_n("null", 4, p);
  // The shortest form of a whole number of up to five digits is those digits (an exponent form
  // takes five characters at least), which the integer writer gives faster; most amounts and areas
  // are such numbers. -0 keeps its sign.
  if (v > -1e5 && v < 1e5) {
    // The range test keeps this cast within int32_t. 2.5 is cut to 2, differs from v and falls
    // through to the general writer.
    auto whole = static_cast<int32_t>(v);
    if (whole == v && (whole != 0 || !std::signbit(v))) return std::to_chars(p, p + bound(v), whole).ptr;
  }
  return std::to_chars(p, p + bound(v), v).ptr;
}

char* put(char* p, bool v) { return v ? std::copy_n("true", 4, p) : std::copy_n("false", 5, p); }

}  // namespace detail

namespace {

template <class T>
void writeScalar(std::string& out, const T& v) {
  const size_t start = out.size();
  // The callback returns the final length of the whole string, counted from base and so including
  // the text before start.
  out.resize_and_overwrite(start + detail::bound(v), [&](char* base, size_t) noexcept {
    return static_cast<size_t>(detail::put(base + start, v) - base);
  });
}

}  // namespace

void write(std::string& out, const std::string& v) { writeScalar(out, v); }
void write(std::string& out, int64_t v) { writeScalar(out, v); }
void write(std::string& out, double v) { writeScalar(out, v); }
void write(std::string& out, bool v) { writeScalar(out, v); }

Status decode(const Json& j, std::string& out) {
  out.clear();
  if (j.is_null()) return {};
  if (!j.is_string()) return fail(kBadArgument);
  out = j.get_ref<const std::string&>();
  return {};
}

Status decode(const Json& j, int64_t& out) {
  out = 0;
  if (j.is_null()) return {};
  if (j.is_number_integer()) {
    // A larger unsigned number would turn negative in int64_t, so it is refused.
    if (j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
      return fail(kBadArgument);
    out = j.get<int64_t>();
    return {};
  }
  // A whole number written with a fraction part (3.0) is still that number.
  if (j.is_number_float()) {
    double d = j.get<double>();
    // Below 9.0e15 a double still holds each whole number exactly. 3.0 gives 3; 3.5 is refused.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15) {
      out = static_cast<int64_t>(d);
      return {};
    }
  }
  return fail(kBadArgument);
}

Status decode(const Json& j, double& out) {
  out = 0;
  if (j.is_null()) return {};
  // Whole numbers are accepted too: 1200 reads as 1200.0.
  if (!j.is_number()) return fail(kBadArgument);
  out = j.get<double>();
  return {};
}

Status decode(const Json& j, bool& out) {
  out = false;
  if (j.is_null()) return {};
  if (!j.is_boolean()) return fail(kBadArgument);
  out = j.get<bool>();
  return {};
}

}  // namespace domus::json
