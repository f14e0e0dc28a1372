// Meter billing: the houses' meters, their readings, and the calculation each bill carries.
#include "store/meter.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "store/dates.h"
#include "store/store.h"
#include "text/text.h"

namespace domus {

namespace meter {

// Scales the value and accepts it only if it lands on a whole number, give or take floating-point
// noise. At scale 100, 12.34 gives 1234, while 12.345 scales to 1234.5 and gives nullopt. The
// tolerance is 1e-6 and grows with the scaled value once that passes 1000. NaN, infinities and
// anything beyond 9.0e15 are refused before the cast, so the cast cannot overflow.
std::optional<int64_t> fixedPoint(double value, int64_t scale) {
  double scaled = value * static_cast<double>(scale);
  if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e15) return std::nullopt;
  double whole = std::round(scaled);
  if (std::fabs(scaled - whole) > 1e-6 * std::max(1.0, std::fabs(scaled) * 1e-3)) return std::nullopt;
  return static_cast<int64_t>(whole);
}

// Rounds where fixedPoint would refuse, so extra decimals are dropped without an error. The
// rounding also removes binary noise: 0.1 + 0.2 at scale 100 gives exactly 30, which lets amounts
// be compared as integers.
int64_t units(double value, int64_t scale) { return std::llround(value * static_cast<double>(scale)); }

// Formats from integers alone, so no floating-point digits can appear. At scale 100, 1250 gives
// "12.5", 1200 gives "12" and -5 gives "-0.05". The scale must be a power of ten, because the
// number of decimals is taken from its count of digits.
std::string trimmed(int64_t value, int64_t scale) {
  std::string sign = value < 0 ? "-" : "";
  // Negating value + 1 and adding 1 back as unsigned keeps the smallest int64 from overflowing.
  uint64_t v = value < 0 ? uint64_t(-(value + 1)) + 1 : uint64_t(value);
  std::string out = sign + std::to_string(v / uint64_t(scale));
  uint64_t frac = v % uint64_t(scale);
  if (frac == 0) return out;
  std::string digits = std::to_string(frac);
  size_t width = std::to_string(scale).size() - 1;
  // Restores the leading zeros the integer lost: a fraction of 5 at scale 100 must read "05", or
  // 12.05 would come out as 12.5.
  digits.insert(0, width - digits.size(), '0');
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return out + "." + digits;
}

// Pads to at least this many decimals and never cuts: at scale 100 with two decimals, 1250 gives
// "12.50" and 1200 gives "12.00", but 1234 with one decimal stays "12.34".
std::string withDecimals(int64_t value, int64_t scale, size_t decimals) {
  std::string out = trimmed(value, scale);
  auto dot = out.find('.');
  size_t have = dot == std::string::npos ? 0 : out.size() - dot - 1;
  if (have >= decimals) return out;
  if (dot == std::string::npos) out += '.';
  return out + std::string(decimals - have, '0');
}

std::string cents(int64_t value) { return withDecimals(value, 100, 2); }

// Gives the readings behind each fee, separately for water and electricity. A utility gets none
// when the calculation did not price it, or when the bill's fee no longer equals the calculated
// one to the cent, since the readings would then not explain the amount.
BillReadings billReadings(const BillMeter& m, const Bill& b) {
  auto one = [](double prev, double cur, double usage, double price, double fee, bool reset, double billFee,
                const char* unit) -> std::optional<FeeReadings> {
    if (units(price, kPriceScale) <= 0 || units(fee, 100) != units(billFee, 100)) return std::nullopt;
    return FeeReadings{.prev = units(prev, kReadingScale),
                       .cur = units(cur, kReadingScale),
                       .usage = units(usage, kReadingScale),
                       .price = units(price, kPriceScale),
                       .reset = reset,
                       .unit = unit};
  };
  return {one(m.WaterPrev, m.WaterCur, m.WaterUsage, m.WaterPrice, m.WaterFee, m.WaterReset, b.WaterFee, "吨"),
          one(m.ElecPrev, m.ElecCur, m.ElecUsage, m.ElecPrice, m.ElecFee, m.ElecReset, b.ElecFee, "度")};
}

// The length is tested first, so the fixed indexes below stay in bounds. "2024-12" passes,
// "2024-13" and "2024-1" do not; the year may be any four digits.
bool isMonth(const std::string& m) {
  if (m.size() != 7 || m[4] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6})
    if (m[i] < '0' || m[i] > '9') return false;
  int month = (m[5] - '0') * 10 + (m[6] - '0');
  return month >= 1 && month <= 12;
}

}  // namespace meter

