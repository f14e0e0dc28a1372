// Contract renewals and the rent schedule they set.
#include "store/dates.h"
#include "store/meter.h"
#include "store/store.h"
#include "text/text.h"

namespace domus {
namespace {

constexpr const char* kHandEdited = "租金已手工修改";

// The columns are read by position in readContract, so a column added or moved here needs the same
// change there.
constexpr const char* kContractSelect =
    "SELECT id, tenant_id, kind, start_date, end_date, rent, rent_from_month, remark, created_at, created_by "
    "FROM tenant_contract ";

Contract readContract(const db::Stmt& s) {
  return Contract{s.int64(0), s.int64(1), s.text(2), s.text(3), s.text(4),
                  s.real(5),  s.text(6),  s.text(7), s.text(8), s.text(9)};
}

// The rent the schedule sets for a tenant's month: the row with the greatest rent_from_month not
// after it ('' is before every month); none when the tenant has no rows.
Result<std::optional<std::pair<int64_t, double>>> scheduledRent(const db::Lease& l, int64_t tenantId,
                                                                const std::string& month) {
  // Months are zero-padded, so text order is calendar order. With a row from '' at 1000 and one
  // from 2024-07 at 1200, a 2024-06 bill finds 1000 and a 2024-08 bill finds 1200. Of two rows
  // starting in the same month the higher id wins, so a newer renewal overrides an older one.
  auto st = l.query(
      "SELECT id, rent FROM tenant_contract WHERE tenant_id=? AND rent_from_month <= ? "
      "ORDER BY rent_from_month DESC, id DESC LIMIT 1",
      tenantId, month);
  if (!st) return std::unexpected(st.error());
  return st->first([](const db::Stmt& s) { return std::pair{s.int64(0), s.real(1)}; });
}

// An unpaid bill joined with its tenant, house and last schedule adjustment. adjustedTo has
// meaning only when adjusted is true, because the query turns a missing adjustment into 0.
struct UnpaidBill {
  int64_t id = 0, tenantId = 0;
  std::string month;
  double rent = 0, water = 0, elec = 0, other = 0, houseRent = 0;
  std::string houseName, tenantName;
  bool adjusted = false;
  double adjustedTo = 0;
};

// Sets the schedule's rent on each bill whose rent is still the one generation copied (copied, or
// the house's rent when below 0) or the one the schedule set last; a bill changed by hand is skipped.
Result<RenewResult> reprice(const db::Lease& l, const std::vector<UnpaidBill>& bills, double copied) {
  RenewResult out;
  for (const auto& b : bills) {
    auto rent = scheduledRent(l, b.tenantId, b.month);
    if (!rent) return std::unexpected(rent.error());
    if (!*rent) continue;
    auto [contractId, want] = **rent;
    // A bill already at the scheduled rent counts neither as adjusted nor as skipped, so a second
    // run reports nothing for it. Comparing cents keeps floating-point noise from looking like a
    // change.
    if (meter::toCents(b.rent) == meter::toCents(want)) continue;
    // A bill generated at 1000 and never adjusted must still hold 1000. Once the schedule has set
    // it to 1200 it must hold 1200, so a later schedule of 1300 can still move it. A bill typed to
    // 1100 matches neither and is skipped.
    bool untouched = b.adjusted ? meter::toCents(b.rent) == meter::toCents(b.adjustedTo)
                                : meter::toCents(b.rent) == meter::toCents(copied < 0 ? b.houseRent : copied);
    if (!untouched) {
      out.Skipped.push_back(ApplySkip{b.id, b.houseName, b.tenantName, kHandEdited});
      continue;
    }
    double total = text::RoundMoney(want + b.water + b.elec + b.other);
    if (auto ok = l.run("UPDATE rent_bill SET rent_fee=?, total_fee=? WHERE id=?", want, total, b.id); !ok)
      return std::unexpected(ok.error());
    // One adjustment row exists per bill. A later adjustment leaves old_rent alone, so the row
    // keeps the rent from before the first change, while new_rent follows the latest and feeds the
    // untouched test above.
    auto ok = l.run(
        "INSERT INTO bill_rent_adjust(bill_id, contract_id, old_rent, new_rent, applied_at) VALUES(?1,?2,?3,?4,?5) "
        "ON CONFLICT(bill_id) DO UPDATE SET contract_id=?2, new_rent=?4, applied_at=?5",
        b.id, contractId, b.rent, want, dates::Now());
    if (!ok) return std::unexpected(ok.error());
    ++out.Adjusted;
  }
  return out;
}

constexpr const char* kUnpaidSelect =
    "SELECT b.id, b.tenant_id, b.bill_month, b.rent_fee, b.water_fee, b.elec_fee, b.other_fee, h.rent_price, "
    "h.building_name || '-' || h.room_no, t.name, a.bill_id IS NOT NULL, IFNULL(a.new_rent, 0) "
    "FROM rent_bill b JOIN tenant t ON t.id = b.tenant_id JOIN house h ON h.id = t.house_id "
    "LEFT JOIN bill_rent_adjust a ON a.bill_id = b.id WHERE b.is_paid = 0 ";

// Both arguments are bound on every call, so the where text has to mention ?1 and ?2: SQLite
// refuses to bind a parameter the statement lacks, and Stmt::step then reports that error. The
// text is spliced into the SQL as it stands, so it must be fixed text, never caller input.
Result<std::vector<UnpaidBill>> unpaid(const db::Lease& l, const std::string& where, int64_t tenantId,
                                       const std::string& month) {
  auto st = l.query(std::string(kUnpaidSelect) + where + " ORDER BY h.building_name, h.room_no, b.bill_month, b.id",
                    tenantId, month);
  if (!st) return std::unexpected(st.error());
  return st->collect([](const db::Stmt& s) {
    return UnpaidBill{s.int64(0), s.int64(1), s.text(2), s.real(3), s.real(4),  s.real(5),
                      s.real(6),  s.real(7),  s.text(8), s.text(9), s.flag(10), s.real(11)};
  });
}

// The month after a date's month: the default first month of a new rent.
std::string monthAfter(const std::string& date) {
  // Without an expiry there is no month to count from, so the new rent starts in the current
  // month.
  if (date.size() < 7) return dates::CurrentMonth();
  return shiftMonth(date.substr(0, 7), 1);
}

}  // namespace

Result<std::vector<Contract>> Store::ListContracts(int64_t tenantId) {
  auto l = lease();
  auto st = l.query(std::string(kContractSelect) + "WHERE tenant_id=? ORDER BY id", tenantId);
  if (!st) return std::unexpected(st.error());
  return st->collect(readContract);
}

Result<RenewResult> Store::RenewContract(int64_t tenantId, const RenewInput& in, const std::string& who) {
  return renew(tenantId, in, who, true);
}

// The preview runs the renewal itself and rolls it back, so its count is the one the renewal gives.
Result<RenewResult> Store::PreviewRenewal(int64_t tenantId, const RenewInput& in) {
  return renew(tenantId, in, "", false);
}

// Checks the input, adds the contract rows, moves the tenant's expiry and reprices unpaid bills in
// one transaction. With keep false it returns before the commit, and the destructor of tx rolls
// back. Locals die in reverse order: statements are finalized, then the transaction ends, then the
// lease frees the connection.
Result<RenewResult> Store::renew(int64_t tenantId, const RenewInput& in, const std::string& who, bool keep) {
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  auto st = l.query(
      "SELECT t.checkin_date, t.expire_date, h.id, h.rent_price FROM tenant t JOIN house h ON h.id = t.house_id "
      "WHERE t.id=?",
      tenantId);
  if (!st) return std::unexpected(st.error());
  struct Row {
    std::string checkin, expire;
    int64_t houseId;
    double rent;
  };
  auto row = st->first([](const db::Stmt& s) { return Row{s.text(0), s.text(1), s.int64(2), s.real(3)}; });
  if (!row) return std::unexpected(row.error());
  if (!*row) return fail("租客不存在");
  const Row& t = **row;

  std::string end = text::Trim(in.NewEndDate);
  // ValidDate accepts an empty text, so emptiness needs its own test.
  if (end.empty()) return fail("请选择续租到期日");
  if (!dates::ValidDate(end)) return fail("日期格式应为 YYYY-MM-DD");
  if (!t.expire.empty() && end <= t.expire) return fail("续租到期日须晚于当前到期日 " + t.expire);
  if (!t.checkin.empty() && end < t.checkin) return fail("到期日不能早于入住日");
  std::string from;
  if (in.ChangeRent) {
    if (in.NewRent < 0) return fail("租金不能为负数");
    from = text::Trim(in.RentFromMonth);
    if (from.empty()) from = monthAfter(t.expire);
    if (!meter::isMonth(from)) return fail("调租起始月份格式应为 YYYY-MM");
    std::string checkinMonth = t.checkin.substr(0, std::min<size_t>(7, t.checkin.size()));
    if (!checkinMonth.empty() && from < checkinMonth) return fail("调租起始月份不能早于入住月份 " + checkinMonth);
    // MAX over no bills still yields one row holding NULL, which reads as an empty text, hence the
    // emptiness test below. A paid 2024-08 bill blocks a change from 2024-07 or 2024-08 but not
    // from 2024-09.
    auto paid = l.query("SELECT MAX(bill_month) FROM rent_bill WHERE tenant_id=? AND is_paid=1 AND bill_month>=?",
                        tenantId, from);
    if (!paid) return std::unexpected(paid.error());
    auto month = paid->first([](const db::Stmt& s) { return s.text(0); });
    if (!month) return std::unexpected(month.error());
    if (*month && !(*month)->empty()) return fail(**month + " 的账单已收租，调租只能从之后的月份开始");
  }

  auto count = l.scalar("SELECT COUNT(*) FROM tenant_contract WHERE tenant_id=?", tenantId);
  if (!count) return std::unexpected(count.error());
  // The first renewal also records the terms it replaces. The original row's empty rent_from_month
  // makes it cover the months before a new rent starts; without it scheduledRent would find
  // nothing for them. It also guarantees the lookup of the latest row a result.
  if (*count == 0) {
    auto ok = l.run(
        "INSERT INTO tenant_contract(tenant_id, kind, start_date, end_date, rent, rent_from_month, created_at, "
        "created_by) VALUES(?, 'original', ?, ?, ?, '', ?, ?)",
        tenantId, t.checkin, t.expire, t.rent, dates::Now(), who);
    if (!ok) return std::unexpected(ok.error());
  }
  double rent = in.NewRent;
  if (!in.ChangeRent) {
    // The terms carry on: the latest row's rent from its own first month.
    auto latest =
        l.query(std::string(kContractSelect) + "WHERE tenant_id=? ORDER BY rent_from_month DESC, id DESC", tenantId);
    if (!latest) return std::unexpected(latest.error());
    auto c = latest->first(readContract);
    if (!c) return std::unexpected(c.error());
    rent = (*c)->Rent;
    // Repeating the first month leaves the schedule unchanged: the new row ties with the old one,
    // wins by its higher id and carries the same rent.
    from = (*c)->RentFromMonth;
  }
  auto ok = l.run(
      "INSERT INTO tenant_contract(tenant_id, kind, start_date, end_date, rent, rent_from_month, remark, created_at, "
      "created_by) VALUES(?, 'renewal', ?, ?, ?, ?, ?, ?, ?)",
      tenantId, t.expire, end, rent, from, text::Trim(in.Remark), dates::Now(), who);
  if (!ok) return std::unexpected(ok.error());
  if (ok = l.run("UPDATE tenant SET expire_date=? WHERE id=?", end, tenantId); !ok) return std::unexpected(ok.error());
  if (in.ChangeRent && in.UpdateHouseRent)
    if (ok = l.run("UPDATE house SET rent_price=? WHERE id=?", rent, t.houseId); !ok)
      return std::unexpected(ok.error());
  RenewResult out;
  if (in.ChangeRent) {
    auto bills = unpaid(l, "AND b.tenant_id = ?1 AND b.bill_month >= ?2", tenantId, from);
    if (!bills) return std::unexpected(bills.error());
    // Bills still hold the rent generation copied before this renewal changed the house's.
    auto r = reprice(l, *bills, t.rent);
    if (!r) return r;
    out = std::move(*r);
  }
  if (!keep) return out;
  if (ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return out;
}

Result<ApplyResult> Store::ApplyRentSchedule(const std::string& rawMonth) {
  std::string month = text::Trim(rawMonth);
  if (!meter::isMonth(month)) return fail("账期格式应为 YYYY-MM");
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  // The ?1 = 0 test holds for the bound 0 and is there only to use the first parameter that unpaid
  // binds.
  auto bills = unpaid(
      l,
      "AND ?1 = 0 AND b.bill_month = ?2 AND EXISTS (SELECT 1 FROM tenant_contract c WHERE c.tenant_id = b.tenant_id)",
      0, month);
  if (!bills) return std::unexpected(bills.error());
  // -1 makes reprice compare never-adjusted bills with the house's current rent.
  auto r = reprice(l, *bills, -1);
  if (!r) return std::unexpected(r.error());
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return ApplyResult{month, r->Adjusted, std::move(r->Skipped)};
}

}  // namespace domus
