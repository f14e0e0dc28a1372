#include "app/app.h"

#include <algorithm>

#include "app/restore.h"
#include "base/os.h"

namespace domus {

App::~App() {
  endAutoBackupTimer();
  shutdown();
}

Result<std::string> App::appStoragePath() {
  // A relative folder from the environment is ignored, as XDG asks.
  auto absolute = [](const char* name) -> std::optional<std::string> {
    auto v = os::environment(name);
    if (!v || !os::isAbsolute(*v)) return std::nullopt;
    return v;
  };
#if defined(_WIN32)
  // %APPDATA% read as UTF-16 (a Chinese user name does not survive the ANSI environment), else the
  // shell's own roaming folder; "/" throughout, as in every other path of the core.
  auto base = absolute("APPDATA");
  if (!base) base = os::roamingAppData();
  if (!base) return fail("获取用户数据目录失败", Error{"未设置 %AppData%"});
  std::replace(base->begin(), base->end(), '\\', '/');
  while (base->size() > 3 && base->back() == '/') base->pop_back();
  return *base + "/Domusfeld";
#elif defined(__APPLE__)
  auto home = absolute("HOME");
  if (!home) return fail("获取用户数据目录失败", Error{"未设置 $HOME"});
  return *home + "/Library/Application Support/Domusfeld";
#else
  if (auto xdg = absolute("XDG_CONFIG_HOME")) return *xdg + "/Domusfeld";
  if (auto home = absolute("HOME")) return *home + "/.config/Domusfeld";
  return fail("获取用户数据目录失败", Error{"未设置 $XDG_CONFIG_HOME 或 $HOME"});
#endif
}

void App::startup(Platform* ctx) {
  std::unique_lock lock(storeMu_);
  ctx_ = ctx;
  auto keep = [&](const Error& e) {
    if (!initErr_) initErr_ = e;
  };
  auto folder = appStoragePath();
  if (!folder) return keep(folder.error());
  if (auto made = createDirectories(*folder); !made) return keep(Error{"创建数据目录失败: " + made.error().text});
  dbPath_ = *folder + "/domusfeld.db";
  // A restore cut short by a crash is finished or undone before anything reads the file.
  if (auto settled = settleInterruptedRestore(dbPath_); !settled)
    return keep(Error{"处理上次中断的数据库恢复失败: " + settled.error().text});
  auto store = Store::Open(dbPath_);
  if (!store) return keep(store.error());
  store_ = std::move(*store);
}

void App::shutdown() {
  std::unique_lock lock(storeMu_);
  // The closed store object stays in place, which is why requireStore tests isOpen() besides null.
  if (store_) (void)store_->Close();
}

std::string App::dbPath() const {
  std::shared_lock lock(storeMu_);
  return dbPath_;
}

std::optional<Error> App::initErr() const {
  std::shared_lock lock(storeMu_);
  return initErr_;
}

Result<StoreLease> App::requireStore() const {
  std::shared_lock lock(storeMu_);
  if (initErr_) return std::unexpected(*initErr_);
  if (!store_ || !store_->isOpen()) return fail("数据库未就绪，请重启软件");
  // The shared lock moves into the lease, so it outlives this function and is released when the
  // lease is destroyed.
  return StoreLease(std::move(lock), store_.get());
}

Result<Caller> App::requireLogin() const {
  auto store = requireStore();
  if (!store) return std::unexpected(store.error());
  std::optional<SessionUser> user;
  {
    std::lock_guard lock(mu_);
    user = current_;
  }
  if (!user) return fail("请先登录");
  return Caller{std::move(*user), std::move(*store)};
}

Result<Caller> App::requireAdmin() const {
  auto caller = requireLogin();
  if (!caller) return caller;
  // IsAdmin comes from the session copy made at sign-in, not from a fresh read of the user's row.
  if (!caller->user.IsAdmin) return fail("无权限操作，请使用管理员账号");
  return caller;
}

SessionUser App::setSession(const User& user) {
  SessionUser session{user.ID, user.Username, user.Role, user.Role == "admin"};
  dropImport();  // a file chosen in another session is not this user's
  std::lock_guard lock(mu_);
  current_ = session;
  return session;
}

}  // namespace domus