namespace {

using meter::kPriceScale;
using meter::kReadingScale;

constexpr const char* kNotMetered = "该房源未开启抄表计费，请先在「计量设置」中开启";
constexpr const char* kNoReading = "读数记录不存在";
constexpr const char* kNotLatest = "只能修改或删除该房源最近一次的读数";

// The values index the two-element arrays in applyOne, so they must stay 0 and 1.
enum class Utility { Water, Elec };
// Loops over this array test water first, so when both utilities fail the same check, the message
// is about water.
constexpr std::array kUtilities{Utility::Water, Utility::Elec};

struct Words {
  const char* meterName;  // 水表
  const char* usage;      // 用水
  const char* unit;       // 吨
  const char* price;      // 水费单价
};
Words words(Utility u) {
  return u == Utility::Water ? Words{"水表", "用水", "吨", "水费单价"} : Words{"电表", "用电", "度", "电费单价"};
}

// One utility's side of a reading, in hundredths.
struct Side {
  int64_t cur = 0;
  bool reset = false;
  // The two replacement figures have a meaning only with reset set; writeReading zeroes them
  // otherwise.
  int64_t oldFinal = 0;
  int64_t newStart = 0;
};
// Turns the stored doubles into whole hundredths, so that the order checks and subtractions on
// readings are exact.
Side side(const MeterReading& r, Utility u) {
  if (u == Utility::Water)
    return {meter::units(r.WaterReading, kReadingScale), r.WaterReset, meter::units(r.WaterOldFinal, kReadingScale),
            meter::units(r.WaterNewStart, kReadingScale)};
  return {meter::units(r.ElecReading, kReadingScale), r.ElecReset, meter::units(r.ElecOldFinal, kReadingScale),
          meter::units(r.ElecNewStart, kReadingScale)};
}
// Takes only the plain reading from prev; the reset flag and the replacement figures come from
// cur, because a meter change is recorded on the reading that follows it. ListReadings depends on
// this when it passes a prev with nothing but its two readings filled.
int64_t usageSince(const MeterReading& prev, const MeterReading& cur, Utility u) {
  Side s = side(cur, u);
  return meter::usage(side(prev, u).cur, s.cur, s.reset, s.oldFinal, s.newStart);
}
double asReading(int64_t hundredths) { return static_cast<double>(hundredths) / kReadingScale; }

// The column order is a contract with readReading, which reads by position. readingListSql repeats
// these 17 columns in the same order, so a change here has to be made in all three places.
constexpr const char* kReadingSelect =
    "SELECT r.id, r.house_id, h.building_name || '-' || h.room_no, r.reading_date, r.bill_month, r.kind, "
    "r.water_reading, r.elec_reading, r.water_reset, r.water_old_final, r.water_new_start, r.elec_reset, "
    "r.elec_old_final, r.elec_new_start, r.remark, r.created_at, r.created_by "
    "FROM meter_reading r JOIN house h ON h.id = r.house_id ";

// Fills only what the first 17 columns hold. The usage, billing and frozen fields are set by
// ListReadings, from the further columns of its own query.
MeterReading readReading(const db::Stmt& s) {
  MeterReading r;
  r.ID = s.int64(0);
  r.HouseID = s.int64(1);
  r.HouseName = s.text(2);
  r.ReadingDate = s.text(3);
  r.BillMonth = s.text(4);
  r.Kind = s.text(5);
  r.WaterReading = s.real(6);
  r.ElecReading = s.real(7);
  r.WaterReset = s.flag(8);
  r.WaterOldFinal = s.real(9);
  r.WaterNewStart = s.real(10);
  r.ElecReset = s.flag(11);
  r.ElecOldFinal = s.real(12);
  r.ElecNewStart = s.real(13);
  r.Remark = s.text(14);
  r.CreatedAt = s.text(15);
  r.CreatedBy = s.text(16);
  return r;
}

template <class... A>
Result<std::optional<MeterReading>> oneReading(const db::Lease& l, const std::string& where, const A&... args) {
  // The condition is joined to the SQL as it stands, so it must be fixed text with its values
  // passed as args. No matching row gives an empty optional, not an error.
  auto st = l.query(std::string(kReadingSelect) + where, args...);
  if (!st) return std::unexpected(st.error());
  return st->first(readReading);
}

// The id decides between readings of the same date, so the one with the higher id counts as later.
// Dates are compared as text, which gives the right order only for zero-padded YYYY-MM-DD.
// readingBefore and the list queries must keep this same order.
Result<std::optional<MeterReading>> latestReading(const db::Lease& l, int64_t houseId) {
  return oneReading(l, "WHERE r.house_id=? ORDER BY r.reading_date DESC, r.id DESC LIMIT 1", houseId);
}

// The house's reading just before this one, by date and then id.
Result<std::optional<MeterReading>> readingBefore(const db::Lease& l, const MeterReading& r) {
  // Strictly before, so a reading never finds itself. Reading 7 of 2024-03-01 is preceded by
  // reading 6 if that has the same date, otherwise by the latest one of an earlier day. The date
  // and id passed in must be the stored ones.
  return oneReading(l,
                    "WHERE r.house_id=?1 AND (r.reading_date < ?2 OR (r.reading_date = ?2 AND r.id < ?3)) "
                    "ORDER BY r.reading_date DESC, r.id DESC LIMIT 1",
                    r.HouseID, r.ReadingDate, r.ID);
}

// The month of a bill that uses the reading, as its current or its previous one.
Result<std::optional<std::string>> frozenBy(const db::Lease& l, int64_t readingId) {
  // One reading can close a month's bill and open the next one's, so several bills may match; the
  // earliest month is the one named to the user.
  auto st = l.query(
      "SELECT b.bill_month FROM bill_meter m JOIN rent_bill b ON b.id = m.bill_id "
      "WHERE m.reading_id = ?1 OR m.prev_reading_id = ?1 ORDER BY b.bill_month LIMIT 1",
      readingId);
  if (!st) return std::unexpected(st.error());
  return st->first([](const db::Stmt& s) { return s.text(0); });
}

// Succeeds only when neither a bill calculation nor a move-out settlement refers to the reading.
// Changing or deleting it after that would leave a charged amount that its readings no longer
// explain.
Status refuseFrozen(const db::Lease& l, int64_t readingId) {
  auto month = frozenBy(l, readingId);
  if (!month) return std::unexpected(month.error());
  if (*month) return fail("该读数已用于 " + **month + " 账单计费，如需修改请先在账单中撤销抄表计费");
  auto settled = l.scalar("SELECT COUNT(*) FROM settlement_line WHERE reading_id=?", readingId);
  if (!settled) return std::unexpected(settled.error());
  if (*settled > 0) return fail("该读数已用于退租结算，不能修改或删除");
  return {};
}

// waterOwn and elecOwn say whether the house's own price applies in place of the common one. The
// defaults stand for a house with no meters in use.
struct HouseMeterRow {
  bool water = false, elec = false;
  bool waterOwn = false, elecOwn = false;
  double waterPrice = 0, elecPrice = 0;
  bool any() const { return water || elec; }
  bool metered(Utility u) const { return u == Utility::Water ? water : elec; }
};

// A house without a house_meter row comes back as the default row, that is as not metered, so
// callers need only test any() or metered().
Result<HouseMeterRow> houseMeter(const db::Lease& l, int64_t houseId) {
  auto st = l.query(
      "SELECT water_metered, elec_metered, water_price_own, water_price, elec_price_own, elec_price "
      "FROM house_meter WHERE house_id=?",
      houseId);
  if (!st) return std::unexpected(st.error());
  auto row = st->first([](const db::Stmt& s) {
    // The struct lists its flags before its prices while the query pairs each flag with its price,
    // hence the indexes 0, 1, 2, 4, 3, 5.
    return HouseMeterRow{s.flag(0), s.flag(1), s.flag(2), s.flag(4), s.real(3), s.real(5)};
  });
  if (!row) return std::unexpected(row.error());
  return row->value_or(HouseMeterRow{});
}

// A stored price text; anything that is not a price in range reads as not set.
double parsePrice(const std::string& text) {
  std::string_view t = text::TrimView(text);
  if (t.empty()) return 0;
  // strtod needs a terminated string, which a view does not promise.
  std::string s(t);
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // The whole text has to be consumed, so "3.5x" reads as 0, as do -1, 101 and "nan"; exactly 100
  // is still accepted. Callers treat 0 as a missing price, so a bad setting stops billing and
  // never prices it wrongly.
  if (end != s.c_str() + s.size() || !std::isfinite(v) || v < 0 || v > 100) return 0;
  return v;
}

Result<MeterSettings> readSettings(const db::Lease& l) {
  auto st = l.query(
      "SELECT config_key, config_value FROM sys_config WHERE config_key IN ('meter_water_price', 'meter_elec_price')");
  if (!st) return std::unexpected(st.error());
  MeterSettings out;
  // The query lets through two keys only, which is why a row that is not the water price can be
  // taken as the electricity price.
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    (st->text(0) == "meter_water_price" ? out.WaterPrice : out.ElecPrice) = parsePrice(st->text(1));
  }
  return out;
}

// In ten-thousandths; 0 when the price is missing.
int64_t effectivePrice(const HouseMeterRow& m, const MeterSettings& s, Utility u) {
  // The flag decides, not the amount: a house marked as having its own price but holding 0 gives 0
  // and does not fall back to the common price. An own price of 3.5 gives 35000.
  double own = u == Utility::Water ? m.waterPrice : m.elecPrice;
  bool isOwn = u == Utility::Water ? m.waterOwn : m.elecOwn;
  return meter::units(isOwn ? own : (u == Utility::Water ? s.WaterPrice : s.ElecPrice), kPriceScale);
}

