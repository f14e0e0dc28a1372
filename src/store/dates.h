#pragma once
// Dates, months and timestamps as zero-padded local-time texts:
//   timestamp 2024-03-05 14:07:09, date 2024-03-05, month 2024-03; "" means no date.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace domus::dates {

std::string Now();           // timestamp
std::string Today();         // date
std::string CurrentMonth();  // month

// Strict date reading after trimming: local midnight of that date, or nothing.
std::optional<std::time_t> ParseDate(std::string_view text);
// True when the trimmed text is empty or a valid date.
bool ValidDate(std::string_view text);
// Signed calendar days from the first date to the second; 0 when either is not a date.
int64_t DaysBetween(std::string_view from, std::string_view to);
// Day 5 of the month the text starts with, or "" when it is shorter than a month.
std::string DefaultDueDate(std::string_view month);

// Tests fix the clock here; nothing in the product sets it.
void SetClockForTesting(std::optional<std::time_t> fixed);

}  // namespace domus::dates
