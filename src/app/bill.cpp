// Rent bills: listing with the derived status, saving, collection and monthly generation.
#include "app/app.h"
#include "store/dates.h"
#include "text/text.h"

namespace domus {

int64_t App::reminderDays(Store& store) const {
  auto config = store.GetConfig();
  if (!config || config->RentReminderDays < 0 || config->RentReminderDays > 30) return 7;
  return config->RentReminderDays;
}

Result<std::vector<Bill>> App::ListBills(const Caller& caller, const BillFilter& filter) {
  return caller.store->ListBills(filter, reminderDays(*caller.store));
}

Status App::SaveBill(const Caller& caller, const Bill& input) {
  Bill b = input;
  if (b.TenantID <= 0) return fail("请选择租客");
  auto tenant = caller.store->GetTenant(b.TenantID);
  if (!tenant) return std::unexpected(tenant.error());
  if (!*tenant) return fail("租客不存在");
  // A full date names its month. Nothing else about the month is checked.
  b.BillMonth = std::string(text::HeadView(text::TrimView(b.BillMonth), 7));
  if (text::CodePointCount(b.BillMonth) != 7 || b.BillMonth.find('-') == std::string::npos)
    return fail("账期格式应为 YYYY-MM");
  // Checked before rounding: -0.001 would round to 0 and slip through.
  if (b.RentFee < 0 || b.WaterFee < 0 || b.ElecFee < 0 || b.OtherFee < 0) return fail("费用不能为负数");
  b.RentFee = text::RoundMoney(b.RentFee);
  b.WaterFee = text::RoundMoney(b.WaterFee);
  b.ElecFee = text::RoundMoney(b.ElecFee);
  b.OtherFee = text::RoundMoney(b.OtherFee);
  // Computed here from the rounded fees; whatever total the request carried is ignored.
  b.TotalFee = text::RoundMoney(b.RentFee + b.WaterFee + b.ElecFee + b.OtherFee);
  if (b.DueDate.empty()) b.DueDate = dates::DefaultDueDate(b.BillMonth);
  if (!dates::ValidDate(b.DueDate)) return fail("应收日期格式应为 YYYY-MM-DD");
  if (b.ID != 0) return caller.store->UpdateBill(b);
  auto id = caller.store->InsertBill(b);
  if (!id) return std::unexpected(id.error());
  return {};
}

Status App::MarkBillPaid(const Caller& caller, int64_t id, bool paid) {
  return caller.store->SetBillPaid(id, paid, "");
}

Status App::DeleteBill(const Caller& caller, int64_t id) { return caller.store->DeleteBill(id); }

Result<int64_t> App::GenerateBills(const Caller& caller, const std::string& month) {
  // The page gets the error alone; bills added before it stay and show on the next load.
  auto run = caller.store->GenerateBills(month);
  if (run.error) return std::unexpected(*run.error);
  return run.created;
}

}  // namespace domus