// The last two columns are the fees the bill carries now, beside the calculated ones in
// bill_meter. readBillMeter needs them to tell whether the bill was changed afterwards.
constexpr const char* kBillMeterSelect =
    "SELECT m.bill_id, m.reading_id, m.prev_reading_id, m.prev_date, m.cur_date, m.water_prev, m.water_cur, "
    "m.water_usage, m.water_price, m.water_fee, m.water_reset, m.elec_prev, m.elec_cur, m.elec_usage, m.elec_price, "
    "m.elec_fee, m.elec_reset, m.before_water_fee, m.before_elec_fee, m.applied_at, m.applied_by, b.water_fee, "
    "b.elec_fee FROM bill_meter m JOIN rent_bill b ON b.id = m.bill_id ";

BillMeter readBillMeter(const db::Stmt& s) {
  BillMeter m;
  m.BillID = s.int64(0);
  m.ReadingID = s.int64(1);
  m.PrevReadingID = s.int64(2);
  m.PrevDate = s.text(3);
  m.CurDate = s.text(4);
  m.WaterPrev = s.real(5);
  m.WaterCur = s.real(6);
  m.WaterUsage = s.real(7);
  m.WaterPrice = s.real(8);
  m.WaterFee = s.real(9);
  m.WaterReset = s.flag(10);
  m.ElecPrev = s.real(11);
  m.ElecCur = s.real(12);
  m.ElecUsage = s.real(13);
  m.ElecPrice = s.real(14);
  m.ElecFee = s.real(15);
  m.ElecReset = s.flag(16);
  m.BeforeWaterFee = s.real(17);
  m.BeforeElecFee = s.real(18);
  m.AppliedAt = s.text(19);
  m.AppliedBy = s.text(20);
  // Only a utility the calculation priced (price above 0) can have been changed by hand.
  m.ManualOverride = (m.WaterPrice > 0 && meter::toCents(s.real(21)) != meter::toCents(m.WaterFee)) ||
                     (m.ElecPrice > 0 && meter::toCents(s.real(22)) != meter::toCents(m.ElecFee));
  return m;
}

// ---- the apply rule ----

struct BillRow {
  // billsOf and UnapplyMeterCharge fill this by position, so the order of the fields matters.
  int64_t id = 0;
  double rent = 0, water = 0, elec = 0, other = 0;
  bool paid = false;
  int64_t houseId = 0;
  std::string houseName, tenantName;
  double fee(Utility u) const { return u == Utility::Water ? water : elec; }
};

// A houseId of 0 switches the house condition off. The house is found through the bill's tenant,
// and a bill whose tenant or house row is gone drops out of the joins. The sort order decides the
// order of skipped bills and which refusal is met first.
Result<std::vector<BillRow>> billsOf(const db::Lease& l, const std::string& month, int64_t houseId) {
  auto st = l.query(
      "SELECT b.id, b.rent_fee, b.water_fee, b.elec_fee, b.other_fee, b.is_paid, h.id, "
      "h.building_name || '-' || h.room_no, t.name FROM rent_bill b JOIN tenant t ON t.id = b.tenant_id "
      "JOIN house h ON h.id = t.house_id WHERE b.bill_month = ?1 AND (?2 = 0 OR h.id = ?2) "
      "ORDER BY h.building_name, h.room_no, b.id",
      month, houseId);
  if (!st) return std::unexpected(st.error());
  return st->collect([](const db::Stmt& s) {
    return BillRow{s.int64(0), s.real(1), s.real(2), s.real(3), s.real(4), s.flag(5), s.int64(6), s.text(7), s.text(8)};
  });
}

// Four cases: all defaults for a house without meters, counted with applied for a priced bill,
// counted with a reason for a skipped one, and a refusal that ends the whole run.
struct Outcome {
  bool counted = false;  // the house is metered
  bool applied = false;
  std::string reason;   // why the bill was skipped
  std::string refusal;  // a missing price: nothing may be written
};

Outcome skipped(const char* reason) {
  return Outcome{.counted = true, .applied = false, .reason = reason, .refusal = {}};
}

