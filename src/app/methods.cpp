/*
 * Turns a method name and a JSON argument array from the page into a typed call on App, and the
 * outcome back into JSON or an error text. Methods::call looks the name up in kTable, parses the
 * arguments and calls the entry's function pointer. That pointer is a thunk stamped out for one
 * App method, and it hands over to invoke, which decodes, calls and encodes. Adding a table row is
 * enough to expose a method, provided json can decode its parameters and encode its result.
 */
#include "app/methods.h"

#include <algorithm>
#include <exception>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/app.h"
#include "app/json.h"
#include "text/text.h"

namespace domus {
namespace {

using json::Json;

// Pulls T out of Result<T>, so invoke can tell at compile time whether there is a value to encode.
template <class T>
struct ResultValue;
template <class T>
struct ResultValue<Result<T>> {
  using type = T;
};

// Decodes the JSON arguments by the method's parameter types, calls it, encodes its result.
template <class R, class... A>
Result<std::string> invoke(App& app, R (App::*method)(A...), const Json& args) {
  // The tuple value-initialises its elements, so an argument the page leaves out arrives as zero
  // or empty: GetTenant called with [] runs with id 0.
  std::tuple<std::decay_t<A>...> values;
  Status ok;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          // The comma fold runs left to right and skips the rest after a failure, so the error is
          // that of the first bad argument. Arguments beyond the parameter list are ignored.
          if (ok && I < args.size()) ok = json::decode(args[I], std::get<I>(values));
        }(),
        ...);
  }(std::index_sequence_for<A...>{});
  if (!ok) return std::unexpected(ok.error());

  R result = std::apply([&](auto&... v) { return (app.*method)(v...); }, values);
  if (!result) return std::unexpected(result.error());
  if constexpr (std::is_void_v<typename ResultValue<R>::type>) {
    return std::string("null");
  } else {
    return json::text(*result);
  }
}

// With the method as a template argument, every instance has the same plain signature and fits one
// function pointer type in Entry.
template <auto Method>
Result<std::string> thunk(App& app, const Json& args) {
  return invoke(app, Method, args);
}

struct Entry {
  const char* name;
  Result<std::string> (*call)(App&, const Json&);
};

// Every method the page may call. A method is callable exactly when it is listed here.
constexpr Entry kTable[] = {
    {"NeedsInitAdmin", &thunk<&App::NeedsInitAdmin>},
    {"InitAdmin", &thunk<&App::InitAdmin>},
    {"Login", &thunk<&App::Login>},
    {"Logout", &thunk<&App::Logout>},
    {"GetSession", &thunk<&App::GetSession>},
    {"ChangePassword", &thunk<&App::ChangePassword>},
    {"ListUsers", &thunk<&App::ListUsers>},
    {"CreateUser", &thunk<&App::CreateUser>},
    {"ResetPassword", &thunk<&App::ResetPassword>},
    {"SetUserDisabled", &thunk<&App::SetUserDisabled>},
    {"DeleteUser", &thunk<&App::DeleteUser>},
    {"ListHouses", &thunk<&App::ListHouses>},
    {"ListHouseOptions", &thunk<&App::ListHouseOptions>},
    {"SaveHouse", &thunk<&App::SaveHouse>},
    {"DeleteHouse", &thunk<&App::DeleteHouse>},
    {"ListTenants", &thunk<&App::ListTenants>},
    {"GetTenant", &thunk<&App::GetTenant>},
    {"SaveTenant", &thunk<&App::SaveTenant>},
    {"DeleteTenant", &thunk<&App::DeleteTenant>},
    {"ListAttachments", &thunk<&App::ListAttachments>},
    {"AddAttachments", &thunk<&App::AddAttachments>},
    {"OpenAttachment", &thunk<&App::OpenAttachment>},
    {"DeleteAttachment", &thunk<&App::DeleteAttachment>},
    {"ListBills", &thunk<&App::ListBills>},
    {"SaveBill", &thunk<&App::SaveBill>},
    {"MarkBillPaid", &thunk<&App::MarkBillPaid>},
    {"DeleteBill", &thunk<&App::DeleteBill>},
    {"GenerateBills", &thunk<&App::GenerateBills>},
    {"GetConfig", &thunk<&App::GetConfig>},
    {"SaveConfig", &thunk<&App::SaveConfig>},
    {"BackupDatabase", &thunk<&App::BackupDatabase>},
    {"RestoreDatabase", &thunk<&App::RestoreDatabase>},
    {"ExportData", &thunk<&App::ExportData>},
    {"ListRepairs", &thunk<&App::ListRepairs>},
    {"SaveRepair", &thunk<&App::SaveRepair>},
    {"DeleteRepair", &thunk<&App::DeleteRepair>},
    {"ListFinances", &thunk<&App::ListFinances>},
    {"SaveFinance", &thunk<&App::SaveFinance>},
    {"DeleteFinance", &thunk<&App::DeleteFinance>},
    {"GetReminders", &thunk<&App::GetReminders>},
    {"GetDashboard", &thunk<&App::GetDashboard>},
};

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<std::string>& Methods::names() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    for (const auto& e : kTable) out.emplace_back(e.name);
    return out;
  }();
  return list;
}

Result<std::string> Methods::call(std::string_view name, std::string_view argsJson) const {
  // The match is exact, case included: "login" does not find "Login".
  const auto* entry = std::find_if(std::begin(kTable), std::end(kTable), [&](const Entry& e) { return name == e.name; });
  // The name comes from outside: echo it only as valid text.
  if (entry == std::end(kTable)) return fail("接口不存在：" + text::ValidUtf8(name));

  // Exceptions are off, so malformed text comes back as a discarded value. An object is refused as
  // well, since arguments go by position.
  Json args = Json::parse(argsJson.empty() ? std::string_view("[]") : argsJson, nullptr, false);
  if (args.is_discarded() || !args.is_array()) return fail(json::kBadArgument);
  try {
    return entry->call(app_, args);
  } catch (const std::exception&) {
    // Nothing in the core throws by design; a library that does still never crosses to the page.
    return fail("操作失败，请稍后重试");
  }
}

}  // namespace domus
