// Receipts: frozen, numbered copies of collected bills, deposits received and refunds paid at move-out.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "store/dates.h"
#include "store/meter.h"
#include "store/store.h"
#include "text/text.h"

namespace domus {

namespace {

constexpr const char* kReceiptColumns =
    "r.id, r.receipt_no, r.kind, r.ref_id, r.tenant_id, r.tenant_name, r.house_name, r.bill_month, r.rent_fee, "
    "r.water_fee, r.elec_fee, r.other_fee, r.total_fee, r.total_upper, r.water_detail, r.elec_detail, r.paid_date, "
    "r.pay_method, r.payee, r.remark, r.status, r.void_reason, r.voided_at, r.print_count, r.last_printed_at, "
    "r.issued_at, r.issued_by";
constexpr int kReceiptColumnCount = 27;

// The live bill beside each receipt, for the mismatch.
constexpr const char* kReceiptFrom = " FROM receipt r LEFT JOIN rent_bill b ON r.kind = 'bill' AND b.id = r.ref_id ";
constexpr const char* kBillColumns =
    ", b.id IS NOT NULL, b.rent_fee, b.water_fee, b.elec_fee, b.other_fee, b.total_fee, b.paid_time";

constexpr const char* kVoided = "该收据已作废";

std::string receiptSelect() { return std::string("SELECT ") + kReceiptColumns + kBillColumns + kReceiptFrom; }

bool sameCents(double a, double b) { return std::llround(a * 100) == std::llround(b * 100); }

// What the live bill says against the snapshot; only a valid receipt of an existing bill has one.
std::string mismatchOf(const Receipt& r, const db::Stmt& s) {
  constexpr int b = kReceiptColumnCount;
  if (r.Status != "valid" || !s.flag(b)) return "";
  if (!sameCents(r.RentFee, s.real(b + 1)) || !sameCents(r.WaterFee, s.real(b + 2)) ||
      !sameCents(r.ElecFee, s.real(b + 3)) || !sameCents(r.OtherFee, s.real(b + 4)) ||
      !sameCents(r.TotalFee, s.real(b + 5)))
    return "金额不一致";
  if (r.PaidDate != s.text(b + 6)) return "收款日期已变更";
  return "";
}

Receipt readWithMismatch(const db::Stmt& s) {
  Receipt r = readReceiptRow(s);
  r.Mismatch = mismatchOf(r, s);
  return r;
}

template <typename... Args>
Result<std::optional<Receipt>> findReceipt(const db::Lease& l, const std::string& where, const Args&... args) {
  auto st = l.query(receiptSelect() + where, args...);
  if (!st) return std::unexpected(st.error());
  return st->first(readWithMismatch);
}

constexpr const char* kValidOfKind = "WHERE r.kind = ? AND r.ref_id = ? AND r.status = 'valid'";

// Voids a valid receipt; the checks in their order: it exists, it is valid, a reason is given.
Status voidHeld(const db::Lease& l, int64_t id, const std::string& rawReason) {
  auto found = findReceipt(l, "WHERE r.id = ?", id);
  if (!found) return std::unexpected(found.error());
  if (!*found) return fail("收据不存在");
  if ((*found)->Status != "valid") return fail(kVoided);
  std::string reason = text::Trim(rawReason);
  if (reason.empty()) return fail("请填写作废原因");
  if (text::CodePointCount(reason) > 100) return fail("作废原因不能超过 100 字");
  return l.run("UPDATE receipt SET status = 'void', void_reason = ?, voided_at = ? WHERE id = ?", reason, dates::Now(),
               id);
}

// 上次 1234.5 → 本次 1250.0，15.5 吨 × 5.00 元/吨: both readings with the decimals of the longer,
// as the meter shows them.
std::string readingLine(const std::optional<meter::FeeReadings>& r) {
  if (!r) return "";
  auto decimals = [](const std::string& t) {
    auto dot = t.find('.');
    return dot == std::string::npos ? size_t{0} : t.size() - dot - 1;
  };
  const size_t places = std::max(decimals(meter::trimmed(r->prev, meter::kReadingScale)),
                                 decimals(meter::trimmed(r->cur, meter::kReadingScale)));
  const std::string unit = r->unit;
  return "上次 " + meter::withDecimals(r->prev, meter::kReadingScale, places) + " → 本次 " +
         meter::withDecimals(r->cur, meter::kReadingScale, places) + (r->reset ? "（换表/归零）" : "") + "，" +
         meter::trimmed(r->usage, meter::kReadingScale) + " " + unit + " × " +
         meter::withDecimals(r->price, meter::kPriceScale, 2) + " 元/" + unit;
}

// The 说明 of 水费 and 电费 on a bill's receipt: the readings behind those fees, from the bill's
// meter calculation; empty for a fee no reading explains.
struct ReadingLines {
  std::string water;
  std::string elec;
};
Result<ReadingLines> billReadingLines(const db::Lease& l, const Bill& b) {
  auto calculation = billMeterOf(l, b.ID);
  if (!calculation) return std::unexpected(calculation.error());
  if (!*calculation) return ReadingLines{};
  auto readings = meter::billReadings(**calculation, b);
  return ReadingLines{readingLine(readings.water), readingLine(readings.elec)};
}

// ---- what each kind of receipt freezes, read inside the issuing transaction ----

// A collected bill: its four fees, its month and the day it was collected.
Result<Receipt> billDraft(const db::Lease& l, int64_t billId) {
  auto bill = l.query(std::string(kBillSelectSql) + "WHERE b.id=?", billId);
  if (!bill) return std::unexpected(bill.error());
  auto found = bill->first(readBillRow);
  if (!found) return std::unexpected(found.error());
  if (!*found) return fail("账单不存在");
  const Bill& b = **found;
  if (!b.IsPaid) return fail("账单尚未收租，不能开具收据");
  Receipt r;
  r.TenantID = b.TenantID;
  r.TenantName = b.TenantName;
  r.HouseName = b.HouseName;
  r.BillMonth = b.BillMonth;
  r.RentFee = b.RentFee;
  r.WaterFee = b.WaterFee;
  r.ElecFee = b.ElecFee;
  r.OtherFee = b.OtherFee;
  r.TotalFee = b.TotalFee;
  r.PaidDate = b.PaidTime;
  return r;
}

// The readings behind a bill's 水费 and 电费, read once the issue is sure to go ahead.
Status billDetails(const db::Lease& l, Receipt& r) {
  Bill b;
  b.ID = r.RefID;
  b.WaterFee = r.WaterFee;
  b.ElecFee = r.ElecFee;
  auto readings = billReadingLines(l, b);
  if (!readings) return std::unexpected(readings.error());
  r.WaterDetail = readings->water;
  r.ElecDetail = readings->elec;
  return {};
}

// A receipt drafted from one row giving, in order: tenant id, tenant name, house name, amount,
// date and payment method; `missing` when there is no such row.
Result<Receipt> draftFromRow(const db::Lease& l, const char* sql, int64_t id, const char* missing) {
  auto st = l.query(sql, id);
  if (!st) return std::unexpected(st.error());
  auto found = st->first([](const db::Stmt& s) {
    Receipt r;
    r.TenantID = s.int64(0);
    r.TenantName = s.text(1);
    r.HouseName = s.text(2);
    r.TotalFee = s.real(3);
    r.PaidDate = s.text(4);
    r.PayMethod = s.text(5);
    return r;
  });
  if (!found) return std::unexpected(found.error());
  if (!*found) return fail(missing);
  return std::move(**found);
}

// A deposit received, held or settled since, with the names it was taken under.
Result<Receipt> depositDraft(const db::Lease& l, int64_t depositId) {
  return draftFromRow(
      l, "SELECT tenant_id, tenant_name, house_name, amount, received_date, pay_method FROM tenant_deposit WHERE id=?",
      depositId, "押金记录不存在");
}

// What a move-out settlement paid back to the tenant, on the day it was settled.
Result<Receipt> refundDraft(const db::Lease& l, int64_t settlementId) {
  auto r = draftFromRow(l,
                        "SELECT tenant_id, tenant_name, house_name, refund_amount, substr(created_at, 1, 10), "
                        "refund_method FROM moveout_settlement WHERE id=?",
                        settlementId, "退租结算记录不存在");
  if (r && std::llround(r->TotalFee * 100) <= 0) return fail("该结算没有退还租客的款项，不能开具退款收据");
  return r;
}

// Each kind reads its own source by its own id: a deposit's id is never looked up as a bill's.
struct ReceiptSource {
  const char* kind;
  Result<Receipt> (*read)(const db::Lease&, int64_t refId);
  Status (*details)(const db::Lease&, Receipt&);
  const char* taken;  // the refusal of a second valid receipt, before its number
};
constexpr ReceiptSource kSources[] = {
    {"bill", billDraft, billDetails, "该账单已开具收据"},
    {"deposit", depositDraft, nullptr, "该押金已开具收据"},
    {"refund", refundDraft, nullptr, "该结算已开具退款收据"},
};

const ReceiptSource* sourceOf(std::string_view kind) {
  for (const auto& s : kSources)
    if (kind == s.kind) return &s;
  return nullptr;
}

std::string numbered(const std::string& prefix, const std::string& year, int64_t n) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(n));
  return prefix + year + digits;
}

