/*
 * Produces the current time as fixed-width texts and reads dates back strictly. The three clock
 * functions go through format and localNow, which takes the fixed clock when one is set and the
 * system clock otherwise. ParseDate, ValidDate and DaysBetween share one reader, civil, so they
 * agree on what counts as a date, except that ValidDate also accepts an empty text.
 */
#include "store/dates.h"

#include <atomic>
#include <chrono>

#include "base/os.h"
#include "text/text.h"

namespace domus::dates {
namespace {

// A negative value means the system clock is in use, so a fixed time can't lie before 1970.
std::atomic<std::time_t> fixedClock{-1};

std::tm localNow() {
  std::time_t t = fixedClock.load();
  if (t < 0) t = std::time(nullptr);
  return os::localTime(t);
}

std::string format(const char* layout) {
  std::tm tm = localNow();
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, layout, &tm);
  return std::string(buf, n);
}

bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// The calendar date a text names, read strictly: YYYY-MM-DD and nothing else.
std::optional<std::chrono::year_month_day> civil(std::string_view raw) {
  std::string_view s = text::TrimView(raw);
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  auto y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
  if (!digits(y) || !digits(m) || !digits(d)) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(number(y)), std::chrono::month(unsigned(number(m))),
                                  std::chrono::day(unsigned(number(d)))};
  // The digit tests let 2023-02-29 through; the calendar check refuses it.
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

}  // namespace

void SetClockForTesting(std::optional<std::time_t> fixed) { fixedClock.store(fixed.value_or(-1)); }

std::string Now() { return format("%Y-%m-%d %H:%M:%S"); }
std::string Today() { return format("%Y-%m-%d"); }
std::string CurrentMonth() { return format("%Y-%m"); }

std::optional<std::time_t> ParseDate(std::string_view text) {
  auto ymd = civil(text);
  if (!ymd) return std::nullopt;
  std::tm tm{};
  tm.tm_year = int(ymd->year()) - 1900;
  tm.tm_mon = int(unsigned(ymd->month())) - 1;
  tm.tm_mday = int(unsigned(ymd->day()));
  // -1 lets mktime work out whether daylight saving applies on that date; a fixed 0 would shift
  // midnight by an hour in summer.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

bool ValidDate(std::string_view text) { return text::TrimView(text).empty() || civil(text).has_value(); }

// Counted on the calendar, not by elapsed hours, so a 23- or 25-hour day across a clock change is
// still one day.
int64_t DaysBetween(std::string_view from, std::string_view to) {
  auto a = civil(from), b = civil(to);
  if (!a || !b) return 0;
  return (std::chrono::sys_days(*b) - std::chrono::sys_days(*a)).count();
}

std::string DefaultDueDate(std::string_view month) {
  std::string_view s = text::TrimView(month);
  if (s.size() < 7) return {};
  return std::string(s.substr(0, 7)) + "-05";
}

}  // namespace domus::dates
