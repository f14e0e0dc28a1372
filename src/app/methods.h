#pragma once
// The one table of methods the page may call. The shell only ever sees this: a method name and a
// JSON array of arguments in, a JSON text or an error text out.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace domus {

class App;

class Methods {
 public:
  explicit Methods(App& app) : app_(app) {}

  // Calls the named method with a JSON array of arguments. Gives the result as JSON text ("null" for
  // methods that give nothing) or the error text the page shows. Never throws.
  Result<std::string> call(std::string_view name, std::string_view argsJson) const;

  // Every callable name, in table order.
  static const std::vector<std::string>& names();

 private:
  App& app_;
};

}  // namespace domus
