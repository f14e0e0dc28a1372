#include "store/dates.h"
#include "store/store.h"
#include "text/text.h"

namespace domus {
namespace {

constexpr const char* kListSelect = "SELECT id, type, amount, subject, remark, created_at FROM finance_record ";
// The whole pattern is one bound value ("2024-05%"), never "? || '%'": only then can the engine
// serve the case-insensitive LIKE from the NOCASE index on created_at.
constexpr const char* kListMonth = "created_at LIKE ?";
constexpr const char* kListType = "type = ?";
// No ESCAPE clause: "%" and "_" typed by the user stay wildcards.
constexpr const char* kListKeyword = "(subject LIKE '%' || ? || '%' OR remark LIKE '%' || ? || '%')";
constexpr const char* kListOrder = "ORDER BY created_at DESC, id DESC";

bool isFilter(std::string_view v) { return !v.empty() && v != "all"; }

}  // namespace

const char* const kFinanceMonthSumSql =
    "SELECT type, IFNULL(SUM(amount), 0) FROM finance_record WHERE created_at LIKE ? GROUP BY type";

// "2024-05-17" becomes "2024-05". Shorter text passes unchanged, so "2024" matches a whole year
// and "" stays empty.
std::string financeMonth(std::string_view month) {
  std::string_view m = text::TrimView(month);
  return std::string(m.substr(0, 7));
}

std::string financeListSql(bool byMonth, bool byType, bool byKeyword) {
  std::string sql = kListSelect;
  const char* joiner = "WHERE ";
  // This order fixes the order of the "?" marks: month, type, then keyword twice. A condition
  // added or moved here needs the same change in the binds of ListFinances.
  for (auto [on, cond] : {std::pair{byMonth, kListMonth}, {byType, kListType}, {byKeyword, kListKeyword}}) {
    if (!on) continue;
    sql += std::string(joiner) + cond + " ";
    // The first active condition gets WHERE and later ones AND. With type and keyword on, the text
    // reads "WHERE type = ? AND (subject LIKE ...)"; the brackets in the keyword condition keep
    // its OR from escaping the type filter.
    joiner = "AND ";
  }
  return sql + kListOrder;
}

Result<std::vector<Finance>> Store::ListFinances(const std::string& month, const std::string& type,
                                                 const std::string& keyword) {
  std::string m = financeMonth(month);
  std::string_view ty = text::TrimView(type);
  std::string_view kw = text::TrimView(keyword);
  bool byMonth = isFilter(m), byType = isFilter(ty), byKeyword = !kw.empty();

  auto l = lease();
  auto stmt = l.prepare(financeListSql(byMonth, byType, byKeyword));
  if (!stmt) return std::unexpected(stmt.error());
  int i = 0;
  // i advances only for active filters: with month off and type on, the type is parameter 1.
  if (byMonth) stmt->bind(++i, m + "%");
  if (byType) stmt->bind(++i, ty);
  if (byKeyword) {
    // The keyword is bound twice, once for subject and once for remark.
    stmt->bind(++i, kw);
    stmt->bind(++i, kw);
  }
  return stmt->collect([](const db::Stmt& s) {
    return Finance{.ID = s.int64(0),
                   .Type = s.text(1),
                   .Amount = s.real(2),
                   .Subject = s.text(3),
                   .Remark = s.text(4),
                   .CreatedAt = s.text(5)};
  });
}

Result<int64_t> Store::InsertFinance(const Finance& f) {
  auto l = lease();
  // The entry is stamped with the current time; f.CreatedAt and f.ID are not used.
  auto ok = l.run("INSERT INTO finance_record(type, amount, subject, remark, created_at) VALUES(?,?,?,?,?)", f.Type,
                  f.Amount, f.Subject, f.Remark, dates::Now());
  if (!ok) return std::unexpected(ok.error());
  // Read under the same lease as the insert, so no other insert made through a lease can change
  // the id in between.
  return l.lastInsertId();
}

Status Store::UpdateFinance(const Finance& f) {
  // An id that matches no row is not an error: the statement changes nothing and succeeds.
  return lease().run("UPDATE finance_record SET type=?, amount=?, subject=?, remark=? WHERE id=?", f.Type, f.Amount,
                     f.Subject, f.Remark, f.ID);
}

Status Store::DeleteFinance(int64_t id) { return lease().run("DELETE FROM finance_record WHERE id=?", id); }

Result<Store::MonthTotals> Store::SumFinanceByMonth(const std::string& month) {
  std::string m = financeMonth(month);
  if (m.empty()) m = dates::CurrentMonth();
  auto l = lease();
  auto st = l.query(kFinanceMonthSumSql, m + "%");
  if (!st) return std::unexpected(st.error());
  MonthTotals totals;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return totals;
    std::string type = st->text(0);
    if (type == "income")
      totals.income = st->real(1);
    else if (type == "outcome")
      totals.outcome = st->real(1);
  }
}

}  // namespace domus
