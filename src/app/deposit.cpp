// Deposits, the move-out settlement and its archive, and contract renewals.
#include "app/app.h"
#include "app/files.h"
#include "app/receipt.h"
#include "base/os.h"
#include "store/dates.h"
#include "text/text.h"

namespace domus {
namespace {

// Matches the whole text exactly, so callers trim first. Because m is a string_view, == compares
// characters and not pointers.
bool isPayMethod(std::string_view m) {
  for (const char* known : kPayMethods)
    if (m == known) return true;
  return false;
}

// The archive's copies live beside the managed folder, never below it, so that removing a managed
// file can never reach them.
Result<std::string> archiveRoot() {
  auto data = App::appStoragePath();
  if (!data) return data;
  return *data + "/archive";
}

// Copies every attachment that is still on disk into archive/<id>/; a file already lost stays
// lost (its copy path is empty).
Result<std::vector<std::string>> copyToArchive(int64_t archiveId, const std::vector<Attachment>& files) {
  // Handed to the store's MoveOut as a callback, which supplies the archive id that names the
  // folder. The result has one entry per input file in the same order, so copy i belongs to
  // files[i].
  auto root = archiveRoot();
  if (!root) return fail("归档附件失败", root.error());
  const std::string folder = *root + "/" + std::to_string(archiveId);
  if (auto made = createDirectories(folder); !made) return fail("归档附件失败", made.error());
  std::vector<std::string> out;
  for (const auto& f : files) {
    if (!isExistingFile(f.FilePath)) {
      // The empty entry keeps the positions aligned: three files with the second one missing give
      // a path, an empty string and a path.
      out.emplace_back();
      continue;
    }
    auto copy = copyAsNewFile(f.FilePath, folder, sanitizeFileName(f.FileName), nanosNow());
    if (!copy) {
      // All or nothing: one failed copy removes those already made, skipping the empty entries of
      // lost files. The folder itself stays.
      for (const auto& made : out)
        if (!made.empty()) os::remove(made);
      return fail("归档附件失败", copy.error());
    }
    out.push_back(*copy);
  }
  return out;
}

// Preview and confirmation share this path and differ only in the confirm flag, so both pass the
// same check and reach the same store routine. An empty refund method is let through here; only a
// non-empty unknown one is refused.
Result<MoveOutOutcome> moveOut(const Caller& caller, int64_t tenantId, const MoveOutInput& input, bool confirm) {
  std::string method = text::Trim(input.RefundMethod);
  if (!method.empty() && !isPayMethod(method)) return fail("退款方式不正确");
  MoveOutRun run{.input = input, .who = caller.user.Username, .confirm = confirm, .archiveFiles = copyToArchive};
  return caller.store->MoveOut(tenantId, run);
}

}  // namespace

Result<std::vector<Deposit>> App::ListDeposits(const Caller& caller, int64_t tenantId, const std::string& status) {
  return caller.store->ListDeposits(tenantId, status);
}

// Only ever inserts; there is no update path for a deposit. Whether a ledger entry goes with it is
// decided by postToLedger, which the store receives together with the user's name.
Status App::SaveDeposit(const Caller& caller, const Deposit& input, bool postToLedger) {
  auto tenant = caller.store->GetTenant(input.TenantID);
  if (!tenant) return std::unexpected(tenant.error());
  if (!*tenant) return fail("租客不存在");
  Deposit d = input;
  // Written as a negated test so that NaN is refused too; Amount <= 0 would be false for it and
  // let it pass.
  if (!(d.Amount > 0)) return fail("押金金额必须大于 0");
  d.Amount = text::RoundMoney(d.Amount);
  d.ReceivedDate = text::Trim(d.ReceivedDate);
  if (!dates::ValidDate(d.ReceivedDate)) return fail("收款日期格式应为 YYYY-MM-DD");
  // Plain text comparison orders dates correctly only in the zero-padded YYYY-MM-DD form
  // ("2024-03-09" sorts before "2024-03-10"), so the format check has to come first.
  if (d.ReceivedDate > dates::Today()) return fail("收款日期不能晚于今天");
  d.PayMethod = text::Trim(d.PayMethod);
  if (!isPayMethod(d.PayMethod)) return fail("收款方式不正确");
  d.Remark = text::Trim(d.Remark);
  auto id = caller.store->InsertDeposit(d, postToLedger, caller.user.Username);
  if (!id) return std::unexpected(id.error());
  return {};
}

Status App::DeleteDeposit(const Caller& caller, int64_t id) { return caller.store->DeleteDeposit(id); }

Result<std::vector<DepositSummary>> App::ListDepositSummaries(const Caller& caller) {
  return caller.store->ListDepositSummaries();
}

Result<bool> App::GetDepositToLedger(const Caller& caller) {
  auto l = caller.store->lease();
  auto v = l.query("SELECT config_value FROM sys_config WHERE config_key='deposit_to_ledger'");
  if (!v) return std::unexpected(v.error());
  auto text = v->first([](const db::Stmt& s) { return s.text(0); });
  if (!text) return std::unexpected(text.error());
  // Posting is on unless switched off: a missing row or any value other than "0" gives true.
  return !*text || **text != "0";
}

Status App::SaveDepositToLedger(const Caller& caller, bool on) {
  return caller.store->SetConfigValue("deposit_to_ledger", on ? "1" : "0");
}

// Runs the same settlement with confirm off and hands back only the preview; the other parts of
// the outcome are dropped.
Result<MoveOutPreview> App::PreviewMoveOut(const Caller& caller, int64_t tenantId, const MoveOutInput& input) {
  auto out = moveOut(caller, tenantId, input, false);
  if (!out) return std::unexpected(out.error());
  return std::move(out->preview);
}

// Managed files are removed after the store has succeeded, and the result of each removal is
// ignored, so a file that cannot be deleted does not turn a completed move-out into an error.
Result<MoveOutDone> App::ConfirmMoveOut(const Caller& caller, int64_t tenantId, const MoveOutInput& input) {
  auto out = moveOut(caller, tenantId, input, true);
  if (!out) return std::unexpected(out.error());
  // As the plain delete: the managed files go only once their rows are gone.
  for (const auto& path : out->removedPaths) removeManagedFile(path);
  return out->done;
}

Result<std::vector<ArchivedTenant>> App::ListArchivedTenants(const Caller& caller, const std::string& keyword) {
  return caller.store->ListArchivedTenants(keyword);
}

// Two layers to unwrap: the outer one carries a store error, the inner one is empty when no record
// has this id. Exists is worked out from the disk on every call; an attachment with no copy path
// counts as absent.
Result<ArchiveDetail> App::GetArchivedTenant(const Caller& caller, int64_t id) {
  auto d = caller.store->GetArchivedTenant(id);
  if (!d) return std::unexpected(d.error());
  if (!*d) return fail("历史租客记录不存在");
  for (auto& a : (*d)->Attachments) a.Exists = !a.FilePath.empty() && isExistingFile(a.FilePath);
  return std::move(**d);
}

// The attachment is named by its position in the record's list, so index must refer to the order
// GetArchivedTenant returns.
Status App::OpenArchivedAttachment(const Caller& caller, int64_t archiveId, int64_t index) {
  auto d = caller.store->GetArchivedTenant(archiveId);
  if (!d) return std::unexpected(d.error());
  // The missing-record test must stay first, because the later ones dereference *d. With three
  // attachments, indexes 0 to 2 pass.
  if (!*d || index < 0 || index >= std::ssize((*d)->Attachments)) return fail("附件记录不存在");
  const std::string& path = (*d)->Attachments[static_cast<size_t>(index)].FilePath;
  auto root = archiveRoot();
  if (!root) return std::unexpected(root.error());
  // The path comes from a stored record, so it must lie below the archive root before it is
  // opened. One outside gets the same answer as a lost file.
  if (path.empty() || !isBelow(*root, path) || !isExistingFile(path)) return fail("文件已丢失：" + path);
  return openLocalFile(ctx_, path);
}

// A refund above zero needs a payment method; a refund of 0 may leave it empty, but a method that
// is given must still be a known one.
Status App::SettleOrphanDeposit(const Caller& caller, int64_t id, const OrphanSettle& how) {
  OrphanSettle h = how;
  if (h.Refund < 0) return fail("退还金额不能为负数");
  h.Method = text::Trim(h.Method);
  if (h.Refund > 0 && h.Method.empty()) return fail("请选择退款方式");
  if (!h.Method.empty() && !isPayMethod(h.Method)) return fail("退款方式不正确");
  h.Remark = text::Trim(h.Remark);
  return caller.store->SettleOrphanDeposit(id, h, caller.user.Username);
}

Result<std::vector<Contract>> App::ListContracts(const Caller& caller, int64_t tenantId) {
  return caller.store->ListContracts(tenantId);
}

Result<RenewResult> App::RenewContract(const Caller& caller, int64_t tenantId, const RenewInput& input) {
  return caller.store->RenewContract(tenantId, input, caller.user.Username);
}

// Takes the same input as RenewContract but passes no user name; neither checks the input here, so
// refusals come from the store.
Result<RenewResult> App::PreviewRenewal(const Caller& caller, int64_t tenantId, const RenewInput& input) {
  return caller.store->PreviewRenewal(tenantId, input);
}

Result<ApplyResult> App::ApplyRentSchedule(const Caller& caller, const std::string& month) {
  return caller.store->ApplyRentSchedule(month);
}

}  // namespace domus
