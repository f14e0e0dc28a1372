// Tenants and the occupancy of their houses.
#include "app/app.h"
#include "app/files.h"
#include "app/rules.h"

namespace domus {

Result<std::vector<Tenant>> App::ListTenants(const Caller& caller, const std::string& keyword, int64_t houseId) {
  return caller.store->ListTenants(keyword, houseId);
}

Result<std::optional<Tenant>> App::GetTenant(const Caller& caller, int64_t id) { return caller.store->GetTenant(id); }

Status App::SaveTenant(const Caller& caller, const Tenant& input) {
  Tenant t = input;
  if (auto ok = rules::checkTenantName(t); !ok) return ok;
  if (t.HouseID <= 0) return fail("请选择房源");
  auto house = caller.store->GetHouse(t.HouseID);
  if (!house) return std::unexpected(house.error());
  if (!*house) return fail("房源不存在");
  if (auto ok = rules::checkTenantTerms(t); !ok) return ok;
  // The house's status plays no part: a vacant, repairing or tenantless rented house may be chosen.
  // Whether the house is free is decided inside the write's own transaction.
  if (t.ID != 0) return caller.store->UpdateTenant(t);
  auto id = caller.store->InsertTenant(t);
  if (!id) return std::unexpected(id.error());
  return {};
}

Status App::DeleteTenant(const Caller& caller, int64_t id) {
  // Files go only once their rows are gone: a failed delete leaves every record with its file.
  auto paths = caller.store->DeleteTenant(id);
  if (!paths) return std::unexpected(paths.error());
  for (const auto& path : *paths) removeManagedFile(path);
  return {};
}

}  // namespace domus
