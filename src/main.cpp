// Entry point: make the one App, describe its window and hand control to the shell.
#include <cstdio>

#include "app/app.h"
#include "app/methods.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  domus::App app;
  domus::Methods methods(app);

  domus::shell::WindowSpec spec;
  spec.title = "寓衡簿 Domusfeld";
  spec.width = 1280;
  spec.height = 800;
  spec.minWidth = 1100;
  spec.minHeight = 720;
  spec.resizable = true;
  spec.background = {243, 247, 252, 255};
  spec.onStartup = [&app](domus::Platform* ctx) { app.startup(ctx); };
  spec.onShutdown = [&app] { app.shutdown(); };
  spec.methods = &methods;

  if (auto ran = domus::shell::run(argc, argv, spec); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().text.c_str());
  }
  return 0;
}
