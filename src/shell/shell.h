#pragma once
// The desktop window shell. This header is plain C++ so the entry point stays free of Qt; everything
// behind it (window, web view, app:// scheme, page bridge, dialogs) lives in src/shell/*.cpp.
#include <cstdint>
#include <functional>
#include <string>

#include "app/platform.h"
#include "base/result.h"

namespace domus {

class Methods;

namespace shell {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// What the entry point tells the shell about its one window.
struct WindowDescription {
  std::string title;
  int width = 0;
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
  bool resizable = true;
  Rgba background;
  // Called once on the GUI thread before the page loads, with the desktop services the core uses.
  std::function<void(Platform*)> onStartup;
  // Called once after the window has closed and every page call still running has answered.
  std::function<void()> onShutdown;
  // The data folder: while this window is open, a second start on the same folder brings it to the
  // front and ends instead of opening another. Empty: no such guard.
  std::string dataFolder;
  // The one bound object: every name of Methods::names() becomes a function of window.backend.
  const Methods* methods = nullptr;
};

// Shows the window with the embedded front end and blocks until it is closed; gives the event loop's
// exit status (0 after a normal close). Fails when the window cannot be shown or its page cannot be
// loaded.
Result<int> run(int argc, char** argv, const WindowDescription& window);

// Tells why the start failed: "Error: <reason>" on stderr and, on Windows, where a window program
// has no console to print to, in a message box as well.
void reportStartFailure(const std::string& reason);

}  // namespace shell
}  // namespace domus
