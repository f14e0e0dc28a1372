/*
 * Exercises the house register: saving, listing, filtering, deleting, current tenants and status
 * counts. Tests usually seed rows straight into the store through the fixture's helpers, act
 * either through the store or by sending JSON arguments to the method table, then read the list
 * back as "building-room" labels. The method table is the path where sign-in and role checks
 * apply, so tests that use it sign in first, while store calls work without a session. Houses have
 * to exist before tenants are attached, since tenants refer to them by id. Tests that check
 * creation times pin a clock that outlives the test object.
 */
#include <map>
#include <vector>

#include "rule_cases.h"
#include "store/dates.h"
#include "support.h"

namespace domus {
namespace {

using testing::addHouse;
using testing::errorOf;
using Labels = std::vector<std::string>;

// Keeps the helpers in one place so that tests compare short labels instead of whole records. The
// store comes from the base fixture, and the tests count on starting with no houses in it.
class Houses : public testing::AppFixture {
 protected:
  // The clock override is not part of the fixture object, so a test that pinned the time would
  // pass it on to later tests in the same process if it were not cleared here.
  ~Houses() override { dates::SetClockForTesting(std::nullopt); }

  // Needed before saving or deleting through the method table; an ordinary user is refused there.
  void asAdmin() { signIn("房东", "admin"); }

  // Tenants are written straight into their table: occupancy is all these tests need of them.
  void addTenant(int64_t houseId, const std::string& name, int64_t id = 0) {
    auto l = store().lease();
    // An id of 0 turns into NULL, which lets SQLite assign the next id. Passing 7 stores exactly
    // 7, which the current-tenant test needs to control the order of ids.
    auto st = l.prepare("INSERT INTO tenant(id, house_id, name, created_at) VALUES(NULLIF(?, 0), ?, ?, 't')");
    // A failed ASSERT in a helper leaves the helper only; the calling test carries on with the
    // failure recorded.
    ASSERT_TRUE(st);
    st->bindAll(id, houseId, name);
    ASSERT_TRUE(st->run());
  }
  // The lease is a temporary that ends with the statement, so the store is free again for the next
  // call.
  void sql(const std::string& text) { ASSERT_TRUE(store().lease().exec(text.c_str())) << text; }

  // Runs the filter directly on the store. A failing query is reported as a test failure and then
  // yields an empty list, so the caller's comparison still runs instead of throwing.
  Labels list(const std::string& keyword, const std::string& status) {
    auto houses = store().ListHouses(keyword, status);
    EXPECT_TRUE(houses) << errorOf(houses);
    return labels(houses.value_or(std::vector<House>{}));
  }
  // Keeps the order of the input, which lets the same comparison check both membership and
  // sorting.
  static Labels labels(const std::vector<House>& houses) {
    Labels out;
    for (const auto& h : houses) out.push_back(h.BuildingName + "-" + h.RoomNo);
    return out;
  }
  // Finds a house by its label in a fresh, unfiltered listing, so the result reflects the current
  // rows and includes the tenant fields. With no match it records a failure and returns a default
  // House, so the test goes on rather than stopping.
  House only(const std::string& label) {
    auto houses = store().ListHouses("", "").value();
    for (const auto& h : houses)
      if (h.BuildingName + "-" + h.RoomNo == label) return h;
    ADD_FAILURE() << "no house " << label;
    return {};
  }
  // Takes the arguments as the text of a JSON array, one element per parameter, and returns the
  // answer as JSON text or an error.
  Result<std::string> call(const std::string& method, const std::string& args) { return methods_.call(method, args); }
};

TEST_F(Houses, EmptyRegister) {
  asAdmin();
  EXPECT_EQ(call("ListHouses", R"(["",""])").value(), "[]");
  EXPECT_EQ(call("ListHouseOptions", "[]").value(), "[]");
  EXPECT_EQ(store().CountHouses().value(), 0);
  // The three known statuses are reported with zero even when there are no rows to count.
  EXPECT_EQ(store().HouseStatusCounts().value(),
            (std::map<std::string, int64_t>{{"vacant", 0}, {"rented", 0}, {"repairing", 0}}));
}

// The page reads records by key; every key is there, in this order, and options fill only four.
TEST_F(Houses, RecordsCrossAsJsonWithEveryKeyInOrder) {
  asAdmin();
  // With the clock pinned, the creation time is predictable. Taking the expected text from the
  // same clock avoids hard-coding a date string.
  dates::SetClockForTesting(1710000000);
  std::string now = dates::Now();
  // A successful save answers the JSON text "null". On an error the fallback "?" makes the
  // comparison fail without throwing.
  ASSERT_EQ(call("SaveHouse", R"([{"id":0,"buildingName":"3栋","roomNo":"201","roomType":"一室一厅","area":35.5,)"
                              R"("rentPrice":1200,"deposit":2400,"status":"rented","remark":"朝南"}])")
                .value_or("?"),
            "null");
  // The house just saved is the first row, so its id is 1.
  addTenant(1, "李四");
  EXPECT_EQ(call("ListHouses", R"(["",""])").value(),
            R"([{"id":1,"buildingName":"3栋","roomNo":"201","roomType":"一室一厅","area":35.5,"rentPrice":1200,)"
            R"("deposit":2400,"status":"rented","remark":"朝南","createdAt":")" +
                now + R"(","tenantId":1,"tenantName":"李四"}])");
  // The options list keeps the same shape but fills in id, building, room and status. The area of
  // 35.5 saved above comes back as 0 and the tenant is missing, so these records must not be used
  // as full houses.
  EXPECT_EQ(call("ListHouseOptions", "[]").value(),
            R"([{"id":1,"buildingName":"3栋","roomNo":"201","roomType":"","area":0,"rentPrice":0,)"
            R"("deposit":0,"status":"rented","remark":"","createdAt":"","tenantId":0,"tenantName":""}])");
}

