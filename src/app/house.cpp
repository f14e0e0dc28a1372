// The house register.
#include "app/app.h"
#include "text/text.h"

namespace domus {
namespace {

bool isHouseStatus(const std::string& s) { return s == "vacant" || s == "rented" || s == "repairing"; }

}  // namespace

Result<std::vector<House>> App::ListHouses(const Caller& caller, const std::string& keyword, const std::string& status) {
  return caller.store->ListHouses(keyword, status);
}

Result<std::vector<House>> App::ListHouseOptions(const Caller& caller) {
  return caller.store->ListHouseOptions();
}

Status App::SaveHouse(const Caller& caller, const House& input) {
  House h = input;
  h.BuildingName = text::Trim(h.BuildingName);
  h.RoomNo = text::Trim(h.RoomNo);
  if (h.BuildingName.empty()) return fail("请输入楼栋名称");
  if (h.RoomNo.empty()) return fail("请输入房号");
  if (h.Area < 0 || h.RentPrice < 0 || h.Deposit < 0) return fail("面积与金额不能为负数");
  if (h.RoomType.empty()) h.RoomType = "单间";
  // Status is compared exactly, untrimmed: "Rented" or " rented" is not a status.
  if (h.Status.empty()) h.Status = "vacant";
  if (!isHouseStatus(h.Status)) return fail("房源状态不正确");
  // The form may set any status whatever the occupancy; tenants are not consulted.
  if (h.ID != 0) return caller.store->UpdateHouse(h);
  auto id = caller.store->InsertHouse(h);
  if (!id) return std::unexpected(id.error());
  return {};
}

Status App::DeleteHouse(const Caller& caller, int64_t id) {
  return caller.store->DeleteHouse(id);
}

}  // namespace domus
