/*
 * Works out a move-out settlement from its input alone. Bills are checked for a treatment first,
 * then bills, utilities and other deductions are summed against the deposit, and the net becomes a
 * refund or a shortfall. A refusal returns early with the figures incomplete, so read refusal
 * before them.
 */
#include "store/settle.h"

#include <algorithm>
#include <cstdlib>

#include "text/text.h"

namespace domus::settle {

bool isTreatment(const std::string& t) { return t == "deduct" || t == "collect" || t == "waive" || t == "debt"; }

std::string yuan(int64_t cents) {
  return std::string(cents < 0 ? "-" : "") + "¥" + text::GroupedCents(cents < 0 ? -cents : cents);
}

Outcome compute(const Input& in) {
  Outcome out;
  auto untreated =
      std::count_if(in.bills.begin(), in.bills.end(), [](const BillItem& b) { return !isTreatment(b.treatment); });
  if (untreated > 0) {
    out.refusal =
        "还有 " + std::to_string(untreated) + " 笔未收账单未选择处理方式（抵扣押金 / 现场收取 / 免除 / 记为欠款）";
    return out;
  }
  for (const auto& b : in.bills) {
    if (b.treatment == "debt") out.debt += b.cents;
    if (b.treatment != "deduct") continue;
    // Returns are not counted here: with 1000 held, bills of 600 and 500 refuse the second, as 400
    // is left.
    if (in.held - out.deducted < b.cents) {
      out.refusal = "押金余额不足以抵扣 " + b.month + " 账单（" + yuan(b.cents) + "），请改为现场收取或记为欠款";
      return out;
    }
    out.deducted += b.cents;
  }
  if (in.utility > 0) {
    // Unlike a bill's, an empty treatment here means deduct.
    if (in.utilityTreatment == "debt")
      out.debt += in.utility;
    else if (in.utilityTreatment == "deduct" || in.utilityTreatment.empty())
      out.deducted += in.utility;
  }
  for (int64_t k : in.kept) out.deducted += k;
  for (int64_t r : in.returns) out.returned += r;
  int64_t net = in.held - out.deducted + out.returned;
  if (net >= 0) {
    out.refund = net;
    // Deductions use up the deposit first: held 1000, deducted 1200, returned 500 gives net 300,
    // all of it prepaid.
    out.prepaidBack = std::min(out.returned, net);
    out.depositBack = net - out.prepaidBack;
  } else {
    out.shortfall = -net;
    if (!in.shortfallReceived) out.debt += out.shortfall;
  }
  return out;
}

}  // namespace domus::settle
