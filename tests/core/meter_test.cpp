// Meter billing: the arithmetic, the apply rule, the checks on a reading and the freezing of
// readings that bills use, through the method table as the page calls it.
#include <cmath>

#include "app/json.h"
#include "clock.h"
#include "store/dates.h"
#include "store/meter.h"
#include "support.h"
#include "text/text.h"

namespace domus {
namespace {

using testing::errorOf;

constexpr const char* kMay = "2024-05";

class Meters : public testing::AppFixture {
 protected:
  Meters() {
    dates::SetClockForTesting(testing::at("2024-06-15 10:00:00"));
    signIn("房东", "admin");
  }
  ~Meters() override { dates::SetClockForTesting(std::nullopt); }

  void sql(const std::string& text) { ASSERT_TRUE(store().lease().exec(text.c_str())) << text; }
  int64_t count(const std::string& query) { return store().lease().scalar(query).value(); }

  int64_t house(const std::string& room, double rent = 1234.567) {
    int64_t id = testing::addHouse(store(), "A栋", room, "rented");
    sql("UPDATE house SET rent_price=" + std::to_string(rent) + " WHERE id=" + std::to_string(id));
    return id;
  }
  int64_t tenant(int64_t houseId, const std::string& name = "李四") {
    auto l = store().lease();
    EXPECT_TRUE(l.run("INSERT INTO tenant(house_id, name, created_at) VALUES(?, ?, 't')", houseId, name));
    return l.lastInsertId();
  }
  void meterOn(int64_t houseId, bool water, bool elec) {
    HouseMeter m;
    m.HouseID = houseId;
    m.WaterMetered = water;
    m.ElecMetered = elec;
    auto ok = methods_.run<&App::SaveHouseMeter>(m);
    ASSERT_TRUE(ok) << errorOf(ok);
  }
  void prices(double water, double elec) {
    auto ok = methods_.run<&App::SaveMeterSettings>(MeterSettings{water, elec});
    ASSERT_TRUE(ok) << errorOf(ok);
  }
  static MeterReading reading(int64_t houseId, const std::string& date, const std::string& month, double water,
                              double elec) {
    MeterReading r = testing::meterReading(date, month, water, elec);
    r.HouseID = houseId;
    return r;
  }
  Result<SaveReadingResult> save(const MeterReading& r, bool overwrite = false) {
    return methods_.run<&App::SaveReading>(r, overwrite);
  }
  int64_t saved(const MeterReading& r) {
    auto s = save(r);
    EXPECT_TRUE(s) << errorOf(s);
    return s ? s->ReadingID : 0;
  }
  void generate(const std::string& month = kMay) { ASSERT_TRUE(methods_.run<&App::GenerateBills>(month)); }
  Result<ApplyResult> apply(bool overwrite = false, const std::string& month = kMay) {
    return methods_.run<&App::ApplyMeterCharges>(month, overwrite);
  }
  int64_t billId(int64_t tenantId, const std::string& month = kMay) {
    return count("SELECT id FROM rent_bill WHERE tenant_id=" + std::to_string(tenantId) + " AND bill_month='" + month +
                 "'");
  }
  Bill bill(int64_t id) { return store().GetBill(id).value().value_or(Bill{}); }
  // Types the water fee into the bill as the bill dialog would save it.
  void typeWater(int64_t id, double water) {
    Bill b = bill(id);
    b.WaterFee = water;
    auto ok = methods_.run<&App::SaveBill>(b);
    ASSERT_TRUE(ok) << errorOf(ok);
  }
  std::vector<MeterReading> readings(int64_t houseId, const std::string& month = "") {
    return methods_.run<&App::ListReadings>(houseId, month).value();
  }
  // The acceptance house: A栋-101 with a tenant, both utilities metered at 5 and 1.5, its April
  // baseline and its May reading.
  struct Metered {
    int64_t house, tenant, april, may;
  };
  Metered meteredHouse() {
    prices(5, 1.5);
    Metered m{};
    m.house = house("101");
    m.tenant = tenant(m.house);
    meterOn(m.house, true, true);
    m.april = saved(reading(m.house, "2024-04-30", "", 1234.5, 8650));
    m.may = saved(reading(m.house, "2024-05-31", kMay, 1250, 8716));
    return m;
  }
};

// ---- the arithmetic ----

TEST(MeterArithmetic, FixedPointTrimmingAndHalfUpCents) {
  struct Case {
    double value;
    int64_t scale;
    std::optional<int64_t> units;
  } fixed[] = {
      {1199.9, 100, 119990},      {133.33, 100, 13333},       {0.01, 100, 1},        {99999999.99, 100, 9999999999},
      {0.005, 100, std::nullopt}, {1.234, 100, std::nullopt}, {0.6588, 10000, 6588}, {1.23456, 10000, std::nullopt},
  };
  for (const auto& c : fixed) EXPECT_EQ(meter::fixedPoint(c.value, c.scale), c.units) << c.value;

  struct Text {
    int64_t value, scale;
    std::string text;
  } texts[] = {{120000, 100, "1200"},   {119990, 100, "1199.9"}, {1, 100, "0.01"}, {3490, 100, "34.9"},
               {6588, 10000, "0.6588"}, {15000, 10000, "1.5"},   {0, 100, "0"},    {-50, 100, "-0.5"}};
  for (const auto& t : texts) EXPECT_EQ(meter::trimmed(t.value, t.scale), t.text) << t.value;
  EXPECT_EQ(meter::cents(7750), "77.50");
  EXPECT_EQ(meter::cents(9900), "99.00");

  // Exactly half a cent rounds up, a hair below it down; no floating point decides it.
  EXPECT_EQ(meter::feeCents(1, 5000), 1);
  EXPECT_EQ(meter::feeCents(1, 4999), 0);
  EXPECT_EQ(meter::feeCents(3333, 6588), 2196);

  for (auto [month, ok] : {std::pair{"2024-05", true},
                           {"2024-12", true},
                           {"2024-13", false},
                           {"2024-00", false},
                           {"2024-5", false},
                           {"2024/05", false},
                           {"2024-05-01", false},
                           {"", false}})
    EXPECT_EQ(meter::isMonth(month), ok) << month;
}

// The usage and fee table, each case on a house of its own metered for electricity: the baseline,
// then the May reading saved onto the existing May bill, which prices it at once.
TEST_F(Meters, UsageAndFeeFromTwoReadings) {
  struct Case {
    double prev, cur;
    bool reset;
    double oldFinal, newStart, price;
    double usage, fee;
    std::string error;
  } cases[] = {
      {1200.0, 1266.0, false, 0, 0, 1.50, 66.00, 99.00, ""},
      {1234.5, 1250.0, false, 0, 0, 5.00, 15.50, 77.50, ""},
      {1200, 1200, false, 0, 0, 1.50, 0, 0, ""},
      {1200.0, 1199.9, false, 0, 0, 1.50, 0, 0,
       "本次电表读数 1199.9 小于上次读数 "
       "1200（2024-04-30）。如已换表或表数归零，请勾选“换表/归零”并填写旧表止码和新表起码"},
      {9990.0, 25.0, true, 9999.9, 0, 1.00, 34.90, 34.90, ""},
      {1200.0, 30.0, true, 1210.0, 5.0, 1.20, 35.00, 42.00, ""},
      {1200.0, 30.0, true, 1190.0, 0, 1.00, 0, 0, "电表旧表止码不能小于上次读数 1200"},
      {1200.0, 3.0, true, 1210.0, 5.0, 1.00, 0, 0, "本次电表读数不能小于新表起码 5"},
      {100.0, 133.33, false, 0, 0, 0.6588, 33.33, 21.96, ""},
      {1000, 1000.01, false, 0, 0, 0.50, 0.01, 0.01, ""},
      {1000, 1000.01, false, 0, 0, 0.49, 0.01, 0.00, ""},
  };
  int room = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.prev) + " -> " + std::to_string(c.cur) + " at " + std::to_string(c.price));
    int64_t h = house(std::to_string(++room), 1000);
    int64_t t = tenant(h);
    meterOn(h, false, true);
    prices(0, c.price);
    saved(reading(h, "2024-04-30", "", 0, c.prev));
    generate();
    MeterReading may = reading(h, "2024-05-31", kMay, 0, c.cur);
    may.ElecReset = c.reset;
    may.ElecOldFinal = c.oldFinal;
    may.ElecNewStart = c.newStart;
    auto r = save(may);
    Bill b = bill(billId(t));
    if (!c.error.empty()) {
      EXPECT_EQ(errorOf(r), c.error);
      EXPECT_EQ(readings(h).size(), 1u);
      EXPECT_EQ(b.ElecFee, 0);
      continue;
    }
    ASSERT_TRUE(r) << errorOf(r);
    EXPECT_TRUE(r->Applied);
    EXPECT_EQ(r->BillID, b.ID);
    EXPECT_EQ(readings(h, kMay).at(0).ElecUsage, c.usage);
    EXPECT_EQ(b.ElecFee, c.fee);
    EXPECT_EQ(b.WaterFee, 0);
    EXPECT_EQ(b.TotalFee, text::RoundMoney(1000 + c.fee));
  }
}