// Prices one bill from its month's reading and the reading before it. Every skip and refusal is
// decided before the first write, so a bill that is not applied keeps its fees and its bill_meter
// row untouched. The caller must hold the transaction, because the two writes at the end belong
// together.
Result<Outcome> applyOne(const db::Lease& l, const BillRow& b, const std::string& month, bool overwrite,
                         const std::string& who, const MeterSettings& settings) {
  auto m = houseMeter(l, b.houseId);
  if (!m) return std::unexpected(m.error());
  if (!m->any()) return Outcome{};
  // Comes before the overwrite rule, so a paid bill is never priced again, not even with overwrite
  // set.
  if (b.paid) return skipped("已收租");
  // Baseline and move-out readings are saved with an empty month and so cannot match here.
  // writeReading allows one reading per house and month.
  auto cur = oneReading(l, "WHERE r.house_id=? AND r.bill_month=?", b.houseId, month);
  if (!cur) return std::unexpected(cur.error());
  if (!*cur) return skipped("缺少本月读数");
  // The earlier reading may be of any kind, so a baseline serves as the starting figure of the
  // first bill.
  auto prev = readingBefore(l, **cur);
  if (!prev) return std::unexpected(prev.error());
  if (!*prev) return skipped("首次读数仅作起始");

  // Both prices are settled before anything is written: with water priced and electricity missing,
  // the bill is refused whole and not half priced. A utility without a meter keeps price 0, which
  // later marks its fee as not calculated.
  std::array<int64_t, 2> price{};
  for (Utility u : kUtilities) {
    if (!m->metered(u)) continue;
    price[size_t(u)] = effectivePrice(*m, settings, u);
    if (price[size_t(u)] <= 0)
      return Outcome{.counted = true,
                     .applied = false,
                     .reason = {},
                     .refusal = std::string("请先在系统设置中填写") + words(u).price};
  }

  auto existing = billMeterOf(l, b.id);
  if (!existing) return std::unexpected(existing.error());
  // Points into existing, which has to outlive every use of had.
  const BillMeter* had = *existing ? &**existing : nullptr;
  // Protects fees entered by hand. A fee that still equals the last calculation may be
  // recalculated; 36.00 over a calculated 35.00 skips the bill. Without an earlier calculation, 0
  // may be filled in, while 20.00 counts as typed by hand. One such fee skips the whole bill, the
  // other utility included.
  if (!overwrite) {
    for (Utility u : kUtilities) {
      if (!m->metered(u)) continue;
      int64_t onBill = meter::toCents(b.fee(u));
      bool priced = had && (u == Utility::Water ? had->WaterPrice : had->ElecPrice) > 0;
      if (priced && onBill != meter::toCents(u == Utility::Water ? had->WaterFee : had->ElecFee))
        return skipped("水电费已手工修改");
      if (!priced && onBill != 0) return skipped("已手工填写水电费");
    }
  }

  struct Priced {
    int64_t prev = 0, cur = 0, usage = 0, price = 0, fee = 0;
    bool reset = false;
    double billFee = 0;  // what the bill carries afterwards
  };
  std::array<Priced, 2> p{};
  for (Utility u : kUtilities) {
    Priced& x = p[size_t(u)];
    // Set before the metered test, so a utility without a meter carries its present fee into the
    // new total.
    x.billFee = b.fee(u);
    if (!m->metered(u)) continue;
    x.prev = side(**prev, u).cur;
    x.cur = side(**cur, u).cur;
    x.reset = side(**cur, u).reset;
    x.usage = usageSince(**prev, **cur, u);
    x.price = price[size_t(u)];
    x.fee = meter::feeCents(x.usage, x.price);
    // The stored fee is made from whole cents, so a later run compares it with the bill and finds
    // them equal unless someone changed the bill.
    x.billFee = meter::fromCents(x.fee);
  }
  const Priced& w = p[size_t(Utility::Water)];
  const Priced& e = p[size_t(Utility::Elec)];
  // The rent stays as stored (generation keeps it unrounded); the total is rounded as a save rounds it.
  double total = text::RoundMoney(b.rent + w.billFee + e.billFee + b.other);
  // The total is written with the fees it is made of, so the bill adds up after this one
  // statement.
  if (auto ok = l.run("UPDATE rent_bill SET water_fee=?, elec_fee=?, total_fee=? WHERE id=?", w.billFee, e.billFee,
                      total, b.id);
      !ok)
    return std::unexpected(ok.error());

  // An unpriced utility keeps the bill's fee in its columns, so the row always shows what was billed.
  auto column = [](const Priced& x) { return x.price > 0 ? meter::fromCents(x.fee) : x.billFee; };
  // A repeated run keeps the fees saved by the first one. If a bill went from 20.00 to 35.00 and
  // is now recalculated to 40.00, undoing must bring back 20.00, not 35.00.
  double beforeWater = had ? had->BeforeWaterFee : b.water;
  double beforeElec = had ? had->BeforeElecFee : b.elec;
  // Copies the readings, dates and prices into the row, so the bill keeps the figures it was
  // charged by even if prices change later. The two reading ids are what frozenBy looks for, so
  // this write also locks both readings. A repeated run replaces the bill's earlier row.
  if (auto ok = l.run(
          "INSERT OR REPLACE INTO bill_meter(bill_id, reading_id, prev_reading_id, prev_date, cur_date, water_prev, "
          "water_cur, water_usage, water_price, water_fee, water_reset, elec_prev, elec_cur, elec_usage, elec_price, "
          "elec_fee, elec_reset, before_water_fee, before_elec_fee, applied_at, applied_by) "
          "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
          b.id, (*cur)->ID, (*prev)->ID, (*prev)->ReadingDate, (*cur)->ReadingDate, asReading(w.prev), asReading(w.cur),
          asReading(w.usage), double(w.price) / kPriceScale, column(w), w.reset, asReading(e.prev), asReading(e.cur),
          asReading(e.usage), double(e.price) / kPriceScale, column(e), e.reset, beforeWater, beforeElec, dates::Now(),
          who);
      !ok)
    return std::unexpected(ok.error());
  return Outcome{.counted = true, .applied = true, .reason = {}, .refusal = {}};
}

struct BillOutcome {
  BillRow bill;
  Outcome outcome;
};

// The rule over the month's bills (of one house, or of all when houseId is 0). Stops at the first
// refusal, which the caller turns into its answer before anything is committed.
Result<std::vector<BillOutcome>> applyMonth(const db::Lease& l, const std::string& month, int64_t houseId,
                                            bool overwrite, const std::string& who) {
  // Read once for the run, so all bills of the month are priced from the same common prices.
  auto settings = readSettings(l);
  if (!settings) return std::unexpected(settings.error());
  auto bills = billsOf(l, month, houseId);
  if (!bills) return std::unexpected(bills.error());
  std::vector<BillOutcome> out;
  for (const auto& b : *bills) {
    auto o = applyOne(l, b, month, overwrite, who, *settings);
    if (!o) return std::unexpected(o.error());
    // The refused bill is added before the loop stops, so a refusal is always the last entry and
    // the caller sees it.
    out.push_back({b, *o});
    if (!o->refusal.empty()) break;
  }
  return out;
}

// ---- saving a reading ----

Status checkValue(double v) {
  // The order picks the message. NaN is not below 0 and gets past this test, but fixedPoint then
  // refuses it. -0.5 is reported as negative, 1.234 as having too many decimals.
  if (v < 0) return fail("读数不能为负数");
  auto fixed = meter::fixedPoint(v, kReadingScale);
  if (!fixed) return fail("读数最多保留两位小数");
  if (*fixed > meter::kMaxReading) return fail("读数过大，请核对");
  return {};
}

