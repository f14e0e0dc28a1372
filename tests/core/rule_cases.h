#pragma once
// Cases of the house and tenant form rules. The single saves and the spreadsheet import run the
// same table, so a rule that changes in one changes in both. want "" means accepted.
#include <string>
#include <vector>

namespace domus::testing {

struct HouseRuleCase {
  std::string building, room;
  double area = 0, rent = 0, deposit = 0;
  std::string status, want;
};

inline const std::vector<HouseRuleCase>& houseRuleCases() {
  static const std::vector<HouseRuleCase> cases = {
      {" \u3000 ", "101", 0, 0, 0, "", "请输入楼栋名称"},
      {"", "", -1, 0, 0, "x", "请输入楼栋名称"},
      {"3栋", "\t", 0, 0, 0, "", "请输入房号"},
      {"3栋", "\u3000", 0, 0, -1, "", "请输入房号"},
      {"3栋", "301", 0, 0, -0.01, "", "面积与金额不能为负数"},
      {"3栋", "302", -0.5, 0, 0, "", "面积与金额不能为负数"},
      {"3栋", "303", 0, -100, 0, "bad", "面积与金额不能为负数"},
      {"3栋", "304", 0, 0, 0, "Rented", "房源状态不正确"},
      {"3栋", "305", 0, 0, 0, " rented", "房源状态不正确"},
      {"3栋", "306", 0, 0, 0, "all", "房源状态不正确"},
      {"3栋", "307", 0, 1200, 2400, "repairing", ""},
      {" 3栋\u3000", "308 ", 0, 0, 0, "", ""},
  };
  return cases;
}

struct TenantRuleCase {
  std::string name, checkin, expire, want;
};

inline const std::vector<TenantRuleCase>& tenantRuleCases() {
  static const std::vector<TenantRuleCase> cases = {
      {" \u3000 ", "bad", "", "请输入租客姓名"},
      {"张三", "bad", "", "日期格式应为 YYYY-MM-DD"},
      {"张三", "", "2024-02-30", "日期格式应为 YYYY-MM-DD"},
      {"张三", "2024-03-01", "2024-02-29", "到期日不能早于入住日"},
      {"张三", "2024-03-01", "2024-03-01", ""},
      {"\u3000王五 ", "", "", ""},
  };
  return cases;
}

}  // namespace domus::testing