bool isFilter(std::string_view v) { return !v.empty() && v != "all"; }

}  // namespace

Receipt readReceiptRow(const db::Stmt& s) {
  return Receipt{.ID = s.int64(0),
                 .ReceiptNo = s.text(1),
                 .Kind = s.text(2),
                 .RefID = s.int64(3),
                 .TenantID = s.int64(4),
                 .TenantName = s.text(5),
                 .HouseName = s.text(6),
                 .BillMonth = s.text(7),
                 .RentFee = s.real(8),
                 .WaterFee = s.real(9),
                 .ElecFee = s.real(10),
                 .OtherFee = s.real(11),
                 .TotalFee = s.real(12),
                 .TotalUpper = s.text(13),
                 .WaterDetail = s.text(14),
                 .ElecDetail = s.text(15),
                 .PaidDate = s.text(16),
                 .PayMethod = s.text(17),
                 .Payee = s.text(18),
                 .Remark = s.text(19),
                 .Status = s.text(20),
                 .VoidReason = s.text(21),
                 .VoidedAt = s.text(22),
                 .PrintCount = s.int64(23),
                 .LastPrintedAt = s.text(24),
                 .IssuedAt = s.text(25),
                 .IssuedBy = s.text(26),
                 .Mismatch = {}};
}

std::string receiptListSql(bool byMonth, bool byKeyword, bool byStatus) {
  std::string sql = receiptSelect();
  const char* joint = "WHERE ";
  auto add = [&](const char* cond) {
    sql += joint;
    sql += cond;
    sql += ' ';
    joint = "AND ";
  };
  if (byMonth) add("r.bill_month = ?1");
  // No ESCAPE clause: "%" and "_" stay wildcards, as in every other list.
  if (byKeyword) add("(r.receipt_no LIKE ?2 OR r.tenant_name LIKE ?2 OR r.house_name LIKE ?2)");
  if (byStatus) add("r.status = ?3");
  return sql + "ORDER BY r.id DESC";
}

