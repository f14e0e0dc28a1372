#include "app/json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "text/text.h"

namespace domus::json {

void write(std::string& out, const std::string& v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Bytes that pass as they are go in as whole runs; lists are mostly such text.
  size_t run = 0;
  auto flush = [&](size_t upTo) {
    if (upTo > run) out.append(v, run, upTo - run);
  };
  for (size_t i = 0; i < v.size();) {
    auto c = static_cast<unsigned char>(v[i]);
    if (c >= 0x80) {
      size_t len = 0;
      text::DecodeUtf8(v, i, len);
      if (len) {
        i += len;
        continue;
      }
      flush(i);
      out += "\xEF\xBF\xBD";
      run = ++i;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    run = ++i;
  }
  flush(v.size());
  out += '"';
}

void write(std::string& out, int64_t v) { out += std::to_string(v); }

void write(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, ec == std::errc() ? end : buf);
}

void write(std::string& out, bool v) { out += v ? "true" : "false"; }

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
    if (j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
      return fail(kBadArgument);
    out = j.get<int64_t>();
    return {};
  }
  // A whole number written with a fraction part (3.0) is still that number.
  if (j.is_number_float()) {
    double d = j.get<double>();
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
