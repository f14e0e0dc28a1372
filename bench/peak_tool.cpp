// domus_peak CONFIG_HOME DIALOG_PATH TASK...: what one piece of work adds to the resident set of a
// fresh program idling with the data set under CONFIG_HOME open, in KiB, on the standard output.
// TASK is a method name and its JSON arguments (called through the method table, dialogs answered
// with DIALOG_PATH), or "writeExport" and an export kind (the export's workbook written to
// DIALOG_PATH without the method around it).
//
// A process of its own, started afresh: a process's peak counter can only be reset, never read for
// a stretch, and in the bench's own process its other data sets and its heap would sit inside the
// figure. The program is started and shown its screens (startApp), then it hands its free heap back
// to the system and resets its peak, and the growth is the peak after the work less the resident
// set before it.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/export.h"
#include "desktop.h"

namespace {

long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

std::string run(domus::App& app, const std::string& path, const std::string& task, const std::string& arg) {
  if (task == "writeExport") {
    auto store = app.requireStore();  // let go before shutting down
    if (!store) return store.error().text;
    auto ok = domus::writeExport(**store, arg, path, 7);
    return ok ? "" : ok.error().text;
  }
  auto r = domus::Methods(app).call(task, arg);
  return r ? "" : r.error().text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s CONFIG_HOME DIALOG_PATH TASK ARGUMENT\n", argv[0]);
    return 2;
  }
  const std::string path = argv[2];
  domus::App app;
  auto fail = [&](const std::string& what) {
    std::printf("%s\n", what.c_str());
    app.shutdown();
    return 1;
  };
  if (auto err = domus::bench::startApp(app, argv[1]); !err.empty()) return fail(err);
  domus::bench::answers().set(path);

  ::malloc_trim(0);
  int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  bool reset = fd >= 0 && ::write(fd, "5", 1) == 1;
  if (fd >= 0) ::close(fd);
  long base = statusKiB("VmRSS");
  if (!reset || base < 0) return fail("the peak of the resident set cannot be reset");

  if (auto err = run(app, path, argv[3], argv[4]); !err.empty()) return fail(err);
  long peak = statusKiB("VmHWM");
  if (peak < 0) return fail("no peak of the resident set");
  std::printf("%ld\n", peak - base);
  app.shutdown();
  return 0;
}
