#pragma once
// The arithmetic of meter billing, in whole numbers so that no binary fraction ever decides a cent:
// readings and usage in hundredths, prices in ten-thousandths of a yuan, fees in cents.
#include <cstdint>
#include <optional>
#include <string>

#include "store/records.h"

namespace domus::meter {

inline constexpr int64_t kReadingScale = 100;
inline constexpr int64_t kPriceScale = 10000;
// The largest reading a meter shows, in hundredths.
inline constexpr int64_t kMaxReading = 99'999'999 * kReadingScale;
// The highest unit price, in ten-thousandths.
inline constexpr int64_t kMaxPrice = 100 * kPriceScale;

// The value as a whole number of 1/scale units, or nothing when it has more decimals than the
// scale holds. A double's own noise (1199.9 × 100 = 119990.00000000001) is not a decimal.
std::optional<int64_t> fixedPoint(double value, int64_t scale);

// The nearest whole number of 1/scale units; for values already checked by fixedPoint.
int64_t units(double value, int64_t scale);

// What the meter counted since the previous reading. A replaced or rolled-over meter counts up to
// the old meter's final reading, then on the new one from its start.
inline int64_t usage(int64_t prev, int64_t cur, bool reset, int64_t oldFinal, int64_t newStart) {
  return reset ? (oldFinal - prev) + (cur - newStart) : cur - prev;
}

// Half a cent and up rounds up: usage in hundredths × price in ten-thousandths is in millionths.
// Yuan as whole cents (as units() rounds them), and back.
inline int64_t toCents(double yuan) { return units(yuan, 100); }
inline double fromCents(int64_t cents) { return static_cast<double>(cents) / 100; }

inline int64_t feeCents(int64_t usage100, int64_t price10000) { return (usage100 * price10000 + 5000) / 10000; }

// The number with trailing zeros trimmed: 120000 at scale 100 is "1200", 119990 is "1199.9".
std::string trimmed(int64_t value, int64_t scale);

// The number trimmed, then given at least `decimals` decimals: 50000 at scale 10000 with 2 is "5.00".
std::string withDecimals(int64_t value, int64_t scale, size_t decimals);

// The text of a cent amount with two decimals: 7750 is "77.50".
std::string cents(int64_t value);

// What one utility's fee on a bill was worked out from: readings and usage in hundredths, the
// price in ten-thousandths, and whether the meter was replaced or rolled over in between.
struct FeeReadings {
  int64_t prev = 0, cur = 0, usage = 0, price = 0;
  bool reset = false;
  const char* unit = "";  // 吨 or 度
};
// The bill's fees that still say what its calculation computed. A utility the calculation did not
// price has none, nor one whose fee was typed over afterwards: the readings no longer explain it.
struct BillReadings {
  std::optional<FeeReadings> water, elec;
};
BillReadings billReadings(const BillMeter& calculation, const Bill& bill);

// A real month: YYYY-MM with a month from 01 to 12.
bool isMonth(const std::string& month);

}  // namespace domus::meter
