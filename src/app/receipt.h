#pragma once
// Receipts beyond their bound methods: the printed page, the number mark kept beside the
// database, and the receipts sheet of the companion export.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/platform.h"
#include "app/workbook.h"
#include "base/result.h"
#include "store/store.h"

namespace domus {

// The means of payment a receipt may name.
inline constexpr const char* kPayMethods[] = {"现金", "微信", "支付宝", "银行转账", "其他"};

// What a receipt of a kind ("bill", "deposit", "refund") is called and what its parts say; a
// refund is money paid to the tenant, so the tenant is the one who takes it. Any other kind reads
// as a bill's.
struct ReceiptWords {
  const char* title;  // the heading, after the header text
  const char* file;   // the start of the saved file's name
  const char* label;  // its kind in the receipts sheet
  const char* payer;  // the tenant's part
  const char* means;
  const char* date;
  const char* payee;   // the landlord's part
  const char* signer;  // the tenant's signature
  const char* item;    // the one line of a deposit or a refund
  const char* detail;
};
const ReceiptWords& receiptWords(std::string_view kind);

// Text for HTML: &, <, >, " and ' as entities.
std::string escapeHtml(std::string_view text);

// The receipt as a document for its printNo-th print (from the 2nd on it is marked
// 补打（第 n 次）), on the settings' paper: A5 landscape, or A4 with the stub and the payer's copy.
PdfJob receiptDocument(const Receipt& receipt, const ReceiptSettings& settings, int64_t printNo);

// receipt_seq.json beside the database: the highest receipt number given in each year, which a
// restore of the database cannot take back.
std::string receiptMarkPath(const std::string& dbPath);
// The year's mark; 0 when the file or the year is not there yet.
Result<int64_t> readReceiptMark(const std::string& file, const std::string& year);
// Sets the year's mark, keeping the other years; the file is replaced whole.
Status keepReceiptMark(const std::string& file, const std::string& year, int64_t last);

// The receipts sheet (收据) of the companion export, every receipt newest first.
Status receiptsSheet(Store& store, xlsx::Workbook& wb);

}  // namespace domus
