/*
 * Reads and writes tenants in SQLite and keeps each affected house's status in step with who lives
 * there. Reads join a tenant to its house and attachment counts and turn rows into Tenant values.
 * Insert, update and delete each take a lease, open an immediate transaction, look at the stored
 * state, change the tenant row, then the house status, and commit last. A house takes a new tenant
 * only when its count is zero, and turns vacant only when the last one has left.
 */
#include "store/dates.h"
#include "store/store.h"
#include "text/text.h"

namespace domus {
namespace {

constexpr const char* kOccupied = "该房源已有租客，请先在租客列表中处理";
constexpr const char* kTargetOccupied = "目标房源已有租客";
constexpr const char* kNoTenant = "租客不存在";

// The counts come from one grouped pass over the attachment rows, joined by tenant, rather than
// three correlated counts per tenant row.
constexpr const char* kTenantSelect =
    "SELECT t.id, t.house_id, t.name, t.phone, t.id_card, t.checkin_date, t.expire_date, t.pay_cycle, "
    "t.created_at, h.building_name || '-' || h.room_no, h.deposit, "
    "IFNULL(a.total, 0), IFNULL(a.id_cards, 0), IFNULL(a.contracts, 0) "
    "FROM tenant t JOIN house h ON h.id = t.house_id ";
// The LEFT JOIN keeps tenants without attachments; their missing counts are NULL, which IFNULL in
// the select turns into 0.
constexpr const char* kAllCounts =
    "LEFT JOIN (SELECT tenant_id, COUNT(*) AS total, SUM(file_type = 'id_card') AS id_cards, "
    "SUM(file_type = 'contract') AS contracts FROM tenant_attachment GROUP BY tenant_id) a "
    "ON a.tenant_id = t.id ";
// One tenant: its own rows only, through idx_attachment_tenant.
constexpr const char* kOneCounts =
    "LEFT JOIN (SELECT tenant_id, COUNT(*) AS total, SUM(file_type = 'id_card') AS id_cards, "
    "SUM(file_type = 'contract') AS contracts FROM tenant_attachment WHERE tenant_id = ?1) a "
    "ON a.tenant_id = t.id WHERE t.id = ?1";
// No ESCAPE clause: "%" and "_" typed by the user stay wildcards. The ID-card number is not searched.
constexpr const char* kListKeyword =
    "(t.name LIKE '%' || ? || '%' OR t.phone LIKE '%' || ? || '%' OR h.building_name LIKE '%' || ? || '%' "
    "OR h.room_no LIKE '%' || ? || '%')";
constexpr const char* kListHouse = "t.house_id = ?";
constexpr const char* kListOrder = "ORDER BY h.building_name, h.room_no, t.id";

// Reads columns by position, so the indexes 0 to 13 must follow the order of the list in
// kTenantSelect; a column added there in the middle shifts all later ones here.
Tenant readTenant(const db::Stmt& s) {
  return Tenant{.ID = s.int64(0),
                .HouseID = s.int64(1),
                .Name = s.text(2),
                .Phone = s.text(3),
                .IDCard = s.text(4),
                .CheckinDate = s.text(5),
                .ExpireDate = s.text(6),
                .PayCycle = s.text(7),
                .CreatedAt = s.text(8),
                .HouseName = s.text(9),
                .Deposit = s.real(10),
                .AttachmentCount = s.int64(11),
                .IDCardCount = s.int64(12),
                .ContractCount = s.int64(13)};
}

Result<int64_t> tenantsIn(const db::Lease& l, int64_t houseId) {
  return l.scalar("SELECT COUNT(*) FROM tenant WHERE house_id=?", houseId);
}

Status setHouseStatus(const db::Lease& l, int64_t houseId, const char* status) {
  return l.run("UPDATE house SET status=? WHERE id=?", status, houseId);
}

// The house a tenant leaves becomes vacant once nobody is left in it.
Status vacateIfEmpty(const db::Lease& l, int64_t houseId) {
  // Must run after the tenant row has been moved or deleted, otherwise that tenant is still
  // counted and the house stays rented.
  auto left = tenantsIn(l, houseId);
  if (!left) return std::unexpected(left.error());
  if (*left > 0) return {};
  return setHouseStatus(l, houseId, "vacant");
}

// The stored house of a tenant; none when the row is gone.
Result<std::optional<int64_t>> storedHouse(const db::Lease& l, int64_t id) {
  // Two levels of result: the outer one fails on a database error, the inner optional is empty
  // when no row has this id.
  auto st = l.query("SELECT house_id FROM tenant WHERE id=?", id);
  if (!st) return std::unexpected(st.error());
  return st->first([](const db::Stmt& s) { return s.int64(0); });
}

}  // namespace

// Placeholders are numbered by position: the keyword condition takes 1 to 4, and the house
// condition takes 5 after it or 1 alone. ListTenants binds by the same two flags.
std::string tenantListSql(bool byKeyword, bool byHouse) {
  std::string sql = std::string(kTenantSelect) + kAllCounts;
  if (byKeyword) sql += std::string("WHERE ") + kListKeyword + " ";
  if (byHouse) sql += std::string(byKeyword ? "AND " : "WHERE ") + kListHouse + " ";
  return sql + kListOrder;
}

Result<std::vector<Tenant>> Store::ListTenants(const std::string& keyword, int64_t houseId) {
  std::string_view kw = text::TrimView(keyword);
  bool byKeyword = !kw.empty();
  // Zero or a negative id means no house filter.
  bool byHouse = houseId > 0;
  auto l = lease();
  auto st = l.prepare(tenantListSql(byKeyword, byHouse));
  if (!st) return std::unexpected(st.error());
  if (byKeyword) st->bindAll(kw, kw, kw, kw);
  if (byHouse) st->bind(byKeyword ? 5 : 1, houseId);
  return st->collect(readTenant);
}

Result<std::optional<Tenant>> Store::GetTenant(int64_t id) {
  auto l = lease();
  // The id is bound once; both uses of ?1 in kOneCounts share it.
  auto st = l.query(std::string(kTenantSelect) + kOneCounts, id);
  if (!st) return std::unexpected(st.error());
  return st->first(readTenant);
}

// This count is read outside a write transaction and may be outdated when the caller acts on it,
// so insertTenantRow counts again.
Result<int64_t> Store::TenantCountByHouse(int64_t houseId) { return tenantsIn(lease(), houseId); }

// Count, insert and status change belong together, but nothing is committed here: the caller opens
// the transaction first and commits afterwards, as InsertTenant does.
Result<int64_t> insertTenantRow(const db::Lease& l, const Tenant& t) {
  auto n = tenantsIn(l, t.HouseID);
  if (!n) return std::unexpected(n.error());
  if (*n > 0) return fail(kOccupied);
  auto ok = l.run(
      "INSERT INTO tenant(house_id, name, phone, id_card, checkin_date, expire_date, pay_cycle, created_at) "
      "VALUES(?,?,?,?,?,?,?,?)",
      t.HouseID, t.Name, t.Phone, t.IDCard, t.CheckinDate, t.ExpireDate, t.PayCycle, dates::Now());
  if (!ok) return std::unexpected(ok.error());
  int64_t id = l.lastInsertId();
  if (ok = setHouseStatus(l, t.HouseID, "rented"); !ok) return std::unexpected(ok.error());
  return id;
}

Result<int64_t> Store::InsertTenant(const Tenant& t) {
  auto l = lease();
  // Immediate takes the write lock before the occupancy count, so no other connection can add a
  // tenant between the check and the insert.
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  auto id = insertTenantRow(l, t);
  if (!id) return id;
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return id;
}

Status Store::UpdateTenant(const Tenant& t) {
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  auto previous = storedHouse(l, t.ID);
  if (!previous) return std::unexpected(previous.error());
  if (!*previous) return fail(kNoTenant);
  // Occupancy is checked only on a move; in an unchanged house the count would include this very
  // tenant and refuse every plain edit.
  bool moved = **previous != t.HouseID;
  if (moved) {
    auto n = tenantsIn(l, t.HouseID);
    if (!n) return std::unexpected(n.error());
    if (*n > 0) return fail(kTargetOccupied);
  }
  auto ok = l.run(
      "UPDATE tenant SET house_id=?, name=?, phone=?, id_card=?, checkin_date=?, expire_date=?, pay_cycle=? "
      "WHERE id=?",
      t.HouseID, t.Name, t.Phone, t.IDCard, t.CheckinDate, t.ExpireDate, t.PayCycle, t.ID);
  if (!ok) return ok;
  // A failed status write aborts the move as well: tenant and house statuses change together.
  if (moved) {
    if (ok = vacateIfEmpty(l, **previous); !ok) return ok;
    if (ok = setHouseStatus(l, t.HouseID, "rented"); !ok) return ok;
  }
  return tx->commit();
}

Result<std::vector<std::string>> Store::DeleteTenant(int64_t id) {
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  auto house = storedHouse(l, id);
  if (!house) return std::unexpected(house.error());
  // An unknown id is no error here, unlike in UpdateTenant: the result is an empty list.
  if (!*house) return std::vector<std::string>{};
  Result<std::vector<std::string>> paths;
  {
    // Paths are collected before the delete, so the list does not depend on what happens to the
    // attachment rows afterwards. The inner block ends the statement's life before the writes
    // begin.
    auto st = l.query("SELECT file_path FROM tenant_attachment WHERE tenant_id=? ORDER BY id", id);
    if (!st) return std::unexpected(st.error());
    paths = st->collect([](const db::Stmt& s) { return s.text(0); });
  }
  if (!paths) return std::unexpected(paths.error());
  if (auto ok = l.run("DELETE FROM tenant WHERE id=?", id); !ok) return std::unexpected(ok.error());
  if (auto ok = vacateIfEmpty(l, **house); !ok) return std::unexpected(ok.error());
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  // The caller receives the paths only once the commit has succeeded; the files themselves are not
  // touched here.
  return paths;
}

}  // namespace domus
