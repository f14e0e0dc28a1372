/*
 * Writes houses and their optional tenants in one transaction, so a failing row returns before the
 * commit. A house with ID 0 is inserted first and its new id goes to the tenant; any other ID is
 * used as given.
 */
#include "store/store.h"

namespace domus {

Result<ImportWritten> Store::ImportRows(const std::vector<ImportItem>& items) {
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  ImportWritten written;
  for (const auto& item : items) {
    int64_t houseId = item.house.ID;
    if (houseId == 0) {
      auto id = insertHouseRow(l, item.house);
      if (!id) return std::unexpected(id.error());
      houseId = *id;
      ++written.houses;
    }
    if (item.tenant) {
      Tenant t = *item.tenant;
      t.HouseID = houseId;
      if (auto id = insertTenantRow(l, t); !id) return std::unexpected(id.error());
      ++written.tenants;
    }
  }
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return written;
}

}  // namespace domus