TEST_F(Houses, CurrentTenantIsTheRowOfGreatestId) {
  int64_t a = addHouse(store(), "A栋", "101"), b = addHouse(store(), "B栋", "202");
  addHouse(store(), "C栋", "303");
  // Inserted out of id order, so "last inserted" and "greatest id" disagree for house A.
  addTenant(a, "甲二", 7);
  // House B has a single tenant, with id 5, between the 7 and 3 of house A, so a mix-up between
  // houses would show.
  addTenant(b, "乙", 5);
  addTenant(a, "甲一", 3);

  struct Want {
    std::string label;
    int64_t tenantId;
    std::string tenantName;
  } wants[] = {{"A栋-101", 7, "甲二"}, {"B栋-202", 5, "乙"}, {"C栋-303", 0, ""}};
  // For house A, ids 7 and 3 give 7, although 3 was inserted last. House C has no tenant and
  // reports id 0 with an empty name.
  for (const auto& w : wants) {
    House h = only(w.label);
    EXPECT_EQ(h.TenantID, w.tenantId) << w.label;
    EXPECT_EQ(h.TenantName, w.tenantName) << w.label;
  }
  EXPECT_EQ(list("甲二", ""), Labels{"A栋-101"});
  EXPECT_EQ(list("甲一", ""), Labels{}) << "a tenant that is not the current one is not searched";

  // Removing the tenant leaves the house in the list with its tenant fields back at 0 and empty,
  // and the old name no longer finds it.
  sql("DELETE FROM tenant WHERE id=5");
  EXPECT_EQ(only("B栋-202").TenantID, 0);
  EXPECT_EQ(only("B栋-202").TenantName, "");
  EXPECT_EQ(list("乙", ""), Labels{});
}