// Checks one reading in the documented order and writes it; gives it as stored, with its id.
Result<MeterReading> writeReading(const db::Lease& l, MeterReading r, const std::string& who) {
  if (r.HouseID <= 0) return fail("请选择房源");
  // The lookup serves twice: no row means the house does not exist, and the name found goes back
  // to the caller with the reading.
  auto name = l.query("SELECT building_name || '-' || room_no FROM house WHERE id=?", r.HouseID);
  if (!name) return std::unexpected(name.error());
  auto houseName = name->first([](const db::Stmt& s) { return s.text(0); });
  if (!houseName) return std::unexpected(houseName.error());
  if (!*houseName) return fail("房源不存在");
  r.HouseName = **houseName;
  auto m = houseMeter(l, r.HouseID);
  if (!m) return std::unexpected(m.error());
  if (!m->any()) return fail(kNotMetered);

  r.ReadingDate = text::Trim(r.ReadingDate);
  if (r.ReadingDate.empty()) return fail("请填写抄表日期");
  if (!dates::ParseDate(r.ReadingDate)) return fail("抄表日期格式应为 YYYY-MM-DD");
  // A text comparison, valid because the format was checked just before. Today itself is allowed.
  if (r.ReadingDate > dates::Today()) return fail("抄表日期不能晚于今天");

  // These two kinds belong to no bill, and the empty month is what keeps applyOne and afterSave
  // from pricing them. Any other kind, an empty one included, becomes regular.
  if (r.Kind == "baseline" || r.Kind == "moveout") {
    r.BillMonth.clear();
  } else {
    r.Kind = "regular";
    r.BillMonth = text::Trim(r.BillMonth);
    // Takes the month from the date, so 2024-03-05 gives 2024-03. This relies on the date having
    // been checked above.
    if (r.BillMonth.empty()) r.BillMonth = r.ReadingDate.substr(0, 7);
    if (!meter::isMonth(r.BillMonth)) return fail("账期格式应为 YYYY-MM");
  }

  // Without a reset the replacement figures mean nothing. Clearing them before the value checks
  // keeps leftover input from causing an error or being stored.
  if (!r.WaterReset) r.WaterOldFinal = r.WaterNewStart = 0;
  if (!r.ElecReset) r.ElecOldFinal = r.ElecNewStart = 0;
  // All six figures are checked, also those of a utility the house does not meter, because all of
  // them are stored.
  for (double v : {r.WaterReading, r.ElecReading, r.WaterOldFinal, r.WaterNewStart, r.ElecOldFinal, r.ElecNewStart})
    if (auto ok = checkValue(v); !ok) return std::unexpected(ok.error());

  std::optional<MeterReading> prev;
  if (r.ID != 0) {
    // The house is part of the condition, so an edit cannot move a reading to another house; a
    // mismatch is answered as not found.
    auto existing = oneReading(l, "WHERE r.id=? AND r.house_id=?", r.ID, r.HouseID);
    if (!existing) return std::unexpected(existing.error());
    if (!*existing) return fail(kNoReading);
    auto latest = latestReading(l, r.HouseID);
    if (!latest) return std::unexpected(latest.error());
    // The next reading's usage is counted from this one, so changing an older reading would shift
    // a later period as well.
    if (!*latest || (*latest)->ID != r.ID) return fail(kNotLatest);
    if (auto ok = refuseFrozen(l, r.ID); !ok) return std::unexpected(ok.error());
    // Searches from the stored date, not the new one. With readings of 03-01 and 04-01, moving the
    // second to 02-15 must still be compared with 03-01 and refused; a search from 02-15 would
    // pass over it.
    auto before = readingBefore(l, **existing);
    if (!before) return std::unexpected(before.error());
    prev = *before;
    // The UPDATE below does not touch these two; they are copied so that the returned reading
    // matches the stored row.
    r.CreatedAt = (*existing)->CreatedAt;
    r.CreatedBy = (*existing)->CreatedBy;
  } else {
    auto latest = latestReading(l, r.HouseID);
    if (!latest) return std::unexpected(latest.error());
    prev = *latest;
    r.CreatedAt = dates::Now();
    r.CreatedBy = who;
  }
  // The same day is allowed, since the id then settles the order. Without this check a new reading
  // could land before the latest one and change usage already counted.
  if (prev && r.ReadingDate < prev->ReadingDate)
    return fail("抄表日期不能早于该房源最近一次抄表日期 " + prev->ReadingDate);
  if (!r.BillMonth.empty()) {
    // Leaves out the reading itself, so saving an edit under its own month is not a conflict. A
    // new reading has ID 0 here, and every stored row of the month counts.
    auto taken = l.scalar("SELECT COUNT(*) FROM meter_reading WHERE house_id=? AND bill_month=? AND id<>?", r.HouseID,
                          r.BillMonth, r.ID);
    if (!taken) return std::unexpected(taken.error());
    if (*taken > 0) return fail("该房源 " + r.BillMonth + " 已有抄表记录");
  }
  if (prev) {
    // An equal reading passes and means no usage. Both utilities go through this check before
    // either goes through the next, so a falling reading is reported ahead of a wrong old final
    // figure.
    for (Utility u : kUtilities) {
      Side s = side(r, u), before = side(*prev, u);
      if (m->metered(u) && !s.reset && s.cur < before.cur)
        return fail(std::string("本次") + words(u).meterName + "读数 " + meter::trimmed(s.cur, kReadingScale) +
                    " 小于上次读数 " + meter::trimmed(before.cur, kReadingScale) + "（" + prev->ReadingDate +
                    "）。如已换表或表数归零，请勾选“换表/归零”并填写旧表止码和新表起码");
    }
    // After a meter change usage has two parts, and these checks keep both from going negative.
    // With a last reading of 980, an old final of 1000, a new start of 0 and a current reading of
    // 15, the old meter adds 20 and the new one 15.
    for (Utility u : kUtilities) {
      Side s = side(r, u), before = side(*prev, u);
      if (m->metered(u) && s.reset && s.oldFinal < before.cur)
        return fail(std::string(words(u).meterName) + "旧表止码不能小于上次读数 " +
                    meter::trimmed(before.cur, kReadingScale));
    }
  }
  // Needs no earlier reading, so it also covers a house's first one.
  for (Utility u : kUtilities) {
    Side s = side(r, u);
    if (m->metered(u) && s.reset && s.cur < s.newStart)
      return fail(std::string("本次") + words(u).meterName + "读数不能小于新表起码 " +
                  meter::trimmed(s.newStart, kReadingScale));
  }

  // The house and the creation fields are left out of the update, because an edit may not change
  // them.
  if (r.ID != 0) {
    auto ok = l.run(
        "UPDATE meter_reading SET reading_date=?, bill_month=?, kind=?, water_reading=?, elec_reading=?, "
        "water_reset=?, "
        "water_old_final=?, water_new_start=?, elec_reset=?, elec_old_final=?, elec_new_start=?, remark=? WHERE id=?",
        r.ReadingDate, r.BillMonth, r.Kind, r.WaterReading, r.ElecReading, r.WaterReset, r.WaterOldFinal,
        r.WaterNewStart, r.ElecReset, r.ElecOldFinal, r.ElecNewStart, r.Remark, r.ID);
    if (!ok) return std::unexpected(ok.error());
    return r;
  }
  auto ok = l.run(
      "INSERT INTO meter_reading(house_id, reading_date, bill_month, kind, water_reading, elec_reading, water_reset, "
      "water_old_final, water_new_start, elec_reset, elec_old_final, elec_new_start, remark, created_at, created_by) "
      "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
      r.HouseID, r.ReadingDate, r.BillMonth, r.Kind, r.WaterReading, r.ElecReading, r.WaterReset, r.WaterOldFinal,
      r.WaterNewStart, r.ElecReset, r.ElecOldFinal, r.ElecNewStart, r.Remark, r.CreatedAt, r.CreatedBy);
  if (!ok) return std::unexpected(ok.error());
  // Has to follow the insert directly on the same lease, or it could give the id of another row.
  // The caller needs it to find the readings before this one.
  r.ID = l.lastInsertId();
  return r;
}

// Usage far above the last periods' (more than three times their mean, and over 10 units) is
// worth a second look before the bill goes out.
Result<std::vector<std::string>> usageWarnings(const db::Lease& l, const MeterReading& r) {
  // Only collects texts; a warning never stops the save. The reading must already be stored,
  // because its id takes part in the search for earlier ones.
  std::vector<std::string> out;
  if (r.Kind == "baseline") return out;
  auto m = houseMeter(l, r.HouseID);
  if (!m) return std::unexpected(m.error());
  // Four earlier readings give at most three earlier periods to compare with, newest first.
  auto st = l.query(std::string(kReadingSelect) +
                        "WHERE r.house_id=?1 AND (r.reading_date < ?2 OR (r.reading_date = ?2 AND r.id < ?3)) "
                        "ORDER BY r.reading_date DESC, r.id DESC LIMIT 4",
                    r.HouseID, r.ReadingDate, r.ID);
  if (!st) return std::unexpected(st.error());
  auto before = st->collect(readReading);
  if (!before) return std::unexpected(before.error());
  if (before->empty()) return out;
  for (Utility u : kUtilities) {
    if (!m->metered(u)) continue;
    int64_t now = usageSince(before->front(), r, u);
    int64_t sum = 0, periods = 0;
    // Each period runs from reading k + 1 to the newer reading k. One that ends in a baseline is
    // left out, since a baseline starts the count anew and closes no period.
    for (size_t k = 0; k + 1 < before->size(); ++k) {
      if ((*before)[k].Kind == "baseline") continue;
      sum += usageSince((*before)[k + 1], (*before)[k], u);
      ++periods;
    }
    // Compares with the mean by multiplying, so nothing is lost to division. For earlier periods
    // of 8, 10 and 12 units, sum is 3000: a usage of 31 gives 3100 * 3 = 9300 against 9000 and
    // warns, while exactly 30 does not.
    if (periods == 0 || now <= 10 * kReadingScale || now * periods <= 3 * sum) continue;
    // Integer division that rounds a half up: a sum of 1001 over 2 periods gives 2004 / 4 = 501,
    // shown as 5.01.
    int64_t mean = (2 * sum + periods) / (2 * periods);
    auto w = words(u);
    out.push_back(std::string("本期") + w.usage + " " + meter::trimmed(now, kReadingScale) + " " + w.unit +
                  "，明显高于前几期平均 " + meter::trimmed(mean, kReadingScale) + " " + w.unit + "，请核对读数");
  }
  return out;
}

