// Repairs and the income and expense ledger.
#include "app/app.h"
#include "text/text.h"

namespace domus {

std::string normalizeRepairStatus(std::string_view status) {
  std::string_view s = text::TrimView(status);
  if (s == "processing" || s == "done") return std::string(s);
  return "pending";
}

Result<std::vector<Repair>> App::ListRepairs(const Caller& caller, const std::string& keyword,
                                             const std::string& status) {
  return caller.store->ListRepairs(keyword, status);
}

Status App::SaveRepair(const Caller& caller, const Repair& input) {
  Repair r = input;
  r.Content = text::Trim(r.Content);
  if (r.Content.empty()) return fail("请输入报修内容");
  if (r.HouseID <= 0) return fail("请选择房源");
  // Looked up on edits too, although an edit keeps the record on its first house.
  auto house = caller.store->GetHouse(r.HouseID);
  if (!house) return std::unexpected(house.error());
  if (!*house) return fail("房源不存在");

  if (r.ID != 0) {
    if (!caller.user.IsAdmin) return fail("无权限操作，请使用管理员账号");
    if (r.Cost < 0) return fail("维修费用不能为负数");
    r.Cost = text::RoundMoney(r.Cost);
    r.Status = normalizeRepairStatus(r.Status);
    return caller.store->UpdateRepair(r);
  }
  // Whoever registers, a new record starts pending and free; status and cost come with an edit.
  r.CreateUser = caller.user.Username;
  r.Cost = 0;
  r.Status = "pending";
  auto id = caller.store->InsertRepair(r);
  if (!id) return std::unexpected(id.error());
  return {};
}

Status App::DeleteRepair(const Caller& caller, int64_t id) { return caller.store->DeleteRepair(id); }

Result<std::vector<Finance>> App::ListFinances(const Caller& caller, const std::string& month, const std::string& type,
                                               const std::string& keyword) {
  return caller.store->ListFinances(month, type, keyword);
}

Status App::SaveFinance(const Caller& caller, const Finance& input) {
  Finance f = input;
  f.Subject = text::Trim(f.Subject);
  // The type is compared exactly, untrimmed: "Income" or " income" is not a type.
  if (f.Type != "income" && f.Type != "outcome") return fail("收支类型不正确");
  if (f.Subject.empty()) return fail("请输入收支事项");
  if (!(f.Amount > 0)) return fail("金额必须大于 0");
  f.Amount = text::RoundMoney(f.Amount);
  // The remark is kept exactly as sent, blanks included.
  if (f.ID != 0) return caller.store->UpdateFinance(f);
  auto id = caller.store->InsertFinance(f);
  if (!id) return std::unexpected(id.error());
  return {};
}

Status App::DeleteFinance(const Caller& caller, int64_t id) { return caller.store->DeleteFinance(id); }

}  // namespace domus