Result<ReceiptSettings> Store::GetReceiptSettings() {
  auto l = lease();
  auto st =
      l.prepare("SELECT config_key, config_value FROM sys_config WHERE config_key LIKE 'receipt\\_%' ESCAPE '\\'");
  if (!st) return std::unexpected(st.error());
  ReceiptSettings out{.Title = "", .Prefix = "SJ", .Payee = "", .Paper = "a5", .OpenAfter = true};
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    std::string key = st->text(0), value = st->text(1);
    if (key == "receipt_title")
      out.Title = value;
    else if (key == "receipt_prefix")
      out.Prefix = value;
    else if (key == "receipt_payee")
      out.Payee = value;
    else if (key == "receipt_paper")
      out.Paper = value == "a4x2" ? "a4x2" : "a5";
    else if (key == "receipt_open_after")
      out.OpenAfter = value == "1";
  }
  return out;
}

Status Store::SaveReceiptSettings(const ReceiptSettings& s) {
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  const std::pair<const char*, std::string> rows[] = {{"receipt_title", s.Title},
                                                      {"receipt_prefix", s.Prefix},
                                                      {"receipt_payee", s.Payee},
                                                      {"receipt_paper", s.Paper},
                                                      {"receipt_open_after", s.OpenAfter ? "1" : "0"}};
  for (const auto& [key, value] : rows) {
    auto ok = l.run(
        "INSERT INTO sys_config(config_key, config_value) VALUES(?, ?) "
        "ON CONFLICT(config_key) DO UPDATE SET config_value=excluded.config_value",
        key, value);
    if (!ok) return ok;
  }
  return tx->commit();
}

Result<std::optional<Receipt>> Store::GetReceipt(int64_t id) { return findReceipt(lease(), "WHERE r.id = ?", id); }

Result<std::optional<Receipt>> Store::GetValidReceipt(const std::string& kind, int64_t refId) {
  return findReceipt(lease(), kValidOfKind, kind, refId);
}

Result<std::vector<Receipt>> Store::ListReceipts(const ReceiptFilter& filter) {
  std::string_view month = text::HeadView(text::TrimView(filter.Month), 7);
  std::string_view keyword = text::TrimView(filter.Keyword);
  std::string_view status = text::TrimView(filter.Status);
  const bool byMonth = isFilter(month), byKeyword = !keyword.empty(), byStatus = isFilter(status);
  auto l = lease();
  auto st = l.prepare(receiptListSql(byMonth, byKeyword, byStatus));
  if (!st) return std::unexpected(st.error());
  if (byMonth) st->bind(1, month);
  if (byKeyword) st->bind(2, "%" + std::string(keyword) + "%");
  if (byStatus) st->bind(3, status);
  return st->collect(readWithMismatch);
}

