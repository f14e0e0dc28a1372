// Entry point: make the one App, describe its window, hand control to the shell and end with its status.
#include "app/app.h"
#include "app/methods.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  domus::App app;
  domus::Methods methods(app);

  domus::shell::WindowDescription window;
  window.title = "寓衡簿 Domusfeld";
  window.width = 1280;
  window.height = 800;
  window.minWidth = 1100;
  window.minHeight = 720;
  window.resizable = true;
  window.background = {243, 247, 252, 255};
  window.onStartup = [&app](domus::Platform* ctx) {
    app.startup(ctx);
    app.startAutoBackups();
  };
  window.onShutdown = [&app] {
    app.stopAutoBackups();
    app.shutdown();
  };
  window.methods = &methods;
  // Without a data folder the start fails later anyway, and says why.
  window.dataFolder = domus::App::appStoragePath().value_or("");

  auto ran = domus::shell::run(argc, argv, window);
  if (!ran) {
    domus::shell::reportStartFailure(ran.error().text);
    return 1;
  }
  return *ran;
}
