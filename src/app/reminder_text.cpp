// Reminder texts (催租文案): templates in the settings, one bill's text rendered from them, the copy
// to the clipboard and its log.
#include "app/reminder_text.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "store/dates.h"
#include "text/text.h"

namespace domus {
namespace reminder {
namespace {

// Counted in code points, so one Chinese character counts as one. The error sentence in problem()
// spells out 500 itself, so change both together.
constexpr size_t kTemplateChars = 500;

// Which kinds may use a placeholder: the day counts belong to one kind each.
enum class Only { Both, Overdue, Upcoming };

// Ties a name as written between the braces to the Values field that replaces it. The field is
// held as a pointer to member, so one table serves both rendering and checking.
struct Placeholder {
  std::string_view name;
  std::string Values::*value;
  Only only;
};

// Renaming an entry breaks templates already stored with the old name: render() would leave it as
// literal text and the next save would refuse it. The two day-count names are also spelled out in
// the sentences of problem().
constexpr std::array kPlaceholders = {
    Placeholder{"租客", &Values::tenant, Only::Both},
    Placeholder{"房号", &Values::house, Only::Both},
    Placeholder{"账期", &Values::month, Only::Both},
    Placeholder{"租金", &Values::rent, Only::Both},
    Placeholder{"水费", &Values::water, Only::Both},
    Placeholder{"电费", &Values::elec, Only::Both},
    Placeholder{"其他", &Values::other, Only::Both},
    Placeholder{"合计", &Values::total, Only::Both},
    Placeholder{"金额明细", &Values::details, Only::Both},
    Placeholder{"应收日", &Values::dueDay, Only::Both},
    Placeholder{"逾期天数", &Values::daysOverdue, Only::Overdue},
    Placeholder{"剩余天数", &Values::daysToDue, Only::Upcoming},
    Placeholder{"收款方式", &Values::payInfo, Only::Both},
    Placeholder{"房东", &Values::landlord, Only::Both},
};

// The match is exact, byte for byte, so a name with blanks inside the braces is unknown. The
// pointer leads into the constant table and stays valid.
const Placeholder* find(std::string_view name) {
  for (const auto& p : kPlaceholders)
    if (p.name == name) return &p;
  return nullptr;
}

// Walks a template: literal text to onText, the name inside each "{name}" to onName. A brace pair
// holding nothing, a line break or another brace is literal text.
template <class Text, class Name>
void scan(std::string_view tpl, Text onText, Name onName) {
  size_t i = 0;
  while (i < tpl.size()) {
    size_t open = tpl.find('{', i);
    if (open == std::string_view::npos) break;
    // Stops at the first brace or line break after the opening one. In "{{房号}" the search from the
    // first brace meets the second, so the first becomes literal text and the second opens the
    // name 房号.
    size_t close = tpl.find_first_of("{}\n", open + 1);
    if (close == std::string_view::npos || tpl[close] != '}' || close == open + 1) {
      // Passes on the text up to and including the brace, then resumes just behind it. That moves
      // i forward each time, so the loop ends, and a later brace can still open a name.
      onText(tpl.substr(i, open + 1 - i));
      i = open + 1;
      continue;
    }
    onText(tpl.substr(i, open - i));
    onName(tpl.substr(open + 1, close - open - 1));
    i = close + 1;
  }
  // The rest after the last placeholder, or the whole template when it has none.
  if (i < tpl.size()) onText(tpl.substr(i));
}

}  // namespace

std::string formatAmount(double yuan) {
  // Adding half a cent before cutting off the fraction absorbs binary error: a product of
  // 7749.999999 still becomes 7750 cents, not 7749.
  double cents = std::trunc(text::RoundMoney(yuan) * 100 + 0.5);
  // Must come before the cast, because converting NaN, infinity or a value beyond int64_t is
  // undefined. Such amounts are shown as zero.
  if (!std::isfinite(cents) || cents > 9e15) cents = 0;
  return text::GroupedCents(static_cast<int64_t>(cents));
}

std::string monthText(std::string_view month) {
  int year = 0, mon = 0;
  char extra = 0;
  std::string m(month);
  // A result of exactly 2 means both numbers were read and nothing followed. "2024-5x" also has
  // seven characters, but its x lands in extra, the result is 3 and the text comes back unchanged,
  // as does month 13.
  if (m.size() == 7 && std::sscanf(m.c_str(), "%4d-%2d%c", &year, &mon, &extra) == 2 && mon >= 1 && mon <= 12)
    return std::to_string(year) + "年" + std::to_string(mon) + "月";
  return m;
}

std::string dayText(std::string_view date) {
  if (!dates::ParseDate(date)) return std::string(date);
  // The fixed positions 5 and 8 hold only for a date without blanks in front. The detour through
  // stoi drops leading zeros, so "05" is shown as 5.
  std::string d = text::Trim(date);
  return std::to_string(std::stoi(d.substr(5, 2))) + "月" + std::to_string(std::stoi(d.substr(8, 2))) + "日";
}

namespace {

// （1234.5→1250，15.5 吨×5.00）
std::string readingsNote(const std::optional<meter::FeeReadings>& r) {
  // Rent and other fees pass an empty reading, as does a metered fee without stored readings, so
  // their lines end after the amount.
  if (!r) return "";
  using meter::kReadingScale;
  // Usage is printed from the record and not worked out here as cur minus prev. After a meter
  // change the two need not agree, which is why the reset mark stands beside the readings.
  return "（" + meter::trimmed(r->prev, kReadingScale) + "→" + meter::trimmed(r->cur, kReadingScale) +
         (r->reset ? " 换表/归零" : "") + "，" + meter::trimmed(r->usage, kReadingScale) + " " + r->unit + "×" +
         meter::withDecimals(r->price, meter::kPriceScale, 2) + "）";
}

}  // namespace

std::string feeLines(const Bill& b, const meter::BillReadings& readings) {
  // Fee keeps a reference to its readings, so this empty one has to be a named object that lives
  // as long as the array.
  const std::optional<meter::FeeReadings> none;
  struct Fee {
    const char* label;
    double amount;
    const std::optional<meter::FeeReadings>& readings;
  };
  const Fee fees[] = {{"房租", b.RentFee, none},
                      {"水费", b.WaterFee, readings.water},
                      {"电费", b.ElecFee, readings.elec},
                      {"其他", b.OtherFee, none}};
  std::string out;
  for (const Fee& f : fees) {
    // Compared after rounding, so a fraction that rounds away gives no line either.
    if (text::RoundMoney(f.amount) == 0) continue;
    // The break goes before each line but the first, so the text has no trailing one. With all
    // fees zero the result is empty.
    if (!out.empty()) out += '\n';
    out += std::string(f.label) + " " + formatAmount(f.amount) + " 元" + readingsNote(f.readings);
  }
  return out;
}

Values valuesOf(const Bill& b, const std::string& payInfo, const std::string& landlord,
                const meter::BillReadings& readings) {
  // Both day counts are filled whatever the status; the Kind check on the template keeps the
  // unsuitable one out of the text. A zero fee still has its own value here, although feeLines()
  // leaves it out of the details.
  return Values{.tenant = b.TenantName,
                .house = b.HouseName,
                .month = monthText(b.BillMonth),
                .rent = formatAmount(b.RentFee),
                .water = formatAmount(b.WaterFee),
                .elec = formatAmount(b.ElecFee),
                .other = formatAmount(b.OtherFee),
                .total = formatAmount(b.TotalFee),
                .details = feeLines(b, readings),
                .dueDay = dayText(b.DueDate),
                .daysOverdue = std::to_string(b.DaysOverdue),
                .daysToDue = std::to_string(b.DaysToDue),
                .payInfo = payInfo,
                .landlord = landlord};
}

std::string render(std::string_view tpl, const Values& values) {
  std::string out;
  out.reserve(tpl.size() * 2);
  // Values go straight to the output and are not scanned, so a tenant named "{房东}" appears just
  // like that.
  scan(
      tpl, [&](std::string_view literal) { out += literal; },
      [&](std::string_view name) {
        if (const Placeholder* p = find(name))
          out += values.*(p->value);
        else
          out += "{" + std::string(name) + "}";
      });
  return text::Trim(out);
}

// Runs one check per call, which lets checkTemplates() finish a check on both templates before
// starting the next. Any kind other than kOverdue is judged as upcoming.
std::optional<std::string> problem(std::string_view tpl, std::string_view kind, Check check) {
  switch (check) {
    case Check::Empty:
      if (text::TrimView(tpl).empty()) return "催租模板不能为空";
      return std::nullopt;
    case Check::Length:
      if (text::CodePointCount(tpl) > kTemplateChars) return "催租模板不能超过 500 字";
      return std::nullopt;
    case Check::Unknown:
    case Check::Kind: break;
  }
  std::optional<std::string> found;
  const bool overdue = kind == kOverdue;
  scan(
      tpl, [](std::string_view) {},
      [&](std::string_view name) {
        // Keeps the first finding, so the user reads about the placeholder that comes first in the
        // template.
        if (found) return;
        const Placeholder* p = find(name);
        if (check == Check::Unknown && !p) found = "模板中含有无法识别的占位符：{" + std::string(name) + "}";
        // An unknown name has no table entry and is passed over here; the Unknown check reports
        // it.
        if (check == Check::Kind && p && overdue && p->only == Only::Upcoming) found = "逾期模板不能使用 {剩余天数}";
        if (check == Check::Kind && p && !overdue && p->only == Only::Overdue)
          found = "即将到期模板不能使用 {逾期天数}";
      });
  return found;
}

}  // namespace reminder

namespace {

constexpr size_t kPayInfoChars = 100;
// Larger than the template limit because values replace the names: {金额明细} alone can grow to four
// lines.
constexpr size_t kCopyChars = 2000;

// A bill that can be reminded of, its status derived: it exists and is not collected.
Result<Bill> remindable(App& app, Store& store, int64_t billId) {
  auto bill = store.GetBill(billId);
  if (!bill) return std::unexpected(bill.error());
  // Two levels: the result carries a store error, while the optional inside it is empty when no
  // bill has this id.
  if (!*bill) return fail("账单不存在");
  if ((*bill)->IsPaid) return fail("该账单已收租，无需催租");
  // Has to run before kindOf(), which reads the Status derived here from the reminder days and
  // today's date.
  ApplyBillStatus(**bill, app.reminderDays(store), dates::Today());
  return std::move(**bill);
}

// Who signs the texts: the payee the receipts name, or else the signed-in user.
Result<std::string> landlordOf(const Caller& caller) {
  auto settings = caller.store->GetReceiptSettings();
  if (!settings) return std::unexpected(settings.error());
  // A payee of nothing but blanks counts as not set.
  std::string payee = text::Trim(settings->Payee);
  return payee.empty() ? caller.user.Username : payee;
}

// Overdue bills get the overdue text; upcoming ones and those further ahead the upcoming one.
const char* kindOf(const Bill& b) { return b.Status == "overdue" ? reminder::kOverdue : reminder::kUpcoming; }

// Saving and previewing both trim first, so the limits are measured on the same text that is
// stored or rendered.
ReminderTemplates trimmed(const ReminderTemplates& t) {
  return {.Overdue = text::Trim(t.Overdue), .Upcoming = text::Trim(t.Upcoming), .PayInfo = text::Trim(t.PayInfo)};
}

// Each check over both templates before the next check, then the payment line.
Status checkTemplates(const std::vector<std::pair<std::string_view, std::string_view>>& templates,
                      std::string_view payInfo) {
  using reminder::Check;
  // With an unknown placeholder in the overdue template and an empty upcoming one, the user hears
  // about the empty one first.
  for (Check check : {Check::Empty, Check::Length, Check::Unknown, Check::Kind}) {
    for (auto [kind, tpl] : templates)
      if (auto p = reminder::problem(tpl, kind, check)) return fail(*p);
  }
  // An empty payment line passes: {收款方式} is then replaced by nothing.
  if (text::CodePointCount(payInfo) > kPayInfoChars) return fail("收款方式说明不能超过 100 字");
  return {};
}

// The preview's bill: this month's, due on the 5th, three days overdue or four days to go.
Bill sampleBill() {
  std::string month = dates::CurrentMonth();
  // The total is written out, not computed: 1500 + 77.5 + 99 + 0 = 1676.5, so change it along with
  // the fees. Status stays empty because the preview picks the template by the requested kind and
  // does not call kindOf().
  return Bill{.ID = 0,
              .TenantID = 0,
              .BillMonth = month,
              .RentFee = 1500,
              .WaterFee = 77.5,
              .ElecFee = 99,
              .OtherFee = 0,
              .TotalFee = 1676.5,
              .IsPaid = false,
              .PaidTime = {},
              .DueDate = dates::DefaultDueDate(month),
              .CreatedAt = {},
              .HouseName = "A栋-101",
              .TenantName = "张三",
              .Phone = {},
              .Status = {},
              .DaysOverdue = 3,
              .DaysToDue = 4};
}

}  // namespace

Result<ReminderTemplates> App::GetReminderTemplates(const Caller& caller) {
  return caller.store->GetReminderTemplates();
}

Status App::SaveReminderTemplates(const Caller& caller, const ReminderTemplates& templates) {
  ReminderTemplates t = trimmed(templates);
  if (auto ok = checkTemplates({{reminder::kOverdue, t.Overdue}, {reminder::kUpcoming, t.Upcoming}}, t.PayInfo); !ok)
    return ok;
  return caller.store->SaveReminderTemplates(t);
}

Result<std::string> App::PreviewReminderTemplate(const Caller& caller, const ReminderTemplates& templates,
                                                 const std::string& kind) {
  if (kind != reminder::kOverdue && kind != reminder::kUpcoming) return fail("催租类型不正确");
  ReminderTemplates t = trimmed(templates);
  const std::string& tpl = kind == reminder::kOverdue ? t.Overdue : t.Upcoming;
  // Only the template being previewed is checked, so the other may still be empty or unfinished.
  if (auto ok = checkTemplates({{kind, tpl}}, t.PayInfo); !ok) return std::unexpected(ok.error());
  auto landlord = landlordOf(caller);
  if (!landlord) return std::unexpected(landlord.error());
  // No readings are passed, so the sample's water and electricity lines show amounts alone.
  return reminder::render(tpl, reminder::valuesOf(sampleBill(), t.PayInfo, *landlord));
}

Result<ReminderText> App::GetReminderText(const Caller& caller, int64_t billId) {
  auto bill = remindable(*this, *caller.store, billId);
  if (!bill) return std::unexpected(bill.error());
  auto t = caller.store->GetReminderTemplates();
  if (!t) return std::unexpected(t.error());
  auto landlord = landlordOf(caller);
  if (!landlord) return std::unexpected(landlord.error());
  auto calculation = caller.store->GetBillMeter(billId);
  if (!calculation) return std::unexpected(calculation.error());
  // A bill without a stored meter calculation gets empty readings, and its fee lines carry no
  // note.
  const auto readings = *calculation ? meter::billReadings(**calculation, *bill) : meter::BillReadings{};
  const char* kind = kindOf(*bill);
  // The string_view makes this compare the characters; two plain const char* would compare
  // addresses.
  const std::string& tpl = kind == std::string_view(reminder::kOverdue) ? t->Overdue : t->Upcoming;
  return ReminderText{.BillID = billId,
                      .Kind = kind,
                      .Text = reminder::render(tpl, reminder::valuesOf(*bill, t->PayInfo, *landlord, readings))};
}

Status App::CopyReminderText(const SessionUser& user, int64_t billId, const std::string& text) {
  std::string kind;
  {
    auto store = requireStore();
    if (!store) return std::unexpected(store.error());
    auto bill = remindable(*this, **store, billId);
    if (!bill) return std::unexpected(bill.error());
    // Kept outside the block because the log entry needs it after the bill and the store handle
    // are gone.
    kind = kindOf(*bill);
  }  // let go while the desktop is asked
  if (text::TrimView(text).empty()) return fail("催租内容不能为空");
  if (text::CodePointCount(text) > kCopyChars) return fail("催租内容过长");
  if (!ctx_) return fail(kNoClipboard);
  // The log comes after this succeeds, so a refused copy is not counted as a reminder. If the
  // logging then fails, the caller gets an error although the text is already on the clipboard.
  if (auto ok = ctx_->setClipboardText(text); !ok) return ok;
  auto store = requireStore();
  if (!store) return std::unexpected(store.error());
  return (*store)->LogReminderCopy(billId, kind, user.Username);
}

Result<std::vector<RemindStat>> App::ListRemindStats(const Caller& caller, const std::vector<int64_t>& billIds) {
  return caller.store->ListRemindStats(billIds);
}

}  // namespace domus
