/*
 * Turns a method name and a JSON array of arguments into a call on App, and the result back into
 * JSON text. A compile-time table pairs each name with its guard, its argument count and a thunk
 * built for that one method. Methods::call finds the row and parses the text, then the thunk
 * applies the guard, decodes, calls and encodes. The listing, the names and the guard lookup read
 * the same table, so they cannot disagree with what is callable. Failures travel back as Result
 * errors, and standard exceptions thrown under the thunk are turned into one too.
 */
#include "app/methods.h"

#include <algorithm>
#include <exception>

#include "app/json.h"
#include "text/text.h"

namespace domus {
namespace {

using json::Json;

// Guard, then the count of arguments, then their decoding by the parameter types, then the call.
template <Guard G, auto M>
Result<std::string> thunk(App& app, const Json& args) {
  using Args = bound::Arguments<M>;
  // The guard decides what is handed to the lambda, and those objects come before the decoded
  // values in the call. For GetBillMeter the page therefore sends only billId, as in [7], while
  // the Caller is supplied on this side and never read from the JSON.
  return bound::guarded<G, bound::Handover<M>, Result<std::string>>(app, [&](auto&... handed) -> Result<std::string> {
    // The count must match exactly, so C++ default arguments do not apply to calls from the page.
    // For UnapplyMeterCharge, [5] passes while [] and [5,6] fail. The check must stay ahead of the
    // decoding, which indexes args without testing bounds.
    if (args.size() != std::tuple_size_v<Args>) return fail(kArgumentCount);
    Args values;
    Status ok;
    // The comma fold runs left to right, and once ok holds an error the remaining decodes are
    // skipped, so the page gets the error of the first bad argument. In SaveReading a malformed
    // reading means the bool after it is never decoded.
    [&]<size_t... I>(std::index_sequence<I...>) { ((ok = ok ? json::decode(args[I], std::get<I>(values)) : ok), ...); }
    (std::make_index_sequence<std::tuple_size_v<Args>>{});
    if (!ok) return std::unexpected(ok.error());

    // The arguments are passed as lvalues of the local tuple, so they live until the method
    // returns and no longer. A method must not keep references to them.
    auto result = std::apply([&](auto&... v) { return (app.*M)(handed..., v...); }, values);
    if (!result) return std::unexpected(result.error());
    // Methods returning Status have no value to encode. They answer with the JSON literal null, so
    // that success is still valid JSON text.
    if constexpr (std::is_void_v<typename decltype(result)::value_type>) {
      return std::string("null");
    } else {
      return json::text(*result);
    }
  });
}

struct Entry {
  const char* name;
  // For listing and lookup only. Enforcement happens inside the thunk, which has the guard
  // compiled in.
  Guard guard;
  size_t arguments;
  // The address of a variable that exists once per method, used purely as an identity. It lets
  // guardOf find a row without comparing names.
  const void* tag;
  // Every thunk has this one signature whatever its method takes or returns, which is what lets
  // such different methods share an array.
  Result<std::string> (*call)(App&, const Json&);
};

// G fills the guard field and also selects the thunk, so the guard that is reported is always the
// one that is enforced.
template <Guard G, auto M>
constexpr Entry entry(const char* name) {
  return {name, G, std::tuple_size_v<bound::Arguments<M>>, &bound::kTag<M>, &thunk<G, M>};
}

// The name is spelled once and becomes both the member pointer and the string the page uses, so
// renaming an App method renames it for the page as well. A listed method cannot be overloaded,
// because the type of M could not be deduced.
#define DOMUS_METHOD(name, guard) entry<Guard::guard, &App::name>(#name)

// Every method the page may call, with its guard. A method is callable exactly when it is listed
// here; the page's api and the fuzzer's dictionary are made from this list.
constexpr Entry kTable[] = {
    DOMUS_METHOD(NeedsInitAdmin, store),
    DOMUS_METHOD(InitAdmin, store),
    DOMUS_METHOD(Login, store),
    DOMUS_METHOD(Logout, none),
    DOMUS_METHOD(GetSession, store),
    DOMUS_METHOD(ChangePassword, login),
    DOMUS_METHOD(ListUsers, admin),
    DOMUS_METHOD(CreateUser, admin),
    DOMUS_METHOD(ResetPassword, admin),
    DOMUS_METHOD(SetUserDisabled, admin),
    DOMUS_METHOD(DeleteUser, admin),
    DOMUS_METHOD(ListHouses, login),
    DOMUS_METHOD(ListHouseOptions, login),
    DOMUS_METHOD(SaveHouse, admin),
    DOMUS_METHOD(DeleteHouse, admin),
    DOMUS_METHOD(ListTenants, login),
    DOMUS_METHOD(GetTenant, login),
    DOMUS_METHOD(SaveTenant, admin),
    DOMUS_METHOD(DeleteTenant, admin),
    DOMUS_METHOD(ListAttachments, login),
    DOMUS_METHOD(AddAttachments, admin),
    DOMUS_METHOD(OpenAttachment, login),
    DOMUS_METHOD(DeleteAttachment, admin),
    DOMUS_METHOD(ListBills, login),
    DOMUS_METHOD(SaveBill, admin),
    DOMUS_METHOD(MarkBillPaid, admin),
    DOMUS_METHOD(DeleteBill, admin),
    DOMUS_METHOD(GenerateBills, admin),
    DOMUS_METHOD(GetConfig, admin),
    DOMUS_METHOD(SaveConfig, admin),
    DOMUS_METHOD(BackupDatabase, admin),
    DOMUS_METHOD(RestoreDatabase, admin),
    DOMUS_METHOD(ExportData, admin),
    DOMUS_METHOD(ListRepairs, login),
    DOMUS_METHOD(SaveRepair, login),
    DOMUS_METHOD(DeleteRepair, admin),
    DOMUS_METHOD(ListFinances, admin),
    DOMUS_METHOD(SaveFinance, admin),
    DOMUS_METHOD(DeleteFinance, admin),
    DOMUS_METHOD(GetReminders, login),
    DOMUS_METHOD(GetDashboard, login),
    DOMUS_METHOD(ChooseImportFile, admin),
    DOMUS_METHOD(GetImportSheet, admin),
    DOMUS_METHOD(PreviewImport, admin),
    DOMUS_METHOD(CommitImport, admin),
    DOMUS_METHOD(SaveImportErrors, admin),
    DOMUS_METHOD(SaveImportTemplate, admin),
    DOMUS_METHOD(CancelImport, admin),
    DOMUS_METHOD(GetMeterSettings, admin),
    DOMUS_METHOD(SaveMeterSettings, admin),
    DOMUS_METHOD(ListHouseMeters, login),
    DOMUS_METHOD(SaveHouseMeter, admin),
    DOMUS_METHOD(ListReadings, login),
    DOMUS_METHOD(SaveReading, admin),
    DOMUS_METHOD(SaveReadings, admin),
    DOMUS_METHOD(DeleteReading, admin),
    DOMUS_METHOD(ApplyMeterCharges, admin),
    DOMUS_METHOD(UnapplyMeterCharge, admin),
    DOMUS_METHOD(ListBillMeters, login),
    DOMUS_METHOD(GetBillMeter, login),
    DOMUS_METHOD(ExportExtra, admin),
    // Reminder texts and the ledger trend.
    DOMUS_METHOD(GetReminderTemplates, admin),
    DOMUS_METHOD(SaveReminderTemplates, admin),
    DOMUS_METHOD(PreviewReminderTemplate, admin),
    DOMUS_METHOD(GetReminderText, login),
    DOMUS_METHOD(CopyReminderText, login),
    DOMUS_METHOD(ListRemindStats, login),
    DOMUS_METHOD(GetFinanceTrend, admin),
    // Receipts.
    DOMUS_METHOD(GetReceiptSettings, admin),
    DOMUS_METHOD(SaveReceiptSettings, admin),
    DOMUS_METHOD(GetBillReceipt, admin),
    DOMUS_METHOD(IssueReceipt, admin),
    DOMUS_METHOD(SaveReceiptPdf, admin),
    DOMUS_METHOD(PrintReceipt, admin),
    DOMUS_METHOD(ListReceipts, admin),
    DOMUS_METHOD(VoidReceipt, admin),
    DOMUS_METHOD(ReissueReceipt, admin),
    // Automatic backups.
    DOMUS_METHOD(GetAutoBackupSettings, admin),
    DOMUS_METHOD(SaveAutoBackupSettings, admin),
    DOMUS_METHOD(ChooseAutoBackupDir, admin),
    DOMUS_METHOD(ListAutoBackups, admin),
    DOMUS_METHOD(GetAutoBackupStatus, admin),
    DOMUS_METHOD(RunAutoBackupNow, admin),
    DOMUS_METHOD(RestoreAutoBackup, admin),
    DOMUS_METHOD(OpenAutoBackupFolder, admin),
    // Deposits, move-out and renewals.
    DOMUS_METHOD(ListDeposits, admin),
    DOMUS_METHOD(SaveDeposit, admin),
    DOMUS_METHOD(DeleteDeposit, admin),
    DOMUS_METHOD(ListDepositSummaries, admin),
    DOMUS_METHOD(GetDepositToLedger, admin),
    DOMUS_METHOD(SaveDepositToLedger, admin),
    DOMUS_METHOD(PreviewMoveOut, admin),
    DOMUS_METHOD(ConfirmMoveOut, admin),
    DOMUS_METHOD(ListArchivedTenants, admin),
    DOMUS_METHOD(GetArchivedTenant, admin),
    DOMUS_METHOD(OpenArchivedAttachment, admin),
    DOMUS_METHOD(SettleOrphanDeposit, admin),
    DOMUS_METHOD(ListContracts, admin),
    DOMUS_METHOD(RenewContract, admin),
    DOMUS_METHOD(PreviewRenewal, admin),
    DOMUS_METHOD(ApplyRentSchedule, admin),
    // Deposit and refund receipts.
    DOMUS_METHOD(GetDepositReceipt, admin),
    DOMUS_METHOD(IssueDepositReceipt, admin),
    DOMUS_METHOD(GetRefundReceipt, admin),
    DOMUS_METHOD(IssueRefundReceipt, admin),
};

#undef DOMUS_METHOD

}  // namespace

const char* guardName(Guard guard) {
  switch (guard) {
    case Guard::none: return "none";
    case Guard::store: return "store";
    case Guard::login: return "login";
    case Guard::admin: return "admin";
  }
  // Reached only by a value that matches no case above; a new guard needs its own case or it gets
  // an empty name.
  return "";
}

const std::vector<Methods::Listing>& Methods::list() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // returned reference. The order is that of the table.
  static const std::vector<Listing> all = [] {
    std::vector<Listing> out;
    for (const auto& e : kTable) out.push_back({e.name, e.guard, e.arguments});
    return out;
  }();
  return all;
}

