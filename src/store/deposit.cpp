// Deposits, the move-out settlement with its archive, and contract renewals with the rent schedule.
#include <algorithm>

#include "store/dates.h"
#include "store/meter.h"
#include "store/settle.h"
#include "store/store.h"
#include "text/text.h"

namespace domus {
namespace {

constexpr const char* kNoTenant = "租客不存在";
constexpr const char* kNoDeposit = "押金记录不存在";

// The columns are read by position in readDeposit. The two EXISTS columns tell whether the tenant
// and the ledger entry are still there; the deposit row has its own copy of the tenant and house
// names, so it stays readable after the tenant is deleted.
constexpr const char* kDepositSelect =
    "SELECT d.id, d.tenant_id, d.tenant_name, d.house_name, d.amount, d.received_date, d.pay_method, d.finance_id, "
    "d.settlement_id, d.remark, d.created_at, d.created_by, "
    "EXISTS(SELECT 1 FROM tenant t WHERE t.id = d.tenant_id), "
    "EXISTS(SELECT 1 FROM finance_record f WHERE f.id = d.finance_id) FROM tenant_deposit d ";

Deposit readDeposit(const db::Stmt& s) {
  return Deposit{.ID = s.int64(0),
                 .TenantID = s.int64(1),
                 .TenantName = s.text(2),
                 .HouseName = s.text(3),
                 .Amount = s.real(4),
                 .ReceivedDate = s.text(5),
                 .PayMethod = s.text(6),
                 .FinanceID = s.int64(7),
                 .SettlementID = s.int64(8),
                 .Remark = s.text(9),
                 .CreatedAt = s.text(10),
                 .CreatedBy = s.text(11),
                 .TenantExists = s.flag(12),
                 .LedgerEntryExists = s.flag(13)};
}

Result<std::optional<Deposit>> depositOf(const db::Lease& l, int64_t id) {
  auto st = l.query(std::string(kDepositSelect) + "WHERE d.id=?", id);
  if (!st) return std::unexpected(st.error());
  return st->first(readDeposit);
}

// Adds one ledger row and returns its id, which callers store as the link from a deposit,
// settlement or line. It opens no transaction, so it belongs inside the caller's.
Result<int64_t> insertEntry(const db::Lease& l, const char* type, double amount, const std::string& subject,
                            const std::string& remark) {
  auto ok = l.run("INSERT INTO finance_record(type, amount, subject, remark, created_at) VALUES(?,?,?,?,?)", type,
                  amount, subject, remark, dates::Now());
  if (!ok) return std::unexpected(ok.error());
  return l.lastInsertId();
}

struct TenantRow {
  int64_t id = 0, houseId = 0;
  std::string name, phone, idCard, checkin, expire, payCycle, houseName;
  double houseRent = 0;
};

// The inner join means a tenant whose house row is gone reads as no tenant, and the callers refuse
// it with the same message.
Result<std::optional<TenantRow>> tenantRow(const db::Lease& l, int64_t id) {
  auto st = l.query(
      "SELECT t.id, t.house_id, t.name, t.phone, t.id_card, t.checkin_date, t.expire_date, t.pay_cycle, "
      "h.building_name || '-' || h.room_no, h.rent_price FROM tenant t JOIN house h ON h.id = t.house_id WHERE t.id=?",
      id);
  if (!st) return std::unexpected(st.error());
  return st->first([](const db::Stmt& s) {
    return TenantRow{s.int64(0), s.int64(1), s.text(2), s.text(3), s.text(4),
                     s.text(5),  s.text(6),  s.text(7), s.text(8), s.real(9)};
  });
}

// The deposits a tenant still holds, in cents (each rounded as it was typed).
Result<int64_t> heldCents(const db::Lease& l, int64_t tenantId) {
  // settlement_id 0 marks a deposit as still held. Each amount becomes whole cents before adding,
  // so 0.1 and 0.2 add up as 10 + 20 = 30 with no binary rounding left over.
  auto st = l.query("SELECT amount FROM tenant_deposit WHERE tenant_id=? AND settlement_id=0", tenantId);
  if (!st) return std::unexpected(st.error());
  auto amounts = st->collect([](const db::Stmt& s) { return meter::toCents(s.real(0)); });
  if (!amounts) return std::unexpected(amounts.error());
  int64_t sum = 0;
  for (int64_t c : *amounts) sum += c;
  return sum;
}

const char* lineKindWord(const std::string& kind) {
  if (kind == "damage") return "损坏赔偿";
  if (kind == "cleaning") return "清洁费";
  if (kind == "other") return "其他扣款";
  if (kind == "return") return "退还预付租金";
  return "";
}

// The number the next settlement row will get inside this transaction.
Result<int64_t> nextSettlementId(const db::Lease& l) {
  // SQLite keeps the last AUTOINCREMENT id in sqlite_sequence and has no row there for a table
  // that never had an insert, hence the fallback to 0 and a first number of 1. The answer holds
  // only while the caller's write transaction keeps other settlements out.
  auto seq = l.scalar("SELECT IFNULL((SELECT seq FROM sqlite_sequence WHERE name='moveout_settlement'), 0)");
  if (!seq) return seq;
  return *seq + 1;
}

// The archive's copies of the tenant's rows, as JSON built by the engine.
constexpr const char* kBillsJson =
    "SELECT json_group_array(json_object('id', b.id, 'billMonth', b.bill_month, 'rentFee', b.rent_fee, 'waterFee', "
    "b.water_fee, 'elecFee', b.elec_fee, 'otherFee', b.other_fee, 'totalFee', b.total_fee, 'isPaid', b.is_paid, "
    "'paidTime', b.paid_time, 'dueDate', b.due_date, 'treatment', IFNULL((SELECT sl.treatment FROM settlement_line sl "
    "WHERE sl.settlement_id = ?2 AND sl.bill_id = b.id), CASE WHEN b.is_paid = 1 THEN 'paid' ELSE '' END))) "
    "FROM (SELECT * FROM rent_bill WHERE tenant_id = ?1 ORDER BY bill_month, id) b";
// The keys match the paths GetArchivedTenant extracts; a key renamed only here would read back
// there as an empty text or 0. The ordered inner select sets the order in which rows enter the
// array.
constexpr const char* kContractsJson =
    "SELECT json_group_array(json_object('id', id, 'tenantId', tenant_id, 'kind', kind, 'startDate', start_date, "
    "'endDate', end_date, 'rent', rent, 'rentFromMonth', rent_from_month, 'remark', remark, 'createdAt', created_at, "
    "'createdBy', created_by)) FROM (SELECT * FROM tenant_contract WHERE tenant_id = ? ORDER BY id)";

// The second parameter is bound only when given, because binding a position the statement lacks is
// an error that step reports: kContractsJson takes one parameter, kBillsJson two.
Result<std::string> textOf(const db::Lease& l, const char* sql, int64_t a, int64_t b = 0) {
  auto st = l.prepare(sql);
  if (!st) return std::unexpected(st.error());
  st->bind(1, a);
  if (b) st->bind(2, b);
  auto v = st->first([](const db::Stmt& s) { return s.text(0); });
  if (!v) return std::unexpected(v.error());
  return v->value_or("[]");
}

// A ledger entry still to be written, with the place its id goes: 0 or more is an index into the
// preview's lines, -1 means no place, and -2 marks the deposit refund, whose id goes to the
// settlement row.
struct Planned {
  PlannedEntry entry;
  int64_t lineIndex = -1;  // the line whose finance_id it fills
};

}  // namespace

// ---- deposits ----

std::string depositListSql(std::string_view status) {
  // The status only picks between fixed texts and the tenant id stays a parameter. An id of 0 or
  // less lists every tenant's deposits, and a status other than held or settled adds no condition,
  // so it lists both.
  std::string sql = std::string(kDepositSelect) + "WHERE (?1 <= 0 OR d.tenant_id = ?1) ";
  std::string_view st = text::TrimView(status);
  if (st == "held")
    sql += "AND d.settlement_id = 0 ";
  else if (st == "settled")
    sql += "AND d.settlement_id <> 0 ";
  return sql + "ORDER BY d.received_date DESC, d.id DESC";
}

Result<std::vector<Deposit>> Store::ListDeposits(int64_t tenantId, const std::string& status) {
  auto l = lease();
  auto q = l.query(depositListSql(status), tenantId);
  if (!q) return std::unexpected(q.error());
  return q->collect(readDeposit);
}

Result<int64_t> Store::InsertDeposit(const Deposit& d, bool post, const std::string& who) {
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  auto t = tenantRow(l, d.TenantID);
  if (!t) return std::unexpected(t.error());
  if (!*t) return fail(kNoTenant);
  auto ok = l.run(
      "INSERT INTO tenant_deposit(tenant_id, tenant_name, house_name, amount, received_date, pay_method, remark, "
      "created_at, created_by) VALUES(?,?,?,?,?,?,?,?,?)",
      d.TenantID, (*t)->name, (*t)->houseName, d.Amount, d.ReceivedDate, d.PayMethod, d.Remark, dates::Now(), who);
  if (!ok) return std::unexpected(ok.error());
  int64_t id = l.lastInsertId();
  // The links force the order. The ledger remark quotes the deposit's id, so the deposit goes in
  // first, and its finance_id can be filled only once the entry has an id. A failure at any of
  // these steps rolls all of them back.
  if (post) {
    auto fid = insertEntry(l, "income", d.Amount, "押金收入",
                           "押金#" + std::to_string(id) + "（" + (*t)->houseName + " " + (*t)->name + "）");
    if (!fid) return fid;
    if (ok = l.run("UPDATE tenant_deposit SET finance_id=? WHERE id=?", *fid, id); !ok)
      return std::unexpected(ok.error());
  }
  if (ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return id;
}

Status Store::DeleteDeposit(int64_t id) {
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  auto d = depositOf(l, id);
  if (!d) return std::unexpected(d.error());
  if (!*d) return fail(kNoDeposit);
  if ((*d)->SettlementID != 0) return fail("押金已结算，不能删除");
  // 0 means the deposit was never posted. Otherwise its entry goes with it, or the ledger would
  // keep income for a deposit that no longer exists.
  if ((*d)->FinanceID != 0)
    if (auto ok = l.run("DELETE FROM finance_record WHERE id=?", (*d)->FinanceID); !ok) return ok;
  if (auto ok = l.run("DELETE FROM tenant_deposit WHERE id=?", id); !ok) return ok;
  return tx->commit();
}

Result<std::vector<DepositSummary>> Store::ListDepositSummaries() {
  auto l = lease();
  // SUM adds floating-point amounts, so the total is rounded to cents afterwards. Deposits of
  // tenants who are gone appear here too until they are settled.
  auto st = l.query(
      "SELECT tenant_id, ROUND(SUM(amount), 2), COUNT(*) FROM tenant_deposit WHERE settlement_id = 0 "
      "GROUP BY tenant_id ORDER BY tenant_id");
  if (!st) return std::unexpected(st.error());
  return st->collect([](const db::Stmt& s) { return DepositSummary{s.int64(0), s.real(1), s.int64(2)}; });
}

// Settles a single deposit whose tenant row is gone, for which MoveOut can't run. What isn't
// refunded is booked as the deduction: from 1000 held, a refund of 600 leaves 400 deducted.
// house_id is stored as 0, since the deposit read here carries only the house's name.
Status Store::SettleOrphanDeposit(int64_t id, const OrphanSettle& how, const std::string& who) {
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  auto d = depositOf(l, id);
  if (!d) return std::unexpected(d.error());
  if (!*d) return fail(kNoDeposit);
  if ((*d)->SettlementID != 0) return fail("押金已结算");
  if ((*d)->TenantExists) return fail("租客仍在租，请在「退租结算」中结算押金");
  int64_t held = meter::toCents((*d)->Amount), refund = meter::toCents(how.Refund);
  if (refund < 0 || refund > held) return fail("退还金额须在 0 到押金金额之间");
  // The ledger entry is written before the settlement and quotes its number, so the number is
  // worked out first and then inserted as an explicit id.
  auto sid = nextSettlementId(l);
  if (!sid) return std::unexpected(sid.error());
  int64_t fid = 0;
  // Keeping the whole deposit moves no money, so no ledger entry is written and refund_finance_id
  // stays 0.
  if (refund > 0) {
    auto f = insertEntry(l, "outcome", meter::fromCents(refund), "押金退还",
                         "押金结算#" + std::to_string(*sid) + "（" + (*d)->HouseName + " " + (*d)->TenantName + "）");
    if (!f) return std::unexpected(f.error());
    fid = *f;
  }
  auto ok = l.run(
      "INSERT INTO moveout_settlement(id, tenant_id, tenant_name, house_id, house_name, moveout_date, deposit_held, "
      "deduct_total, return_total, refund_amount, shortfall, refund_method, refund_finance_id, remark, created_at, "
      "created_by) VALUES(?,?,?,0,?,?,?,?,0,?,0,?,?,?,?,?)",
      *sid, (*d)->TenantID, (*d)->TenantName, (*d)->HouseName, dates::Today(), meter::fromCents(held),
      meter::fromCents(held - refund), meter::fromCents(refund), how.Method, fid, how.Remark, dates::Now(), who);
  if (!ok) return ok;
  if (ok = l.run("UPDATE tenant_deposit SET settlement_id=? WHERE id=?", *sid, id); !ok) return ok;
  return tx->commit();
}

// ---- the move-out ----

Result<MoveOutOutcome> Store::MoveOut(int64_t tenantId, const MoveOutRun& run) {
  // Preview and confirmation take the same path up to the confirm test: gather facts and problems,
  // let settle::compute work out the money, then plan the ledger entries. Input problems are
  // collected, not returned at once, so a preview shows them together with the figures. A
  // confirmed run fails with the first problem, and otherwise writes the settlement, ledger
  // entries, archive and deletion in one transaction.
  const MoveOutInput& in = run.input;
  auto l = lease();
  // Always a transaction: the move-out reading is written to be priced, and a preview rolls it back.
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  auto found = tenantRow(l, tenantId);
  if (!found) return std::unexpected(found.error());
  if (!*found) return fail(kNoTenant);
  const TenantRow& t = **found;

  MoveOutOutcome out;
  MoveOutPreview& p = out.preview;
  auto held = heldCents(l, tenantId);
  if (!held) return std::unexpected(held.error());
  p.DepositHeld = meter::fromCents(*held);

  std::string date = text::Trim(in.MoveOutDate);
  bool dateOk = false;
  // The tests form a chain, so a date gives at most one problem. Emptiness comes first because
  // ValidDate accepts it, and the comparisons come after the format test because text order equals
  // calendar order only for well-formed dates.
  if (date.empty())
    p.Problems.push_back("请填写退租日期");
  else if (!dates::ValidDate(date))
    p.Problems.push_back("退租日期格式应为 YYYY-MM-DD");
  else if (!t.checkin.empty() && date < t.checkin)
    p.Problems.push_back("退租日期不能早于入住日期 " + t.checkin);
  else if (date > dates::Today())
    p.Problems.push_back("退租日期不能晚于今天");
  else
    dateOk = true;

  MoveOutCharge utility;
  // No reading is written for an unusable date; utility keeps its defaults and the rest of the
  // preview is still worked out. A problem with the reading joins the list, while an error ends
  // the run.
  if (dateOk) {
    auto charge = writeMoveOutReading(l, t.houseId, date, in.Readings, run.who);
    if (!charge) return std::unexpected(charge.error());
    utility = *charge;
    if (!utility.problem.empty()) p.Problems.push_back(utility.problem);
  }

  settle::Input si;
  si.held = *held;
  {
    auto st = l.query(
        "SELECT id, bill_month, total_fee FROM rent_bill WHERE tenant_id=? AND is_paid=0 "
        "ORDER BY bill_month, id",
        tenantId);
    if (!st) return std::unexpected(st.error());
    auto bills = st->collect([](const db::Stmt& s) {
      return settle::BillItem{s.int64(0), s.text(1), meter::toCents(s.real(2)), ""};
    });
    if (!bills) return std::unexpected(bills.error());
    si.bills = std::move(*bills);
  }
  bool strangeBill = false;
  // Treatments are matched by bill id, and bills without one keep an empty treatment. An id that
  // matches no unpaid bill of this tenant only sets a flag here, because its message has a fixed
  // place in the problem order further down.
  for (const auto& bt : in.BillTreatments) {
    auto it = std::find_if(si.bills.begin(), si.bills.end(), [&](const auto& b) { return b.id == bt.BillID; });
    if (it == si.bills.end())
      strangeBill = true;
    else
      it->treatment = bt.Treatment;
  }
  if (utility.cents > 0) {
    si.utility = utility.cents;
    // A missing or unknown treatment falls back to deduct, so the utilities come off the deposit
    // unless the input makes another valid choice.
    si.utilityTreatment = in.UtilityTreatment.empty() ? "deduct" : in.UtilityTreatment;
    if (!settle::isTreatment(si.utilityTreatment)) si.utilityTreatment = "deduct";
  }

  // The lines as they will be stored: bills oldest first, the utilities, then the typed lines.
  for (const auto& b : si.bills)
    p.Lines.push_back(SettlementLine{.ID = 0,
                                     .Kind = "bill",
                                     .Treatment = b.treatment,
                                     .Description = b.month + " 租金账单",
                                     .Amount = meter::fromCents(b.cents),
                                     .BillID = b.id,
                                     .BillMonth = b.month,
                                     .ReadingID = 0,
                                     .FinanceID = 0});
  // The line depends on the reading, not on the amount: a reading priced at 0 still gets a line,
  // which keeps the settlement linked to it.
  if (utility.readingId != 0)
    p.Lines.push_back(SettlementLine{.ID = 0,
                                     .Kind = "utility",
                                     .Treatment = si.utilityTreatment,
                                     .Description = utility.description.empty() ? "退租抄表" : utility.description,
                                     .Amount = meter::fromCents(utility.cents),
                                     .BillID = 0,
                                     .BillMonth = {},
                                     .ReadingID = utility.readingId,
                                     .FinanceID = 0});
  // Holds the first problem found across the typed lines; later ones don't replace it. Within a
  // line the kind is tested before the amount, and the amount before the description.
  std::string lineProblem;
  for (const auto& li : in.Lines) {
    const char* word = lineKindWord(li.Kind);
    std::string desc = text::Trim(li.Description);
    auto cents = meter::fixedPoint(li.Amount, 100);
    if (!*word)
      lineProblem = lineProblem.empty() ? "扣款类型不正确" : lineProblem;
    else if (!cents || *cents <= 0)
      lineProblem = lineProblem.empty() ? "金额必须大于 0" : lineProblem;
    else if (desc.empty() && (li.Kind == "damage" || li.Kind == "other"))
      lineProblem = lineProblem.empty() ? "请填写扣款说明" : lineProblem;
    else if (text::CodePointCount(desc) > 50)
      lineProblem = lineProblem.empty() ? "说明不能超过 50 字" : lineProblem;
    // Without a known kind and a positive amount there is no figure to add, so the line is left
    // out. A line whose only problem is its description still counts, so the preview's totals
    // include it. Return lines are prepaid rent going back to the tenant and go to a list apart
    // from the deductions.
    if (!*word || !cents || *cents <= 0) continue;
    (li.Kind == "return" ? si.returns : si.kept).push_back(*cents);
    p.Lines.push_back(SettlementLine{.ID = 0,
                                     .Kind = li.Kind,
                                     .Treatment = "deduct",
                                     .Description = desc.empty() ? word : desc,
                                     .Amount = meter::fromCents(*cents),
                                     .BillID = 0,
                                     .BillMonth = {},
                                     .ReadingID = 0,
                                     .FinanceID = 0});
  }
  si.shortfallReceived = in.ShortfallReceived;

  settle::Outcome o = settle::compute(si);
  // In the documented order: the treatments, the bills' owner, the cover, the typed lines, the means.
  bool untreated = o.refusal.rfind("还有 ", 0) == 0;
  // The outcome carries one refusal, and its place in the list depends on which it is. Bills left
  // undecided are recognised by the opening words of the message, so that wording and this prefix
  // have to change together, or the problem slides behind the unknown-bill one.
  if (untreated) p.Problems.push_back(o.refusal);
  if (strangeBill) p.Problems.push_back("账单不存在或已收租");
  if (!untreated && !o.refusal.empty()) p.Problems.push_back(o.refusal);
  if (!lineProblem.empty()) p.Problems.push_back(lineProblem);
  if (o.refund > 0 && text::TrimView(in.RefundMethod).empty()) p.Problems.push_back("请选择退款方式");

  p.DeductTotal = meter::fromCents(o.deducted);
  p.ReturnTotal = meter::fromCents(o.returned);
  p.Refund = meter::fromCents(o.refund);
  p.Shortfall = meter::fromCents(o.shortfall);
  p.Debt = meter::fromCents(o.debt);

  // The number is needed before the settlement row exists, because the planned remarks quote it
  // and a preview shows them. The write lock taken by BEGIN IMMEDIATE keeps others from using it,
  // so in a confirmed run the insert below gets the same number.
  auto sidNext = nextSettlementId(l);
  if (!sidNext) return std::unexpected(sidNext.error());
  const std::string sid = std::to_string(*sidNext);
  const std::string who = "（" + t.houseName + " " + t.name + "）";
  std::vector<Planned> plan;
  for (size_t i = 0; i < p.Lines.size(); ++i) {
    const auto& line = p.Lines[i];
    auto idx = static_cast<int64_t>(i);
    // A bill deducted from the deposit makes two entries: 1200 of rent comes in and 1200 of
    // deposit goes out, so the rent counts as income and the two cancel out. A collected bill
    // makes the income entry only. A deducted line's finance_id points to the deposit entry, a
    // collected line's to the bill's own income, which is filled in when the bill is collected;
    // that is why the income entry carries -1.
    if (line.Kind == "bill" && (line.Treatment == "deduct" || line.Treatment == "collect")) {
      plan.push_back({{"income", "租金收入", line.Amount,
                       "租金账单#" + std::to_string(line.BillID) + "（" + t.houseName + " " + line.BillMonth + "）"},
                      -1});
      if (line.Treatment == "deduct")
        plan.push_back(
            {{"outcome", "押金抵扣", line.Amount, "押金结算#" + sid + " 抵扣 租金账单#" + std::to_string(line.BillID)},
             idx});
    }
    if (line.Kind == "utility" && line.Treatment == "collect")
      plan.push_back({{"income", "退租补缴", line.Amount, "押金结算#" + sid + " 水电费" + who}, idx});
  }
  if (o.depositBack > 0)
    plan.push_back({{"outcome", "押金退还", meter::fromCents(o.depositBack), "押金结算#" + sid + who}, -2});
  if (o.prepaidBack > 0)
    plan.push_back({{"outcome", "退还预付租金", meter::fromCents(o.prepaidBack), "押金结算#" + sid + who}, -1});
  if (o.shortfall > 0 && in.ShortfallReceived)
    plan.push_back({{"income", "退租补缴", meter::fromCents(o.shortfall), "押金结算#" + sid + who}, -1});
  for (const auto& e : plan) p.LedgerPlan.push_back(e.entry);

  if (!run.confirm) return out;  // the transaction rolls back: nothing written
  if (!p.Problems.empty()) return fail(p.Problems.front());

  // ---- write ----
  std::string method = text::Trim(in.RefundMethod);
  // A method typed for a settlement with no refund is stored as an empty text. refund_finance_id
  // is left out because its ledger entry isn't written yet.
  auto ok = l.run(
      "INSERT INTO moveout_settlement(tenant_id, tenant_name, house_id, house_name, moveout_date, deposit_held, "
      "deduct_total, return_total, refund_amount, shortfall, shortfall_received, debt_amount, refund_method, remark, "
      "created_at, created_by) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
      tenantId, t.name, t.houseId, t.houseName, date, p.DepositHeld, p.DeductTotal, p.ReturnTotal, p.Refund,
      p.Shortfall, o.shortfall > 0 && in.ShortfallReceived, p.Debt, o.refund > 0 ? method : std::string(),
      text::Trim(in.Remark), dates::Now(), run.who);
  if (!ok) return std::unexpected(ok.error());
  const int64_t settlementId = l.lastInsertId();

  std::string today = dates::Today();
  // One slot per line, at the same index as p.Lines. The two loops below fill in ledger ids before
  // the lines are stored, and 0 stays where a line has no entry.
  std::vector<int64_t> lineFinance(p.Lines.size(), 0);
  for (size_t i = 0; i < p.Lines.size(); ++i) {
    const auto& line = p.Lines[i];
    if (line.Kind == "bill" && (line.Treatment == "deduct" || line.Treatment == "collect")) {
      auto fid = collectBillRow(l, line.BillID, today);
      if (!fid) return std::unexpected(fid.error());
      // For a deducted bill this id is dropped, because the next loop fills the slot with the
      // deposit entry instead.
      if (line.Treatment == "collect") lineFinance[i] = *fid;
    }
  }
  int64_t refundFinance = 0;
  for (const auto& e : plan) {
    // Entries are told apart by subject alone, so another planned entry given this subject would
    // never be written.
    if (e.entry.Subject == "租金收入") continue;  // written with its bill above
    auto fid = insertEntry(l, e.entry.Type.c_str(), e.entry.Amount, e.entry.Subject, e.entry.Remark);
    if (!fid) return std::unexpected(fid.error());
    if (e.lineIndex >= 0) lineFinance[static_cast<size_t>(e.lineIndex)] = *fid;
    if (e.lineIndex == -2) refundFinance = *fid;
  }
  // Lines are stored after the ledger so that each goes in with its finance_id, and before the
  // archive, whose bill copies look up their treatment in these rows. That way a deducted bill is
  // archived as deduct, not merely as paid.
  for (size_t i = 0; i < p.Lines.size(); ++i) {
    auto& line = p.Lines[i];
    line.FinanceID = lineFinance[i];
    ok = l.run(
        "INSERT INTO settlement_line(settlement_id, kind, treatment, description, amount, bill_id, bill_month, "
        "reading_id, finance_id) VALUES(?,?,?,?,?,?,?,?,?)",
        settlementId, line.Kind, line.Treatment, line.Description, line.Amount, line.BillID, line.BillMonth,
        line.ReadingID, line.FinanceID);
    if (!ok) return std::unexpected(ok.error());
    line.ID = l.lastInsertId();
  }
  if (ok = l.run("UPDATE moveout_settlement SET refund_finance_id=? WHERE id=?", refundFinance, settlementId); !ok)
    return std::unexpected(ok.error());
  // Only deposits still held are claimed, the same set heldCents added up; those settled earlier
  // keep their own settlement.
  if (ok = l.run("UPDATE tenant_deposit SET settlement_id=? WHERE tenant_id=? AND settlement_id=0", settlementId,
                 tenantId);
      !ok)
    return std::unexpected(ok.error());

  // The archive: the tenant with copies of its bills, contracts and attachment rows.
  auto bills = textOf(l, kBillsJson, tenantId, settlementId);
  if (!bills) return std::unexpected(bills.error());
  auto contracts = textOf(l, kContractsJson, tenantId);
  if (!contracts) return std::unexpected(contracts.error());
  // attachments_json starts as an empty array because archiving the files needs the id this insert
  // creates; the real list replaces it below.
  ok = l.run(
      "INSERT INTO tenant_archive(tenant_id, name, phone, id_card, house_id, house_name, checkin_date, expire_date, "
      "pay_cycle, moveout_date, settlement_id, bills_json, contracts_json, attachments_json, archived_at, archived_by) "
      "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,'[]',?,?)",
      tenantId, t.name, t.phone, t.idCard, t.houseId, t.houseName, t.checkin, t.expire, t.payCycle, date, settlementId,
      *bills, *contracts, dates::Now(), run.who);
  if (!ok) return std::unexpected(ok.error());
  const int64_t archiveId = l.lastInsertId();

  std::vector<Attachment> files;
  {
    auto st = l.query(
        "SELECT id, tenant_id, file_name, file_path, file_type, created_at FROM tenant_attachment "
        "WHERE tenant_id=? ORDER BY id",
        tenantId);
    if (!st) return std::unexpected(st.error());
    auto rows = st->collect([](const db::Stmt& s) {
      return Attachment{s.int64(0), s.int64(1), s.text(2), s.text(3), s.text(4), s.text(5), false};
    });
    if (!rows) return std::unexpected(rows.error());
    files = std::move(*rows);
  }
  std::vector<std::string> copies;
  // The callback may be absent, and the paths it returns are matched to files by index. An error
  // from it ends the run before the tenant is deleted, and the rollback removes the archive row as
  // well.
  if (!files.empty() && run.archiveFiles) {
    auto c = run.archiveFiles(archiveId, files);
    if (!c) return std::unexpected(c.error());
    copies = std::move(*c);
  }
  std::string attachments = "[";
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    // SQLite builds each object, so quotes and other special characters in a file name are
    // escaped. The archived path is the copy's, or empty when there is none. The original path
    // goes to removedPaths, which the caller gets only if the commit succeeds.
    auto st = l.query("SELECT json_object('id', ?, 'fileName', ?, 'filePath', ?, 'fileType', ?, 'createdAt', ?)", f.ID,
                      f.FileName, i < copies.size() ? copies[i] : std::string(), f.FileType, f.CreatedAt);
    if (!st) return std::unexpected(st.error());
    auto one = st->first([](const db::Stmt& s) { return s.text(0); });
    if (!one) return std::unexpected(one.error());
    if (i) attachments += ",";
    attachments += one->value_or("{}");
    out.removedPaths.push_back(f.FilePath);
  }
  attachments += "]";
  if (ok = l.run("UPDATE tenant_archive SET attachments_json=? WHERE id=?", attachments, archiveId); !ok)
    return std::unexpected(ok.error());

  // The store side of the plain delete: bills, attachment rows and contracts go by cascade.
  if (ok = l.run("DELETE FROM tenant WHERE id=?", tenantId); !ok) return std::unexpected(ok.error());
  // Runs after the tenant is deleted, because NOT EXISTS would otherwise find that same tenant. A
  // house that still has another tenant keeps its status.
  if (ok = l.run("UPDATE house SET status='vacant' WHERE id=?1 AND NOT EXISTS (SELECT 1 FROM tenant WHERE house_id=?1)",
                 t.houseId);
      !ok)
    return std::unexpected(ok.error());
  if (ok = tx->commit(); !ok) return std::unexpected(ok.error());
  out.done = MoveOutDone{settlementId, archiveId, p.Refund, p.Shortfall};
  return out;
}

// ---- the archive ----

namespace {

// The left join and the IFNULLs keep an archived tenant readable, with zero amounts, even when its
// settlement row is missing. The columns are read by position in readArchived.
constexpr const char* kArchiveSelect =
    "SELECT a.id, a.tenant_id, a.name, a.phone, a.house_id, a.house_name, a.checkin_date, a.expire_date, "
    "a.moveout_date, a.settlement_id, IFNULL(s.deposit_held, 0), IFNULL(s.refund_amount, 0), "
    "IFNULL(s.debt_amount, 0), a.archived_at FROM tenant_archive a LEFT JOIN moveout_settlement s ON s.id = "
    "a.settlement_id ";

ArchivedTenant readArchived(const db::Stmt& s) {
  return ArchivedTenant{.ID = s.int64(0),
                        .TenantID = s.int64(1),
                        .Name = s.text(2),
                        .Phone = s.text(3),
                        .HouseID = s.int64(4),
                        .HouseName = s.text(5),
                        .CheckinDate = s.text(6),
                        .ExpireDate = s.text(7),
                        .MoveoutDate = s.text(8),
                        .SettlementID = s.int64(9),
                        .DepositHeld = s.real(10),
                        .Refund = s.real(11),
                        .Debt = s.real(12),
                        .ArchivedAt = s.text(13)};
}

}  // namespace

// ?1 is in the text only when byKeyword is set, so the caller binds it in that case and leaves it
// unbound in the other.
std::string archiveListSql(bool byKeyword) {
  std::string sql = kArchiveSelect;
  if (byKeyword) sql += "WHERE (a.name LIKE ?1 OR a.phone LIKE ?1 OR a.house_name LIKE ?1) ";
  return sql + "ORDER BY a.moveout_date DESC, a.id DESC";
}

Result<std::vector<ArchivedTenant>> Store::ListArchivedTenants(const std::string& keyword) {
  std::string_view kw = text::TrimView(keyword);
  auto l = lease();
  auto st = l.prepare(archiveListSql(!kw.empty()));
  if (!st) return std::unexpected(st.error());
  if (!kw.empty()) st->bind(1, "%" + std::string(kw) + "%");
  return st->collect(readArchived);
}

// Rebuilds the detail from two sources. Bills, contracts and attachments come from the JSON
// copies, since the live rows went with the tenant, while deposits, settlement and lines are read
// from their own tables. An unknown id gives an empty result, not an error.
Result<std::optional<ArchiveDetail>> Store::GetArchivedTenant(int64_t id) {
  auto l = lease();
  ArchiveDetail d;
  {
    auto st = l.query(std::string(kArchiveSelect) + "WHERE a.id=?", id);
    if (!st) return std::unexpected(st.error());
    auto row = st->first(readArchived);
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    d.Tenant = **row;
  }
  auto st = l.query("SELECT id_card, pay_cycle FROM tenant_archive WHERE id=?", id);
  if (!st) return std::unexpected(st.error());
  if (auto r = st->step(); !r) return std::unexpected(r.error());
  d.IDCard = st->text(0);
  d.PayCycle = st->text(1);

  // json_each turns each array element into a row. For an array the key is the element's index, so
  // ordering by it restores the archived order, which for bills is month, then id. The selected
  // columns follow the order in which ArchivedBill is filled.
  auto bills = l.query(
      "SELECT json_extract(j.value, '$.id'), json_extract(j.value, '$.billMonth'), json_extract(j.value, '$.rentFee'), "
      "json_extract(j.value, '$.waterFee'), json_extract(j.value, '$.elecFee'), json_extract(j.value, '$.otherFee'), "
      "json_extract(j.value, '$.totalFee'), json_extract(j.value, '$.isPaid'), json_extract(j.value, '$.paidTime'), "
      "json_extract(j.value, '$.dueDate'), json_extract(j.value, '$.treatment') "
      "FROM tenant_archive a, json_each(a.bills_json) j WHERE a.id=? ORDER BY j.key",
      id);
  if (!bills) return std::unexpected(bills.error());
  auto b = bills->collect([](const db::Stmt& s) {
    return ArchivedBill{s.int64(0), s.text(1), s.real(2), s.real(3), s.real(4), s.real(5),
                        s.real(6),  s.flag(7), s.text(8), s.text(9), s.text(10)};
  });
  if (!b) return std::unexpected(b.error());
  d.Bills = std::move(*b);

  auto contracts = l.query(
      "SELECT json_extract(j.value, '$.id'), json_extract(j.value, '$.tenantId'), json_extract(j.value, '$.kind'), "
      "json_extract(j.value, '$.startDate'), json_extract(j.value, '$.endDate'), json_extract(j.value, '$.rent'), "
      "json_extract(j.value, '$.rentFromMonth'), json_extract(j.value, '$.remark'), json_extract(j.value, "
      "'$.createdAt'), json_extract(j.value, '$.createdBy') "
      "FROM tenant_archive a, json_each(a.contracts_json) j WHERE a.id=? ORDER BY j.key",
      id);
  if (!contracts) return std::unexpected(contracts.error());
  auto c = contracts->collect([](const db::Stmt& s) {
    return Contract{s.int64(0), s.int64(1), s.text(2), s.text(3), s.text(4),
                    s.real(5),  s.text(6),  s.text(7), s.text(8), s.text(9)};
  });
  if (!c) return std::unexpected(c.error());
  d.Contracts = std::move(*c);

  auto files = l.query(
      "SELECT json_extract(j.value, '$.id'), json_extract(j.value, '$.fileName'), json_extract(j.value, '$.filePath'), "
      "json_extract(j.value, '$.fileType'), json_extract(j.value, '$.createdAt') "
      "FROM tenant_archive a, json_each(a.attachments_json) j WHERE a.id=? ORDER BY j.key",
      id);
  if (!files) return std::unexpected(files.error());
  // The archived attachment objects hold no tenant id, so it is taken from the archive row.
  int64_t tenantId = d.Tenant.TenantID;
  auto f = files->collect([tenantId](const db::Stmt& s) {
    return Attachment{s.int64(0), tenantId, s.text(1), s.text(2), s.text(3), s.text(4), false};
  });
  if (!f) return std::unexpected(f.error());
  d.Attachments = std::move(*f);

  auto deposits = l.query(std::string(kDepositSelect) + "WHERE d.settlement_id=? AND d.tenant_id=? ORDER BY d.id",
                          d.Tenant.SettlementID, tenantId);
  if (!deposits) return std::unexpected(deposits.error());
  auto dep = deposits->collect(readDeposit);
  if (!dep) return std::unexpected(dep.error());
  d.Deposits = std::move(*dep);

  auto s = l.query(
      "SELECT id, tenant_id, tenant_name, house_id, house_name, moveout_date, deposit_held, deduct_total, "
      "return_total, refund_amount, shortfall, shortfall_received, debt_amount, refund_method, refund_finance_id, "
      "remark, created_at, created_by FROM moveout_settlement WHERE id=?",
      d.Tenant.SettlementID);
  if (!s) return std::unexpected(s.error());
  auto settlement = s->first([](const db::Stmt& r) {
    return MoveOutSettlement{r.int64(0), r.int64(1), r.text(2),   r.int64(3), r.text(4),  r.text(5),
                             r.real(6),  r.real(7),  r.real(8),   r.real(9),  r.real(10), r.flag(11),
                             r.real(12), r.text(13), r.int64(14), r.text(15), r.text(16), r.text(17)};
  });
  if (!settlement) return std::unexpected(settlement.error());
  // When the settlement row is missing, the default-built value stays and the rest of the detail
  // is still returned.
  if (*settlement) d.Settlement = **settlement;

  auto lines = l.query(
      "SELECT id, kind, treatment, description, amount, bill_id, bill_month, reading_id, finance_id "
      "FROM settlement_line WHERE settlement_id=? ORDER BY id",
      d.Tenant.SettlementID);
  if (!lines) return std::unexpected(lines.error());
  auto ls = lines->collect([](const db::Stmt& r) {
    return SettlementLine{r.int64(0), r.text(1), r.text(2),  r.text(3), r.real(4),
                          r.int64(5), r.text(6), r.int64(7), r.int64(8)};
  });
  if (!ls) return std::unexpected(ls.error());
  d.Lines = std::move(*ls);
  return d;
}

}  // namespace domus