// ---- the apply rule ----

TEST_F(Meters, ApplyRuleCases) {
  constexpr double kNone = -1;
  struct Case {
    const char* name;
    bool water, elec;    // metered utilities
    bool april, may;     // which readings the house has
    bool paid;           // collected before the step
    double typedWater;   // typed into the bill before the step
    double editedWater;  // typed after a first step, then the step runs again
    bool overwrite;
    int64_t applied;
    std::string reason;  // of the one skipped bill, or none
    double waterFee, elecFee, total;
    double beforeWater;  // kNone: no calculation kept
  } cases[] = {
      {"both metered", true, true, true, true, false, kNone, kNone, false, 1, "", 77.50, 99.00, 1411.07, 0},
      {"first reading only", true, true, false, true, false, kNone, kNone, false, 0, "首次读数仅作起始", 0, 0, 1234.567,
       kNone},
      {"no May reading", true, true, true, false, false, kNone, kNone, false, 0, "缺少本月读数", 0, 0, 1234.567, kNone},
      {"collected", true, true, true, true, true, kNone, kNone, true, 0, "已收租", 0, 0, 1234.567, kNone},
      {"typed water kept", true, true, true, true, false, 30, kNone, false, 0, "已手工填写水电费", 30, 0, 1264.57,
       kNone},
      {"typed water overwritten", true, true, true, true, false, 30, kNone, true, 1, "", 77.50, 99.00, 1411.07, 30},
      {"edited after the step", true, true, true, true, false, kNone, 70, false, 0, "水电费已手工修改", 70, 99.00,
       1403.57, 0},
      {"electricity only", false, true, true, true, false, 20, kNone, false, 1, "", 20, 99.00, 1353.57, 20},
      {"not metered", false, false, false, false, false, 20, kNone, true, 0, "", 20, 0, 1254.57, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM tenant; DELETE FROM house;");
    prices(5, 1.5);
    int64_t h = house("101");
    int64_t t = tenant(h, "张三");
    if (c.water || c.elec) meterOn(h, c.water, c.elec);
    if (c.april) saved(reading(h, "2024-04-30", "", 1234.5, 1200));
    if (c.may) saved(reading(h, "2024-05-31", kMay, 1250, 1266));
    generate();
    int64_t id = billId(t);
    if (c.typedWater != kNone) typeWater(id, c.typedWater);
    if (c.paid) {
      ASSERT_TRUE(methods_.run<&App::MarkBillPaid>(id, true));
    }
    if (c.editedWater != kNone) {
      ASSERT_EQ(apply().value().Applied, 1);
      typeWater(id, c.editedWater);
    }

    auto r = apply(c.overwrite);
    ASSERT_TRUE(r) << errorOf(r);
    EXPECT_EQ(r->Month, kMay);
    EXPECT_EQ(r->Applied, c.applied);
    if (c.reason.empty()) {
      EXPECT_TRUE(r->Skipped.empty());
    } else {
      ASSERT_EQ(r->Skipped.size(), 1u);
      EXPECT_EQ(r->Skipped[0].Reason, c.reason);
      EXPECT_EQ(r->Skipped[0].BillID, id);
      EXPECT_EQ(r->Skipped[0].HouseName, "A栋-101");
      EXPECT_EQ(r->Skipped[0].TenantName, "张三");
    }
    Bill b = bill(id);
    EXPECT_EQ(b.WaterFee, c.waterFee);
    EXPECT_EQ(b.ElecFee, c.elecFee);
    EXPECT_DOUBLE_EQ(b.TotalFee, c.total);
    auto kept = methods_.run<&App::GetBillMeter>(id).value();
    EXPECT_EQ(kept.has_value(), c.beforeWater != kNone);
    if (kept) {
      EXPECT_EQ(kept->BeforeWaterFee, c.beforeWater);
    }
  }
}

// The calculation a bill keeps: the readings, usage and price it was computed from, and whether the
// bill's fee was changed by hand since.
TEST_F(Meters, BillKeepsItsCalculation) {
  auto [h, t, april, may] = meteredHouse();
  generate();
  ASSERT_EQ(apply().value().Applied, 1);
  int64_t id = billId(t);
  auto m = methods_.run<&App::GetBillMeter>(id).value().value();
  EXPECT_EQ(json::text(m),
            "{\"billId\":" + std::to_string(id) + ",\"readingId\":" + std::to_string(may) +
                ",\"prevReadingId\":" + std::to_string(april) +
                ",\"prevDate\":\"2024-04-30\",\"curDate\":\"2024-05-31\",\"waterPrev\":1234.5,\"waterCur\":1250,"
                "\"waterUsage\":15.5,\"waterPrice\":5,\"waterFee\":77.5,\"waterReset\":false,\"elecPrev\":8650,"
                "\"elecCur\":8716,\"elecUsage\":66,\"elecPrice\":1.5,\"elecFee\":99,\"elecReset\":false,"
                "\"beforeWaterFee\":0,\"beforeElecFee\":0,\"appliedAt\":\"2024-06-15 10:00:00\",\"appliedBy\":\"房东\","
                "\"manualOverride\":false}");
  // A price changed later does not reach a bill already priced, nor its listing.
  prices(6, 2);
  EXPECT_EQ(bill(id).WaterFee, 77.5);
  typeWater(id, 70);
  auto listed = methods_.run<&App::ListBillMeters>(kMay).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].ManualOverride);
  EXPECT_EQ(listed[0].WaterPrice, 5);
  EXPECT_TRUE(methods_.run<&App::ListBillMeters>("2024-04").value().empty());
  EXPECT_EQ(methods_.run<&App::ListBillMeters>("").value().size(), 1u);
  EXPECT_FALSE(methods_.run<&App::GetBillMeter>(id + 1).value().has_value());
}