TEST_F(Houses, KeywordAndStatusFilters) {
  int64_t a = addHouse(store(), "A栋", "101", "rented");
  addHouse(store(), "B栋", "202", "vacant");
  addHouse(store(), "c座", "1_1", "repairing");
  addHouse(store(), "D栋", "9", "vacant");
  addTenant(a, "王小明");
  // Byte order puts capitals before small letters, so "c座" comes after "D栋".
  const Labels all = {"A栋-101", "B栋-202", "D栋-9", "c座-1_1"};

  struct Case {
    std::string keyword, status;
    Labels want;
  } cases[] = {
      {"", "", all},
      {" \t ", "", all},
      {" 王小 ", "", {"A栋-101"}},           // current tenant's name, blanks dropped
      {"\u3000101\u3000", "", {"A栋-101"}},  // full-width spaces are blanks too
      {"%", "", all},                        // "%" is a wildcard
      {"1_1", "", {"A栋-101", "c座-1_1"}},   // so is "_": 101 matches 1_1
      {"2%2", "", {"B栋-202"}},
      {"b栋", "", {"B栋-202"}},  // ASCII letters ignore case
      {"C座", "", {"c座-1_1"}},
      {"栋", "", {"A栋-101", "B栋-202", "D栋-9"}},
      {"张三", "", {}},
      {"x' OR '1'='1", "", {}},
      {"", "all", all},
      {"", " all\u3000", all},
      {"", "ALL", {}},
      {"", "All", {}},
      {"", "vacant", {"B栋-202", "D栋-9"}},
      {"", " rented ", {"A栋-101"}},
      {"", "Rented", {}},
      {"", "repairing", {"c座-1_1"}},
      {"栋", "vacant", {"B栋-202", "D栋-9"}},
      {"王", "vacant", {}},
  };
  // Labels are compared as whole lists, so a missing house, an extra one or a wrong order fails
  // the case. The quote-laden keyword is matched as plain text and finds nothing.
  for (const auto& c : cases)
    EXPECT_EQ(list(c.keyword, c.status), c.want) << "keyword [" << c.keyword << "] status [" << c.status << "]";
  EXPECT_EQ(store().CountHouses().value(), 4);
}

TEST_F(Houses, ListsInByteOrderOfBuildingThenRoom) {
  for (auto [building, room] : {std::pair{"1栋", "9"}, {"a", "1"}, {"1栋", "10"}, {"B", "1"}, {"1栋", "101"}})
    addHouse(store(), building, room);
  // Rooms compare as text, not numbers: "10" is a prefix of "101" and so comes first, and both
  // precede "9" because '1' sorts before '9'. Among buildings, digits come before capitals and
  // capitals before small letters.
  const Labels want = {"1栋-10", "1栋-101", "1栋-9", "B-1", "a-1"};
  EXPECT_EQ(list("", ""), want);
  EXPECT_EQ(labels(store().ListHouseOptions().value()), want);
}

// The listing looks each house's current tenant up through the tenant index, whatever the filters.
TEST_F(Houses, ListingSearchesTheTenantIndex) {
  // Both flags change the SQL that is built, so the four combinations are planned separately.
  for (bool byKeyword : {false, true}) {
    for (bool byStatus : {false, true}) {
      auto l = store().lease();
      // EXPLAIN QUERY PLAN describes the statement without running it, so its parameters can stay
      // unbound and the tables empty.
      auto st = l.prepare("EXPLAIN QUERY PLAN " + houseListSql(byKeyword, byStatus));
      ASSERT_TRUE(st) << errorOf(st);
      // Column 3 of a plan row holds the readable detail; the rows are joined so that the search
      // below can match any step.
      std::string plan;
      while (st->step().value()) plan += st->text(3) + "\n";
      // The match depends on SQLite's wording and on the index name. "COVERING" means the lookup
      // is answered from the index alone, so a query needing a tenant column outside the index at
      // this step would fail here.
      EXPECT_NE(plan.find("SEARCH tenant USING COVERING INDEX idx_tenant_house"), std::string::npos)
          << byKeyword << byStatus << "\n"
          << plan;
    }
  }
}

