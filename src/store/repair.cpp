/*
 * Lists, adds, edits and deletes the repair records of houses. The list query is assembled from
 * fixed SQL pieces for two optional filters, and the values are bound afterwards by position, so
 * the builder and the binding code must change together.
 */
#include "store/dates.h"
#include "store/store.h"
#include "text/text.h"

namespace domus {
namespace {

// ListRepairs reads these columns by index, so a column inserted in the middle would shift the
// fields after it.
constexpr const char* kListSelect =
    "SELECT r.id, r.house_id, r.content, r.cost, r.status, r.create_user, r.created_at, "
    "h.building_name || '-' || h.room_no "
    "FROM repair_record r JOIN house h ON h.id = r.house_id ";
// Building and room are matched apart, so "3栋-201" as a keyword finds nothing. No ESCAPE clause:
// "%" and "_" typed by the user stay wildcards.
constexpr const char* kListKeyword =
    "(r.content LIKE '%' || ? || '%' OR h.building_name LIKE '%' || ? || '%' OR h.room_no LIKE '%' || ? || '%')";
constexpr const char* kListStatus = "r.status = ?";
// Ids come from AUTOINCREMENT, so descending id puts the latest insert first.
constexpr const char* kListOrder = "ORDER BY r.id DESC";

}  // namespace

// With both filters the text reads WHERE (keyword tests) AND r.status = ?. The parentheses in the
// keyword piece matter: AND binds tighter than OR, so without them the status would restrict only
// the room test.
std::string repairListSql(bool byKeyword, bool byStatus) {
  std::string sql = kListSelect;
  if (byKeyword) sql += std::string("WHERE ") + kListKeyword + " ";
  if (byStatus) sql += std::string(byKeyword ? "AND " : "WHERE ") + kListStatus + " ";
  return sql + kListOrder;
}

Result<std::vector<Repair>> Store::ListRepairs(const std::string& keyword, const std::string& status) {
  std::string_view kw = text::TrimView(keyword);
  std::string_view st = text::TrimView(status);
  bool byKeyword = !kw.empty();
  // An empty status and "all" both mean no status filter; the match on "all" is case-sensitive.
  bool byStatus = !st.empty() && st != "all";

  auto l = lease();
  auto stmt = l.prepare(repairListSql(byKeyword, byStatus));
  if (!stmt) return std::unexpected(stmt.error());
  if (byKeyword) stmt->bindAll(kw, kw, kw);
  // Parameters count from 1. The keyword fills three places, so the status is the fourth after it
  // and the first without it.
  if (byStatus) stmt->bind(byKeyword ? 4 : 1, st);
  return stmt->collect([](const db::Stmt& s) {
    return Repair{.ID = s.int64(0),
                  .HouseID = s.int64(1),
                  .Content = s.text(2),
                  .Cost = s.real(3),
                  .Status = s.text(4),
                  .CreateUser = s.text(5),
                  .CreatedAt = s.text(6),
                  .HouseName = s.text(7)};
  });
}

// One lease covers the insert and the id lookup, because SQLite keeps the last insert id per
// connection. The creation time is set here, and r.ID and r.CreatedAt are ignored.
Result<int64_t> Store::InsertRepair(const Repair& r) {
  auto l = lease();
  auto ok =
      l.run("INSERT INTO repair_record(house_id, content, cost, status, create_user, created_at) VALUES(?,?,?,?,?,?)",
            r.HouseID, r.Content, r.Cost, r.Status, r.CreateUser, dates::Now());
  if (!ok) return std::unexpected(ok.error());
  return l.lastInsertId();
}

// Only content, cost and status can be edited; the house, creator and creation time in r are not
// written. An unknown id matches no row and changes nothing.
Status Store::UpdateRepair(const Repair& r) {
  return lease().run("UPDATE repair_record SET content=?, cost=?, status=? WHERE id=?", r.Content, r.Cost, r.Status,
                     r.ID);
}

Status Store::DeleteRepair(int64_t id) { return lease().run("DELETE FROM repair_record WHERE id=?", id); }

}  // namespace domus
