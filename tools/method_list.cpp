// Prints the method table's names for the files made from it: the page's list (--json) and the
// fuzzer's dictionary entries (--dict).
#include <cstdio>
#include <string_view>

#include "app/methods.h"

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "--json";
  const auto& names = domus::Methods::names();
  if (mode == "--dict") {
    std::puts("# Method names, made from the method table.");
    for (size_t i = 0; i < names.size(); ++i) std::printf("name%zu=\"%s \"\n", i, names[i].c_str());
    return 0;
  }
  if (mode != "--json") {
    std::fprintf(stderr, "usage: %s [--json | --dict]\n", argv[0]);
    return 2;
  }
  std::puts("[");
  for (size_t i = 0; i < names.size(); ++i) std::printf("  \"%s\"%s\n", names[i].c_str(), i + 1 < names.size() ? "," : "");
  std::puts("]");
  return 0;
}
