// Importing houses and tenants from the landlord's own spreadsheet: every row
// goes through the checks of the house and tenant forms, nothing is written
// until the whole file has been shown, and the accepted rows go in together or
// not at all.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <random>

#include "app/app.h"
#include "app/files.h"
#include "app/platform.h"
#include "app/rules.h"
#include "app/safe_file.h"
#include "app/sheet_reader.h"
#include "app/workbook.h"
#include "base/os.h"
#include "text/text.h"

namespace domus {

// One chosen file, kept between the calls of an import. Either csv or book is set, and infos
// describes its sheets in both cases. It is held by shared_ptr, so a call already working on it
// can finish after App has dropped it or taken another file.
struct PendingImport {
  std::string token;
  std::string fileName;
  std::optional<xlsx::Book> book;  // an .xlsx file
  std::optional<xlsx::Sheet> csv;  // a .csv file: its one sheet
  std::vector<xlsx::SheetInfo> infos;

  std::mutex mu;  // one call at a time on the import: the sheet read last, and a commit
  // Set once the rows are written. A call that fetched the pointer earlier and then waited for mu
  // must look at this again, since dropping the import from App does not reach it.
  bool done = false;
  // SIZE_MAX stands for nothing cached, as it can never pass the range check in sheet().
  size_t cachedIndex = SIZE_MAX;
  std::shared_ptr<const xlsx::Sheet> cached;