// A metered utility without a price refuses the whole run, before any bill is written.
TEST_F(Meters, AMissingPriceRefusesTheWholeRun) {
  int64_t a = house("101"), b = house("102");
  int64_t ta = tenant(a, "甲"), tb = tenant(b, "乙");
  meterOn(a, false, true);
  meterOn(b, true, true);
  prices(0, 1.5);
  for (int64_t h : {a, b}) {
    saved(reading(h, "2024-04-30", "", 10, 100));
    saved(reading(h, "2024-05-31", kMay, 20, 200));
  }
  generate();
  EXPECT_EQ(errorOf(apply()), "请先在系统设置中填写水费单价");
  EXPECT_EQ(bill(billId(ta)).ElecFee, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bill_meter"), 0);
  prices(5, 0);
  EXPECT_EQ(errorOf(apply()), "请先在系统设置中填写电费单价");
  // A house's own price stands in for the default.
  HouseMeter own;
  own.HouseID = b;
  own.WaterMetered = own.ElecMetered = true;
  own.ElecPriceOwn = true;
  own.ElecPrice = 2;
  ASSERT_TRUE(methods_.run<&App::SaveHouseMeter>(own));
  prices(5, 1);
  ASSERT_EQ(apply().value().Applied, 2);
  EXPECT_EQ(bill(billId(ta)).ElecFee, 100);
  EXPECT_EQ(bill(billId(tb)).ElecFee, 200);
  EXPECT_EQ(bill(billId(tb)).WaterFee, 50);
}

// With no metered house the step changes nothing: bills stay exactly as generation wrote them.
TEST_F(Meters, WithoutMetersGenerationIsUnchanged) {
  for (auto room : {"101", "102", "103"}) tenant(house(room));
  generate();
  auto before = methods_.call("ListBills", R"([{"month":"2024-05"}])").value();
  auto r = apply(true);
  ASSERT_TRUE(r) << errorOf(r);
  EXPECT_EQ(r->Applied, 0);
  EXPECT_TRUE(r->Skipped.empty());
  EXPECT_EQ(methods_.call("ListBills", R"([{"month":"2024-05"}])").value(), before);
  EXPECT_NE(before.find("\"waterFee\":0,\"elecFee\":0,\"otherFee\":0,\"totalFee\":1234.567"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bill_meter"), 0);
}

// ---- checks on a reading ----

// Each case changes one thing in an otherwise good reading (or edits one already there); the
// first check that fails is the answer and nothing is written.
TEST_F(Meters, ReadingChecksInTheirOrder) {
  prices(5, 1.5);
  int64_t h = house("101");
  int64_t plain = house("102");
  meterOn(h, true, true);
  int64_t april = saved(reading(h, "2024-04-30", "", 1234.5, 8650));
  int64_t may = saved(reading(h, "2024-05-31", kMay, 1250, 8716));
  auto good = [&] { return reading(h, "2024-06-10", "2024-06", 1260, 8800); };
  auto with = [&](auto change) {
    MeterReading r = good();
    change(r);
    return r;
  };
  struct Case {
    MeterReading reading;
    std::string error;
  } cases[] = {
      {with([](MeterReading& r) { r.HouseID = 0; }), "请选择房源"},
      {with([](MeterReading& r) { r.HouseID = 999; }), "房源不存在"},
      {with([&](MeterReading& r) { r.HouseID = plain; }), "该房源未开启抄表计费，请先在「计量设置」中开启"},
      {with([](MeterReading& r) { r.ReadingDate = " "; }), "请填写抄表日期"},
      {with([](MeterReading& r) { r.ReadingDate = "2024-6-10"; }), "抄表日期格式应为 YYYY-MM-DD"},
      {with([](MeterReading& r) { r.ReadingDate = "2024-06-16"; }), "抄表日期不能晚于今天"},
      {with([](MeterReading& r) { r.BillMonth = "2024-13"; }), "账期格式应为 YYYY-MM"},
      {with([](MeterReading& r) { r.BillMonth = "2024/06"; }), "账期格式应为 YYYY-MM"},
      {with([](MeterReading& r) { r.WaterReading = -0.01; }), "读数不能为负数"},
      {with([](MeterReading& r) { r.ElecReading = 8800.125; }), "读数最多保留两位小数"},
      {with([](MeterReading& r) { r.ElecReading = 100000000; }), "读数过大，请核对"},
      {with([](MeterReading& r) {
         r.WaterReset = true;
         r.WaterNewStart = -1;
       }),
       "读数不能为负数"},
      {with([](MeterReading& r) { r.ID = 999; }), "读数记录不存在"},
      {with([&](MeterReading& r) { r.ID = april; }), "只能修改或删除该房源最近一次的读数"},
      {with([](MeterReading& r) { r.ReadingDate = "2024-05-30"; }),
       "抄表日期不能早于该房源最近一次抄表日期 2024-05-31"},
      {with([](MeterReading& r) { r.BillMonth = kMay; }), "该房源 2024-05 已有抄表记录"},
      {with([](MeterReading& r) { r.WaterReading = 1249.99; }),
       "本次水表读数 1249.99 小于上次读数 "
       "1250（2024-05-31）。如已换表或表数归零，请勾选“换表/归零”并填写旧表止码和新表起码"},
      {with([](MeterReading& r) {
         r.WaterReading = 1249;
         r.ElecReading = 1;
       }),
       "本次水表读数 1249 小于上次读数 "
       "1250（2024-05-31）。如已换表或表数归零，请勾选“换表/归零”并填写旧表止码和新表起码"},
      {with([](MeterReading& r) {
         r.ElecReset = true;
         r.ElecOldFinal = 8715.5;
       }),
       "电表旧表止码不能小于上次读数 8716"},
      {with([](MeterReading& r) {
         r.ElecReset = true;
         r.ElecOldFinal = 8720;
         r.ElecNewStart = 10;
         r.ElecReading = 9.5;
       }),
       "本次电表读数不能小于新表起码 10"},
  };
  const int64_t before = count("SELECT COUNT(*) FROM meter_reading");
  const auto stored = methods_.call("ListReadings", "[0, \"\"]").value();
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(save(c.reading)), c.error) << c.error;
    EXPECT_EQ(methods_.call("ListReadings", "[0, \"\"]").value(), stored) << c.error;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM meter_reading"), before);

  // The good reading and an edit of the latest pass; a regular reading without a month takes its
  // date's month, and the same day as the last reading is allowed.
  MeterReading edit = reading(h, "2024-05-31", kMay, 1251, 8717);
  edit.ID = may;
  ASSERT_TRUE(save(edit));
  auto june = good();
  june.BillMonth = "";
  june.Kind = "regular";
  june.ReadingDate = "2024-06-15";
  ASSERT_TRUE(save(june));
  auto list = readings(h);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].BillMonth, "2024-06");
  EXPECT_EQ(list[0].WaterUsage, 9);
  EXPECT_EQ(list[1].WaterReading, 1251);
  EXPECT_EQ(list[2].WaterUsage, 0);  // a baseline counts nothing
}