// Prices the house's bill of the reading's month, if there is one. A missing price does not undo
// the reading; it is the note.
Result<SaveReadingResult> afterSave(const db::Lease& l, const MeterReading& r, bool overwrite, const std::string& who) {
  SaveReadingResult out;
  out.ReadingID = r.ID;
  auto warnings = usageWarnings(l, r);
  if (!warnings) return std::unexpected(warnings.error());
  out.Warnings = std::move(*warnings);
  // Baseline and move-out readings end here, having no month and so no bill.
  if (r.BillMonth.empty()) return out;
  auto run = applyMonth(l, r.BillMonth, r.HouseID, overwrite, who);
  if (!run) return std::unexpected(run.error());
  for (const auto& [bill, o] : *run) {
    // With several bills in the month, the id of the first is reported, and further down the first
    // skip reason becomes the note.
    if (out.BillID == 0) out.BillID = bill.id;
    // Replaces any skip reason noted before, since a missing price is what the user has to act on.
    if (!o.refusal.empty()) {
      out.Note = o.refusal;
      break;
    }
    if (o.applied)
      out.Applied = true;
    else if (out.Note.empty())
      out.Note = o.reason;
  }
  return out;
}

}  // namespace

Result<MeterSettings> Store::GetMeterSettings() { return readSettings(lease()); }

Status Store::SetMeterSettings(const MeterSettings& s) {
  auto text = [](double price) {
    // A price that rounds to 0 is stored as empty text, which parsePrice reads back as not set.
    // Others are stored in short exact form, 3.5 as "3.5".
    int64_t v = meter::units(price, kPriceScale);
    return v == 0 ? std::string() : meter::trimmed(v, kPriceScale);
  };
  auto l = lease();
  // Both prices are written in one transaction, so a failure on the second does not leave the
  // first one changed.
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  for (auto [key, price] : {std::pair{"meter_water_price", s.WaterPrice}, std::pair{"meter_elec_price", s.ElecPrice}}) {
    if (auto ok = l.run("INSERT INTO sys_config(config_key, config_value) VALUES(?, ?) "
                        "ON CONFLICT(config_key) DO UPDATE SET config_value=excluded.config_value",
                        key, text(price));
        !ok)
      return ok;
  }
  return tx->commit();
}

// The left joins and IFNULL keep houses without a tenant, meter settings or readings in the list,
// with zeros and empty texts. The tenant is the one with the highest id, and the reading is chosen
// in the same order as in latestReading. ListHouseMeters reads the columns by position.
const char* const kHouseMeterListSql =
    "SELECT h.id, h.building_name || '-' || h.room_no, IFNULL(t.id, 0), IFNULL(t.name, ''), "
    "IFNULL(m.water_metered, 0), IFNULL(m.elec_metered, 0), IFNULL(m.water_price_own, 0), IFNULL(m.water_price, 0), "
    "IFNULL(m.elec_price_own, 0), IFNULL(m.elec_price, 0), IFNULL(r.reading_date, ''), IFNULL(r.water_reading, 0), "
    "IFNULL(r.elec_reading, 0) FROM house h "
    "LEFT JOIN tenant t ON t.id = (SELECT MAX(id) FROM tenant WHERE house_id = h.id) "
    "LEFT JOIN house_meter m ON m.house_id = h.id "
    "LEFT JOIN meter_reading r ON r.id = (SELECT id FROM meter_reading WHERE house_id = h.id "
    "ORDER BY reading_date DESC, id DESC LIMIT 1) "
    "ORDER BY h.building_name, h.room_no";

Result<std::vector<HouseMeter>> Store::ListHouseMeters() {
  auto l = lease();
  auto settings = readSettings(l);
  if (!settings) return std::unexpected(settings.error());
  auto st = l.query(kHouseMeterListSql);
  if (!st) return std::unexpected(st.error());
  return st->collect([&](const db::Stmt& s) {
    HouseMeter h;
    h.HouseID = s.int64(0);
    h.HouseName = s.text(1);
    h.TenantID = s.int64(2);
    h.TenantName = s.text(3);
    h.WaterMetered = s.flag(4);
    h.ElecMetered = s.flag(5);
    h.WaterPriceOwn = s.flag(6);
    h.WaterPrice = s.real(7);
    h.ElecPriceOwn = s.flag(8);
    h.ElecPrice = s.real(9);
    // Goes through effectivePrice like the billing does, so the list shows the price a bill would
    // really use. The initialiser follows the struct's order, flags before prices.
    HouseMeterRow row{h.WaterMetered, h.ElecMetered, h.WaterPriceOwn, h.ElecPriceOwn, h.WaterPrice, h.ElecPrice};
    h.EffectiveWaterPrice = double(effectivePrice(row, *settings, Utility::Water)) / kPriceScale;
    h.EffectiveElecPrice = double(effectivePrice(row, *settings, Utility::Elec)) / kPriceScale;
    h.LastReadingDate = s.text(10);
    h.LastWater = s.real(11);
    h.LastElec = s.real(12);
    return h;
  });
}

Status Store::SaveHouseMeter(const HouseMeter& h) {
  auto l = lease();
  // Checked first so that an unknown house gets a clear message and no settings row.
  auto found = l.scalar("SELECT COUNT(*) FROM house WHERE id=?", h.HouseID);
  if (!found) return std::unexpected(found.error());
  if (*found == 0) return fail("房源不存在");
  // Inserts the house's row or overwrites it in full. A price is kept only while the house uses
  // its own; otherwise 0 is stored, so an old price does not come back when the flag is set again.
  return l.run(
      "INSERT INTO house_meter(house_id, water_metered, elec_metered, water_price_own, water_price, elec_price_own, "
      "elec_price, updated_at) VALUES(?,?,?,?,?,?,?,?) ON CONFLICT(house_id) DO UPDATE SET "
      "water_metered=excluded.water_metered, elec_metered=excluded.elec_metered, "
      "water_price_own=excluded.water_price_own, water_price=excluded.water_price, "
      "elec_price_own=excluded.elec_price_own, elec_price=excluded.elec_price, updated_at=excluded.updated_at",
      h.HouseID, h.WaterMetered, h.ElecMetered, h.WaterPriceOwn, h.WaterPriceOwn ? h.WaterPrice : 0.0, h.ElecPriceOwn,
      h.ElecPriceOwn ? h.ElecPrice : 0.0, dates::Now());
}

