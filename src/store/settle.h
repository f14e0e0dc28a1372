#pragma once
// The arithmetic of a move-out settlement, in cents, apart from the store so that its cases can be
// checked one by one.
#include <cstdint>
#include <string>
#include <vector>

namespace domus::settle {

// An unpaid bill, oldest month first; treatment "deduct", "collect", "waive", "debt" or "" (none).
struct BillItem {
  int64_t id = 0;
  std::string month;
  int64_t cents = 0;
  std::string treatment;
};

struct Input {
  int64_t held = 0;
  std::vector<BillItem> bills;
  int64_t utility = 0;  // the move-out utilities
  std::string utilityTreatment;
  std::vector<int64_t> kept;     // damage, cleaning and other deductions
  std::vector<int64_t> returns;  // prepaid rent and the like paid back
  bool shortfallReceived = false;
};

struct Outcome {
  int64_t deducted = 0;  // everything kept from the deposit
  int64_t returned = 0;
  int64_t refund = 0;     // held - deducted + returned, when not negative
  int64_t shortfall = 0;  // what the tenant still owes on the settlement otherwise
  int64_t debt = 0;       // bills and utilities left owed, and a shortfall not received
  // How the refund splits: the prepaid part goes back as itself, the rest as deposit.
  int64_t depositBack = 0;
  int64_t prepaidBack = 0;
  // The first refusal: bills without a treatment, or a bill the deposit left cannot cover.
  std::string refusal;
};

bool isTreatment(const std::string& t);

// Bills are deducted oldest first and only whole: a bill the deposit left cannot cover is refused.
// The utilities and the other deductions are taken after them and may go past the deposit.
Outcome compute(const Input& in);

// "¥1,200.00".
std::string yuan(int64_t cents);

}  // namespace domus::settle
