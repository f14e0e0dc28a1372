#include <string>

#include "store/dates.h"
#include "store/store.h"
#include "text/text.h"

namespace domus {

// Inner joins: a bill whose tenant or house row is missing is not read at all.
const char* const kBillSelectSql =
    "SELECT b.id, b.tenant_id, b.bill_month, b.rent_fee, b.water_fee, b.elec_fee, b.other_fee, b.total_fee, "
    "b.is_paid, b.paid_time, b.due_date, b.created_at, h.building_name || '-' || h.room_no, t.name, t.phone "
    "FROM rent_bill b JOIN tenant t ON t.id = b.tenant_id JOIN house h ON h.id = t.house_id ";

Bill readBillRow(const db::Stmt& s) {
  return Bill{.ID = s.int64(0),
              .TenantID = s.int64(1),
              .BillMonth = s.text(2),
              .RentFee = s.real(3),
              .WaterFee = s.real(4),
              .ElecFee = s.real(5),
              .OtherFee = s.real(6),
              .TotalFee = s.real(7),
              .IsPaid = s.flag(8),
              .PaidTime = s.text(9),
              .DueDate = s.text(10),
              .CreatedAt = s.text(11),
              .HouseName = s.text(12),
              .TenantName = s.text(13),
              .Phone = s.text(14),
              .Status = {},
              .DaysOverdue = 0,
              .DaysToDue = 0};
}

namespace {

constexpr const char* kListMonth = "b.bill_month = ?1";
// One pattern for the four columns. No ESCAPE clause: "%" and "_" typed by the user stay wildcards.
constexpr const char* kListKeyword =
    "(t.name LIKE ?2 OR t.phone LIKE ?2 OR h.building_name LIKE ?2 OR h.room_no LIKE ?2)";
constexpr const char* kListOrder = "ORDER BY b.bill_month DESC, h.building_name, h.room_no, b.id";

constexpr const char* kUniqueBill = "该租客该账期已存在账单";
constexpr const char* kMonthFormat = "账期格式应为 YYYY-MM";
constexpr const char* kRentSubject = "租金收入";

Result<std::optional<Bill>> findBill(const db::Lease& l, int64_t id) {
  auto st = l.query(std::string(kBillSelectSql) + "WHERE b.id=?", id);
  if (!st) return std::unexpected(st.error());
  return st->first(readBillRow);
}

// A duplicate tenant and month gets its own sentence; any other engine error passes unchanged.
Status uniqueBill(Status ok) {
  if (!ok && db::isUniqueViolation(ok.error())) return fail(kUniqueBill);
  return ok;
}

// The bill's income entries: the one its link names, whatever its remark says by now, and any whose
// remark starts with the bill's number (entries posted before bills kept a link). The full-width
// "（" ends the number, so bill 1's pattern never reaches bill 12's entry.
Status deleteIncomeEntries(const db::Lease& l, int64_t billId) {
  if (auto ok = l.run("DELETE FROM finance_record WHERE type='income' AND id IN "
                      "(SELECT finance_id FROM bill_income WHERE bill_id=?)",
                      billId);
      !ok)
    return ok;
  if (auto ok = l.run("DELETE FROM bill_income WHERE bill_id=?", billId); !ok) return ok;
  return l.run("DELETE FROM finance_record WHERE type='income' AND remark LIKE ?",
               "租金账单#" + std::to_string(billId) + "（%");
}

// The entry and the bill's link to it, in the caller's transaction.
Status insertIncomeEntry(const db::Lease& l, const Bill& b) {
  std::string remark = "租金账单#" + std::to_string(b.ID) + "（" + b.HouseName + " " + b.BillMonth + "）";
  auto ok = l.run("INSERT INTO finance_record(type, amount, subject, remark, created_at) VALUES('income', ?, ?, ?, ?)",
                  b.TotalFee, kRentSubject, remark, dates::Now());
  if (!ok) return ok;
  return l.run("INSERT OR REPLACE INTO bill_income(bill_id, finance_id) VALUES(?, ?)", b.ID, l.lastInsertId());
}

bool isFilter(std::string_view v) { return !v.empty() && v != "all"; }

}  // namespace

Result<int64_t> collectBillRow(const db::Lease& l, int64_t billId, const std::string& paidTime) {
  auto bill = findBill(l, billId);
  if (!bill) return std::unexpected(bill.error());
  if (!*bill) return fail("账单不存在");
  if (auto ok = l.run("UPDATE rent_bill SET is_paid=1, paid_time=? WHERE id=?", paidTime, billId); !ok)
    return std::unexpected(ok.error());
  if (auto ok = deleteIncomeEntries(l, billId); !ok) return std::unexpected(ok.error());
  if (auto ok = insertIncomeEntry(l, **bill); !ok) return std::unexpected(ok.error());
  return l.scalar("SELECT finance_id FROM bill_income WHERE bill_id=?", billId);
}

std::string billListSql(bool byMonth, bool byKeyword) {
  std::string sql = kBillSelectSql;
  if (byMonth) sql += std::string("WHERE ") + kListMonth + " ";
  if (byKeyword) sql += std::string(byMonth ? "AND " : "WHERE ") + kListKeyword + " ";
  return sql + kListOrder;
}

void ApplyBillStatus(Bill& b, int64_t reminderDays, std::string_view today) {
  if (b.DueDate.empty()) b.DueDate = dates::DefaultDueDate(b.BillMonth);
  b.DaysOverdue = 0;
  b.DaysToDue = 0;
  if (b.IsPaid) {
    b.Status = "paid";
    return;
  }
  b.Status = "unpaid";
  if (b.DueDate.empty()) return;
  // A due date that is not a date gives 0 days: it counts as due today.
  int64_t days = dates::DaysBetween(today, b.DueDate);
  if (days < 0) {
    b.Status = "overdue";
    b.DaysOverdue = -days;
    return;
  }
  b.DaysToDue = days;
  if (reminderDays >= 0 && days <= reminderDays) b.Status = "upcoming";
}

Result<std::vector<Bill>> Store::ListBills(const BillFilter& filter, int64_t reminderDays) {
  std::string_view month = text::HeadView(text::TrimView(filter.Month), 7);
  std::string_view keyword = text::TrimView(filter.Keyword);
  std::string_view status = text::TrimView(filter.Status);
  bool byMonth = isFilter(month);
  bool byKeyword = !keyword.empty();

  auto l = lease();
  auto st = l.prepare(billListSql(byMonth, byKeyword));
  if (!st) return std::unexpected(st.error());
  if (byMonth) st->bind(1, month);
  if (byKeyword) st->bind(2, "%" + std::string(keyword) + "%");

  // The status is derived, so it can only be filtered here, after the rule.
  std::string today = dates::Today();
  static db::LengthHint hint;
  std::vector<Bill> bills;
  hint.reserve(bills);
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    Bill b = readBillRow(*st);
    ApplyBillStatus(b, reminderDays, today);
    if (isFilter(status) && b.Status != status) continue;
    bills.push_back(std::move(b));
  }
  hint.keep(bills);
  return bills;
}

