// Receipts for collected bills: settings, issuing with its numbering, voiding, the PDF and printing.
#include "app/receipt.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/files.h"
#include "app/safe_file.h"
#include "base/os.h"
#include "text/text.h"

namespace domus {
namespace {

const FileFilter kPdfFilter{"PDF 文件 (*.pdf)", "*.pdf"};

// Compares the exact text, so the caller trims first; an empty text matches none of the means.
bool isPayMethod(const std::string& m) {
  for (const char* p : kPayMethods)
    if (m == p) return true;
  return false;
}

// Takes one to six ASCII letters or digits. With ASCII alone, the size in bytes is also the number
// of characters.
bool isPrefix(const std::string& p) {
  if (p.empty() || p.size() > 6) return false;
  for (char c : p)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

constexpr const char* kPayeeTooLong = "收款人不能超过 20 字";

// 1,676.50
std::string yuan(double v) {
  // Rounding to whole cents before splitting keeps the two parts consistent: 1234567.999 becomes
  // 123456800 cents, so 1234568 and .00, never a fraction of 100.
  const long long cents = std::llround(v * 100);
  std::string whole = std::to_string(cents / 100);
  // Works from the right, so an insertion never shifts a position still to come: 1234567 gets a
  // comma at 4, then at 1, giving 1,234,567. With three digits or fewer, i starts at 0 or below
  // and no comma is added.
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<size_t>(i), ",");
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%02lld", cents % 100);
  return whole + frac;
}

// "2024-05-03 ..." → 2024年5月3日; "2024-05" → 2024年5月; anything else as it is.
std::string chineseDate(const std::string& stamp, bool withDay) {
  int y = 0, m = 0, d = 0;
  const int want = withDay ? 3 : 2;
  // The number of fields read decides. With withDay set, "2024-05" yields two of the three wanted
  // and comes back unchanged, as does an empty text. Reading integers also drops the leading
  // zeros, so 05 prints as 5.
  if (std::sscanf(stamp.c_str(), "%4d-%2d-%2d", &y, &m, &d) < want) return stamp;
  std::string out = std::to_string(y) + "年" + std::to_string(m) + "月";
  return withDay ? out + std::to_string(d) + "日" : out;
}

// One copy of the receipt; `copy` names it on the two-copy paper ("存根联"), empty otherwise. A
// bill's receipt lists its four fees under its month; a deposit's or a refund's has one line.
std::string receiptCopy(const Receipt& r, const ReceiptSettings& s, int64_t printNo, const std::string& copy) {
  // Texts from the receipt and the settings go through e. The words of the kind, the copy's name
  // and the amounts are the program's own and are inserted as they are.
  auto e = [](const std::string& t) { return escapeHtml(t); };
  const ReceiptWords& w = receiptWords(r.Kind);
  const bool bill = r.Kind == "bill";
  std::string h;
  h += "<p align=\"center\" style=\"font-size:16pt; font-weight:bold;\">" + e(s.Title) + w.title;
  if (!copy.empty()) h += "<span style=\"font-size:10pt; font-weight:normal;\">（" + copy + "）</span>";
  h += "</p>";
  h += "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"2\"><tr>"
       "<td>No. <b>" +
       e(r.ReceiptNo) +
       "</b></td>"
       "<td align=\"right\">开具日期：" +
       e(chineseDate(r.IssuedAt, true)) + "</td></tr></table>";
  h += "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"2\"><tr>"
       "<td width=\"34%\">" +
       std::string(w.payer) + "：" + e(r.TenantName) +
       "</td>"
       "<td width=\"33%\">房号：" +
       e(r.HouseName) + "</td>";
  if (bill) h += "<td width=\"33%\" align=\"right\">账期：" + e(chineseDate(r.BillMonth, false)) + "</td>";
  h += "</tr></table>";
  h += "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"5\" style=\"border-collapse:collapse;\">"
       "<tr><th width=\"12%\">项目</th><th>说明</th><th width=\"22%\" align=\"right\">金额（元）</th></tr>";
  // item goes in unescaped, so it must stay a fixed word of the program; detail may hold stored
  // text and is escaped here.
  auto row = [&](const char* item, const std::string& detail, double amount) {
    h += std::string("<tr><td>") + item + "</td><td>" + e(detail) + "</td><td align=\"right\">" + yuan(amount) +
         "</td></tr>";
  };
  if (bill) {
    row("房租", "", r.RentFee);
    row("水费", r.WaterDetail, r.WaterFee);
    row("电费", r.ElecDetail, r.ElecFee);
    row("其他", "", r.OtherFee);
  } else {
    // The single line carries the whole total, so it agrees with the sum row below it.
    row(w.item, w.detail, r.TotalFee);
  }
  h += "<tr><td><b>合计</b></td><td>人民币（大写）" + e(r.TotalUpper) + "</td><td align=\"right\"><b>¥" +
       yuan(r.TotalFee) + "</b></td></tr></table>";
  h += "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"3\"><tr>"
       "<td>" +
       std::string(w.means) + "：" + e(r.PayMethod) + "</td><td>" + w.date + "：" + e(r.PaidDate) +
       "</td>"
       "<td>" +
       w.payee + "：" + e(r.Payee) + "</td><td>" + w.signer + "：________</td></tr></table>";
  h += "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"3\"><tr><td>备注：" + e(r.Remark) + "</td>";
  if (printNo >= 2) h += "<td align=\"right\">补打（第 " + std::to_string(printNo) + " 次）</td>";
  h += "</tr></table>";
  return h;
}

// The separator itself is left off. A bare file name gives ".", and a file in the root such as
// /a.db gives an empty text, which still forms /receipt_seq.json once receiptMarkPath adds its
// slash.
std::string folderOf(const std::string& path) {
  auto slash = os::lastSeparator(path);
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// missing becomes true only when the open fails with ENOENT. That lets readMarks tell a file that
// is not there, which is normal before the first receipt, from one that cannot be read.
Result<std::string> readWhole(const std::string& path, bool& missing) {
  missing = false;
  Fd fd(os::open(path, os::kRead));
  if (fd.get() < 0) {
    missing = errno == ENOENT;
    return fail(systemReason(errno));
  }
  std::string out;
  char buf[4096];
  for (;;) {
    int64_t n = os::read(fd.get(), buf, sizeof buf);
    if (n < 0) return fail(systemReason(errno));
    if (n == 0) break;
    // A read may give fewer bytes than the buffer holds, so just the n bytes received are appended
    // and only a read of 0 ends the loop.
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// The whole file's marks; none yet when it does not exist. A file that cannot be read is an
// error, never "no marks": numbers already handed out could be given again.
Result<nlohmann::ordered_json> readMarks(const std::string& file) {
  bool missing = false;
  auto text = readWhole(file, missing);
  if (!text) {
    if (missing) return nlohmann::ordered_json::object();
    return fail("读取收据编号记录失败", text.error());
  }
  // With exceptions turned off, bad JSON comes back as a discarded value. An empty file therefore
  // counts as damaged, unlike an absent one.
  auto marks = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (marks.is_discarded() || !marks.is_object()) return fail("收据编号记录 " + file + " 已损坏，无法继续编号");
  // readReceiptMark converts the value without a check of its own and relies on this one. A single
  // bad year stops the numbering for every year.
  for (const auto& [year, last] : marks.items()) {
    if (!last.is_number_integer()) return fail("收据编号记录 " + file + " 已损坏，无法继续编号");
  }
  return marks;
}

// The receipt with its settings, for a print: it must exist and be valid.
struct Printable {
  // Both members are copies, so they stay usable after printable() has let the store go.
  Receipt receipt;
  ReceiptSettings settings;
};
Result<Printable> printable(const App& app, int64_t id) {
  // The lease ends when this function returns, so the dialogs, rendering and printing that follow
  // do not hold the store.
  auto store = app.requireStore();
  if (!store) return std::unexpected(store.error());
  auto r = (*store)->GetReceipt(id);
  if (!r) return std::unexpected(r.error());
  // Two layers are tested: r itself fails when the query fails, while *r is empty when the query
  // worked but found no such receipt.
  if (!*r) return fail("收据不存在");
  if ((*r)->Status != "valid") return fail("该收据已作废");
  auto s = (*store)->GetReceiptSettings();
  if (!s) return std::unexpected(s.error());
  return Printable{**r, *s};
}

// Takes the store anew, because the lease from printable() has ended by now. Call it only once the
// document has been written or printed, since the count decides whether the next copy is marked as
// a reprint.
Status countPrint(const App& app, int64_t id) {
  auto store = app.requireStore();
  if (!store) return std::unexpected(store.error());
  return (*store)->MarkReceiptPrinted(id);
}

}  // namespace

const ReceiptWords& receiptWords(std::string_view kind) {
  // The strings follow the field order of ReceiptWords, so a new field needs its text at the same
  // place in all three kinds. The bill's last two are empty because receiptCopy lists the four
  // fees instead.
  static const ReceiptWords bill{"收款收据", "收据",   "账单收据",   "交款人", "收款方式",
                                 "收款日期", "收款人", "交款人签字", "",       ""};
  static const ReceiptWords deposit{"押金收据", "押金收据", "押金收据",   "交款人", "收款方式",
                                    "收款日期", "收款人",   "交款人签字", "押金",   "租房押金，退租时按结算退还"};
  static const ReceiptWords refund{"退款收据", "退款收据", "退款收据",   "领款人", "退款方式",
                                   "退款日期", "退款人",   "领款人签字", "退款",   "退租结算退还款项"};
  if (kind == "deposit") return deposit;
  if (kind == "refund") return refund;
  return bill;
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is replaced once, so the ampersand of an entity just added is never
  // escaped again. The bytes of Chinese text in UTF-8 match no case and pass through unchanged.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

PdfJob receiptDocument(const Receipt& r, const ReceiptSettings& s, int64_t printNo) {
  // Any paper other than "a4x2" falls to the single A5 copy. The two copies on A4 share one
  // printNo, because together they are one print.
  const bool twoCopies = s.Paper == "a4x2";
  std::string body;
  if (twoCopies) {
    body = receiptCopy(r, s, printNo, "存根联") +
           "<p align=\"center\" style=\"color:#888888;\">- - - - - - - - - - - - - - 沿此线裁开 - - - - - - - - - - - "
           "- - -</p>" +
           receiptCopy(r, s, printNo, "交款人联");
  } else {
    body = receiptCopy(r, s, printNo, "");
  }
  // The number is escaped inside the HTML but left plain in .title, which is the PDF's own title
  // and not markup.
  return PdfJob{.html = "<html><head><meta charset=\"utf-8\"><title>" + escapeHtml(r.ReceiptNo) +
                        "</title></head><body style=\"font-size:10pt;\">" + body + "</body></html>",
                .title = r.ReceiptNo,
                .pageSize = twoCopies ? "A4" : "A5",
                .landscape = !twoCopies,
                .marginsMm = 10};
}

std::string receiptMarkPath(const std::string& dbPath) { return folderOf(dbPath) + "/receipt_seq.json"; }

Result<int64_t> readReceiptMark(const std::string& file, const std::string& year) {
  auto marks = readMarks(file);
  if (!marks) return std::unexpected(marks.error());
  auto it = marks->find(year);
  return it == marks->end() ? 0 : it->get<int64_t>();
}

// Sets last without comparing it with the old mark, so the caller must not pass a lower number.
// The present file is read first to carry the other years over, and a damaged one stops the write
// instead of being replaced.
Status keepReceiptMark(const std::string& file, const std::string& year, int64_t last) {
  auto marks = readMarks(file);
  if (!marks) return std::unexpected(marks.error());
  (*marks)[year] = last;
  // The new text goes to a pending file, and a failed write returns before commit, so the existing
  // marks are not replaced by half a file.
  auto pending = PendingFile::beside(file);
  if (!pending) return fail("保存收据编号记录失败", pending.error());
  if (auto ok = writeAll(pending->fd(), marks->dump() + "\n"); !ok) return fail("保存收据编号记录失败", ok.error());
  if (auto ok = pending->commit(); !ok) return fail("保存收据编号记录失败", ok.error());
  return {};
}

Status receiptsSheet(Store& store, xlsx::Workbook& wb) {
  auto list = store.ListReceipts(ReceiptFilter{});
  if (!list) return std::unexpected(list.error());
  // Headings and cells are matched by position alone, 19 of each. A new column must be added at
  // the same place in both lists.
  return wb.writeSheet("收据",
                       {"编号", "开具时间", "租客", "房源", "账期", "租金", "水费", "电费", "其他", "合计", "大写",
                        "收款日期", "收款方式", "收款人", "状态", "作废原因", "打印次数", "备注", "收据类型"},
                       xlsx::Rows{list->size(), [&](size_t i, std::vector<xlsx::Cell>& row) {
                                    const Receipt& r = (*list)[i];
                                    row = {r.ReceiptNo,
                                           r.IssuedAt,
                                           r.TenantName,
                                           r.HouseName,
                                           r.BillMonth,
                                           r.RentFee,
                                           r.WaterFee,
                                           r.ElecFee,
                                           r.OtherFee,
                                           r.TotalFee,
                                           r.TotalUpper,
                                           r.PaidDate,
                                           r.PayMethod,
                                           r.Payee,
                                           std::string(r.Status == "valid" ? "有效" : "作废"),
                                           r.VoidReason,
                                           r.PrintCount,
                                           r.Remark,
                                           std::string(receiptWords(r.Kind).label)};
                                  }});
}

Result<ReceiptSettings> App::GetReceiptSettings(const Caller& caller) { return caller.store->GetReceiptSettings(); }

// The limits are tested on the trimmed values, and those are what is stored. Lengths count code
// points, so a title of 30 Chinese characters, 90 bytes in UTF-8, still fits. An empty payee is
// accepted here because issue() fills it in later.
Status App::SaveReceiptSettings(const Caller& caller, const ReceiptSettings& input) {
  ReceiptSettings s{.Title = text::Trim(input.Title),
                    .Prefix = text::Trim(input.Prefix),
                    .Payee = text::Trim(input.Payee),
                    .Paper = input.Paper,
                    .OpenAfter = input.OpenAfter};
  if (!isPrefix(s.Prefix)) return fail("收据编号前缀只能包含字母和数字，最多 6 位");
  if (text::CodePointCount(s.Title) > 30) return fail("收据抬头不能超过 30 字");
  if (text::CodePointCount(s.Payee) > 20) return fail(kPayeeTooLong);
  if (s.Paper != "a5" && s.Paper != "a4x2") return fail("收据纸张不正确");
  return caller.store->SaveReceiptSettings(s);
}

// The kind travels with the id, since the same number may belong to a bill, a deposit or a
// settlement.
Result<std::optional<Receipt>> App::GetBillReceipt(const Caller& caller, int64_t billId) {
  return caller.store->GetValidReceipt("bill", billId);
}

namespace {

// Issues a receipt for the source of the kind (voiding `voiding` first when it is a reissue): the
// issuer's fields are checked inside the store's transaction, after the source's own checks.
Result<Receipt> issue(const Caller& caller, const std::string& kind, int64_t refId, const ReceiptInput& input,
                      int64_t voiding, const std::string& reason) {
  auto settings = caller.store->GetReceiptSettings();
  if (!settings) return std::unexpected(settings.error());
  const std::string markFile = receiptMarkPath(caller.store->Path());
  // The callbacks capture local variables by reference, so they may run only while the store's
  // IssueReceipt call below is in progress. check is left empty here and set next.
  ReceiptIssue job{
      .input = input,
      .prefix = settings->Prefix,
      .issuedBy = caller.user.Username,
      .check = {},
      .mark = [&](const std::string& year) { return readReceiptMark(markFile, year); },
      .keepMark = [&](const std::string& year, int64_t last) { return keepReceiptMark(markFile, year, last); },
      .voiding = voiding,
      .voidReason = reason};
  // Changes its argument in place: the trimmed fields and the filled-in payee replace what the
  // page sent.
  job.check = [&](ReceiptInput& in) -> Status {
    in.PayMethod = text::Trim(in.PayMethod);
    if (!isPayMethod(in.PayMethod)) return fail("收款方式不正确");
    in.Payee = text::Trim(in.Payee);
    // The payee falls back in order to the one in the settings and then to the signed-in user's
    // name, each only while the field is still empty. The length is tested afterwards, so a user
    // name of 21 characters taken as the default is refused too.
    if (in.Payee.empty()) in.Payee = settings->Payee;
    if (in.Payee.empty()) in.Payee = caller.user.Username;
    if (in.Payee.empty()) return fail("请填写收款人");
    if (text::CodePointCount(in.Payee) > 20) return fail(kPayeeTooLong);
    in.Remark = text::Trim(in.Remark);
    if (text::CodePointCount(in.Remark) > 100) return fail("备注不能超过 100 字");
    return {};
  };
  return caller.store->IssueReceipt(kind, refId, job);
}

}  // namespace

// A voiding id of 0 with an empty reason marks a plain issue, where no earlier receipt is voided.
Result<Receipt> App::IssueReceipt(const Caller& caller, int64_t billId, const ReceiptInput& input) {
  return issue(caller, "bill", billId, input, 0, "");
}

// id names the old receipt, not its source. The copied fields pass through the same checks as new
// input, and a payee already on the old receipt wins over the default in the settings.
Result<Receipt> App::ReissueReceipt(const Caller& caller, int64_t id, const std::string& reason) {
  auto old = caller.store->GetReceipt(id);
  if (!old) return std::unexpected(old.error());
  if (!*old) return fail("收据不存在");
  // The new receipt keeps what the issuer filled in; the amounts come from the source as it is now,
  // read as the old receipt's kind: a deposit's or a settlement's id is no bill id.
  const Receipt& r = **old;
  return issue(caller, r.Kind, r.RefID, ReceiptInput{r.PayMethod, r.Payee, r.Remark}, id, reason);
}

Result<std::optional<Receipt>> App::GetDepositReceipt(const Caller& caller, int64_t depositId) {
  return caller.store->GetValidReceipt("deposit", depositId);
}

Result<Receipt> App::IssueDepositReceipt(const Caller& caller, int64_t depositId, const ReceiptInput& input) {
  return issue(caller, "deposit", depositId, input, 0, "");
}

// A refund receipt hangs on a settlement, so this id is the settlement's and not that of the
// deposit or a bill.
Result<std::optional<Receipt>> App::GetRefundReceipt(const Caller& caller, int64_t settlementId) {
  return caller.store->GetValidReceipt("refund", settlementId);
}

Result<Receipt> App::IssueRefundReceipt(const Caller& caller, int64_t settlementId, const ReceiptInput& input) {
  return issue(caller, "refund", settlementId, input, 0, "");
}

Result<std::vector<Receipt>> App::ListReceipts(const Caller& caller, const ReceiptFilter& filter) {
  return caller.store->ListReceipts(filter);
}

Status App::VoidReceipt(const Caller& caller, int64_t id, const std::string& reason) {
  return caller.store->VoidReceipt(id, reason);
}

// Takes a SessionUser and no Caller, so the store is free while the dialog waits for the user. The
// order matters: read the receipt, ask for the path, write and commit the file, then count the
// print.
Result<std::string> App::SaveReceiptPdf(const SessionUser&, int64_t id) {
  auto p = printable(*this, id);
  if (!p) return std::unexpected(p.error());
  if (!ctx_) return fail(kNoDialog);
  const Receipt& r = p->receipt;
  std::string name = std::string(receiptWords(r.Kind).file) + "_" + r.ReceiptNo + "_" + r.HouseName;
  // A bill for 2024-05 gets a name ending in _2024-05.pdf; a receipt without a month ends with the
  // house name.
  if (!r.BillMonth.empty()) name += "_" + r.BillMonth;
  // Cleaned after joining, because the house name is free text and may hold characters a file name
  // cannot.
  name = sanitizeFileName(name + ".pdf");
  auto chosen = ctx_->saveFileDialog("保存收据", name, kPdfFilter, "pdf");
  if (!chosen) return std::unexpected(chosen.error());
  // Cancelling is no error: the empty path tells the caller that nothing was written, and the
  // print is not counted.
  if (text::Trim(*chosen).empty()) return std::string();
  const std::string path = withSuffix(*chosen, ".pdf");

  // Opened before rendering, so a folder that cannot be written to fails the call before the PDF
  // is drawn.
  auto pending = PendingFile::beside(path);
  if (!pending) return fail("生成收据 PDF 失败", pending.error());
  // PrintCount holds the prints already finished, so this one is the next. A count of 0 gives
  // print 1 without a mark; a count of 1 gives print 2, marked 补打（第 2 次）.
  auto pdf = ctx_->renderPdf(receiptDocument(r, p->settings, r.PrintCount + 1));
  if (!pdf) return fail("生成收据 PDF 失败", pdf.error());
  if (auto ok = writeAll(pending->fd(), *pdf); !ok) return fail("生成收据 PDF 失败", ok.error());
  if (auto ok = pending->commit(); !ok) return fail("生成收据 PDF 失败", ok.error());
  // Counted only after the commit, so a failed save leaves the count alone. When the counting
  // itself fails, the call reports that error although the PDF is already in place.
  if (auto ok = countPrint(*this, id); !ok) return std::unexpected(ok.error());
  // The file is saved either way; a desktop that cannot open it leaves the path on screen.
  if (p->settings.OpenAfter) (void)ctx_->openWithDefaultProgram(path);
  return path;
}

// Follows the same path as SaveReceiptPdf, with the print dialog in place of a file: the store is
// held only to read the receipt and again to count the print.
Result<bool> App::PrintReceipt(const SessionUser&, int64_t id) {
  auto p = printable(*this, id);
  if (!p) return std::unexpected(p.error());
  if (!ctx_) return fail(kNoDialog);
  auto printed = ctx_->printDocument(receiptDocument(p->receipt, p->settings, p->receipt.PrintCount + 1));
  if (!printed) return fail("打印收据失败", printed.error());
  // A cancelled dialog gives false and leaves the count as it was, so the next print is not marked
  // as a repeat on its account.
  if (!*printed) return false;
  if (auto ok = countPrint(*this, id); !ok) return std::unexpected(ok.error());
  return true;
}

}  // namespace domus