// The expected messages fix the order of checks: building, room, negative numbers, status, then
// duplicates. For example, 3栋/201 with status "Rented" is both a duplicate and a bad status, and
// the status message wins.
TEST_F(Houses, SaveRefusesInvalidInputInOrderAndWritesNothing) {
  asAdmin();
  addHouse(store(), "3栋", "201");
  // A second house whose id is used to try renaming it to 3栋/201, so the duplicate check is
  // covered for updates as well as inserts.
  int64_t other = addHouse(store(), "A座", "1b");
  const Labels before = list("", "");
  struct Case {
    std::string house, want;
  } cases[] = {
      {R"({"buildingName":" \u3000 ","roomNo":"101"})", "请输入楼栋名称"},
      {R"({"roomNo":"101"})", "请输入楼栋名称"},
      {R"({"buildingName":"","roomNo":"","area":-1,"status":"x"})", "请输入楼栋名称"},
      {R"({"buildingName":"3栋","roomNo":"\t"})", "请输入房号"},
      {R"({"buildingName":"3栋","roomNo":"","deposit":-1})", "请输入房号"},
      {R"({"buildingName":"3栋","roomNo":"301","deposit":-0.01})", "面积与金额不能为负数"},
      {R"({"buildingName":"3栋","roomNo":"301","area":-0.5})", "面积与金额不能为负数"},
      {R"({"buildingName":"3栋","roomNo":"301","rentPrice":-100,"status":"bad"})", "面积与金额不能为负数"},
      {R"({"buildingName":"3栋","roomNo":"301","status":"Rented"})", "房源状态不正确"},
      {R"({"buildingName":"3栋","roomNo":"301","status":" rented"})", "房源状态不正确"},
      {R"({"buildingName":"3栋","roomNo":"301","status":"all"})", "房源状态不正确"},
      {R"({"buildingName":"3栋","roomNo":"201","status":"Rented"})", "房源状态不正确"},
      {R"({"buildingName":" 3栋\u3000","roomNo":"201 "})", "该楼栋房号已存在"},
      {R"({"id":)" + std::to_string(other) + R"(,"buildingName":"3栋","roomNo":"201"})", "该楼栋房号已存在"},
  };
  for (const auto& c : cases) {
    // The list is compared after each refusal, so a row written before the check failed is traced
    // to the case that caused it.
    EXPECT_EQ(errorOf(call("SaveHouse", "[" + c.house + "]")), c.want) << c.house;
    EXPECT_EQ(list("", ""), before) << c.house;
  }
  EXPECT_EQ(only("A座-1b").Status, "vacant");
}

// The table the spreadsheet import runs as well.
TEST_F(Houses, SaveFollowsTheSharedRuleCases) {
  asAdmin();
  // The cases share one store and nothing is cleared between them, so houses saved by earlier
  // cases are there for later ones. Their order in the table matters.
  for (const auto& c : testing::houseRuleCases()) {
    House h;
    h.BuildingName = c.building, h.RoomNo = c.room, h.Area = c.area, h.RentPrice = c.rent;
    h.Deposit = c.deposit, h.Status = c.status;
    EXPECT_EQ(errorOf(methods_.run<&App::SaveHouse>(h)), c.want) << c.building << "/" << c.room;
  }
  EXPECT_EQ(list("", ""), (Labels{"3栋-307", "3栋-308"}));
  EXPECT_EQ(only("3栋-307").Status, "repairing");
}