Result<std::optional<Bill>> Store::GetBill(int64_t id) { return findBill(lease(), id); }

Result<int64_t> Store::InsertBill(const Bill& b) {
  auto l = lease();
  auto ok = l.run(
      "INSERT INTO rent_bill(tenant_id, bill_month, rent_fee, water_fee, elec_fee, other_fee, total_fee, is_paid, "
      "paid_time, due_date, created_at) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
      b.TenantID, b.BillMonth, b.RentFee, b.WaterFee, b.ElecFee, b.OtherFee, b.TotalFee, b.IsPaid, b.PaidTime,
      b.DueDate, dates::Now());
  if (ok = uniqueBill(ok); !ok) return std::unexpected(ok.error());
  return l.lastInsertId();
}

Status Store::UpdateBill(const Bill& b) {
  return uniqueBill(
      lease().run("UPDATE rent_bill SET tenant_id=?, bill_month=?, rent_fee=?, water_fee=?, elec_fee=?, other_fee=?, "
                  "total_fee=?, due_date=? WHERE id=?",
                  b.TenantID, b.BillMonth, b.RentFee, b.WaterFee, b.ElecFee, b.OtherFee, b.TotalFee, b.DueDate, b.ID));
}

Status Store::SetBillPaid(int64_t id, bool paid, const std::string& paidTime) {
  // The bill is read inside the immediate transaction: an edit from another process on the same file
  // cannot slip in between, so the entry always carries the total stored at this moment.
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  auto bill = findBill(l, id);
  if (!bill) return std::unexpected(bill.error());
  if (!*bill) return fail("账单不存在");

  if (paid) {
    std::string when = paidTime.empty() ? dates::Today() : paidTime;
    if (auto ok = l.run("UPDATE rent_bill SET is_paid=1, paid_time=? WHERE id=?", when, id); !ok) return ok;
    if (auto ok = deleteIncomeEntries(l, id); !ok) return ok;
    if (auto ok = insertIncomeEntry(l, **bill); !ok) return ok;
  } else {
    if (auto ok = l.run("UPDATE rent_bill SET is_paid=0, paid_time='' WHERE id=?", id); !ok) return ok;
    if (auto ok = deleteIncomeEntries(l, id); !ok) return ok;
  }
  return tx->commit();
}

Status Store::DeleteBill(int64_t id) {
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  // The entries first: deleting the bill takes its link with it.
  if (auto ok = deleteIncomeEntries(l, id); !ok) return ok;
  if (auto ok = l.run("DELETE FROM rent_bill WHERE id=?", id); !ok) return ok;
  return tx->commit();
}

Generated Store::GenerateBills(const std::string& rawMonth) {
  std::string month(text::HeadView(text::TrimView(rawMonth), 7));
  if (month.empty()) return {.created = 0, .error = Error{kMonthFormat}};
  // Refused even when there is nothing to add, like every other write.
  if (isNewerFile()) return {.created = 0, .error = Error{kNewerFile}};
  std::string due = dates::DefaultDueDate(month);

  // Every pair is read and the query closed before the first insert.
  struct Pair {
    int64_t tenantId;
    double rent;
  };
  std::vector<Pair> pairs;
  {
    auto l = lease();
    auto st = l.query("SELECT t.id, h.rent_price FROM tenant t JOIN house h ON h.id = t.house_id");
    if (!st) return {.created = 0, .error = st.error()};
    auto read = st->collect([](const db::Stmt& s) { return Pair{s.int64(0), s.real(1)}; });
    if (!read) return {.created = 0, .error = read.error()};
    pairs = std::move(*read);
  }

  // One statement per bill without a transaction around the run, so other calls are served between
  // the inserts; INSERT OR IGNORE leaves any bill already there, made by hand or by another run.
  Generated out;
  for (const auto& p : pairs) {
    auto l = lease();
    auto ok = l.run(
        "INSERT OR IGNORE INTO rent_bill(tenant_id, bill_month, rent_fee, total_fee, is_paid, paid_time, due_date, "
        "created_at) VALUES(?, ?, ?, ?, 0, '', ?, ?)",
        p.tenantId, month, p.rent, p.rent, due, dates::Now());
    if (!ok) {
      out.error = ok.error();
      return out;
    }
    if (l.changes() > 0) ++out.created;
  }
  return out;
}

}  // namespace domus
