// The house register.
#include "app/app.h"
#include "app/rules.h"

namespace domus {

Result<std::vector<House>> App::ListHouses(const Caller& caller, const std::string& keyword,
                                           const std::string& status) {
  return caller.store->ListHouses(keyword, status);
}

Result<std::vector<House>> App::ListHouseOptions(const Caller& caller) { return caller.store->ListHouseOptions(); }

Status App::SaveHouse(const Caller& caller, const House& input) {
  House h = input;
  if (auto ok = rules::checkHouseNames(h); !ok) return ok;
  if (auto ok = rules::checkHouseFigures(h); !ok) return ok;
  // The form may set any status whatever the occupancy; tenants are not consulted.
  if (h.ID != 0) return caller.store->UpdateHouse(h);
  auto id = caller.store->InsertHouse(h);
  if (!id) return std::unexpected(id.error());
  return {};
}

Status App::DeleteHouse(const Caller& caller, int64_t id) { return caller.store->DeleteHouse(id); }

}  // namespace domus
