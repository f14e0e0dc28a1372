// domus_bcrypt N: N verifications of a password against its bcrypt hash at the program's cost, one
// time in milliseconds per line. `make bench-app` sets the sign-in figure beside these.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/password.h"

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 1;
  auto hash = domus::password::Hash("secret1");
  if (!hash) {
    std::fprintf(stderr, "%s\n", hash.error().text.c_str());
    return 1;
  }
  for (int i = 0; i < n; i++) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = domus::password::Verify("secret1", *hash);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!ok) return 1;
    std::printf("%.2f\n", took.count());
  }
  return 0;
}
