// domus_seed CONFIG_HOME SCALE USERNAME PASSWORD: lays out the program's data folder under
// CONFIG_HOME (as XDG_CONFIG_HOME) with the benchmark data set at SCALE, today being the system's
// date, and an administrator who can sign in. For measuring the whole program on real volumes.
#include <stdlib.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/methods.h"
#include "seed.h"
#include "store/dates.h"
#include "store/store.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s CONFIG_HOME SCALE USERNAME PASSWORD\n", argv[0]);
    return 2;
  }
  int scale = std::atoi(argv[2]);
  if (scale < 1) {
    std::fprintf(stderr, "scale must be 1 or more\n");
    return 2;
  }
  ::setenv("XDG_CONFIG_HOME", argv[1], 1);
  domus::App app;
  app.startup(nullptr);
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    app.shutdown();
    return 1;
  };
  if (auto err = app.initErr()) return fail(err->text);
  domus::Methods methods(app);
  std::string args = nlohmann::ordered_json::array({argv[3], argv[4]}).dump();
  if (auto made = methods.call("InitAdmin", args); !made) return fail(made.error().text);
  {
    // The store stays locked while this is held, so it must be let go before shutting down.
    auto store = app.requireStore();
    if (!store) return fail(store.error().text);
    std::string sql = domus::bench::seedSql(scale, domus::dates::Today());
    if (auto ok = (*store)->lease().exec(sql.c_str()); !ok) return fail(ok.error().text);
  }
  if (auto ok = methods.call("Logout", "[]"); !ok) return fail(ok.error().text);
  std::printf("%s\n", app.dbPath().c_str());
  app.shutdown();
  return 0;
}
