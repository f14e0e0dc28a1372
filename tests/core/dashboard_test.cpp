#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "store/dates.h"
#include "support.h"

namespace domus {
namespace {

using testing::at;
using testing::errorOf;

class Reminders : public testing::AppFixture {
 protected:
  ~Reminders() override { dates::SetClockForTesting(std::nullopt); }

  void sql(const std::string& text) { ASSERT_TRUE(store().lease().exec(text.c_str())) << text; }
  int64_t addHouse(const std::string& building, const std::string& room, const std::string& status = "rented") {
    House h;
    h.BuildingName = building;
    h.RoomNo = room;
    h.RoomType = "单间";
    h.Status = status;
    return store().InsertHouse(h).value();
  }
  // Tenants are written straight into their table: these tests need only the rows.
  int64_t addTenant(int64_t houseId, const std::string& name, const std::string& expire = "") {
    auto l = store().lease();
    auto ok = l.run("INSERT INTO tenant(house_id, name, expire_date, created_at) VALUES(?, ?, ?, 't')", houseId, name,
                    expire);
    EXPECT_TRUE(ok) << errorOf(ok);
    return l.lastInsertId();
  }
  Result<std::string> call(const std::string& method, const std::string& args = "[]") {
    return methods_.call(method, args);
  }
  std::vector<std::pair<std::string, int64_t>> contracts(int64_t days) {
    auto r = store().ListExpiringContracts(days);
    EXPECT_TRUE(r) << errorOf(r);
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto& c : r.value_or(std::vector<ContractReminder>{})) out.emplace_back(c.TenantName, c.Days);
    return out;
  }
};

TEST_F(Reminders, ContractWindowIncludesTodayAndItsLastDay) {
  struct Case {
    std::string today;
    std::vector<std::pair<std::string, int64_t>> want;
  } cases[] = {
      {"2024-05-01 08:00:00", {{"今天", 0}, {"两周", 14}, {"坏日期", 0}, {"三十天", 30}}},
      // The window runs across a month end and February 29th of a leap year.
      {"2024-02-15 23:59:59", {{"闰年", 30}}},
      {"2024-12-15 00:00:00", {{"跨年", 30}}},
  };
  int64_t h = addHouse("3栋", "201");
  for (auto [name, expire] : std::vector<std::pair<std::string, std::string>>{
           {"昨天", "2024-04-30"}, {"今天", "2024-05-01"}, {"两周", "2024-05-15"}, {"三十天", "2024-05-31"},
           {"三十一天", "2024-06-01"}, {"无期限", ""}, {"坏日期", "2024-05-1x"},
           {"闰年", "2024-03-16"}, {"闰年外", "2024-03-17"}, {"跨年", "2025-01-14"}, {"跨年外", "2025-01-15"}})
    addTenant(h, name, expire);
  for (const auto& c : cases) {
    dates::SetClockForTesting(at(c.today));
    EXPECT_EQ(contracts(30), c.want) << c.today;
  }
  // A tenant whose house row is gone is not listed.
  sql("PRAGMA foreign_keys = OFF; DELETE FROM house; PRAGMA foreign_keys = ON;");
  dates::SetClockForTesting(at("2024-05-01 08:00:00"));
  EXPECT_TRUE(contracts(30).empty());
  EXPECT_EQ(store().CountListedTenants().value(), 0);
}

TEST_F(Reminders, ContractQuerySearchesTheExpireIndex) {
  auto l = store().lease();
  auto st = l.prepare(std::string("EXPLAIN QUERY PLAN ") + kExpiringContractsSql);
  ASSERT_TRUE(st) << errorOf(st);
  std::string plan;
  while (st->step().value()) plan += st->text(3) + "\n";
  EXPECT_NE(plan.find("USING INDEX idx_tenant_expire"), std::string::npos) << plan;
}

}  // namespace
}  // namespace domus