// Starts with the 17 columns readReading expects and adds columns 17 to 22 for ListReadings:
// whether there is an earlier reading, its two figures, the bill and its month, and whether a bill
// calculation uses the reading. If several bills use it as their current one, the lowest bill id
// is shown.
std::string readingListSql(bool byHouse, bool byMonth) {
  // The previous reading is looked up per row through idx_reading_house_date, over the whole
  // house, so a month's readings still show their usage; a window over every reading would sort
  // them all for a month's few hundred.
  std::string sql =
      "SELECT r.id, r.house_id, h.building_name || '-' || h.room_no, r.reading_date, r.bill_month, r.kind, "
      "r.water_reading, r.elec_reading, r.water_reset, r.water_old_final, r.water_new_start, r.elec_reset, "
      "r.elec_old_final, r.elec_new_start, r.remark, r.created_at, r.created_by, p.id IS NOT NULL, "
      "IFNULL(p.water_reading, 0), IFNULL(p.elec_reading, 0), IFNULL(bm.bill_id, 0), IFNULL(b.bill_month, ''), "
      "bm.bill_id IS NOT NULL OR EXISTS(SELECT 1 FROM bill_meter f WHERE f.prev_reading_id = r.id) "
      "FROM meter_reading r JOIN house h ON h.id = r.house_id "
      "LEFT JOIN meter_reading p ON p.id = (SELECT q.id FROM meter_reading q WHERE q.house_id = r.house_id "
      "AND (q.reading_date, q.id) < (r.reading_date, r.id) ORDER BY q.reading_date DESC, q.id DESC LIMIT 1) "
      "LEFT JOIN bill_meter bm ON bm.bill_id = (SELECT MIN(m.bill_id) FROM bill_meter m WHERE m.reading_id = r.id) "
      "LEFT JOIN rent_bill b ON b.id = bm.bill_id ";
  // The numbers ?1 and ?2 are fixed, so the month is bound at 2 even when there is no house
  // condition.
  if (byHouse) sql += "WHERE r.house_id = ?1 ";
  if (byMonth) sql += std::string(byHouse ? "AND " : "WHERE ") + "r.bill_month = ?2 ";
  return sql + "ORDER BY r.reading_date DESC, r.id DESC";
}

Result<std::vector<MeterReading>> Store::ListReadings(int64_t houseId, const std::string& rawMonth) {
  std::string month = text::Trim(rawMonth);
  // An empty month and "all" both mean every month, just as a houseId of 0 or less means every
  // house.
  bool byMonth = !month.empty() && month != "all";
  auto l = lease();
  auto st = l.prepare(readingListSql(houseId > 0, byMonth));
  if (!st) return std::unexpected(st.error());
  // The binds must follow the same two conditions that shaped the SQL, or a value would be bound
  // to a parameter that is not there.
  if (houseId > 0) st->bind(1, houseId);
  if (byMonth) st->bind(2, month);
  return st->collect([](const db::Stmt& s) {
    MeterReading r = readReading(s);
    // A baseline starts the count; the house's first reading has nothing to count from.
    if (s.flag(17) && r.Kind != "baseline") {
      // Only the two readings are filled, which is all usageSince takes from the earlier side.
      MeterReading prev;
      prev.WaterReading = s.real(18);
      prev.ElecReading = s.real(19);
      r.WaterUsage = asReading(usageSince(prev, r, Utility::Water));
      r.ElecUsage = asReading(usageSince(prev, r, Utility::Elec));
    }
    r.BilledBillID = s.int64(20);
    r.BilledMonth = s.text(21);
    // Also set for a reading that a bill uses only as its previous one, in which case no billed
    // month is shown.
    r.Frozen = s.flag(22);
    return r;
  });
}

Result<SaveReadingResult> Store::SaveReading(const MeterReading& reading, bool overwriteManual,
                                             const std::string& who) {
  auto l = lease();
  // Begun before the checks, so the latest reading and the month found free are still so when the
  // row is written.
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  auto saved = writeReading(l, reading, who);
  if (!saved) return std::unexpected(saved.error());
  // The reading and the bill priced from it are committed together. A missing price comes back as
  // a note and the reading is kept; a database error keeps neither.
  auto out = afterSave(l, *saved, overwriteManual, who);
  if (!out) return std::unexpected(out.error());
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return out;
}

Result<std::vector<SaveReadingResult>> Store::SaveReadings(const std::string& rawMonth,
                                                           const std::vector<MeterReading>& readings,
                                                           const std::string& who) {
  std::string month = text::Trim(rawMonth);
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  // Every row is written before any bill is priced, so a refusal anywhere leaves nothing behind.
  std::vector<MeterReading> saved;
  // Works on a copy, so the given kind and month can be replaced. With an empty month,
  // writeReading takes each reading's month from its own date. A house listed twice for one month
  // is refused at its second row, because the first is already written by then.
  for (MeterReading r : readings) {
    r.Kind = "regular";
    r.BillMonth = month;
    auto one = writeReading(l, r, who);
    if (!one) {
      // Looks up the house's name so that the user can tell which row of the batch failed. If the
      // house itself is unknown, the error goes back without a name.
      auto name = l.query("SELECT building_name || '-' || room_no FROM house WHERE id=?", r.HouseID);
      if (!name) return std::unexpected(name.error());
      auto found = name->first([](const db::Stmt& s) { return s.text(0); });
      if (found && *found) return fail(**found, one.error());
      return std::unexpected(one.error());
    }
    saved.push_back(std::move(*one));
  }
  std::vector<SaveReadingResult> out;
  for (const auto& r : saved) {
    // Overwrite is off here, so saving a batch never replaces a fee that was entered by hand.
    auto one = afterSave(l, r, false, who);
    if (!one) return std::unexpected(one.error());
    out.push_back(std::move(*one));
  }
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return out;
}

Status Store::DeleteReading(int64_t id) {
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  auto r = oneReading(l, "WHERE r.id=?", id);
  if (!r) return std::unexpected(r.error());
  if (!*r) return fail(kNoReading);
  // Deleting follows the same two rules as editing: only the latest reading, and only while
  // nothing was charged from it. Removing one in the middle would join two periods into one.
  // Afterwards the reading before it is the latest and can be changed in turn.
  auto latest = latestReading(l, (*r)->HouseID);
  if (!latest) return std::unexpected(latest.error());
  if (!*latest || (*latest)->ID != id) return fail(kNotLatest);
  if (auto ok = refuseFrozen(l, id); !ok) return ok;
  if (auto ok = l.run("DELETE FROM meter_reading WHERE id=?", id); !ok) return ok;
  return tx->commit();
}