Result<Receipt> Store::IssueReceipt(const std::string& kind, int64_t refId, const ReceiptIssue& issue) {
  const ReceiptSource* source = sourceOf(kind);
  if (!source) return fail("收据类型不正确");
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  if (issue.voiding != 0) {
    if (auto ok = voidHeld(l, issue.voiding, issue.voidReason); !ok) return std::unexpected(ok.error());
  }

  auto drafted = source->read(l, refId);
  if (!drafted) return std::unexpected(drafted.error());
  Receipt& r = *drafted;
  r.Kind = kind;
  r.RefID = refId;
  auto existing = findReceipt(l, kValidOfKind, kind, refId);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return fail(std::string(source->taken) + "（" + (*existing)->ReceiptNo + "），可在收据记录中补打");

  ReceiptInput input = issue.input;
  // A deposit or a refund knows how the money went; the issuer may name another means.
  if (text::TrimView(input.PayMethod).empty()) input.PayMethod = r.PayMethod;
  if (issue.check) {
    if (auto ok = issue.check(input); !ok) return std::unexpected(ok.error());
  }
  auto upper = text::MoneyUpper(r.TotalFee);
  if (!upper) return std::unexpected(upper.error());
  if (source->details) {
    if (auto ok = source->details(l, r); !ok) return std::unexpected(ok.error());
  }

  // The next number is one past the higher of the database's count and the mark kept outside it:
  // after an older backup is restored the database counts low, the mark does not. Every kind
  // draws from the one sequence.
  const std::string today = dates::Today();
  const std::string year = today.substr(0, 4);
  auto inDatabase = l.scalar("SELECT last_no FROM receipt_seq WHERE year = ?", year);
  if (!inDatabase) return std::unexpected(inDatabase.error());
  int64_t outside = 0;
  if (issue.mark) {
    auto m = issue.mark(year);
    if (!m) return std::unexpected(m.error());
    outside = *m;
  }
  const int64_t next = std::max(*inDatabase, outside) + 1;
  r.ReceiptNo = numbered(issue.prefix, year, next);
  r.TotalUpper = *upper;
  r.PayMethod = input.PayMethod;
  r.Payee = input.Payee;
  r.Remark = input.Remark;
  r.Status = "valid";
  r.IssuedAt = dates::Now();
  r.IssuedBy = issue.issuedBy;
  if (auto ok = l.run("INSERT INTO receipt_seq(year, last_no) VALUES(?, ?) "
                      "ON CONFLICT(year) DO UPDATE SET last_no = excluded.last_no",
                      year, next);
      !ok)
    return std::unexpected(ok.error());
  auto inserted = l.run(
      "INSERT INTO receipt(receipt_no, kind, ref_id, tenant_id, tenant_name, house_name, bill_month, rent_fee, "
      "water_fee, elec_fee, other_fee, total_fee, total_upper, water_detail, elec_detail, paid_date, pay_method, "
      "payee, remark, issued_at, issued_by) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
      r.ReceiptNo, r.Kind, r.RefID, r.TenantID, r.TenantName, r.HouseName, r.BillMonth, r.RentFee, r.WaterFee,
      r.ElecFee, r.OtherFee, r.TotalFee, r.TotalUpper, r.WaterDetail, r.ElecDetail, r.PaidDate, r.PayMethod, r.Payee,
      r.Remark, r.IssuedAt, r.IssuedBy);
  if (!inserted) {
    // The second guard behind the numbering: a number already in the table is never given again.
    if (db::isUniqueViolation(inserted.error()) && inserted.error().text.find("receipt_no") != std::string::npos)
      return fail("收据编号 " + r.ReceiptNo + " 已被使用，无法开具");
    return std::unexpected(inserted.error());
  }
  r.ID = l.lastInsertId();
  // The mark goes out before the commit: a number the database holds is always covered by it.
  if (issue.keepMark) {
    if (auto ok = issue.keepMark(year, next); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = tx->commit(); !ok) {
    if (issue.keepMark) (void)issue.keepMark(year, std::max(*inDatabase, outside));
    return std::unexpected(ok.error());
  }
  return std::move(r);
}

Status Store::VoidReceipt(int64_t id, const std::string& reason) {
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  if (auto ok = voidHeld(l, id, reason); !ok) return ok;
  return tx->commit();
}

Status Store::MarkReceiptPrinted(int64_t id) {
  return lease().run("UPDATE receipt SET print_count = print_count + 1, last_printed_at = ? WHERE id = ?", dates::Now(),
                     id);
}

}  // namespace domus
