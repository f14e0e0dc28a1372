/*
 * Reads and writes the account rows in sys_user. Whole rows are selected through kUserColumns and
 * converted by readUser, while both ways of creating an account end in insertUser. The plain
 * methods take a lease for a single read or write; the guarded ones hold one lease and an
 * Immediate transaction across check and write, so another writer cannot change the counts in
 * between. A refusal comes back as a Guarded value, and commit is reached only after the write
 * succeeded.
 */
#include "store/dates.h"
#include "store/store.h"
#include "text/text.h"

namespace domus {
namespace {

// The trailing space is needed: callers append their WHERE or ORDER BY clause directly.
constexpr const char* kUserColumns = "SELECT id, username, password_hash, role, is_disabled, created_at FROM sys_user ";

// Columns are read by position, so a change to the order in kUserColumns must be repeated here.
User readUser(const db::Stmt& st) {
  return User{st.int64(0), st.text(1), st.text(2), st.text(3), st.flag(4), st.text(5)};
}

// The clause in where must hold exactly one placeholder, which key fills. A failed query is an
// error; callers take an empty optional as no such user.
Result<std::optional<User>> oneUser(const db::Lease& l, const char* where, auto key) {
  auto st = l.query(std::string(kUserColumns) + where, key);
  if (!st) return std::unexpected(st.error());
  return st->first(readUser);
}

constexpr const char* kCountUsers = "SELECT COUNT(*) FROM sys_user";
// Disabled administrators are counted too.
constexpr const char* kCountAdmins = "SELECT COUNT(*) FROM sys_user WHERE role='admin'";
constexpr const char* kInsertUser =
    "INSERT INTO sys_user(username, password_hash, role, is_disabled, created_at) VALUES(?,?,?,0,?)";

// The name is trimmed here and again in GetUserByUsername, so " bob " is stored and found as
// "bob". The literal 0 in the statement makes a new account start enabled.
Result<int64_t> insertUser(const db::Lease& l, const std::string& username, const std::string& hash,
                           const std::string& role) {
  auto ok = l.run(kInsertUser, text::Trim(username), hash, role, dates::Now());
  if (!ok) {
    if (db::isUniqueViolation(ok.error())) return fail("用户名已存在");
    return std::unexpected(ok.error());
  }
  // SQLite keeps the last row id per connection, so it is read through the lease that did the
  // insert.
  return l.lastInsertId();
}

}  // namespace

Result<bool> Store::HasAnyUser() {
  auto n = lease().scalar(kCountUsers);
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

Result<int64_t> Store::CountAdmins() { return lease().scalar(kCountAdmins); }

Result<int64_t> Store::CreateUser(const std::string& username, const std::string& hash, const std::string& role) {
  return insertUser(lease(), username, hash, role);
}

Result<std::optional<User>> Store::GetUserByUsername(const std::string& username) {
  return oneUser(lease(), "WHERE username=?", text::Trim(username));
}

Result<std::optional<User>> Store::GetUser(int64_t id) { return oneUser(lease(), "WHERE id=?", id); }

Result<std::vector<User>> Store::ListUsers() {
  auto l = lease();
  auto st = l.query(std::string(kUserColumns) + "ORDER BY id");
  if (!st) return std::unexpected(st.error());
  return st->collect(readUser);
}

Status Store::UpdatePassword(int64_t id, const std::string& hash) {
  return lease().run("UPDATE sys_user SET password_hash=? WHERE id=?", hash, id);
}

Status Store::SetUserDisabled(int64_t id, bool disabled) {
  return lease().run("UPDATE sys_user SET is_disabled=? WHERE id=?", disabled, id);
}

Status Store::DeleteUser(int64_t id) { return lease().run("DELETE FROM sys_user WHERE id=?", id); }

Result<Store::Guarded> Store::CreateFirstAdmin(const std::string& username, const std::string& hash) {
  auto l = lease();
  // The write lock is taken before counting: of two simultaneous callers, the second counts 1 and
  // gets AlreadyExists.
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  auto n = l.scalar(kCountUsers);
  if (!n) return std::unexpected(n.error());
  if (*n > 0) return Guarded::AlreadyExists;
  if (auto id = insertUser(l, username, hash, "admin"); !id) return std::unexpected(id.error());
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return Guarded::Done;
}

Result<Store::Guarded> Store::SetUserDisabledGuarded(int64_t id, bool disabled) {
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  auto user = oneUser(l, "WHERE id=?", id);
  if (!user || !*user) return Guarded::NotFound;
  if (disabled && (*user)->Role == "admin") {
    // Any failure to count refuses, as a count of 0 would.
    auto admins = l.scalar(kCountAdmins);
    if (!admins || *admins < 2) return Guarded::LastAdmin;
    // The count above includes disabled administrators, so it is not enough: with one enabled and
    // one disabled it gives 2, while this one gives 0 and refuses.
    auto others = l.scalar("SELECT COUNT(*) FROM sys_user WHERE role='admin' AND is_disabled=0 AND id<>?", id);
    if (!others || *others < 1) return Guarded::LastAdmin;
  }
  if (auto ok = l.run("UPDATE sys_user SET is_disabled=? WHERE id=?", disabled, id); !ok)
    return std::unexpected(ok.error());
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return Guarded::Done;
}

Result<Store::Guarded> Store::DeleteUserGuarded(int64_t id) {
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  auto user = oneUser(l, "WHERE id=?", id);
  if (!user || !*user) return Guarded::NotFound;
  if ((*user)->Role == "admin") {
    auto admins = l.scalar(kCountAdmins);
    if (!admins || *admins < 2) return Guarded::LastAdmin;
  }
  if (auto ok = l.run("DELETE FROM sys_user WHERE id=?", id); !ok) return std::unexpected(ok.error());
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return Guarded::Done;
}

}  // namespace domus