Result<ApplyResult> Store::ApplyMeterCharges(const std::string& rawMonth, bool overwriteManual,
                                             const std::string& who) {
  std::string month = text::Trim(rawMonth);
  if (!meter::isMonth(month)) return fail("账期格式应为 YYYY-MM");
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  // House 0 stands for all houses.
  auto run = applyMonth(l, month, 0, overwriteManual, who);
  if (!run) return std::unexpected(run.error());
  ApplyResult out;
  out.Month = month;
  for (const auto& [bill, o] : *run) {
    // Returns before the commit, so bills already priced in this run are not kept either. This
    // differs from SaveReading, where a missing price still leaves the reading saved.
    if (!o.refusal.empty()) return fail(o.refusal);
    // Bills of houses without meters are neither counted nor listed as skipped.
    if (o.applied)
      ++out.Applied;
    else if (o.counted)
      out.Skipped.push_back({bill.id, bill.houseName, bill.tenantName, o.reason});
  }
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return out;
}

Status Store::UnapplyMeterCharge(int64_t billId) {
  auto l = lease();
  auto tx = db::Tx::begin(l, db::Tx::Kind::Immediate);
  if (!tx) return std::unexpected(tx.error());
  auto st = l.query("SELECT rent_fee, water_fee, elec_fee, other_fee, is_paid FROM rent_bill WHERE id=?", billId);
  if (!st) return std::unexpected(st.error());
  auto bill = st->first(
      [](const db::Stmt& s) { return BillRow{0, s.real(0), s.real(1), s.real(2), s.real(3), s.flag(4), 0, {}, {}}; });
  if (!bill) return std::unexpected(bill.error());
  if (!*bill) return fail("账单不存在");
  if ((*bill)->paid) return fail("账单已收租，不能撤销抄表计费，请先取消收租");
  auto m = billMeterOf(l, billId);
  if (!m) return std::unexpected(m.error());
  if (!*m) return fail("该账单未按抄表计费");
  // Only what the calculation wrote goes back; a fee it left alone stays as it is now.
  double water = (*m)->WaterPrice > 0 ? (*m)->BeforeWaterFee : (*bill)->water;
  double elec = (*m)->ElecPrice > 0 ? (*m)->BeforeElecFee : (*bill)->elec;
  double total = text::RoundMoney((*bill)->rent + water + elec + (*bill)->other);
  if (auto ok =
          l.run("UPDATE rent_bill SET water_fee=?, elec_fee=?, total_fee=? WHERE id=?", water, elec, total, billId);
      !ok)
    return ok;
  // Without this row the two readings are free again, unless another bill or a settlement uses
  // them, and a later run saves the bill's fees afresh as the ones to go back to.
  if (auto ok = l.run("DELETE FROM bill_meter WHERE bill_id=?", billId); !ok) return ok;
  return tx->commit();
}

// The month is the only parameter, so ListBillMeters binds it at 1, and only when it passed true
// here.
std::string billMeterListSql(bool byMonth) {
  return std::string(kBillMeterSelect) + (byMonth ? "WHERE b.bill_month = ? " : "") +
         "ORDER BY b.bill_month DESC, m.bill_id";
}

Result<std::vector<BillMeter>> Store::ListBillMeters(const std::string& rawMonth) {
  std::string month = text::Trim(rawMonth);
  bool byMonth = !month.empty() && month != "all";
  auto l = lease();
  auto st = l.prepare(billMeterListSql(byMonth));
  if (!st) return std::unexpected(st.error());
  if (byMonth) st->bind(1, month);
  return st->collect(readBillMeter);
}

// An empty optional means the bill has no meter calculation. applyOne and UnapplyMeterCharge call
// this on their own lease, so they see the state inside their transaction.
Result<std::optional<BillMeter>> billMeterOf(const db::Lease& l, int64_t billId) {
  auto st = l.query(std::string(kBillMeterSelect) + "WHERE m.bill_id=?", billId);
  if (!st) return std::unexpected(st.error());
  return st->first(readBillMeter);
}

Result<std::optional<BillMeter>> Store::GetBillMeter(int64_t billId) { return billMeterOf(lease(), billId); }

// Saves the final reading and works out its charge on the caller's lease, without a transaction of
// its own. A database error may come back as an error, while what the user can put right goes into
// problem. A missing price is found only after the reading is inserted, so the caller decides with
// its transaction whether that row stays.
Result<MoveOutCharge> writeMoveOutReading(const db::Lease& l, int64_t houseId, const std::string& date,
                                          const MoveOutReading& given, const std::string& who) {
  MoveOutCharge out;
  auto m = houseMeter(l, houseId);
  if (!m) return std::unexpected(m.error());
  if (!m->any()) return out;
  out.metered = true;
  // Every metered utility needs a figure, and this is settled before anything is written.
  for (Utility u : kUtilities) {
    bool has = u == Utility::Water ? given.WaterGiven : given.ElecGiven;
    if (m->metered(u) && !has) {
      out.problem = std::string("请填写退租时的") + words(u).meterName + "读数";
      return out;
    }
  }
  MeterReading r;
  r.HouseID = houseId;
  r.ReadingDate = date;
  r.Kind = "moveout";
  r.WaterReading = m->water ? given.Water : 0;
  r.ElecReading = m->elec ? given.Elec : 0;
  r.Remark = "退租抄表";
  // Must be read before the new reading is written; afterwards the latest reading would be the new
  // one itself and the usage would be counted from it.
  auto prev = latestReading(l, houseId);
  if (!prev) return std::unexpected(prev.error());
  // A meter not in use keeps its last figure, so its side never fails the order check.
  if (*prev) {
    if (!m->water) r.WaterReading = (*prev)->WaterReading;
    if (!m->elec) r.ElecReading = (*prev)->ElecReading;
  }
  auto saved = writeReading(l, r, who);
  // Any failure of writeReading ends up as problem text, and readingId is left unset.
  if (!saved) {
    out.problem = saved.error().text;
    return out;
  }
  out.readingId = saved->ID;
  if (!*prev) return out;  // the first reading only starts the meter
  auto settings = readSettings(l);
  if (!settings) return std::unexpected(settings.error());
  std::string detail;
  for (Utility u : kUtilities) {
    if (!m->metered(u)) continue;
    int64_t price = effectivePrice(*m, *settings, u);
    if (price <= 0) {
      out.problem = std::string("请先在系统设置中填写") + words(u).price;
      return out;
    }
    // Uses the reading as it was stored, after writeReading has cleared figures that do not apply.
    int64_t used = usageSince(**prev, *saved, u);
    int64_t fee = meter::feeCents(used, price);
    // Adds fees already in whole cents, so the charge is exactly the sum of the two utilities.
    out.cents += fee;
    auto w = words(u);
    if (!detail.empty()) detail += "；";
    // Builds one part per utility, such as "用水 12.5 吨 × 3.5 元", so the settlement line shows how
    // the amount came about.
    detail += std::string(w.usage) + " " + meter::trimmed(used, kReadingScale) + " " + w.unit + " × " +
              meter::trimmed(price, kPriceScale) + " 元";
  }
  out.description = "水电费（" + (*prev)->ReadingDate + " 至 " + date + "：" + detail + "）";
  return out;
}

}  // namespace domus
