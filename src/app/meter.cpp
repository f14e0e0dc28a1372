// Meter billing: prices, the houses' meters, readings, and the fees they put on bills.
#include "store/meter.h"
#include "app/app.h"

namespace domus {
namespace {

// Shown for house prices as well as the default ones. The limits in this text are enforced
// separately by kPriceScale and kMaxPrice in isPrice, so a change to either constant needs the
// same change here.
constexpr const char* kPriceRange = "单价需在 0~100 元之间，最多 4 位小数";

bool isPrice(double price) {
  // An empty result means the price has no fixed-point form at this scale, and such a price is
  // refused rather than rounded.
  auto v = meter::fixedPoint(price, meter::kPriceScale);
  // The sign test also turns away NaN, which compares false with everything. The upper bound is
  // compared in scaled units, not in yuan, and v must be tested before it is read.
  return price >= 0 && v && *v <= meter::kMaxPrice;
}

}  // namespace

Result<MeterSettings> App::GetMeterSettings(const Caller& caller) { return caller.store->GetMeterSettings(); }

Status App::SaveMeterSettings(const Caller& caller, const MeterSettings& settings) {
  // Both prices are checked before the store is touched, so one bad price leaves both settings as
  // they were.
  if (!isPrice(settings.WaterPrice) || !isPrice(settings.ElecPrice)) return fail(kPriceRange);
  return caller.store->SetMeterSettings(settings);
}

Result<std::vector<HouseMeter>> App::ListHouseMeters(const Caller& caller) { return caller.store->ListHouseMeters(); }

Status App::SaveHouseMeter(const Caller& caller, const HouseMeter& meter) {
  if (meter.HouseID <= 0) return fail("请选择房源");
  // Two layers come back: the outer one fails when the lookup itself fails, the inner one is empty
  // when no house has this id. Each gets its own message.
  auto house = caller.store->GetHouse(meter.HouseID);
  if (!house) return std::unexpected(house.error());
  if (!*house) return fail("房源不存在");
  // A price is checked only where it is used: "默认" leaves whatever the number box held.
  if ((meter.WaterPriceOwn && !isPrice(meter.WaterPrice)) || (meter.ElecPriceOwn && !isPrice(meter.ElecPrice)))
    return fail(kPriceRange);
  // A price whose Own flag is off reaches the store unchecked, so code that reads it must look at
  // the flag first.
  return caller.store->SaveHouseMeter(meter);
}

Result<std::vector<MeterReading>> App::ListReadings(const Caller& caller, int64_t houseId, const std::string& month) {
  return caller.store->ListReadings(houseId, month);
}

Result<SaveReadingResult> App::SaveReading(const Caller& caller, const MeterReading& reading, bool overwriteManual) {
  return caller.store->SaveReading(reading, overwriteManual, caller.user.Username);
}

// Unlike SaveReading, the bulk form takes no overwriteManual choice from the page.
Result<std::vector<SaveReadingResult>> App::SaveReadings(const Caller& caller, const std::string& month,
                                                         const std::vector<MeterReading>& readings) {
  return caller.store->SaveReadings(month, readings, caller.user.Username);
}

Status App::DeleteReading(const Caller& caller, int64_t id) { return caller.store->DeleteReading(id); }

Result<ApplyResult> App::ApplyMeterCharges(const Caller& caller, const std::string& month, bool overwriteManual) {
  return caller.store->ApplyMeterCharges(month, overwriteManual, caller.user.Username);
}

Status App::UnapplyMeterCharge(const Caller& caller, int64_t billId) {
  return caller.store->UnapplyMeterCharge(billId);
}

Result<std::vector<BillMeter>> App::ListBillMeters(const Caller& caller, const std::string& month) {
  return caller.store->ListBillMeters(month);
}

Result<std::optional<BillMeter>> App::GetBillMeter(const Caller& caller, int64_t billId) {
  return caller.store->GetBillMeter(billId);
}

}  // namespace domus