TEST_F(Houses, SaveStoresTrimmedNamesAndDefaults) {
  asAdmin();
  // Already present so that the cases differing from it by letter case, "a座"/"1b" and "A座"/"1B",
  // prove the duplicate check is case-sensitive, unlike the keyword search.
  addHouse(store(), "A座", "1b");
  dates::SetClockForTesting(1710000000);
  struct Case {
    std::string house;
    std::string label, roomType;
    double area, rentPrice, deposit;
    std::string status, remark;
  } cases[] = {
      {R"({"buildingName":" 5栋 ","roomNo":"\u3000301\u3000","roomType":"","area":0,"rentPrice":800.5,"deposit":0,)"
       R"("status":"","remark":" 朝南 ","createdAt":"1999-01-01 00:00:00","tenantId":42,"tenantName":"假"})",
       "5栋-301", "单间", 0, 800.5, 0, "vacant", " 朝南 "},
      {R"({"buildingName":"5栋","roomNo":"302","roomType":"商铺","area":12.5,"deposit":3000,"status":"repairing"})",
       "5栋-302", "商铺", 12.5, 0, 3000, "repairing", ""},
      // Same pair as "A座-1b" but for the case of one letter: a different house.
      {R"({"buildingName":"a座","roomNo":"1b","status":"rented"})", "a座-1b", "单间", 0, 0, 0, "rented", ""},
      {R"({"buildingName":"A座","roomNo":"1B"})", "A座-1B", "单间", 0, 0, 0, "vacant", ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(errorOf(call("SaveHouse", "[" + c.house + "]")), "") << c.house;
    House got = only(c.label);
    // The list supplies the id and the row is then read again by that id, so the stored columns
    // are checked apart from the listing.
    auto stored = store().GetHouse(got.ID).value();
    ASSERT_TRUE(stored) << c.house;
    EXPECT_EQ(stored->RoomType, c.roomType) << c.house;
    EXPECT_EQ(stored->Area, c.area) << c.house;
    EXPECT_EQ(stored->RentPrice, c.rentPrice) << c.house;
    EXPECT_EQ(stored->Deposit, c.deposit) << c.house;
    EXPECT_EQ(stored->Status, c.status) << c.house;
    EXPECT_EQ(stored->Remark, c.remark) << c.house;
    // The pinned time is expected even for the case that sends a date in 1999: the creation time
    // comes from the clock, not the caller.
    EXPECT_EQ(stored->CreatedAt, dates::Now()) << c.house;
    // Tenant fields sent with a house are ignored; the 42 in the first case does not turn up as a
    // tenant.
    EXPECT_EQ(got.TenantID, 0) << c.house;
    EXPECT_EQ(got.TenantName, "") << c.house;
  }
  // One seeded house plus four saved cases.
  EXPECT_EQ(store().CountHouses().value(), 5);
  // An unknown id is a successful lookup with an empty result, not an error: value() would throw
  // on an error, while the empty optional inside tests false.
  EXPECT_FALSE(store().GetHouse(999).value());
}

TEST_F(Houses, UpdateOverwritesAllButCreatedAtAndLeavesTenantsAlone) {
  asAdmin();
  dates::SetClockForTesting(1700000000);
  std::string created = dates::Now();
  int64_t id = addHouse(store(), "3栋", "201", "rented");
  addTenant(id, "李四");
  // Moving the clock between insert and update makes the two times differ, so an update that
  // rewrote the creation time would be noticed.
  dates::SetClockForTesting(1710000000);

  // An administrator may set an occupied house vacant; its tenant stays its current tenant.
  ASSERT_EQ(errorOf(call("SaveHouse", "[{\"id\":" + std::to_string(id) +
                                          R"(,"buildingName":" 4栋","roomNo":"402","roomType":"","area":20,)"
                                          R"("rentPrice":900,"deposit":900,"status":"","remark":"新",)"
                                          R"("createdAt":"2000-01-01 00:00:00"}])")),
            "");
  // Finding the house under its new label with the old id shows that the row was changed in place,
  // with the name trimmed and the empty room type and status defaulted as for a new house.
  House h = only("4栋-402");
  EXPECT_EQ(h.ID, id);
  EXPECT_EQ(h.RoomType, "单间");
  EXPECT_EQ(h.Area, 20);
  EXPECT_EQ(h.RentPrice, 900);
  EXPECT_EQ(h.Deposit, 900);
  EXPECT_EQ(h.Status, "vacant");
  EXPECT_EQ(h.Remark, "新");
  EXPECT_EQ(h.CreatedAt, created);
  EXPECT_EQ(h.TenantName, "李四");

  // A row deleted meanwhile: the update touches nothing and reports success.
  EXPECT_EQ(call("SaveHouse", R"([{"id":999,"buildingName":"9栋","roomNo":"901"}])").value_or("?"), "null");
  // Still one house, so an update of an unknown id did not insert a row.
  EXPECT_EQ(list("", ""), Labels{"4栋-402"});
}

TEST_F(Houses, DeleteRefusesOccupiedOrRepairedHousesAndChangesNothing) {
  asAdmin();
  // Four houses cover the combinations of tenant and repair record: one, the other, both and
  // neither.
  int64_t occupied = addHouse(store(), "1栋", "101"), repaired = addHouse(store(), "1栋", "102"),
          both = addHouse(store(), "1栋", "103"), clean = addHouse(store(), "1栋", "104");
  addTenant(occupied, "张三");
  addTenant(both, "李四");
  sql("INSERT INTO repair_record(house_id, content, created_at) VALUES(" + std::to_string(repaired) + ",'水管','t')");
  sql("INSERT INTO repair_record(house_id, content, created_at) VALUES(" + std::to_string(both) + ",'电路','t')");

  struct Case {
    int64_t id;
    std::string want;  // "" = deleted
    int64_t housesAfter;
  } cases[] = {
      {occupied, "该房源下仍有租客，请先删除租客", 4},
      {both, "该房源下仍有租客，请先删除租客", 4},  // tenants are checked first
      {repaired, "该房源下仍有报修记录，请先删除报修记录", 4},
      {clean, "", 3},
      {999, "", 3},
  };
  // Deletions add up across the cases: the count falls from 4 to 3 at the house with no references
  // and stays at 3 for id 999, whose deletion succeeds without removing anything.
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(call("DeleteHouse", "[" + std::to_string(c.id) + "]")), c.want) << c.id;
    EXPECT_EQ(store().CountHouses().value(), c.housesAfter) << c.id;
  }
  EXPECT_EQ(list("", ""), (Labels{"1栋-101", "1栋-102", "1栋-103"}));
  EXPECT_EQ(only("1栋-101").TenantName, "张三");

  // Once the tenant row is gone the same house can be deleted, so the refusal depends on existing
  // rows and not on a mark left on the house.
  sql("DELETE FROM tenant WHERE house_id=" + std::to_string(occupied));
  EXPECT_EQ(errorOf(call("DeleteHouse", "[" + std::to_string(occupied) + "]")), "");
  EXPECT_FALSE(store().GetHouse(occupied).value());
}

