// Accounts and the session.
#include "app/app.h"
#include "app/password.h"
#include "text/text.h"

namespace domus {
namespace {

constexpr const char* kBadUsername = "用户名需 2~20 位，支持中文、字母、数字、下划线";
constexpr const char* kBadPassword = "密码长度需 6~64 位";
constexpr const char* kNoAccount = "账号不存在";

Status validateUsername(const std::string& username) {
  if (!text::IsValidUsername(text::TrimView(username))) return fail(kBadUsername);
  return {};
}

// 6 code points at least, 64 UTF-8 bytes at most; a NUL byte could not reach bcrypt intact.
Status validatePassword(const std::string& password) {
  // The two limits use different units. Six Chinese characters are 6 code points and 18 bytes, and
  // pass; 22 of them stay well under 64 characters but take 66 bytes, and are refused.
  if (text::CodePointCount(password) < 6 || password.size() > 64 || password.find('\0') != std::string::npos)
    return fail(kBadPassword);
  return {};
}

}  // namespace

// A store error is passed on as an error, so a database that cannot be read is not mistaken for
// one without users.
Result<bool> App::NeedsInitAdmin(Store& store) {
  auto any = store.HasAnyUser();
  if (!any) return std::unexpected(any.error());
  return !*any;
}

// The first HasAnyUser test gives an early answer before the work of hashing. It does not decide:
// CreateFirstAdmin does, and its AlreadyExists gets the same message.
Result<SessionUser> App::InitAdmin(Store& store, const std::string& username, const std::string& password) {
  auto any = store.HasAnyUser();
  if (!any) return std::unexpected(any.error());
  if (*any) return fail("管理员账号已存在，请直接登录");
  if (auto ok = validateUsername(username); !ok) return std::unexpected(ok.error());
  if (auto ok = validatePassword(password); !ok) return std::unexpected(ok.error());
  auto hash = password::Hash(password);
  if (!hash) return std::unexpected(hash.error());
  // Checked again with the insert, under one hold of the connection: of two overlapping set-ups
  // only one creates an administrator.
  auto created = store.CreateFirstAdmin(username, *hash);
  if (!created) return std::unexpected(created.error());
  if (*created == Store::Guarded::AlreadyExists) return fail("管理员账号已存在，请直接登录");
  // The session is built from the stored row, read back by name, since CreateFirstAdmin's result
  // only says how the insert went.
  auto user = store.GetUserByUsername(username);
  if (!user || !*user) return fail("创建管理员失败");
  return setSession(**user);
}

Result<SessionUser> App::Login(Store& store, const std::string& username, const std::string& password) {
  // The result has two layers: the outer one fails when the store does, and that error is passed
  // on; the inner one is empty when no such user exists.
  auto user = store.GetUserByUsername(text::Trim(username));
  if (!user) return std::unexpected(user.error());
  if (!*user) return fail("用户名或密码错误");
  if ((*user)->IsDisabled) return fail("账号已被禁用，请联系管理员");
  if (!password::Verify(password, (*user)->PasswordHash)) return fail("用户名或密码错误");
  return setSession(**user);
}

// dropImport runs first, before mu_ is taken; the lock here covers just the reset of current_.
// Logging out without a session changes nothing in current_.
Status App::Logout() {
  dropImport();
  std::lock_guard lock(mu_);
  current_.reset();
  return {};
}

// Returns a copy made under the lock, so the caller can use it after another thread logs out. It
// is empty when nobody is logged in.
Result<std::optional<SessionUser>> App::GetSession(Store&) {
  std::lock_guard lock(mu_);
  return current_;
}

// The new password is checked before the store is read. The old one is compared with the hash in
// the database, fetched afresh, as the session is not where it is looked up.
Status App::ChangePassword(const Caller& caller, const std::string& oldPassword, const std::string& newPassword) {
  if (auto ok = validatePassword(newPassword); !ok) return ok;
  auto user = caller.store->GetUser(caller.user.ID);
  if (!user || !*user) return fail(kNoAccount);
  if (!password::Verify(oldPassword, (*user)->PasswordHash)) return fail("原密码错误");
  auto hash = password::Hash(newPassword);
  if (!hash) return std::unexpected(hash.error());
  return caller.store->UpdatePassword(caller.user.ID, *hash);
}

Result<std::vector<User>> App::ListUsers(const Caller& caller) { return caller.store->ListUsers(); }

// All the input checks come before hashing and the insert, so a refused name, password or role
// leaves nothing behind. Role is matched exactly: "Admin" is refused. The new id is used only to
// detect failure.
Status App::CreateUser(const Caller& caller, const std::string& username, const std::string& password,
                       const std::string& role) {
  if (auto ok = validateUsername(username); !ok) return ok;
  if (auto ok = validatePassword(password); !ok) return ok;
  if (role != "admin" && role != "user") return fail("角色参数错误");
  auto hash = password::Hash(password);
  if (!hash) return std::unexpected(hash.error());
  auto id = caller.store->CreateUser(username, *hash, role);
  if (!id) return std::unexpected(id.error());
  return {};
}

// Unlike ChangePassword this asks for no old password. The account is looked up first, so an
// unknown id gives a clear message instead of an update aimed at no row.
Status App::ResetPassword(const Caller& caller, int64_t id, const std::string& password) {
  if (auto ok = validatePassword(password); !ok) return ok;
  auto user = caller.store->GetUser(id);
  if (!user || !*user) return fail(kNoAccount);
  auto hash = password::Hash(password);
  if (!hash) return std::unexpected(hash.error());
  return caller.store->UpdatePassword(id, *hash);
}

// The caller's own id is refused whatever the flag says, so enabling oneself gets the same message
// as disabling. The other rules are settled in the store call: an outer error is a store failure,
// while NotFound and LastAdmin are ordinary outcomes turned into messages here.
Status App::SetUserDisabled(const Caller& caller, int64_t id, bool disabled) {
  if (id == caller.user.ID) return fail("不能禁用当前登录账号");
  auto done = caller.store->SetUserDisabledGuarded(id, disabled);
  if (!done) return std::unexpected(done.error());
  if (*done == Store::Guarded::NotFound) return fail(kNoAccount);
  if (*done == Store::Guarded::LastAdmin) return fail("至少保留一个启用的管理员");
  return {};
}

// Same pattern as SetUserDisabled: the caller's own account is refused here, and the store reports
// a missing user or the last administrator through its Guarded value.
Status App::DeleteUser(const Caller& caller, int64_t id) {
  if (id == caller.user.ID) return fail("不能删除当前登录账号");
  auto done = caller.store->DeleteUserGuarded(id);
  if (!done) return std::unexpected(done.error());
  if (*done == Store::Guarded::NotFound) return fail(kNoAccount);
  if (*done == Store::Guarded::LastAdmin) return fail("至少保留一个管理员");
  return {};
}

}  // namespace domus
