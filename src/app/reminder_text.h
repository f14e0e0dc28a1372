#pragma once
// Reminder texts: a template's {占位符} filled from one bill, and the rules a template must keep.
#include <optional>
#include <string>
#include <string_view>

#include "store/meter.h"
#include "store/records.h"

namespace domus::reminder {

inline constexpr const char* kOverdue = "overdue";
inline constexpr const char* kUpcoming = "upcoming";

// What the placeholders stand for, as text.
struct Values {
  std::string tenant, house, month, rent, water, elec, other, total, details, dueDay, daysOverdue, daysToDue, payInfo,
      landlord;
};

// Two decimals with thousands commas and no currency sign: 1,500.00.
std::string formatAmount(double yuan);
// 2024年5月 for 2024-05; other text as it is.
std::string monthText(std::string_view month);
// 5月5日 for 2024-05-05; other text as it is.
std::string dayText(std::string_view date);
// One line per fee that is not zero: 房租 1,500.00 元, then 水费, 电费, 其他. A fee the meter
// readings explain carries them: 水费 77.50 元（1234.5→1250，15.5 吨×5.00）.
std::string feeLines(const Bill& bill, const meter::BillReadings& readings = {});

// A bill whose status has been derived; the kind decides which day count it carries.
Values valuesOf(const Bill& bill, const std::string& payInfo, const std::string& landlord,
                const meter::BillReadings& readings = {});

// The template with every known placeholder replaced, in one pass: a value is never read for
// placeholders again. Unknown ones stay as written. Blanks at both ends are dropped, so an empty
// last value leaves no trailing blank.
std::string render(std::string_view tpl, const Values& values);

// What is wrong with a template of the kind, as the sentence the user reads; none when it is fit.
// Checks in this order: empty, too long, an unknown placeholder, a day count of the other kind.
enum class Check { Empty, Length, Unknown, Kind };
std::optional<std::string> problem(std::string_view tpl, std::string_view kind, Check check);

}  // namespace domus::reminder
