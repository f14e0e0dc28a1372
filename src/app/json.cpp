#include "app/json.h"

#include <cmath>
#include <limits>

namespace domus::json {

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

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