// The month's batch: every row is checked before any is kept; a refusal names its house.
TEST_F(Meters, SaveReadingsIsAllOrNothing) {
  prices(5, 1.5);
  int64_t a = house("101"), b = house("102");
  int64_t ta = tenant(a, "甲");
  tenant(b, "乙");
  meterOn(a, true, true);
  meterOn(b, false, true);
  saved(reading(a, "2024-04-30", "", 1234.5, 8650));
  saved(reading(b, "2024-04-30", "", 0, 500));
  generate();
  std::vector<MeterReading> rows = {reading(a, "2024-05-31", "", 1250, 8716), reading(b, "2024-05-31", "", 0, 400)};
  EXPECT_EQ(errorOf(methods_.run<&App::SaveReadings>(std::string(kMay), rows)),
            "A栋-102: 本次电表读数 400 小于上次读数 "
            "500（2024-04-30）。如已换表或表数归零，请勾选“换表/归零”并填写旧表止码和新表起码");
  EXPECT_EQ(count("SELECT COUNT(*) FROM meter_reading"), 2);
  EXPECT_EQ(bill(billId(ta)).WaterFee, 0);

  rows[1].ElecReading = 560;
  auto r = methods_.run<&App::SaveReadings>(std::string(kMay), rows);
  ASSERT_TRUE(r) << errorOf(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_TRUE((*r)[0].Applied);
  EXPECT_EQ((*r)[0].BillID, billId(ta));
  EXPECT_TRUE((*r)[1].Applied);
  EXPECT_EQ(bill(billId(ta)).TotalFee, 1411.07);
  EXPECT_EQ(readings(b, kMay).at(0).BillMonth, kMay);
}

// A reading for a month whose bill is not there yet is kept and priced by the step after generation;
// one for a collected bill is kept and says why the bill was left.
TEST_F(Meters, SavingNotesWhatHappenedToTheBill) {
  prices(5, 1.5);
  int64_t h = house("101");
  int64_t t = tenant(h);
  meterOn(h, true, true);
  saved(reading(h, "2024-04-30", "", 1234.5, 8650));
  auto may = save(reading(h, "2024-05-31", kMay, 1250, 8716));
  ASSERT_TRUE(may);
  EXPECT_EQ(may->BillID, 0);
  EXPECT_FALSE(may->Applied);
  EXPECT_EQ(may->Note, "");
  generate();
  EXPECT_EQ(apply().value().Applied, 1);

  generate("2024-06");
  ASSERT_TRUE(methods_.run<&App::MarkBillPaid>(billId(t, "2024-06"), true));
  auto june = save(reading(h, "2024-06-14", "2024-06", 1260, 8800));
  ASSERT_TRUE(june);
  EXPECT_EQ(june->BillID, billId(t, "2024-06"));
  EXPECT_FALSE(june->Applied);
  EXPECT_EQ(june->Note, "已收租");
}

// Usage more than three times the last periods' mean, and above 10, is flagged but still saved.
TEST_F(Meters, FarHigherUsageIsFlagged) {
  prices(5, 1.5);
  int64_t h = house("101");
  meterOn(h, true, true);
  saved(reading(h, "2024-01-31", "", 100, 1000));
  saved(reading(h, "2024-02-29", "2024-02", 104, 1040));
  saved(reading(h, "2024-03-31", "2024-03", 108, 1080));
  // 119.9 is not above three times 40; 120.1 is.
  auto april = save(reading(h, "2024-04-30", "2024-04", 112, 1200.1));
  ASSERT_TRUE(april);
  EXPECT_EQ(april->Warnings, std::vector<std::string>{"本期用电 120.1 度，明显高于前几期平均 40 度，请核对读数"});
  auto may = save(reading(h, "2024-05-31", kMay, 140, 1230));
  ASSERT_TRUE(may);
  // Water 28 against a mean of 4; electricity 29.9 is far below three times its mean of 66.7.
  EXPECT_EQ(may->Warnings, std::vector<std::string>{"本期用水 28 吨，明显高于前几期平均 4 吨，请核对读数"});
}

// ---- freezing ----

TEST_F(Meters, ReadingsABillUsesAreFrozenUntilUndone) {
  auto [h, t, april, may] = meteredHouse();
  auto edited = [&](double water) {
    MeterReading r = reading(h, "2024-05-31", kMay, water, 8716);
    r.ID = may;
    return save(r);
  };
  // Not billed yet: the latest may be edited.
  ASSERT_TRUE(edited(1251));
  generate();
  typeWater(billId(t), 12);
  ASSERT_TRUE(apply(true).value().Applied);
  int64_t id = billId(t);
  EXPECT_EQ(bill(id).WaterFee, 82.5);

  const std::string frozen = "该读数已用于 2024-05 账单计费，如需修改请先在账单中撤销抄表计费";
  EXPECT_EQ(errorOf(edited(1250)), frozen);
  EXPECT_EQ(errorOf(methods_.run<&App::DeleteReading>(may)), frozen);
  // The earlier one is both used and no longer the latest; the latest rule is checked first.
  EXPECT_EQ(errorOf(methods_.run<&App::DeleteReading>(april)), "只能修改或删除该房源最近一次的读数");
  auto listed = readings(h);
  EXPECT_TRUE(listed[0].Frozen);
  EXPECT_EQ(listed[0].BilledBillID, id);
  EXPECT_EQ(listed[0].BilledMonth, kMay);
  EXPECT_TRUE(listed[1].Frozen);
  EXPECT_EQ(listed[1].BilledBillID, 0);

  // Undo puts back the fee from before the step; the reading can be fixed and priced again.
  ASSERT_TRUE(methods_.run<&App::UnapplyMeterCharge>(id));
  EXPECT_EQ(bill(id).WaterFee, 12);
  EXPECT_DOUBLE_EQ(bill(id).TotalFee, 1234.57 + 12);
  EXPECT_EQ(errorOf(methods_.run<&App::UnapplyMeterCharge>(id)), "该账单未按抄表计费");
  EXPECT_FALSE(readings(h)[0].Frozen);
  ASSERT_TRUE(edited(1250));
  ASSERT_EQ(apply(true).value().Applied, 1);
  EXPECT_EQ(bill(id).WaterFee, 77.5);

  // Once collected the calculation stays.
  ASSERT_TRUE(methods_.run<&App::MarkBillPaid>(id, true));
  EXPECT_EQ(errorOf(methods_.run<&App::UnapplyMeterCharge>(id)), "账单已收租，不能撤销抄表计费，请先取消收租");
  EXPECT_EQ(bill(id).WaterFee, 77.5);

  // Deleting the bill lets the readings go; they stay with the house.
  ASSERT_TRUE(methods_.run<&App::DeleteBill>(id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM bill_meter"), 0);
  EXPECT_FALSE(readings(h)[0].Frozen);
  ASSERT_TRUE(methods_.run<&App::DeleteReading>(may));
  EXPECT_EQ(errorOf(methods_.run<&App::DeleteReading>(may)), "读数记录不存在");
  EXPECT_EQ(readings(h).size(), 1u);
}

// Deleting a tenant takes its bills' calculations along; deleting a house its meters and readings.
TEST_F(Meters, DeletionsCascadeWithoutNewRefusals) {
  auto [h, t, april, may] = meteredHouse();
  generate();
  ASSERT_EQ(apply().value().Applied, 1);
  ASSERT_TRUE(methods_.run<&App::DeleteTenant>(t));
  EXPECT_EQ(count("SELECT COUNT(*) FROM bill_meter"), 0);
  ASSERT_TRUE(methods_.run<&App::DeleteHouse>(h));
  EXPECT_EQ(count("SELECT COUNT(*) FROM meter_reading") + count("SELECT COUNT(*) FROM house_meter"), 0);
}

// ---- settings and the houses' meters ----

TEST_F(Meters, PricesAreCheckedAndStoredAsText) {
  struct Case {
    double water, elec;
    std::string error;
  } cases[] = {
      {5, 1.5, ""},
      {0.6588, 100, ""},
      {0, 0, ""},
      {100.0001, 1, "单价需在 0~100 元之间，最多 4 位小数"},
      {-1, 1, "单价需在 0~100 元之间，最多 4 位小数"},
      {1, 1.23456, "单价需在 0~100 元之间，最多 4 位小数"},
  };
  for (const auto& c : cases) {
    auto before = methods_.run<&App::GetMeterSettings>().value();
    auto ok = methods_.run<&App::SaveMeterSettings>(MeterSettings{c.water, c.elec});
    EXPECT_EQ(errorOf(ok), c.error) << c.water << " " << c.elec;
    auto after = methods_.run<&App::GetMeterSettings>().value();
    EXPECT_EQ(after.WaterPrice, c.error.empty() ? c.water : before.WaterPrice);
    EXPECT_EQ(after.ElecPrice, c.error.empty() ? c.elec : before.ElecPrice);
  }
  prices(0.6588, 1.5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sys_config WHERE config_key='meter_water_price' AND config_value='0.6588'"), 1);
  prices(0, 1.5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sys_config WHERE config_key='meter_water_price' AND config_value=''"), 1);
  // The reminder window and the backup path are read as before.
  EXPECT_EQ(methods_.run<&App::GetConfig>().value().RentReminderDays, 7);
  signIn("小王", "user");
  EXPECT_EQ(errorOf(methods_.run<&App::GetMeterSettings>()), "无权限操作，请使用管理员账号");
}

TEST_F(Meters, EveryHouseIsListedWithItsMetering) {
  prices(5, 0);
  int64_t a = house("101"), b = house("102");
  tenant(a, "甲");
  int64_t second = tenant(a, "乙");
  HouseMeter m;
  m.HouseID = a;
  m.ElecMetered = true;
  m.ElecPriceOwn = true;
  m.ElecPrice = 1.2;
  m.WaterPrice = 9;  // not in use: not kept
  ASSERT_TRUE(methods_.run<&App::SaveHouseMeter>(m));
  saved(reading(a, "2024-04-30", "", 0, 100));
  saved(reading(a, "2024-04-30", "2024-04", 0, 120.5));
  auto list = methods_.run<&App::ListHouseMeters>().value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(json::text(list[0]), "{\"houseId\":" + std::to_string(a) +
                                     ",\"houseName\":\"A栋-101\",\"tenantId\":" + std::to_string(second) +
                                     ",\"tenantName\":\"乙\",\"waterMetered\":false,\"elecMetered\":true,"
                                     "\"waterPriceOwn\":false,\"waterPrice\":0,\"elecPriceOwn\":true,\"elecPrice\":1.2,"
                                     "\"effectiveWaterPrice\":5,\"effectiveElecPrice\":1.2,"
                                     "\"lastReadingDate\":\"2024-04-30\",\"lastWater\":0,\"lastElec\":120.5}");
  EXPECT_EQ(list[1].HouseID, b);
  EXPECT_FALSE(list[1].WaterMetered || list[1].ElecMetered);
  EXPECT_EQ(list[1].EffectiveElecPrice, 0);
  EXPECT_EQ(list[1].LastReadingDate, "");

  auto meterOf = [](int64_t houseId, double ownWaterPrice) {
    HouseMeter m;
    m.HouseID = houseId;
    m.WaterMetered = m.WaterPriceOwn = true;
    m.WaterPrice = ownWaterPrice;
    return m;
  };
  struct Case {
    HouseMeter meter;
    std::string error;
  } refusals[] = {
      {meterOf(0, 1), "请选择房源"},
      {meterOf(999, 1), "房源不存在"},
      {meterOf(b, 100.5), "单价需在 0~100 元之间，最多 4 位小数"},
      {meterOf(b, 0.12345), "单价需在 0~100 元之间，最多 4 位小数"},
  };
  for (const auto& c : refusals) EXPECT_EQ(errorOf(methods_.run<&App::SaveHouseMeter>(c.meter)), c.error);
  EXPECT_EQ(count("SELECT COUNT(*) FROM house_meter"), 1);
  signIn("小王", "user");
  EXPECT_EQ(methods_.run<&App::ListHouseMeters>().value().size(), 2u);
  EXPECT_EQ(errorOf(methods_.run<&App::SaveReading>(reading(a, "2024-05-31", kMay, 0, 130), false)),
            "无权限操作，请使用管理员账号");
}

}  // namespace
}  // namespace domus