TEST_F(Houses, StatusCountsKeepTheThreeKeys) {
  addHouse(store(), "1栋", "101", "rented");
  addHouse(store(), "1栋", "102", "rented");
  addHouse(store(), "1栋", "103", "repairing");
  EXPECT_EQ(store().HouseStatusCounts().value(),
            (std::map<std::string, int64_t>{{"vacant", 0}, {"rented", 2}, {"repairing", 1}}));
  // A status written by other means shows up under its own key.
  sql("INSERT INTO house(building_name, room_no, status, created_at) VALUES('2栋', '201', 'sold', 't')");
  // The extra status adds a key without disturbing the other counts, and 0 + 2 + 1 + 1 agrees with
  // the total of 4 below.
  EXPECT_EQ(store().HouseStatusCounts().value(),
            (std::map<std::string, int64_t>{{"vacant", 0}, {"rented", 2}, {"repairing", 1}, {"sold", 1}}));
  EXPECT_EQ(store().CountHouses().value(), 4);
}

// Guards run before any argument is looked at: an invalid house from a non-administrator still gets
// the permission message.
TEST_F(Houses, GuardsThroughTheMethodTable) {
  int64_t id = addHouse(store(), "1栋", "101");
  struct Call {
    std::string method, args, anonymous, user;  // expected errors; "" = completes
  } calls[] = {
      {"ListHouses", R"(["",""])", "请先登录", ""},
      {"ListHouseOptions", "[]", "请先登录", ""},
      {"SaveHouse", R"([{"buildingName":"2栋","roomNo":"201"}])", "请先登录", "无权限操作，请使用管理员账号"},
      {"SaveHouse", R"([{"buildingName":"","deposit":-1}])", "请先登录", "无权限操作，请使用管理员账号"},
      {"DeleteHouse", "[" + std::to_string(id) + "]", "请先登录", "无权限操作，请使用管理员账号"},
  };
  // Runs before any sign-in, so the first pass is the anonymous one. The second pass reuses the
  // same calls as an ordinary user, who may list but not save or delete.
  for (const auto& c : calls) EXPECT_EQ(errorOf(call(c.method, c.args)), c.anonymous) << c.method << c.args;
  signIn("租务员", "user");
  for (const auto& c : calls) EXPECT_EQ(errorOf(call(c.method, c.args)), c.user) << c.method << c.args;
  // The refused calls included a valid save and a delete of this house, so finding it alone shows
  // that neither took effect.
  EXPECT_EQ(list("", ""), Labels{"1栋-101"});

  // As the page sends a new house: no "id" key at all.
  asAdmin();
  // A missing id counts as 0, which means insert rather than update.
  EXPECT_EQ(call("SaveHouse", R"([{"buildingName":"2栋","roomNo":"201"}])").value_or("?"), "null");
  EXPECT_EQ(list("", ""), (Labels{"1栋-101", "2栋-201"}));
}

}  // namespace
}  // namespace domus
