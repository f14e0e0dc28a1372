#include "app/rules.h"

#include "store/dates.h"
#include "text/text.h"

namespace domus::rules {

Status checkHouseNames(House& h) {
  h.BuildingName = text::Trim(h.BuildingName);
  h.RoomNo = text::Trim(h.RoomNo);
  if (h.BuildingName.empty()) return fail("请输入楼栋名称");
  if (h.RoomNo.empty()) return fail("请输入房号");
  return {};
}

Status checkHouseFigures(House& h) {
  if (h.Area < 0 || h.RentPrice < 0 || h.Deposit < 0) return fail("面积与金额不能为负数");
  if (h.RoomType.empty()) h.RoomType = "单间";
  // Status is compared exactly, untrimmed: "Rented" or " rented" is not a
  // status.
  if (h.Status.empty()) h.Status = "vacant";
  if (h.Status != "vacant" && h.Status != "rented" && h.Status != "repairing") return fail("房源状态不正确");
  return {};
}

Status checkTenantName(Tenant& t) {
  t.Name = text::Trim(t.Name);
  t.Phone = text::Trim(t.Phone);
  if (t.Name.empty()) return fail("请输入租客姓名");
  return {};
}

Status checkTenantTerms(Tenant& t) {
  if (!dates::ValidDate(t.CheckinDate) || !dates::ValidDate(t.ExpireDate)) return fail("日期格式应为 YYYY-MM-DD");
  // Stored as checked: a date with blanks around it would sort and compare
  // wrongly later.
  t.CheckinDate = text::Trim(t.CheckinDate);
  t.ExpireDate = text::Trim(t.ExpireDate);
  if (!t.CheckinDate.empty() && !t.ExpireDate.empty() && t.ExpireDate < t.CheckinDate)
    return fail("到期日不能早于入住日");
  if (t.PayCycle.empty()) t.PayCycle = "月付";
  return {};
}

}  // namespace domus::rules
