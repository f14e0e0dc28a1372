#include "store/dates.h"
#include "store/store.h"
#include "text/text.h"

namespace domus {
namespace {

// readHouse relies on this column order, 0 to 9. The listing's SELECT opens with the same ten
// columns and puts the tenant's id and name after them, at 10 and 11.
constexpr const char* kHouseColumns =
    "SELECT id, building_name, room_no, room_type, area, rent_price, deposit, status, remark, created_at "
    "FROM house ";

// The current tenant is looked up per house through idx_tenant_house (MAX(id) for one house_id
// reads the index end), then fetched by primary key; a grouped join would scan every tenant.
constexpr const char* kListSelect =
    "SELECT h.id, h.building_name, h.room_no, h.room_type, h.area, h.rent_price, h.deposit, h.status, "
    "h.remark, h.created_at, IFNULL(t.id, 0), IFNULL(t.name, '') "
    "FROM house h "
    "LEFT JOIN tenant t ON t.id = (SELECT MAX(id) FROM tenant WHERE house_id = h.id) ";
// No ESCAPE clause: "%" and "_" typed by the user stay wildcards.
constexpr const char* kListKeyword =
    "(h.building_name LIKE '%' || ? || '%' OR h.room_no LIKE '%' || ? || '%' OR t.name LIKE '%' || ? || '%')";
constexpr const char* kListStatus = "h.status = ?";
// Plain BINARY collation: byte order, so room "10" comes before room "9".
constexpr const char* kListOrder = "ORDER BY h.building_name, h.room_no";
constexpr const char* kHouseOrder = "ORDER BY building_name, room_no";

constexpr const char* kUniqueHouse = "该楼栋房号已存在";

House readHouse(const db::Stmt& st) {
  return House{.ID = st.int64(0),
               .BuildingName = st.text(1),
               .RoomNo = st.text(2),
               .RoomType = st.text(3),
               .Area = st.real(4),
               .RentPrice = st.real(5),
               .Deposit = st.real(6),
               .Status = st.text(7),
               .Remark = st.text(8),
               .CreatedAt = st.text(9),
               .TenantID = 0,
               .TenantName = {}};
}

// A duplicate building/room pair gets its own sentence; any other engine error passes unchanged.
Status uniqueHouse(Status ok) {
  // The test has to come before the message is replaced, because it looks for the engine's own
  // wording.
  if (!ok && db::isUniqueViolation(ok.error())) return fail(kUniqueHouse);
  return ok;
}

}  // namespace

// The keyword takes the first three "?" marks and the status the next one. ListHouses binds by
// that layout, so the two must be kept in step. The tenant join is part of every variant, which is
// why the keyword condition can name t.name.
std::string houseListSql(bool byKeyword, bool byStatus) {
  std::string sql = kListSelect;
  if (byKeyword) sql += std::string("WHERE ") + kListKeyword + " ";
  if (byStatus) sql += std::string(byKeyword ? "AND " : "WHERE ") + kListStatus + " ";
  return sql + kListOrder;
}

Result<std::vector<House>> Store::ListHouses(const std::string& keyword, const std::string& status) {
  std::string_view kw = text::TrimView(keyword);
  std::string_view st = text::TrimView(status);
  bool byKeyword = !kw.empty();
  // Both "" and "all" mean every status.
  bool byStatus = !st.empty() && st != "all";

  auto l = lease();
  auto stmt = l.prepare(houseListSql(byKeyword, byStatus));
  if (!stmt) return std::unexpected(stmt.error());
  if (byKeyword) stmt->bindAll(kw, kw, kw);
  // With a keyword, parameters 1 to 3 are taken and the status is 4; without one it is 1.
  if (byStatus) stmt->bind(byKeyword ? 4 : 1, st);
  return stmt->collect([](const db::Stmt& s) {
    House h = readHouse(s);
    // A house without a tenant gets 0 and "" through the IFNULLs in the SELECT.
    h.TenantID = s.int64(10);
    h.TenantName = s.text(11);
    return h;
  });
}

// Fills only the id, building, room and status. The other fields keep their defaults, so passing
// such a record to UpdateHouse would overwrite the area, prices and remark with zeros and blanks.
Result<std::vector<House>> Store::ListHouseOptions() {
  auto l = lease();
  auto st = l.query(std::string("SELECT id, building_name, room_no, status FROM house ") + kHouseOrder);
  if (!st) return std::unexpected(st.error());
  return st->collect([](const db::Stmt& s) {
    House h;
    h.ID = s.int64(0);
    h.BuildingName = s.text(1);
    h.RoomNo = s.text(2);
    h.Status = s.text(3);
    return h;
  });
}

Result<std::optional<House>> Store::GetHouse(int64_t id) {
  auto l = lease();
  auto st = l.query(std::string(kHouseColumns) + "WHERE id=?", id);
  if (!st) return std::unexpected(st.error());
  // An unknown id gives an empty optional, not an error. The tenant fields stay 0 and "" because
  // this query does not join the tenant.
  return st->first(readHouse);
}

Result<int64_t> insertHouseRow(const db::Lease& l, const House& h) {
  auto ok = l.run(
      "INSERT INTO house(building_name, room_no, room_type, area, rent_price, deposit, status, remark, created_at) "
      "VALUES(?,?,?,?,?,?,?,?,?)",
      h.BuildingName, h.RoomNo, h.RoomType, h.Area, h.RentPrice, h.Deposit, h.Status, h.Remark, dates::Now());
  if (ok = uniqueHouse(ok); !ok) return std::unexpected(ok.error());
  return l.lastInsertId();
}

Result<int64_t> Store::InsertHouse(const House& h) { return insertHouseRow(lease(), h); }

Status Store::UpdateHouse(const House& h) {
  // The temporary lease lives until the end of the whole expression, so the connection is held
  // while the statement runs.
  return uniqueHouse(lease().run(
      "UPDATE house SET building_name=?, room_no=?, room_type=?, area=?, rent_price=?, deposit=?, status=?, "
      "remark=? WHERE id=?",
      h.BuildingName, h.RoomNo, h.RoomType, h.Area, h.RentPrice, h.Deposit, h.Status, h.Remark, h.ID));
}

Status Store::DeleteHouse(int64_t id) {
  // Count and delete under one hold of the connection. The repair-record check words the engine's
  // restrict rule for the user; the rule itself still stands behind it.
  auto l = lease();
  // Every query here goes through l. A Store method that takes its own lease would wait for the
  // mutex this one already holds.
  auto tenants = l.scalar("SELECT COUNT(*) FROM tenant WHERE house_id=?", id);
  if (!tenants) return std::unexpected(tenants.error());
  if (*tenants > 0) return fail("该房源下仍有租客，请先删除租客");
  auto repairs = l.scalar("SELECT COUNT(*) FROM repair_record WHERE house_id=?", id);
  if (!repairs) return std::unexpected(repairs.error());
  if (*repairs > 0) return fail("该房源下仍有报修记录，请先删除报修记录");
  return l.run("DELETE FROM house WHERE id=?", id);
}

Result<int64_t> Store::CountHouses() { return lease().scalar("SELECT COUNT(*) FROM house"); }

Result<std::map<std::string, int64_t>> Store::HouseStatusCounts() {
  auto l = lease();
  auto st = l.prepare("SELECT status, COUNT(*) FROM house GROUP BY status");
  if (!st) return std::unexpected(st.error());
  // The three known statuses start at 0 because GROUP BY gives no row for a status without houses.
  // With two vacant houses and nothing else the result is vacant 2, rented 0, repairing 0.
  std::map<std::string, int64_t> counts{{"vacant", 0}, {"rented", 0}, {"repairing", 0}};
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return counts;
    // A status outside those three gets an entry of its own.
    counts[st->text(0)] = st->int64(1);
  }
}

}  // namespace domus