  // Under mu.
  Result<std::shared_ptr<const xlsx::Sheet>> sheet(int64_t index) {
    if (index < 0 || static_cast<size_t>(index) >= infos.size()) return fail("工作表不存在");
    // This pointer owns nothing: it aliases the csv member and is good only while the
    // PendingImport lives, so the caller must keep its own shared_ptr to that.
    if (csv) return std::shared_ptr<const xlsx::Sheet>(std::shared_ptr<void>(), &*csv);
    if (cachedIndex == static_cast<size_t>(index)) return cached;
    auto read = book->read(static_cast<size_t>(index));
    if (!read) return std::unexpected(read.error());
    // Only the last sheet read is kept. A failed read has returned above, leaving the earlier
    // sheet and its index still matching.
    cached = std::make_shared<const xlsx::Sheet>(std::move(*read));
    cachedIndex = static_cast<size_t>(index);
    return cached;
  }
};

namespace {

constexpr const char* kExpired = "导入内容已失效，请重新选择文件";
constexpr const char* kIdCardAsNumber = "身份证号在表格中是数字格式，后几位可能已丢失，请将该列设为文本后重新录入";
// Counts entries of sheet.rows, not the row numbers shown in the spreadsheet.
constexpr size_t kHeaderSearchRows = 10;
constexpr size_t kSampleRows = 20;
const FileFilter kWorkbookFilter{"Excel 工作簿 (*.xlsx)", "*.xlsx"};

// ---- fields and their headers ----

struct ImportField {
  // Ties a field to the ImportMapping member that holds its column: 1 for the first column, 0 when
  // the field has none. Adding an entry to importFields makes the field known to header detection,
  // the suggested mapping and checkMapping, but evaluate must still read its cell.
  const char* label;
  int64_t ImportMapping::*column;
  std::vector<std::string_view> headers;  // as normalised by headerKey
};

// In the order a column is given to a field when two headers could claim it.
const std::vector<ImportField>& importFields() {
  static const std::vector<ImportField> fields = {
      {"楼栋", &ImportMapping::BuildingName, {"楼栋", "栋", "楼号", "幢", "楼宇", "楼栋名称"}},
      {"房号", &ImportMapping::RoomNo, {"房号", "房间", "房间号", "门牌号", "房号/门牌"}},
      {"房源", &ImportMapping::HouseName, {"房源", "房源名称"}},
      {"户型", &ImportMapping::RoomType, {"户型", "房型"}},
      {"面积", &ImportMapping::Area, {"面积", "面积(㎡)", "面积(平方米)"}},
      {"月租金", &ImportMapping::RentPrice, {"月租金", "租金", "月租", "房租"}},
      {"押金", &ImportMapping::Deposit, {"押金"}},
      {"状态", &ImportMapping::Status, {"状态", "房源状态"}},
      {"备注", &ImportMapping::Remark, {"备注", "说明"}},
      {"姓名", &ImportMapping::Name, {"姓名", "租客", "租户", "承租人", "租客姓名"}},
      {"电话", &ImportMapping::Phone, {"电话", "手机", "手机号", "联系电话", "联系方式"}},
      {"身份证号", &ImportMapping::IDCard, {"身份证", "身份证号", "身份证号码", "证件号码"}},
      {"入住日期", &ImportMapping::CheckinDate, {"入住日期", "入住", "起租日", "起租日期", "合同开始"}},
      {"到期日期", &ImportMapping::ExpireDate, {"到期日期", "到期", "合同到期", "止租日", "合同结束"}},
      {"付款周期", &ImportMapping::PayCycle, {"付款周期", "付款方式", "交租方式", "付款"}},
  };
  return fields;
}

// The search goes on behind the inserted text, so a replacement that contains the sought text is
// not replaced again. The sought text must not be empty, or the loop would never end.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// A header as compared: no blanks anywhere, full-width brackets made plain.
std::string headerKey(std::string_view text) {
  std::string s = text::Trim(text);
  replaceAll(s, "（", "(");
  replaceAll(s, "）", ")");
  replaceAll(s, "\u3000", "");
  std::erase_if(s, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
  return s;
}

// The field a header names: its text as it is, or without a unit in brackets at
// its end
// ("月租金(元)", as the program's own export writes it).
const ImportField* fieldOfHeader(std::string_view text) {
  const std::string key = headerKey(text);
  std::string bare = key;
  if (!bare.empty() && bare.back() == ')') {
    // A header that is nothing but brackets keeps its text, because cutting at position 0 would
    // leave an empty name. For "月租金(元)" the bracket is cut and "月租金" matches.
    if (auto open = bare.rfind('('); open != std::string::npos && open > 0) bare.erase(open);
  }
  for (const auto& field : importFields())
    for (auto h : field.headers)
      if (key == h || bare == h) return &field;
  return nullptr;
}

// The leftmost column wins: with 租金 in column 3 and 月租 in column 5, RentPrice becomes 3 and column
// 5 stays unused. This keeps the suggestion within checkMapping's rule of one field per column.
ImportMapping suggestMapping(const xlsx::Row& header) {
  ImportMapping m;
  for (size_t c = 0; c < header.cells.size(); ++c) {
    const ImportField* field = fieldOfHeader(header.cells[c].text);
    if (field && m.*(field->column) == 0) m.*(field->column) = static_cast<int64_t>(c + 1);
  }
  return m;
}

// Counts cells, not distinct fields, so 姓名 and 租客 side by side count as two.
size_t knownHeaders(const xlsx::Row& row) {
  size_t n = 0;
  for (const auto& v : row.cells) n += fieldOfHeader(v.text) != nullptr;
  return n;
}

// The header row: the one asked for, or the first of the sheet's first rows
// naming two fields.
Result<const xlsx::Row*> headerRow(const xlsx::Sheet& sheet, int64_t asked) {
  // The result points into the sheet, which must outlive it. A positive asked is compared with the
  // row's own number and accepted whatever the row holds; zero or less starts the search, where
  // two known names are needed so that a title line with a single one is not taken for the header.
  for (size_t i = 0; i < sheet.rows.size(); ++i) {
    const auto& row = sheet.rows[i];
    if (asked > 0 ? row.number == asked : i < kHeaderSearchRows && knownHeaders(row) >= 2) return &row;
  }
  return fail("未找到表头，请指定表头所在行");
}

// ---- cell conversions the import adds to the form's rules ----

const xlsx::Value& cellAt(const xlsx::Row& row, int64_t column) {
  static const xlsx::Value empty;
  // Column 0 (a field without a column) and columns past the end of a short row both give the
  // shared empty cell, so callers can read a field without testing its mapping.
  if (column <= 0 || static_cast<size_t>(column) > row.cells.size()) return empty;
  return row.cells[static_cast<size_t>(column) - 1];
}

// Money and area as typed: ¥, ￥, 元, thousands separators and blanks are
// dropped; empty is 0.
std::optional<double> amount(const xlsx::Value& v) {
  using K = xlsx::Value::Kind;
  // No value means the cell is not an amount, which evaluate turns into an error; an empty cell is
  // a valid 0. Cells of other kinds, such as dates, are refused rather than read as numbers.
  if (v.kind == K::Empty) return 0.0;
  if (v.kind != K::Text && v.kind != K::Number) return std::nullopt;
  std::string s = v.text;
  // "¥1,500.50元" becomes "1500.50". A comma is dropped wherever it stands, so "1,5" is read as 15,
  // and "元" alone ends up empty and counts as 0.
  for (std::string_view drop : {"¥", "￥", "元", ",", "，", "\u3000", "\u00a0"}) replaceAll(s, drop, "");
  std::erase_if(s, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
  if (s.empty()) return 0.0;
  // The sign is stepped over here and applied at the end, because from_chars does not accept a
  // leading "+".
  size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
  size_t digits = 0, dots = 0;
  for (size_t k = i; k < s.size(); ++k) {
    // Exponents are allowed only in number cells: 1.5E3 gives 1500 there but is refused as text.
    // The loop also turns away a second dot and words such as "inf", which from_chars would
    // otherwise accept.
    if (s[k] >= '0' && s[k] <= '9')
      ++digits;
    else if (s[k] == '.' && ++dots == 1)
      continue;
    else if (v.kind == K::Number && (s[k] == 'e' || s[k] == 'E' || s[k] == '-' || s[k] == '+'))
      continue;
    else
      return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  double out = 0;
  auto r = std::from_chars(s.data() + i, s.data() + s.size(), out);
  // The whole text must be consumed. A number cell reading "1-2" passes the loop above, but
  // parsing stops after the 1 and it is refused here.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return s[0] == '-' ? -out : out;
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// 2024/3/1, 2024.3.1, 2024-3-1, 2024年3月1日 and 20240301 written as
// 2024-03-01; anything else is left for the date rule to judge. The calendar is
// not checked here: 2024-3-32 becomes 2024-03-32.
std::string normaliseDate(const xlsx::Value& v) {
  std::string s = text::Trim(v.text);
  // A cell the reader marked as a date is taken as its text stands.
  if (v.kind == xlsx::Value::Kind::Date) return s;
  std::string_view y, m, d;
  // Eight digits are cut at fixed places: 20240301 gives 2024, 03 and 01.
  if (s.size() == 8 && allDigits(s)) {
    y = std::string_view(s).substr(0, 4), m = std::string_view(s).substr(4, 2), d = std::string_view(s).substr(6, 2);
  } else {
    std::string t = s;
    replaceAll(t, "年", "-");
    replaceAll(t, "月", "-");
    if (t.ends_with("日")) t.erase(t.size() - std::string_view("日").size());
    std::replace(t.begin(), t.end(), '/', '-');
    std::replace(t.begin(), t.end(), '.', '-');
    auto a = t.find('-'), b = t.find('-', a == std::string::npos ? a : a + 1);
    // Needs a four-character year and exactly two separators. "24/3/1" and "2024-03" come back as
    // typed instead of being guessed at.
    if (a != 4 || b == std::string::npos || t.find('-', b + 1) != std::string::npos) return s;
    std::string_view tv(t);
    auto ys = tv.substr(0, 4), ms = tv.substr(a + 1, b - a - 1), ds = tv.substr(b + 1);
    // The limit of two digits also keeps stoi below from overflowing, and allDigits rejects an
    // empty part, as in "2024--1".
    if (!allDigits(ys) || !allDigits(ms) || !allDigits(ds) || ms.size() > 2 || ds.size() > 2) return s;
    char buf[16];
    // The precision in %.4s is required: the year is a view into a longer string with no
    // terminator after it.
    std::snprintf(buf, sizeof buf, "%.4s-%02d-%02d", ys.data(), std::stoi(std::string(ms)), std::stoi(std::string(ds)));
    return buf;
  }
  return std::string(y) + "-" + std::string(m) + "-" + std::string(d);
}

// Turns the three labels into status codes. Other text, blank or already a code, is returned
// unchanged, blanks around it included.
std::string statusCode(const std::string& cell) {
  std::string_view t = text::TrimView(cell);
  if (t == "空置") return "vacant";
  if (t == "已出租") return "rented";
  if (t == "维修中") return "repairing";
  return cell;
}

// The check character of an 18-character resident ID (GB 11643).
bool idChecksumFits(std::string_view id) {
  // True here means "no objection": IDs of another length or with other characters in the first 17
  // places are not judged.
  if (id.size() != 18 || !allDigits(id.substr(0, 17))) return true;  // not one to judge
  static constexpr int kWeights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  int sum = 0;
  for (size_t i = 0; i < 17; ++i) sum += (id[i] - '0') * kWeights[i];
  // The weighted sum modulo 11 picks the expected character. For the ID in the template's example
  // row the sum is 154, 154 % 11 is 0, and the character is "1", its last digit; a remainder of 2
  // gives "X".
  char want = "10X98765432"[sum % 11];
  char last = id[17] == 'x' ? 'X' : id[17];
  return last == want;
}

// ---- the rows ----

struct Existing {
  // A tenantId of 0 means that the house has no tenant.
  int64_t id = 0;
  int64_t tenantId = 0;
};

// The houses as they were when loaded, found by building and room or by the joined label. The
// label index is needed because a label cannot be split reliably when a name itself contains "-".
struct Register {
  std::map<std::pair<std::string, std::string>, Existing> byPair;
  std::map<std::string, std::pair<std::string, std::string>> byLabel;  // "A栋-101"
};

Result<Register> loadRegister(Store& store) {
  auto houses = store.ListHouses("", "all");
  if (!houses) return std::unexpected(houses.error());
  Register r;
  for (const auto& h : *houses) {
    r.byPair[{h.BuildingName, h.RoomNo}] = {h.ID, h.TenantID};
    r.byLabel[h.BuildingName + "-" + h.RoomNo] = {h.BuildingName, h.RoomNo};
  }
  return r;
}

// The outcome of evaluate: preview lists accepted and refused rows, items holds just the rows to
// write. The pointers in refused lead into the sheet, so they must be used while that sheet is
// still held.
struct Plan {
  ImportPreview preview;
  std::vector<ImportItem> items;
  std::vector<std::pair<const xlsx::Row*, std::string>> refused;
};

// Run before any row is read. It keeps columns within 0 to 16384, and HouseName can stand in for
// both the room and the building column.
Status checkMapping(const ImportOptions& o) {
  const ImportMapping& m = o.Mapping;
  std::map<int64_t, int> used;
  for (const auto& field : importFields()) {
    int64_t c = m.*(field.column);
    if (c < 0 || c > 16384) return fail("参数格式不正确");
    // Counts the fields on each column so that one chosen twice is refused below.
    if (c > 0) ++used[c];
  }
  if (m.RoomNo == 0 && m.HouseName == 0) return fail("请为“房号”选择对应的列");
  if (m.BuildingName == 0 && m.HouseName == 0 && text::TrimView(o.DefaultBuilding).empty())
    return fail("请为“楼栋”选择对应的列，或填写默认楼栋");
  for (const auto& [column, n] : used)
    if (n > 1) return fail("同一列不能对应多个字段");
  return {};
}

// Building and room from the one-column form "A栋-101": a house of the register
// with that label, or else split at the last "-".
void splitHouseName(const std::string& label, const Register& reg, House& h) {
  // With no such label in the register, "A栋-2-101" gives building "A栋-2" and room "101". If the
  // register has building "A栋" with room "2-101", that pair is used instead.
  std::string t = text::Trim(label);
  if (auto it = reg.byLabel.find(t); it != reg.byLabel.end()) {
    h.BuildingName = it->second.first;
    h.RoomNo = it->second.second;
    return;
  }
  auto dash = t.rfind('-');
  if (dash == std::string::npos) {
    // Without a dash the building is left blank, and evaluate then fills in the default building.
    h.RoomNo = t;
    return;
  }
  h.BuildingName = t.substr(0, dash);
  h.RoomNo = t.substr(dash + 1);
}

// Decides the fate of each row without writing anything. PreviewImport, CommitImport and
// SaveImportErrors all go through it, so for the same options and register they reach the same
// verdicts; a new check belongs here and not in one of them.
Result<Plan> evaluate(const xlsx::Sheet& sheet, const ImportOptions& o, const Register& reg) {
  if (auto ok = checkMapping(o); !ok) return std::unexpected(ok.error());
  auto header = headerRow(sheet, o.HeaderRow);
  if (!header) return std::unexpected(header.error());
  const ImportMapping& m = o.Mapping;
  // Only mapped columns decide whether a row is blank. A row with text solely in other columns is
  // passed over and counted nowhere.
  std::vector<int64_t> mapped;
  for (const auto& field : importFields())
    if (m.*(field.column) > 0) mapped.push_back(m.*(field.column));

  const xlsx::Limits limits;
  if (std::count_if(sheet.rows.begin(), sheet.rows.end(), [&](const xlsx::Row& r) {
        return r.number > (*header)->number;
      }) > static_cast<std::ptrdiff_t>(limits.rows))
    return fail("工作表超过 " + std::to_string(limits.rows) + " 行，请分批导入");

  Plan plan;
  std::map<std::pair<std::string, std::string>, int64_t> seen;  // pair → the first row that named it
  for (const auto& row : sheet.rows) {
    if (row.number <= (*header)->number) continue;
    auto cell = [&](int64_t column) -> const xlsx::Value& { return cellAt(row, column); };
    if (std::all_of(mapped.begin(), mapped.end(), [&](int64_t c) { return text::TrimView(cell(c).text).empty(); }))
      continue;

    ImportRow out;
    out.RowNo = row.number;
    House h;
    h.BuildingName = cell(m.BuildingName).text;
    h.RoomNo = cell(m.RoomNo).text;
    // The combined column is a fallback, used only when both separate cells are blank.
    if (m.HouseName > 0 && text::TrimView(h.BuildingName).empty() && text::TrimView(h.RoomNo).empty())
      splitHouseName(cell(m.HouseName).text, reg, h);
    // Comes after the split, so that a label of just "101" also receives the default building.
    if (text::TrimView(h.BuildingName).empty()) h.BuildingName = o.DefaultBuilding;
    h.RoomType = cell(m.RoomType).text;
    h.Status = statusCode(cell(m.Status).text);
    h.Remark = cell(m.Remark).text;
    Tenant t;
    t.Name = cell(m.Name).text;
    t.Phone = cell(m.Phone).text;
    t.IDCard = cell(m.IDCard).text;
    t.CheckinDate = normaliseDate(cell(m.CheckinDate));
    t.ExpireDate = normaliseDate(cell(m.ExpireDate));
    t.PayCycle = text::Trim(cell(m.PayCycle).text);
    // One filled tenant cell is enough. A row with a phone but no name therefore goes through the
    // tenant checks instead of being imported as a house with the phone silently left out.
    const bool withTenant = !text::TrimView(t.Name).empty() || !text::TrimView(t.Phone).empty() ||
                            !text::TrimView(t.IDCard).empty() || !t.CheckinDate.empty() || !t.ExpireDate.empty() ||
                            !t.PayCycle.empty();
    // Filled before the checks, so a refused row shows its values in the preview too.
    out.Values = {text::Trim(h.BuildingName), text::Trim(h.RoomNo), text::Trim(t.Name),
                  text::Trim(t.Phone),        t.CheckinDate,        t.ExpireDate};
    out.Action = withTenant ? "both" : "house";

    // The first failed check returns its reason and ends the judging; the counting is done once,
    // after the call.
    auto judge = [&]() -> Status {
      if (auto ok = rules::checkHouseNames(h); !ok) return ok;
      const auto pair = std::make_pair(h.BuildingName, h.RoomNo);
      // emplace keeps the first row that named the house, and it does so before the figures are
      // checked. If row 5 has a bad rent and row 9 names the same house, row 9 is still refused as
      // a repeat of row 5.
      auto [first, fresh] = seen.emplace(pair, row.number);
      auto existing = reg.byPair.find(pair);
      if (existing != reg.byPair.end()) out.Action = "tenant";
      const std::pair<int64_t ImportMapping::*, const char*> figures[] = {{&ImportMapping::Area, "面积须为数字"},
                                                                          {&ImportMapping::RentPrice, "月租金须为数字"},
                                                                          {&ImportMapping::Deposit, "押金须为数字"}};
      // Matched with figures by index, so both lists must keep the same order.
      double* targets[] = {&h.Area, &h.RentPrice, &h.Deposit};
      for (size_t i = 0; i < 3; ++i) {
        auto v = amount(cell(m.*(figures[i].first)));
        if (!v) return fail(figures[i].second);
        *targets[i] = *v;
      }
      if (auto ok = rules::checkHouseFigures(h); !ok) return ok;

      if (!fresh) return fail("该楼栋房号已存在（与第 " + std::to_string(first->second) + " 行重复）");
      // A house already in the register is acceptable only to receive a tenant, and only while it
      // has none. Setting h.ID marks it as existing, which also keeps it out of NewHouses.
      if (existing != reg.byPair.end()) {
        if (!withTenant) return fail("该楼栋房号已存在");
        if (existing->second.tenantId != 0) return fail("该房源已有租客，请先在租客列表中处理");
        out.Messages.push_back("房源已存在，仅导入租客");
        h.ID = existing->second.id;
      }
      if (withTenant) {
        if (auto ok = rules::checkTenantName(t); !ok) return ok;
        if (auto ok = rules::checkTenantTerms(t); !ok) return ok;
        const auto& id = cell(m.IDCard);
        // A spreadsheet number keeps about 15 significant digits, so an 18-digit ID stored as one
        // has lost its end and cannot be recovered. Only digits are counted, not a point or an
        // exponent sign.
        if (id.kind == xlsx::Value::Kind::Number &&
            std::count_if(id.text.begin(), id.text.end(), [](char c) { return c >= '0' && c <= '9'; }) >= 15)
          return fail(kIdCardAsNumber);
        // A wrong check character is only a notice; the row is still imported.
        if (!idChecksumFits(text::TrimView(t.IDCard))) out.Messages.push_back("身份证号校验位不正确，请核对");
      }
      return {};
    };

    if (auto ok = judge(); !ok) {
      out.Result = "error";
      // Replaces notices gathered before the failure, so a refused row shows its reason alone.
      out.Messages = {ok.error().text};
      plan.refused.emplace_back(&row, ok.error().text);
      ++plan.preview.ErrorCount;
    } else {
      out.Result = out.Messages.empty() ? "ok" : "notice";
      ++plan.preview.OkCount;
      // Rows with a notice are counted in OkCount as well, so OkCount and ErrorCount together give
      // the number of rows listed.
      plan.preview.NoticeCount += !out.Messages.empty();
      plan.preview.NewHouses += h.ID == 0;
      plan.preview.NewTenants += withTenant;
      plan.items.push_back({h, withTenant ? std::optional<Tenant>(t) : std::nullopt});
    }
    plan.preview.Rows.push_back(std::move(out));
  }
  return plan;
}

// ---- files ----

std::string randomToken() {
  std::random_device rd;
  char buf[33];
  // Each call writes 8 hex digits and a terminator that the next call overwrites; four of them
  // fill the 33 bytes with 32 digits and the last terminator.
  for (int i = 0; i < 4; ++i) std::snprintf(buf + i * 8, 9, "%08x", rd());
  return buf;
}

Result<std::string> readCapped(const std::string& path, uint64_t cap) {
  Fd fd(os::open(path, os::kRead));
  if (fd.get() < 0) return fail("无法读取文件", Error{systemReason(errno)});
  os::FileInfo st;
  if (os::info(fd.get(), st) != 0) return fail("无法读取文件", Error{systemReason(errno)});
  auto tooBig = [&] { return fail("文件超过 " + std::to_string(cap >> 20) + "MB，请删除无关工作表后再导入"); };
  // Refuses a large file before reading it. The loop checks again because the file may grow after
  // its size was taken.
  if (static_cast<uint64_t>(st.size) > cap) return tooBig();
  std::string out;
  out.reserve(static_cast<size_t>(st.size));
  char buf[1 << 16];
  for (;;) {
    int64_t n = os::read(fd.get(), buf, sizeof buf);
    if (n < 0) return fail("无法读取文件", Error{systemReason(errno)});
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > cap) return tooBig();
  }
  return out;
}

// Writes a workbook through a temporary file beside path, so the file is whole
// or absent.
Status saveWorkbook(const std::string& path, const std::string& sheetName, const std::vector<std::string>& headers,
                    const xlsx::Rows& rows) {
  auto pending = PendingFile::beside(path);
  if (!pending) return fail("保存 Excel 失败", pending.error());
  // The workbook takes over and closes the handle it is given, so it gets a duplicate and pending
  // keeps its own for the commit.
  auto out = pending->duplicate();
  if (!out) return fail("保存 Excel 失败", out.error());
  auto wb = xlsx::Workbook::create(std::move(*out));
  if (!wb) return std::unexpected(wb.error());
  if (auto ok = wb->writeSheet(sheetName, headers, rows); !ok) return ok;
  // Must succeed before the commit, or an incomplete workbook would take the final name.
  if (auto ok = wb->close(); !ok) return ok;
  if (auto ok = pending->commit(); !ok) return fail("保存 Excel 失败", ok.error());
  return {};
}

// Empty text means that the user cancelled, which callers must tell apart from an error.
Result<std::string> askSavePath(Platform* ctx, const std::string& title, const std::string& name) {
  if (!ctx) return fail(kNoDialog);
  auto chosen = ctx->saveFileDialog(title, name, kWorkbookFilter, "xlsx");
  if (!chosen) return std::unexpected(chosen.error());
  if (text::Trim(*chosen).empty()) return std::string();
  return withSuffix(*chosen, ".xlsx");
}

}  // namespace

// Gives the current import if the token is its own, else null. importMu_ is released on return,
// before the caller locks the import's mu; CommitImport takes importMu_ while holding mu, so
// holding both here in the opposite order could deadlock.
std::shared_ptr<PendingImport> App::pendingImport(const std::string& token) const {
  std::lock_guard lock(importMu_);
  if (!import_ || token.empty() || import_->token != token) return nullptr;
  return import_;
}

void App::dropImport(const PendingImport* only) {
  std::lock_guard lock(importMu_);
  // With a pointer, the import is dropped only if it is still the current one, so finishing or
  // cancelling an old import does not throw away a file chosen since. Null drops whatever is
  // there.
  if (!only || import_.get() == only) import_.reset();
}

// A verified copy of the data right before the rows go in; without one nothing is written.
Result<std::string> App::backupBeforeImport(Store& store) {
  auto path = backupBeforeChange(store, "before-import");
  if (!path) return fail("导入前自动备份失败，未写入任何数据", path.error());
  return path;
}

Result<std::optional<ImportWorkbook>> App::ChooseImportFile(const SessionUser&) {
  if (!ctx_) return fail(kNoDialog);
  auto chosen =
      ctx_->openFileDialog("选择 Excel 文件", FileFilter{"Excel 文件 (*.xlsx *.xls *.csv)", "*.xlsx;*.xls;*.csv"});
  if (!chosen) return std::unexpected(chosen.error());
  // Cancelling gives an empty optional, not an error, and leaves an earlier import usable.
  if (text::Trim(*chosen).empty()) return std::optional<ImportWorkbook>();
  const std::string path = *chosen;
  const std::string ext = lowerExtension(path);
  if (ext == ".xls") return fail(".xls 为旧版 Excel 格式，请在 Excel 或 WPS 中“另存为” .xlsx 后再导入");
  if (ext != ".xlsx" && ext != ".csv") return fail("请选择 .xlsx 格式的 Excel 文件");
  // From here on the earlier token no longer works, even if the new file turns out to be
  // unreadable.
  dropImport();

  const xlsx::Limits limits;
  auto bytes = readCapped(path, limits.fileBytes);
  if (!bytes) return std::unexpected(bytes.error());
  auto pending = std::make_shared<PendingImport>();
  pending->fileName = baseName(path);
  if (ext == ".csv") {
    // A CSV has no sheet name, so the file name serves, less the four characters of ".csv" that
    // the extension check has ensured.
    auto sheet = xlsx::readCsv(*bytes, pending->fileName.substr(0, pending->fileName.size() - 4), limits);
    if (!sheet) return std::unexpected(sheet.error());
    pending->infos.push_back({sheet->name, sheet->rows.size(), sheet->columns});
    pending->csv = std::move(*sheet);
  } else {
    // An encrypted workbook is an OLE compound file under the .xlsx name.
    if (bytes->starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return fail(xlsx::kNotWorkbook);
    auto book = xlsx::Book::open(std::move(*bytes), limits);
    if (!book) return std::unexpected(book.error());
    // Read before the book is moved away on the next line.
    pending->infos = book->sheets();
    pending->book = std::move(*book);
  }
  pending->token = randomToken();

  ImportWorkbook out{pending->token, pending->fileName, {}};
  // The index sent out here is the one sheet() expects back as the sheet index.
  for (size_t i = 0; i < pending->infos.size(); ++i) {
    const auto& s = pending->infos[i];
    out.Sheets.push_back(
        {static_cast<int64_t>(i), s.name, static_cast<int64_t>(s.rows), static_cast<int64_t>(s.columns)});
  }
  // Locked only for the swap, so other calls are not held up while a large file is read.
  std::lock_guard lock(importMu_);
  import_ = std::move(pending);
  return out;
}

Result<ImportSheet> App::GetImportSheet(const SessionUser&, const std::string& token, int64_t sheetIndex,
                                        int64_t headerRowNo) {
  auto pending = pendingImport(token);
  if (!pending) return fail(kExpired);
  std::lock_guard lock(pending->mu);
  // Looked at again under the lock, as a commit may have finished while this call waited.
  if (pending->done) return fail(kExpired);
  auto sheet = pending->sheet(sheetIndex);
  if (!sheet) return std::unexpected(sheet.error());
  auto header = headerRow(**sheet, headerRowNo);
  if (!header) return std::unexpected(header.error());
  ImportSheet out;
  out.HeaderRow = (*header)->number;
  const size_t columns = (*sheet)->columns;
  // Columns count from 1, as in ImportMapping, so the numbers can be sent back as they are.
  for (size_t c = 1; c <= columns; ++c)
    out.Headers.push_back({static_cast<int64_t>(c), xlsx::columnLetters(c), text::Trim(cellAt(**header, c).text)});
  for (const auto& row : (*sheet)->rows) {
    if (row.number <= out.HeaderRow) continue;
    if (out.SampleRows.size() == kSampleRows) break;
    std::vector<std::string> texts;
    // Running to the sheet's width pads short rows with empty texts, which keeps each sample row
    // in line with Headers.
    for (size_t c = 1; c <= columns; ++c) texts.push_back(cellAt(row, c).text);
    out.SampleRows.push_back(std::move(texts));
  }
  out.SuggestedMapping = suggestMapping(**header);
  return out;
}

// Judges all rows against the register and returns the verdicts. The plan's items are discarded,
// and CommitImport works them out afresh.
Result<ImportPreview> App::PreviewImport(const Caller& caller, const std::string& token, const ImportOptions& options) {
  auto pending = pendingImport(token);
  if (!pending) return fail(kExpired);
  std::lock_guard lock(pending->mu);
  if (pending->done) return fail(kExpired);
  auto sheet = pending->sheet(options.SheetIndex);
  if (!sheet) return std::unexpected(sheet.error());
  auto reg = loadRegister(*caller.store);
  if (!reg) return std::unexpected(reg.error());
  auto plan = evaluate(**sheet, options, *reg);
  if (!plan) return std::unexpected(plan.error());
  return std::move(plan->preview);
}

Result<ImportResult> App::CommitImport(const Caller& caller, const std::string& token, const ImportOptions& options,
                                       bool skipErrors) {
  auto pending = pendingImport(token);
  if (!pending) return fail(kExpired);
  std::lock_guard lock(pending->mu);
  if (pending->done) return fail(kExpired);
  auto sheet = pending->sheet(options.SheetIndex);
  if (!sheet) return std::unexpected(sheet.error());
  // Checked again against the register as it is now, not as it was at the
  // preview.
  auto reg = loadRegister(*caller.store);
  if (!reg) return std::unexpected(reg.error());
  auto plan = evaluate(**sheet, options, *reg);
  if (!plan) return std::unexpected(plan.error());
  // Tested before the refused count, so a file in which no row passes gets this message whether or
  // not skipErrors is set.
  if (plan->items.empty()) return fail("没有可导入的行");
  const int64_t refused = plan->preview.ErrorCount;
  if (refused > 0 && !skipErrors)
    return fail("仍有 " + std::to_string(refused) + " 行未通过校验，请修正后重新导入，或勾选“跳过错误行”");

  // Made only after the checks have passed, so a refused commit leaves no backup behind, and right
  // before the write it protects.
  auto backup = backupBeforeImport(*caller.store);
  if (!backup) return std::unexpected(backup.error());
  auto written = caller.store->ImportRows(plan->items);
  // done is still false here, so the same token can be used to try again.
  if (!written) return fail("导入失败，未写入任何数据", written.error());
  // Set before the import is dropped and still under mu, so a second commit waiting with the same
  // pointer finds it and cannot write the rows twice.
  pending->done = true;
  dropImport(pending.get());
  return ImportResult{written->houses, written->tenants, refused, *backup};
}

Result<std::string> App::SaveImportErrors(const SessionUser&, const std::string& token, const ImportOptions& options) {
  auto pending = pendingImport(token);
  if (!pending) return fail(kExpired);
  // Filled with copies inside the block below, so that its locks are released before the save
  // dialog waits for the user.
  std::vector<std::string> headers;
  std::vector<std::vector<xlsx::Cell>> rows;
  {
    auto store = requireStore();  // before the import's lock, in the order
                                  // CommitImport takes them
    if (!store) return std::unexpected(store.error());
    std::lock_guard lock(pending->mu);
    if (pending->done) return fail(kExpired);
    auto sheet = pending->sheet(options.SheetIndex);
    if (!sheet) return std::unexpected(sheet.error());
    auto reg = loadRegister(**store);
    if (!reg) return std::unexpected(reg.error());
    auto plan = evaluate(**sheet, options, *reg);
    if (!plan) return std::unexpected(plan.error());
    if (plan->refused.empty()) return fail("没有未通过校验的行");
    auto header = headerRow(**sheet, options.HeaderRow);
    if (!header) return std::unexpected(header.error());
    const size_t columns = (*sheet)->columns;
    for (size_t c = 1; c <= columns; ++c) {
      std::string h = text::Trim(cellAt(**header, c).text);
      // A blank header in the third column becomes "列 C".
      headers.push_back(h.empty() ? "列 " + xlsx::columnLetters(c) : h);
    }
    // No field claims this header, so when the corrected file is imported again the added column
    // is left out of the suggested mapping.
    headers.push_back("错误原因");
    // The cells as read, numbers as numbers, so the fixed file reads back the
    // same way.
    for (const auto& [row, reason] : plan->refused) {
      std::vector<xlsx::Cell> cells;
      for (size_t c = 1; c <= columns; ++c) {
        const auto& v = cellAt(*row, c);
        double n = 0;
        auto r = std::from_chars(v.text.data(), v.text.data() + v.text.size(), n);
        // A number cell whose text does not parse to its end is written as text, so none of it is
        // lost.
        if (v.kind == xlsx::Value::Kind::Number && r.ec == std::errc() && r.ptr == v.text.data() + v.text.size())
          cells.emplace_back(n);
        else
          cells.emplace_back(v.text);
      }
      cells.emplace_back(reason);
      rows.push_back(std::move(cells));
    }
  }
  auto path = askSavePath(ctx_, "导出错误行", "导入错误行_" + fileNameStamp(false) + ".xlsx");
  // Hands back either the dialog's error or the empty text of a cancelled save.
  if (!path || path->empty()) return path;
  auto ok = saveWorkbook(*path, "错误行", headers,
                         xlsx::Rows{rows.size(), [&](size_t i, std::vector<xlsx::Cell>& row) { row = rows[i]; }});
  if (!ok) return std::unexpected(ok.error());
  return *path;
}

Result<std::string> App::SaveImportTemplate(const SessionUser&) {
  auto path = askSavePath(ctx_, "下载导入模板", "寓衡簿导入模板.xlsx");
  if (!path || path->empty()) return path;
  // Each of these headers is known to importFields, so a filled-in template gets its header row
  // and mapping without help.
  const std::vector<std::string> headers = {"楼栋", "房号", "户型", "面积(㎡)", "月租金",   "押金",     "状态",
                                            "备注", "姓名", "电话", "身份证号", "入住日期", "到期日期", "付款周期"};
  // One cell for each of the 14 headers, in the same order. Phone and ID are strings, so they stay
  // text and the ID passes the number-cell check. If the row is left in the file, it is judged
  // like any other.
  const std::vector<xlsx::Cell> example = {std::string("A栋"),
                                           std::string("101"),
                                           std::string("一室一厅"),
                                           35.0,
                                           1500.0,
                                           3000.0,
                                           std::string("已出租"),
                                           std::string("朝南"),
                                           std::string("张三"),
                                           std::string("13800138000"),
                                           std::string("110101199003070011"),
                                           std::string("2024-03-01"),
                                           std::string("2025-02-28"),
                                           std::string("月付")};
  auto ok = saveWorkbook(*path, "房源与租客", headers,
                         xlsx::Rows{1, [&](size_t, std::vector<xlsx::Cell>& row) { row = example; }});
  if (!ok) return std::unexpected(ok.error());
  return *path;
}

Status App::CancelImport(const SessionUser&, const std::string& token) {
  // An unknown or outdated token is no error. Since mu is not taken, a commit already running is
  // not stopped; it keeps its own pointer and finishes.
  if (auto pending = pendingImport(token)) dropImport(pending.get());
  return {};
}

}  // namespace domus