const std::vector<std::string>& Methods::names() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (const auto& e : kTable) out.emplace_back(e.name);
    return out;
  }();
  return all;
}

// An empty result means the method is not in the table, which is different from Guard::none, a
// listed method that has that guard.
std::optional<Guard> Methods::guardOf(const void* tag) {
  for (const auto& e : kTable)
    if (e.tag == tag) return e.guard;
  return std::nullopt;
}

Result<std::string> Methods::call(std::string_view name, std::string_view argsJson) const {
  // Names match exactly, including case.
  const auto* entry =
      std::find_if(std::begin(kTable), std::end(kTable), [&](const Entry& e) { return name == e.name; });
  // The name comes from outside: echo it only as valid text.
  if (entry == std::end(kTable)) return fail("接口不存在：" + text::ValidUtf8(name));

  // Empty text counts as [], so a method without arguments can be called with nothing. The final
  // false makes malformed JSON yield a discarded value instead of throwing. Well-formed text such
  // as null or {"a":1} parses, but is then refused for not being an array.
  Json args = Json::parse(argsJson.empty() ? std::string_view("[]") : argsJson, nullptr, false);
  if (args.is_discarded() || !args.is_array()) return fail(json::kBadArgument);
  // Covers the whole thunk: decoding, the method itself and the encoding of its result. An error
  // here therefore does not prove that the method changed nothing.
  try {
    return entry->call(app_, args);
  } catch (const std::exception&) {
    // Nothing in the core throws by design; a library that does still never crosses to the page.
    return fail("操作失败，请稍后重试");
  }
}

}  // namespace domus
