// Fuzzes the method table the way the page reaches it: a method name and a JSON argument text.
// An input is one or more lines "Name <json args>"; a first line "#user" or "#none" runs them as an
// ordinary user or signed out, otherwise an administrator is signed in. Every answer must be JSON
// text or a non-empty error text; a crash, a hang or an escaping exception is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/methods.h"
#include "app/platform.h"
#include "text/text.h"

namespace domus {
namespace {

// Dialogs answer at once: saving goes to a fixed file in the scratch folder, opening gives the last
// backup made there (so restores swap in a real database) or cancels, choosing files gives one scan.
class FuzzPlatform : public Platform {
 public:
  explicit FuzzPlatform(std::string dir) : dir_(std::move(dir)) {
    std::ofstream(dir_ + "/scan.jpg", std::ios::binary) << "\xFF\xD8\xFF\xE0 not really a picture";
  }
  Result<std::string> openFileDialog(const std::string&, const FileFilter&) override {
    std::string backup = dir_ + "/out.db";
    return std::filesystem::exists(backup) ? backup : std::string();
  }
  Result<std::vector<std::string>> openFilesDialog(const std::string&, const FileFilter&) override {
    return std::vector<std::string>{dir_ + "/scan.jpg"};
  }
  Result<std::string> saveFileDialog(const std::string&, const std::string&, const FileFilter&,
                                     const std::string& defaultSuffix) override {
    return dir_ + "/out." + defaultSuffix;
  }
  Status openWithDefaultProgram(const std::string&) override { return {}; }
  Result<std::string> renderPdf(const PdfJob& job) override { return job.html; }
  Result<bool> printDocument(const PdfJob&) override { return true; }

 private:
  std::string dir_;
};

struct World {
  std::string dir;
  std::unique_ptr<FuzzPlatform> platform;
  App app;
  Methods methods{app};
  User admin;
  User clerk;
};

World* world = nullptr;

bool startWorld() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "domus-fuzz-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return false;
  world = new World;
  world->dir = tmpl;
  ::setenv("XDG_CONFIG_HOME", (tmpl + "/config").c_str(), 1);
  world->platform = std::make_unique<FuzzPlatform>(tmpl);
  world->app.startup(world->platform.get());
  if (world->app.initErr()) return false;
  Methods& m = world->methods;
  if (!m.call("InitAdmin", R"(["房东","secret1"])") || !m.call("CreateUser", R"(["clerk","secret1","user"])"))
    return false;
  auto store = world->app.requireStore();
  if (!store) return false;
  world->admin = (*store)->GetUserByUsername("房东").value().value();
  world->clerk = (*store)->GetUserByUsername("clerk").value().value();
  return true;
}

[[noreturn]] void finding(const char* what, std::string_view name, std::string_view args, const std::string& answer) {
  std::fprintf(stderr, "%s\n  method: %.*s\n  args: %.*s\n  answer: %s\n", what, int(name.size()), name.data(),
               int(args.size()), args.data(), answer.c_str());
  std::abort();
}

bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    text::DecodeUtf8(s, i, len);
    if (!len) return false;
    i += len;
  }
  return true;
}

void callOne(std::string_view line) {
  auto cut = line.find(' ');
  std::string_view name = line.substr(0, cut);
  std::string_view args = cut == std::string_view::npos ? std::string_view() : line.substr(cut + 1);
  auto answer = world->methods.call(name, args);
  if (answer) {
    auto parsed = nlohmann::json::parse(*answer, nullptr, false);
    if (parsed.is_discarded()) finding("answer is not JSON", name, args, *answer);
    if (!validUtf8(*answer)) finding("answer is not UTF-8", name, args, *answer);
  } else {
    if (answer.error().text.empty()) finding("error without text", name, args, "");
    if (!validUtf8(answer.error().text)) finding("error text is not UTF-8", name, args, answer.error().text);
  }
}

}  // namespace
}  // namespace domus

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!domus::startWorld()) {
    std::fprintf(stderr, "fuzz: could not start the app on a scratch folder\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace domus;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with("#none\n")) {
    (void)world->methods.call("Logout", "[]");
    input.remove_prefix(6);
  } else if (input.starts_with("#user\n")) {
    world->app.setSession(world->clerk);
    input.remove_prefix(6);
  } else {
    world->app.setSession(world->admin);
  }
  // A handful of calls per input is enough to build state; more only slows the run.
  for (int n = 0; n < 8 && !input.empty(); ++n) {
    auto end = input.find('\n');
    callOne(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}
