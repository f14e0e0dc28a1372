/*
 * Runs the app's two spreadsheet exports, and the workbook and zip writers beneath them, against
 * real files, then reads those files back with independent readers. The export tests fill the
 * store with raw SQL, script the save dialog's answer, call the bound method and compare the
 * resulting workbook, dumped as JSON, with expected cells given as value, type and style. The
 * workbook tests feed rows through a callback, and the zip tests feed entries in pieces; both must
 * close the writer before reading. Time is pinned through a process-wide clock wherever names,
 * statuses or receipts depend on it.
 */
#include <stdio.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "app/export.h"
#include "app/json.h"
#include "app/workbook.h"
#include "app/zip.h"
#include "store/dates.h"
#include "support.h"
#include "zip_read.h"

namespace domus {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::errorOf;
using testing::TempDir;

using testing::python;

// What openpyxl reads from a workbook (see xlsx_dump.py). With decodeEscapes, texts as Excel reads them (see
// xlsx_dump.py).
Json readBack(const std::string& file, bool decodeEscapes = false) {
  // The path goes to the command line inside single quotes, so a file name given here must not
  // contain one itself.
  std::string out =
      python(std::string(DOMUS_XLSX_DUMP) + " '" + file + "'" + (decodeEscapes ? " --decode-escapes" : ""));
  // With exceptions switched off, text that is not JSON gives a discarded value instead of a
  // throw. The next check then prints the raw output, which is where a Python error message would
  // show up.
  Json j = Json::parse(out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << out;
  return j;
}

Json border(const char* colour) {
  Json side = Json::array({"thin", colour});
  return Json::array({side, side, side, side});
}
// Cells are compared with their whole style, so a changed colour or alignment in the writer fails
// every test that compares header cells, not just one about formatting.
const Json kHeaderStyle = {{"bold", true},
                           {"fontColour", "FF1F3A5F"},
                           {"fill", "solid"},
                           {"fillColour", "FFEAF3FC"},
                           {"horizontal", "center"},
                           {"vertical", "center"},
                           {"borders", border("FFD6E4F0")},
                           {"numberFormat", "General"}};
// Null stands for an attribute the cell does not set. A writer that began to set one, even to the
// value Excel shows by default, would no longer match.
const Json kBodyStyle = {{"bold", false},
                         {"fontColour", nullptr},
                         {"fill", nullptr},
                         {"fillColour", nullptr},
                         {"horizontal", nullptr},
                         {"vertical", "center"},
                         {"borders", border("FFE3ECF5")},
                         {"numberFormat", "General"}};

// A text, number or (styled, empty) blank cell as the reader gives it: value, type, style.
Json text(const std::string& v, const Json& style = kBodyStyle) {
  // An empty text and a blank cell are therefore the same to these tests: null, of type "n", but
  // still with the style, so a blank without borders fails.
  if (v.empty()) return Json::array({nullptr, "n", style});  // the writer has no empty text cell
  return Json::array({v, "s", style});
}
// The reader reports both kinds of number as "n", and JSON numbers compare by value, so
// integer(1200) also matches 1200.0. The two helpers differ only in the C++ type they accept.
Json number(double v) { return Json::array({v, "n", kBodyStyle}); }
Json integer(int64_t v) { return Json::array({v, "n", kBodyStyle}); }
Json headerRow(const std::vector<std::string>& headers) {
  Json row = Json::array();
  for (const auto& h : headers) row.push_back(text(h, kHeaderStyle));
  return row;
}

// Fixture for everything that goes through the bound export methods. It holds a scripted dialog
// and an output folder of its own, so counting the entries in that folder shows exactly what an
// export left there.
class Export : public testing::AppFixture {
 protected:
  // The base gets the address of platform_ before that member is constructed, so the base
  // constructor may keep the pointer but not use it. Signing in waits for the body, when all
  // members exist.
  Export() : AppFixture(&platform_) { signIn("房东", "admin"); }
  // The pinned time belongs to the process, not to the fixture; left in place it would reach
  // whichever test runs next.
  ~Export() override { dates::SetClockForTesting(std::nullopt); }

  // A failed assertion returns from this helper only. The test is marked as failed but carries on
  // with whatever data got in.
  void sql(const std::string& text) { ASSERT_TRUE(store().lease().exec(text.c_str())) << text; }
  Result<std::string> exportTo(const std::string& kind, const std::string& typed) {
    // The answer has to be queued before the call, because the export asks for the path while it
    // runs.
    platform_.answer({typed});
    return methods_.run<&App::ExportData>(kind);
  }
  // Exports and reads the workbook back.
  Json exported(const std::string& kind) {
    // The name is typed with its extension here; how a missing one is added is tested separately.
    // If the export fails, the empty path keeps the helper going and the read back reports a
    // second failure.
    auto path = exportTo(kind, out_ / (kind + ".xlsx"));
    EXPECT_TRUE(path) << errorOf(path);
    return readBack(path.value_or(""));
  }
  static std::vector<std::string> sheetNames(const Json& book) {
    std::vector<std::string> names;
    for (const auto& s : book["sheets"]) names.push_back(s["name"]);
    return names;
  }

  TempDir out_;
  testing::ScriptedPlatform platform_;
};

const std::vector<std::string> kHouseHeaders = {"楼栋",     "房号", "户型",     "面积(㎡)", "月租金(元)",
                                                "押金(元)", "状态", "当前租客", "备注"};

TEST_F(Export, RefusesAnUnknownKindBeforeAnyDialog) {
  // Kinds are matched exactly, with no trimming and no folding of case. Repairs and the ledger
  // have sheets but no kind of their own, so "repairs" and "finance" are refused like any unknown
  // word.
  for (std::string kind : {"Houses", " all", "all ", "repairs", "finance", "", "ALL"}) {
    EXPECT_EQ(errorOf(methods_.run<&App::ExportData>(kind)), "导出类型不正确") << kind;
  }
  EXPECT_TRUE(platform_.asked().empty());
  // "houses" is a valid kind, so this refusal can only come from the account's rights.
  signIn("小王", "user");
  EXPECT_EQ(errorOf(methods_.run<&App::ExportData>("houses")), "无权限操作，请使用管理员账号");
}

TEST_F(Export, AsksTheSaveDialogAndNamesTheFileAsTyped) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  // The clock is pinned so that the suggested name, built to the minute during the call, cannot
  // differ from the one built from Now() below.
  dates::SetClockForTesting(1714543389);
  std::string now = dates::Now();
  // An empty answer and one of a single blank both end as an empty path without an error, while
  // the dialog's own error comes through unchanged. None of the three may leave anything in the
  // folder.
  platform_.answer({});
  EXPECT_EQ(methods_.run<&App::ExportData>("houses").value(), "");
  platform_.answer({" "});
  EXPECT_EQ(methods_.run<&App::ExportData>("houses").value(), "");
  platform_.answerError("对话框打不开");
  EXPECT_EQ(errorOf(methods_.run<&App::ExportData>("houses")), "对话框打不开");
  auto asked = platform_.asked();
  ASSERT_EQ(asked.size(), 3u);
  // The name keeps the digits of the time and drops the seconds: a Now() of 2024-05-01 09:00:00
  // gives 20240501_0900.
  EXPECT_EQ(asked[0].title, "导出数据");
  EXPECT_EQ(asked[0].suggestedName, "寓衡簿数据_" + now.substr(0, 4) + now.substr(5, 2) + now.substr(8, 2) + "_" +
                                        now.substr(11, 2) + now.substr(14, 2) + ".xlsx");
  EXPECT_EQ(asked[0].filter.displayName, "Excel 工作簿 (*.xlsx)");
  EXPECT_EQ(asked[0].filter.pattern, "*.xlsx");
  EXPECT_EQ(asked[0].defaultSuffix, "xlsx");
  EXPECT_TRUE(fs::is_empty(out_.path()));

  // Only the last extension counts, and its case is ignored: .XLSX is kept as typed, while
  // a.xlsx.bak ends in .bak and gets .xlsx added. The path returned must be the one written, not
  // the one typed.
  struct Case {
    std::string typed, written;
  } cases[] = {
      {out_ / "报表", out_ / "报表.xlsx"},
      {out_ / "报表.XLSX", out_ / "报表.XLSX"},
      {out_ / "a.xlsx.bak", out_ / "a.xlsx.bak.xlsx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exportTo("houses", c.typed).value_or("?"), c.written);
    EXPECT_EQ(sheetNames(readBack(c.written)), std::vector<std::string>{"房源"}) << c.written;
  }
  // Three exports, three entries: no temporary file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), {}), 3);
}

// Every cell as the reader sees it: values, types, both styles, and the sheet's layout.
TEST_F(Export, WritesTheHousesSheetFormatted) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  // The rows cover a zero and a fractional amount, empty remarks, and a status no label exists
  // for. The tenant points at house 1, which holds because the first row inserted into a fresh
  // database gets that id.
  sql("INSERT INTO house(building_name, room_no, room_type, area, rent_price, deposit, status, remark, created_at) "
      "VALUES"
      "('A栋', '101', '一室一厅', 35.5, 1200, 2400, 'rented', '朝南', 't'),"
      "('A栋', '102', '单间', 0, 850.5, 0, 'repairing', '', 't'),"
      "('B栋', '201', '单间', 20, 900, 900, 'odd', '', 't');"
      "INSERT INTO tenant(house_id, name, created_at) VALUES(1, '李四', 't');");
  Json book = exported("houses");
  EXPECT_EQ(book["active"], "房源");
  ASSERT_EQ(book["sheets"].size(), 1u);
  const Json& s = book["sheets"][0];
  EXPECT_EQ(s["name"], "房源");
  Json rows = Json::array({headerRow(kHouseHeaders)});
  rows.push_back({text("A栋"), text("101"), text("一室一厅"), number(35.5), integer(1200), integer(2400),
                  text("已出租"), text("李四"), text("朝南")});
  // Zero amounts are written as the number 0, not left blank; only empty texts become blank cells.
  rows.push_back({text("A栋"), text("102"), text("单间"), integer(0), number(850.5), integer(0), text("维修中"),
                  text(""), text("")});
  // The unknown status "odd" is shown as 空置 rather than passed through or refused.
  rows.push_back({text("B栋"), text("201"), text("单间"), integer(20), integer(900), integer(900), text("空置"),
                  text(""), text("")});
  EXPECT_EQ(s["rows"], rows) << s["rows"].dump();
  // Nine columns wide, and four rows deep: the header and three houses.
  EXPECT_EQ(s["autoFilter"], "A1:I4");
  EXPECT_EQ(s["row1Height"], 24);
  // A width of 14 as Excel shows it: the file holds it with Excel's padding for the default font.
  EXPECT_EQ(s["widths"], Json(std::vector<double>(9, 14.7109375)));
  EXPECT_EQ(s["pane"], (Json{{"ySplit", 1},
                             {"xSplit", nullptr},
                             {"topLeftCell", "A2"},
                             {"activePane", "bottomLeft"},
                             {"state", "frozen"}}));
}

TEST_F(Export, WritesTenantsWithNumbersAndAttachmentCounts) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  // The deposit is set on the house and not on the tenant, so the 1500 expected in the tenant's
  // row must be fetched through the house. The two attachments are of different types and both
  // count.
  sql("INSERT INTO house(building_name, room_no, deposit, created_at) VALUES('A栋', '101', 1500, 't');"
      "INSERT INTO tenant(house_id, name, phone, id_card, checkin_date, expire_date, pay_cycle, created_at)"
      " VALUES(1, '李四', '13800000000', '110101199001011234', '2024-01-01', '2025-01-01', '季付', 't');"
      "INSERT INTO tenant_attachment(tenant_id, file_name, file_path, file_type, created_at) VALUES"
      " (1, 'a.jpg', '/x/a.jpg', 'id_card', 't'), (1, 'b.pdf', '/x/b.pdf', 'contract', 't');");
  Json book = exported("tenants");
  ASSERT_EQ(sheetNames(book), std::vector<std::string>{"租客"});
  const Json& s = book["sheets"][0];
  EXPECT_EQ(s["rows"][0], headerRow({"姓名", "联系电话", "身份证号", "房源", "入住日期", "到期日期", "付款周期",
                                     "押金(元)", "附件数"}));
  // Phone and identity number must arrive as texts. As a number, the 18 digits of the latter would
  // lose their last places, since Excel keeps 15 significant digits.
  EXPECT_EQ(s["rows"][1], (Json{text("李四"), text("13800000000"), text("110101199001011234"), text("A栋-101"),
                                text("2024-01-01"), text("2025-01-01"), text("季付"), integer(1500), integer(2)}));
  EXPECT_EQ(s["autoFilter"], "A1:I2");
}

// Bills take the status the screen shows by the stored reminder window; repairs and the ledger are
// written only for "all".
TEST_F(Export, WritesBillsRepairsAndTheLedgerWithTheirLabels) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  // Noon on 10 May 2024 is "today" for the bills. The one due on 5 May is overdue, the one due on
  // 19 May is 9 days ahead, the one due on 5 June is 26 days ahead, and the paid one shows as paid
  // although its due date has passed.
  dates::SetClockForTesting(dates::ParseDate("2024-05-10").value() + 12 * 3600);
  // The window is stored on purpose: 26 days lies outside 10 and 9 days just inside, so the third
  // bill's label depends on this value being read.
  ASSERT_TRUE(store().SetConfigValue("rent_reminder_days", "10"));
  sql("INSERT INTO house(building_name, room_no, created_at) VALUES('A栋', '101', 't');"
      "INSERT INTO tenant(house_id, name, phone, created_at) VALUES(1, '李四', '138', 't');"
      "INSERT INTO rent_bill(tenant_id, bill_month, rent_fee, water_fee, elec_fee, other_fee, total_fee, is_paid,"
      " paid_time, due_date, created_at) VALUES"
      " (1, '2024-02', 1000, 20.5, 30, 0, 1050.5, 1, '2024-02-03 10:00:00', '2024-02-05', 't'),"
      " (1, '2024-03', 1000, 0, 0, 0, 1000, 0, '', '2024-05-05', 't'),"
      " (1, '2024-04', 1000, 0, 0, 0, 1000, 0, '', '2024-05-19', 't'),"
      " (1, '2024-05', 1000, 0, 0, 0, 1000, 0, '', '2024-06-05', 't');"
      "INSERT INTO repair_record(house_id, content, cost, status, create_user, created_at) VALUES"
      " (1, '水管漏水', 120.5, 'done', '房东', '2024-05-01 09:00:00'),"
      " (1, '门锁', 0, 'processing', '小王', '2024-05-02 09:00:00'),"
      " (1, '灯坏了', 0, 'odd', '小王', '2024-05-03 09:00:00');"
      "INSERT INTO finance_record(type, amount, subject, remark, created_at) VALUES"
      " ('income', 1050.5, '租金收入', '账单#1', '2024-02-03 10:00:00'),"
      " ('outcome', 120.5, '维修', '', '2024-05-01 09:00:00');");

  Json bills = exported("bills");
  ASSERT_EQ(sheetNames(bills), std::vector<std::string>{"租金账单"});
  const Json& b = bills["sheets"][0];
  EXPECT_EQ(b["rows"][0], headerRow({"账期", "房源", "租客", "电话", "租金", "水费", "电费", "其他", "合计", "状态",
                                     "应收日期", "收款日期"}));
  // Rows are looked up by month, the value of their first cell, so the label checks do not depend
  // on the order of the list. The order is checked on its own further down.
  std::map<std::string, Json> byMonth;
  for (size_t i = 1; i < b["rows"].size(); ++i) byMonth[b["rows"][i][0][0]] = b["rows"][i];
  EXPECT_EQ(byMonth["2024-02"],
            (Json{text("2024-02"), text("A栋-101"), text("李四"), text("138"), integer(1000), number(20.5), integer(30),
                  integer(0), number(1050.5), text("已收租"), text("2024-02-05"), text("2024-02-03 10:00:00")}));
  EXPECT_EQ(byMonth["2024-03"][9], text("欠费"));
  EXPECT_EQ(byMonth["2024-04"][9], text("即将到期"));  // 9 days ahead: within the stored 10
  EXPECT_EQ(byMonth["2024-05"][9], text("未收租"));
  EXPECT_EQ(byMonth["2024-05"][11], text(""));
  // The rows come in the list's own order.
  auto list = store().ListBills(BillFilter{}, 10).value();
  // The size is asserted first because the loop indexes the sheet by the list's positions, one row
  // lower for the header.
  ASSERT_EQ(b["rows"].size(), list.size() + 1);
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(b["rows"][i + 1][0][0], list[i].BillMonth);
  EXPECT_EQ(b["autoFilter"], "A1:L5");

  Json all = exported("all");
  ASSERT_EQ(sheetNames(all), (std::vector<std::string>{"房源", "租客", "租金账单", "报修记录", "收支台账"}));
  const Json& r = all["sheets"][3];
  EXPECT_EQ(r["rows"][0], headerRow({"房源", "报修内容", "状态", "维修费用", "登记人", "创建时间"}));
  // Repairs come newest first, so the record of 3 May leads. Its unknown status "odd" falls back
  // to 待处理.
  EXPECT_EQ(r["rows"][1], (Json{text("A栋-101"), text("灯坏了"), text("待处理"), integer(0), text("小王"),
                                text("2024-05-03 09:00:00")}));
  EXPECT_EQ(r["rows"][2][2], text("处理中"));
  EXPECT_EQ(r["rows"][3][2], text("已完成"));
  EXPECT_EQ(r["rows"][3][3], number(120.5));
  EXPECT_EQ(r["autoFilter"], "A1:F4");
  const Json& f = all["sheets"][4];
  // The ledger is compared whole, which fixes its order too: the expense of 1 May stands above the
  // income of 3 February although it was inserted after it.
  EXPECT_EQ(f["rows"],
            (Json{headerRow({"日期", "类型", "金额", "事项", "备注"}),
                  {text("2024-05-01 09:00:00"), text("支出"), number(120.5), text("维修"), text("")},
                  {text("2024-02-03 10:00:00"), text("收入"), number(1050.5), text("租金收入"), text("账单#1")}}));
  EXPECT_EQ(f["autoFilter"], "A1:E3");
}

// Header only: styled and frozen, without body style or filter.
TEST_F(Export, AnEmptyDatabaseGivesEverySheetWithItsHeaderOnly) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  Json book = exported("all");
  EXPECT_EQ(sheetNames(book), (std::vector<std::string>{"房源", "租客", "租金账单", "报修记录", "收支台账"}));
  EXPECT_EQ(book["active"], "房源");
  for (const auto& s : book["sheets"]) {
    SCOPED_TRACE(s["name"].get<std::string>());
    ASSERT_EQ(s["rows"].size(), 1u);
    // The third element of a cell is its style. A header without data rows still has to carry the
    // full header style.
    for (const auto& cell : s["rows"][0]) EXPECT_EQ(cell[2], kHeaderStyle);
    EXPECT_EQ(s["autoFilter"], nullptr);
    EXPECT_EQ(s["row1Height"], 24);
    EXPECT_EQ(s["pane"]["topLeftCell"], "A2");
    EXPECT_EQ(s["pane"]["state"], "frozen");
  }
}

// What a reader sees of each value, in a sheet cut into many small deflate jobs (a long text spans
// dozens), so the joins between them are read too.
TEST(Workbook, CellValuesReadBackExactly) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  TempDir dir;
  // 32767 characters of three bytes make 98301 bytes, so this one cell needs at least 24 jobs of
  // 4096 bytes.
  const std::string longText = [] {
    std::string t;
    for (int i = 0; i < 32767; ++i) t += "租";  // at the limit in characters, three times it in bytes
    return t;
  }();
  // Each pair holds the value written and the cell expected back. 0.1 + 0.2 is there for its
  // digits: it needs 17 of them (0.30000000000000004), and a writer that rounds to 15 would give
  // back 0.3.
  const std::vector<std::pair<xlsx::Cell, Json>> cells = {
      {std::string("A栋-101"), text("A栋-101")},
      {std::string(" 前后留空 "), text(" 前后留空 ")},
      {std::string("x & <y> \"引号\" '撇'"), text("x & <y> \"引号\" '撇'")},
      {std::string("两行\n一\t格"), text("两行\n一\t格")},
      // XML cannot hold the control character: it travels as the format's escape, which this
      // reader leaves as it stands.
      {std::string("响\x01铃"), text("响_x0001_铃")},
      {std::string(""), text("")},
      {longText, text(longText)},
      {0.1 + 0.2, number(0.1 + 0.2)},
      {-12.5, number(-12.5)},
      {1e21, number(1e21)},
      {int64_t{7}, integer(7)},
      {int64_t{0}, integer(0)},
  };
  {
    // Small jobs on three threads force the sheet to be cut and joined many times. The block ends
    // the workbook's life before the file is read.
    auto wb = xlsx::Workbook::create(dir / "cells.xlsx", zip::Options{.chunkBytes = 4096, .threads = 3});
    ASSERT_TRUE(wb) << wb.error().text;
    // Rows are a count and a callback that fills row i, counted from 0 without the header. After
    // the chosen cells come 300 filler rows; their quarters are exact in binary, so they compare
    // exactly.
    xlsx::Rows rows{cells.size() + 300, [&](size_t i, std::vector<xlsx::Cell>& row) {
                      if (i < cells.size())
                        row = {std::string("值"), cells[i].first};
                      else
                        row = {std::string("行") + std::to_string(i), static_cast<double>(i) / 4};
                    }};
    ASSERT_TRUE(wb->writeSheet("值", {"说明", "值"}, rows));
    ASSERT_TRUE(wb->writeSheet("空", {"甲"}, xlsx::Rows{}));
    ASSERT_TRUE(wb->close());
  }
  Json book = readBack(dir / "cells.xlsx");
  ASSERT_EQ(book["sheets"].size(), 2u);
  const Json& rows = book["sheets"][0]["rows"];
  // One header row, the chosen cells and 300 fillers. With 12 cells that is 313 rows, which is
  // also the last row of the filter range below.
  ASSERT_EQ(rows.size(), cells.size() + 301);
  for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(rows[i + 1][1], cells[i].second) << i;
  for (size_t i = cells.size(); i < cells.size() + 300; ++i) {
    EXPECT_EQ(rows[i + 1][0], text("行" + std::to_string(i)));
    EXPECT_EQ(rows[i + 1][1], number(static_cast<double>(i) / 4));
  }
  EXPECT_EQ(book["sheets"][0]["autoFilter"], "A1:B" + std::to_string(cells.size() + 301));
  EXPECT_EQ(book["sheets"][1]["rows"], Json::array({Json::array({text("甲", kHeaderStyle)})}));
}

// A text XML cannot hold as it stands never spoils the file: forbidden characters travel as the
// format's escapes, bytes that are not UTF-8 as U+FFFD, and a text that looks like an escape keeps
// its underscore. openpyxl shows the escapes as written; Excel decodes them.
TEST(Workbook, TextsXmlCannotHoldKeepTheFileReadable) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  using namespace std::string_literals;
  // Each case gives the text put in, the text as it stands in the file and the text after
  // decoding. The s suffix keeps the text after a leading zero byte, which a plain literal would
  // cut off. A carriage return is escaped because an XML parser turns it into a line feed. Invalid
  // input costs one U+FFFD per byte, so the six surrogate bytes give six. Only four hex digits
  // make an escape, hence _x1F_ stays as it is while _x0041_ gets its first underscore escaped.
  struct Case {
    std::string cell, asWritten, asDecoded;
  } cases[] = {
      {"单元\x1f格", "单元_x001F_格", "单元\x1f格"},
      {"\0空"s, "_x0000_空", "\0空"s},
      {"回车\r换行\r\n", "回车_x000D_换行_x000D_\n", "回车\r换行\r\n"},
      {"\xEF\xBF\xBE与\xEF\xBF\xBF", "_xFFFE_与_xFFFF_", "\xEF\xBF\xBE与\xEF\xBF\xBF"},  // U+FFFE, U+FFFF
      {"坏\xFF字节\xC0\xAF", "坏\uFFFD字节\uFFFD\uFFFD", "坏\uFFFD字节\uFFFD\uFFFD"},    // overlong "/"
      {"代理\xED\xA0\xBD\xED\xB8\x80", "代理\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
       "代理\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},  // 😀 as a surrogate pair
      {"截断\xE7\x9F", "截断\uFFFD\uFFFD", "截断\uFFFD\uFFFD"},
      {"_x0041_", "_x005F_x0041_", "_x0041_"},
      {"a_x00e9_b_x1F_", "a_x005F_x00e9_b_x1F_", "a_x00e9_b_x1F_"},
      {"__x0041__", "__x005F_x0041__", "__x0041__"},
      {"表情😀\x7f\u0085", "表情😀\x7f\u0085", "表情😀\x7f\u0085"},  // XML holds these as they are
  };
  TempDir dir;
  {
    auto wb = xlsx::Workbook::create(dir / "escapes.xlsx");
    ASSERT_TRUE(wb);
    xlsx::Rows rows{std::size(cases), [&](size_t i, std::vector<xlsx::Cell>& row) { row = {cases[i].cell}; }};
    ASSERT_TRUE(wb->writeSheet("文字", {"值"}, rows));
    ASSERT_TRUE(wb->close());
  }
  // The same file is read twice, so both columns of expectations test one set of bytes: first the
  // escapes as stored, then what a decoding reader makes of them.
  const Json asWritten = readBack(dir / "escapes.xlsx");
  const Json asDecoded = readBack(dir / "escapes.xlsx", true);
  ASSERT_EQ(asWritten["sheets"][0]["rows"].size(), std::size(cases) + 1) << asWritten.dump();
  ASSERT_EQ(asDecoded["sheets"][0]["rows"].size(), std::size(cases) + 1) << asDecoded.dump();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(asWritten["sheets"][0]["rows"][i + 1][0], text(cases[i].asWritten)) << i;
    EXPECT_EQ(asDecoded["sheets"][0]["rows"][i + 1][0], text(cases[i].asDecoded)) << i;
  }
}

// A cell holds 32767 UTF-16 units, as Excel counts: a character beyond the BMP, such as an emoji,
// takes two; a byte that is not UTF-8 is one U+FFFD.
TEST(Workbook, LimitsATextTo32767Utf16Units) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  auto times = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string emoji = "😀";
  // The cases tell units from characters and from bytes. 16383 emoji and one letter are 2 × 16383
  // + 1 = 32767 units and fit; 32766 letters and one emoji are only 32767 characters but 32768
  // units and do not. Fitting cases are gathered into one workbook, and each refused one gets a
  // workbook of its own.
  struct Case {
    std::string text;
    bool fits;
  } cases[] = {
      {times("租", 32767), true},
      {times("租", 32768), false},
      {times(emoji, 16383) + "a", true},
      {times(emoji, 16384), false},  // 16384 characters, 32768 units
      {times("a", 32765) + emoji, true},
      {times("a", 32766) + emoji, false},
      {"a" + times(emoji, 16383), true},
      {times("a", 32766) + "\xFF", true},
      {times("a", 32766) + "\xFF\xFF", false},
  };
  TempDir dir;
  std::vector<std::string> fitting;
  for (const auto& c : cases) {
    if (c.fits) {
      fitting.push_back(c.text);
      continue;
    }
    auto wb = xlsx::Workbook::create(dir / "over.xlsx");
    ASSERT_TRUE(wb);
    xlsx::Rows rows{1, [&](size_t, std::vector<xlsx::Cell>& row) { row = {c.text}; }};
    // The first data row is row 2 of the sheet, under the header, which is why the very first
    // value is reported as A2.
    EXPECT_EQ(errorOf(wb->writeSheet("表", {"值"}, rows)), "写入单元格 A2 失败: 文字超过单元格上限（32767 个字符）")
        << c.text.size() << " bytes";
  }
  {
    auto wb = xlsx::Workbook::create(dir / "fits.xlsx");
    ASSERT_TRUE(wb);
    xlsx::Rows rows{fitting.size(), [&](size_t i, std::vector<xlsx::Cell>& row) { row = {fitting[i]}; }};
    ASSERT_TRUE(wb->writeSheet("表", {"值"}, rows));
    ASSERT_TRUE(wb->close());
  }
  const Json rows = readBack(dir / "fits.xlsx")["sheets"][0]["rows"];
  ASSERT_EQ(rows.size(), fitting.size() + 1);
  // The last fitting text is left out here because its invalid byte comes back as U+FFFD, not as
  // written; the line after the loop checks it. That case must therefore stay the last one that
  // fits.
  for (size_t i = 0; i + 1 < fitting.size(); ++i) EXPECT_EQ(rows[i + 1][0], text(fitting[i])) << i;
  EXPECT_EQ(rows[fitting.size()][0], text(times("a", 32766) + "\uFFFD"));
}

std::string fileBytes(const std::string& path) {
  // Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
  // cannot be opened gives an empty string.
  std::ifstream in(testing::fsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file holds no time of its writing: the same data written a second later gives the same bytes.
TEST(Workbook, SameDataGivesTheSameBytes) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  TempDir dir;
  auto write = [&](const std::string& name) {
    // Three threads finish their jobs in no fixed order, so equal bytes also show that the order
    // in which they finish does not reach the file.
    auto wb = xlsx::Workbook::create(dir / name, zip::Options{.chunkBytes = 4096, .threads = 3});
    ASSERT_TRUE(wb);
    xlsx::Rows rows{500, [](size_t i, std::vector<xlsx::Cell>& row) {
                      row = {"房" + std::to_string(i), static_cast<double>(i) / 3, static_cast<int64_t>(i)};
                    }};
    ASSERT_TRUE(wb->writeSheet("房源", {"名", "值", "数"}, rows));
    ASSERT_TRUE(wb->writeSheet("空", {"甲"}, xlsx::Rows{}));
    ASSERT_TRUE(wb->close());
  };
  write("a.xlsx");
  // Waits for the clock to reach another second rather than sleeping a fixed time, so a timestamp
  // stored to the second would differ between the two files.
  const std::time_t written = std::time(nullptr);
  while (std::time(nullptr) == written) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write("b.xlsx");
  const std::string a = fileBytes(dir / "a.xlsx");
  // Two files that could not be read would both be empty and compare equal; the size rules that
  // out.
  EXPECT_GT(a.size(), 1000u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two binary files.
  EXPECT_TRUE(a == fileBytes(dir / "b.xlsx"));
  EXPECT_EQ(readBack(dir / "b.xlsx")["sheets"][0]["rows"].size(), 501u);
}

// The workbook names this program as the one that wrote it, and claims no version or edit of
// another's; a reader still opens it.
TEST(Workbook, NamesThisProgramAsItsWriter) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  TempDir dir;
  {
    auto wb = xlsx::Workbook::create(dir / "a.xlsx");
    ASSERT_TRUE(wb);
    ASSERT_TRUE(wb->writeSheet("房源", {"名"}, xlsx::Rows{}));
    ASSERT_TRUE(wb->close());
  }
  // The shell gets the script in single quotes, so the script itself uses only double ones.
  // findtext returns None for an element that is not there, and the list is empty when the
  // workbook part has no fileVersion element; the expected output rests on both.
  EXPECT_EQ(python("-c 'import sys, zipfile, xml.etree.ElementTree as ET\n"
                   "z = zipfile.ZipFile(sys.argv[1])\n"
                   "ns = \"{http://schemas.openxmlformats.org/officeDocument/2006/extended-properties}\"\n"
                   "app = ET.fromstring(z.read(\"docProps/app.xml\"))\n"
                   "print(app.findtext(ns + \"Application\"), app.findtext(ns + \"AppVersion\"))\n"
                   "book = ET.fromstring(z.read(\"xl/workbook.xml\"))\n"
                   "print([e.attrib for e in book.iter() if e.tag.endswith(\"}fileVersion\")])' " +
                   dir / "a.xlsx"),
            "寓衡簿 Domusfeld None\n[]\n");
  EXPECT_EQ(readBack(dir / "a.xlsx")["sheets"][0]["name"], "房源");
}

// A value no cell can hold stops the sheet with the cell's name and the reason.
TEST(Workbook, RefusesWhatACellCannotHold) {
  TempDir dir;
  // The bad value sits in the second column, so the error must name B2 and not the start of the
  // row. The last case fails by its count: the header takes row 1, so 1048576 data rows would end
  // in row 1048577, one past the limit, and the first cell of that row is the one named.
  struct Case {
    xlsx::Cell value;
    size_t count;
    std::string error;
  } cases[] = {
      {std::string(32768, 'a'), 1, "写入单元格 B2 失败: 文字超过单元格上限（32767 个字符）"},
      {std::nan(""), 1, "写入单元格 B2 失败: 数值无效"},
      {-HUGE_VAL, 1, "写入单元格 B2 失败: 数值无效"},
      {int64_t{1}, 1048576, "写入单元格 A1048577 失败: 超出工作表的行数上限（1048576 行）"},
  };
  for (const auto& c : cases) {
    auto wb = xlsx::Workbook::create(dir / "refused.xlsx");
    ASSERT_TRUE(wb);
    xlsx::Rows rows{c.count, [&](size_t, std::vector<xlsx::Cell>& row) { row = {std::string("名"), c.value}; }};
    EXPECT_EQ(errorOf(wb->writeSheet("表", {"名", "值"}, rows)), c.error);
  }
  auto wb = xlsx::Workbook::create(dir / "twice.xlsx");
  // The same name a second time in one workbook must be refused, even though neither sheet has a
  // row.
  ASSERT_TRUE(wb->writeSheet("表", {"名"}, xlsx::Rows{}));
  EXPECT_EQ(errorOf(wb->writeSheet("表", {"名"}, xlsx::Rows{})), "添加工作表“表”失败: 工作表名称重复");
}

// Entries deflated in many jobs side by side read back whole, checked by an unzip in this process
// that shares nothing with the writer (each entry's checksum verified). A name that is not ASCII
// is marked UTF-8, in the central directory and in the entry's own header alike.
TEST(Zip, ChunkedEntriesReadBackWhole) {
  TempDir dir;
  std::string varied;
  // A fixed seed gives the same data on each run. The unsigned product wraps, as the language
  // defines for uint32_t. The phrase is ten characters of three bytes, so i % 30 walks its bytes
  // and never reaches the closing zero; where the top four bits of x are zero, a scattered byte
  // breaks the repetition.
  for (uint32_t i = 0, x = 1; i < 200000; ++i) {
    x = x * 1103515245 + 12345;
    // Mostly a repeating phrase longer than a job, so matches reach back into the job before.
    varied += (x >> 28) == 0 ? static_cast<char>(x >> 16) : "收入支出账单房源租客"[i % 30];
  }
  // The sizes are the edges of the job logic: no data, one byte, exactly one job of 1000 bytes,
  // and 200000 bytes, which make 200 jobs.
  const std::vector<std::pair<std::string, std::string>> entries = {{"empty", ""},
                                                                    {"one", "x"},
                                                                    {"exactly-one-job", std::string(1000, 'a')},
                                                                    {"varied", varied},
                                                                    {"账单/二月.xml", "<月>二月</月>"}};
  {
    auto zip = zip::Writer::create(dir / "a.zip", zip::Options{.chunkBytes = 1000, .threads = 3});
    ASSERT_TRUE(zip);
    for (const auto& [name, data] : entries) {
      ASSERT_TRUE(zip->begin(name));
      // Pieces of 777 bytes do not line up with jobs of 1000: the second covers bytes 777 to 1553
      // and so crosses the first boundary. For the empty entry the loop does not run, and begin is
      // followed directly by end.
      for (size_t at = 0; at < data.size(); at += 777) ASSERT_TRUE(zip->write(std::string_view(data).substr(at, 777)));
      ASSERT_TRUE(zip->end());
    }
    ASSERT_TRUE(zip->close());
  }
  auto read = testing::readZip(dir / "a.zip");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, data] = entries[i];
    EXPECT_EQ(read->at(i).name, name);
    // 0x800 is the zip flag for a UTF-8 name. Testing the first byte is enough here because the
    // one name that is not ASCII starts with such a character.
    EXPECT_EQ(read->at(i).flags & 0x800, name.front() & 0x80 ? 0x800 : 0) << name;
    // The size is compared before the content, so a cut entry reports two numbers; the content
    // check alone would only say false.
    EXPECT_EQ(read->at(i).data.size(), data.size()) << name;
    EXPECT_TRUE(read->at(i).data == data) << name;
    EXPECT_TRUE(read->at(i).crcMatches) << name;
    EXPECT_TRUE(read->at(i).headerMatches) << name;
  }
}

// A size, offset or count field at its all-ones value says "in the zip64 record", which this
// writer does not write, so reaching it is refused. The count is checked for real; the sizes and
// offsets, which would take 4 GiB, by the rule the writer applies to them.
TEST(Zip, RefusesWhatReachesTheZip64Sentinels) {
  // The largest value of each field is reserved, so the limits lie one below it: 0xFFFE is the
  // highest count accepted, and 0xFFFFFFFE the highest size or offset.
  struct Case {
    uint64_t value;
    bool fits32, fits16;
  } cases[] = {
      {0xFFFE, true, true},
      {0xFFFF, true, false},
      {0xFFFFFFFE, true, false},
      {0xFFFFFFFF, false, false},
      {uint64_t{1} << 32, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zip::fitsWithoutZip64(c.value), c.fits32) << c.value;
    EXPECT_EQ(zip::countFitsWithoutZip64(c.value), c.fits16) << c.value;
  }

  TempDir dir;
  {
    auto zip = zip::Writer::create(dir / "many.zip");
    ASSERT_TRUE(zip);
    // Names 0 to 65533 make 65534 entries, the most allowed. One more would bring the count to
    // 65535, which is 0xFFFF, the reserved value.
    for (int i = 0; i < 0xFFFE; ++i) ASSERT_TRUE(zip->add(std::to_string(i), "")) << i;
    EXPECT_EQ(errorOf(zip->add("one-too-many", "")), "项数超过上限（65534 项）");
    ASSERT_TRUE(zip->close());  // the refused entry left nothing behind
  }
  auto read = testing::readZip(dir / "many.zip");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 65534u);
  EXPECT_TRUE(std::all_of(read->begin(), read->end(), [](const auto& e) { return e.crcMatches; }));
}

// A deflate failure says what failed, in the archive and in the workbook over it; the archive then
// refuses everything after.
TEST(Zip, SaysWhatFailedWhenDeflateFails) {
  TempDir dir;
  const zip::Options badLevel{.level = 10};  // zlib refuses it as a stream error
  auto zip = zip::Writer::create(dir / "a.zip", badLevel);
  // Creating the archive succeeds even with the bad level; the error appears only once there is
  // something to deflate.
  ASSERT_TRUE(zip);
  EXPECT_EQ(errorOf(zip->add("a", "数据")), "压缩数据失败: stream error");
  // Closing repeats the first error instead of reporting success, so a caller that overlooked the
  // failed add still learns of it here.
  EXPECT_EQ(errorOf(zip->close()), "压缩数据失败: stream error");

  auto wb = xlsx::Workbook::create(dir / "a.xlsx", badLevel);
  ASSERT_TRUE(wb);
  // The sheet has no rows, so its fixed parts and header are enough to reach the compressor. The
  // workbook puts its own words in front and keeps the archive's.
  EXPECT_EQ(errorOf(wb->writeSheet("表", {"名"}, xlsx::Rows{})), "保存 Excel 失败: 压缩数据失败: stream error");
}

// Nothing is written at the chosen place on any failure, and a file already there stays whole.
TEST_F(Export, FailuresLeaveNoFile) {
  std::ofstream(testing::fsPath(out_ / "kept.xlsx")) << "earlier";
  // A folder that bears the chosen file name, with something inside it, so it can neither be
  // replaced nor quietly removed.
  fs::create_directories(out_ / "folder.xlsx/inside");
  // The case that drops the tables has to be the last, since they stay gone for the rest of the
  // test. It aims at the existing file, to show that a failure while the data is read leaves that
  // file alone.
  struct Case {
    std::string sql, typed, error;
  } cases[] = {
      {"", out_ / "folder.xlsx", "保存 Excel 失败: 已存在同名文件夹"},
      {"", out_ / "missing/x.xlsx", "保存 Excel 失败: 路径不存在"},
      {"DROP TABLE tenant_attachment; DROP TABLE tenant;", out_ / "kept.xlsx",
       "no such table: tenant"},  // a list fails
  };
  for (const auto& c : cases) {
    if (!c.sql.empty()) sql(c.sql);
    EXPECT_EQ(errorOf(exportTo("houses", c.typed)), c.error);
  }
  // The folder must hold just the two names it began with, so a leftover temporary file fails the
  // test as well.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(testing::fsPath(out_.path())))
    names.insert(os::pathText(e.path().filename()));
  EXPECT_EQ(names, (std::set<std::string>{"kept.xlsx", "folder.xlsx"}));
  std::ifstream kept(testing::fsPath(out_ / "kept.xlsx"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier");
}

// The companion export: its own kinds, its own default name, the same sheet format; the
// register's export keeps exactly its kinds.
TEST_F(Export, ExtraExportWritesTheReadingsAndReceiptsSheets) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  // "all" and "houses" belong to the other export; together with the loop after this one it shows
  // that neither method accepts the other's kinds.
  for (std::string kind : {"all", "houses", "Readings", " extra", "Receipts", "receipt", ""})
    EXPECT_EQ(errorOf(methods_.run<&App::ExportExtra>(kind)), "导出类型不正确") << kind;
  for (std::string kind : {"readings", "receipts"})
    EXPECT_EQ(errorOf(methods_.run<&App::ExportData>(kind)), "导出类型不正确") << kind;
  EXPECT_TRUE(platform_.asked().empty());

  // A baseline reading followed by a regular one during which the electricity meter was replaced.
  // Water used is 1250 - 1234.5 = 15.5. Electricity is counted on both meters: 8720 - 8650 = 70 on
  // the old and 40 - 0 = 40 on the new, 110 together, although the reading itself fell from 8650
  // to 40.
  sql("INSERT INTO house(building_name, room_no, created_at) VALUES('A栋', '101', 't');"
      "INSERT INTO house_meter(house_id, water_metered, elec_metered, updated_at) VALUES(1, 1, 1, 't');"
      "INSERT INTO meter_reading(house_id, reading_date, bill_month, kind, water_reading, elec_reading, created_at,"
      " created_by) VALUES(1, '2024-04-30', '', 'baseline', 1234.5, 8650, '2024-04-30 09:00:00', '房东');"
      "INSERT INTO meter_reading(house_id, reading_date, bill_month, kind, water_reading, elec_reading, elec_reset,"
      " elec_old_final, elec_new_start, remark, created_at, created_by) VALUES(1, '2024-05-31', '2024-05', 'regular',"
      " 1250, 40, 1, 8720, 0, '换电表', '2024-05-31 09:00:00', '房东');"
      "INSERT INTO tenant(house_id, name, created_at) VALUES(1, '张三', 't');"
      "INSERT INTO rent_bill(tenant_id, bill_month, rent_fee, water_fee, elec_fee, other_fee, total_fee, created_at)"
      " VALUES(1, '2024-05', 1500, 77.5, 99, 0, 1676.5, 't');");
  // Both receipts are issued at this one moment, so their expected order, 000002 above 000001,
  // cannot come from the time alone.
  dates::SetClockForTesting(1714543389);
  std::string now = dates::Now();
  // Two receipts of the bill: the first voided by taking the collection back, the second valid.
  for (const char* remark : {"", "五月房租"}) {
    ASSERT_TRUE(methods_.run<&App::MarkBillPaid>(int64_t{1}, true));
    auto r = methods_.run<&App::IssueReceipt>(int64_t{1}, ReceiptInput{"微信", "", remark});
    ASSERT_TRUE(r) << errorOf(r);
    // The empty remark marks the first round. Taking the collection back voids that receipt, with
    // the reason 取消收租, and leaves the bill unpaid, so the second round can mark it paid and issue
    // the next number.
    if (!*remark) {
      ASSERT_TRUE(methods_.run<&App::MarkBillPaid>(int64_t{1}, false));
    }
  }
  const std::string year = now.substr(0, 4), paid = now.substr(0, 10);

  // Expected rows by sheet name, used both when a sheet is exported alone and when it is part of
  // "extra", so the two ways must give the same content.
  std::map<std::string, Json> sheets;
  sheets["抄表记录"] = Json::array({headerRow({"房源", "抄表日期", "账期", "类型", "水表读数", "电表读数", "用水量(吨)",
                                               "用电量(度)", "换表/归零", "计费账期", "备注", "登记人", "登记时间"})});
  sheets["抄表记录"].push_back({text("A栋-101"), text("2024-05-31"), text("2024-05"), text("抄表"), integer(1250),
                                integer(40), number(15.5), integer(110), text("电表"), text(""), text("换电表"),
                                text("房东"), text("2024-05-31 09:00:00")});
  sheets["抄表记录"].push_back({text("A栋-101"), text("2024-04-30"), text(""), text("起始读数"), number(1234.5),
                                integer(8650), integer(0), integer(0), text(""), text(""), text(""), text("房东"),
                                text("2024-04-30 09:00:00")});
  sheets["收据"] =
      Json::array({headerRow({"编号", "开具时间", "租客", "房源", "账期", "租金", "水费", "电费", "其他", "合计",
                              "大写", "收款日期", "收款方式", "收款人", "状态", "作废原因", "打印次数", "备注",
                              "收据类型"})});
  // Only the number, status, reason and remark differ between the two receipts. The amounts are
  // the bill's, 1500 + 77.5 + 99 + 0 = 1676.5, which the next column spells out in words.
  for (auto [no, status, reason, remark] :
       {std::tuple{"000002", "有效", "", "五月房租"}, std::tuple{"000001", "作废", "取消收租", ""}})
    sheets["收据"].push_back({text("SJ" + year + no), text(now), text("张三"), text("A栋-101"), text("2024-05"),
                              integer(1500), number(77.5), integer(99), integer(0), number(1676.5),
                              text("壹仟陆佰柒拾陆元伍角"), text(paid), text("微信"), text("房东"), text(status),
                              text(reason), integer(0), text(remark), text("账单收据")});

  struct Case {
    std::string kind;
    std::vector<std::string> sheets;
  } cases[] = {
      {"readings", {"抄表记录"}},
      {"receipts", {"收据"}},
      {"extra", {"抄表记录", "收据", "押金与退租结算", "历史租客"}},
  };
  for (const auto& c : cases) {
    // Typed without an extension, so the path returned must have gained .xlsx.
    platform_.answer({out_ / c.kind});
    auto path = methods_.run<&App::ExportExtra>(c.kind);
    ASSERT_TRUE(path) << errorOf(path);
    EXPECT_EQ(*path, out_ / (c.kind + ".xlsx"));
    EXPECT_EQ(platform_.asked().back().suggestedName, "寓衡簿附加数据_" + now.substr(0, 4) + now.substr(5, 2) +
                                                          now.substr(8, 2) + "_" + now.substr(11, 2) +
                                                          now.substr(14, 2) + ".xlsx");
    Json book = readBack(*path);
    ASSERT_EQ(sheetNames(book), c.sheets) << c.kind;
    for (size_t i = 0; i < c.sheets.size(); ++i) {
      if (!sheets.contains(c.sheets[i])) continue;  // deposits and the archive: their own test below
      const Json& s = book["sheets"][i];
      const Json& rows = sheets[c.sheets[i]];
      EXPECT_EQ(s["rows"], rows) << c.kind << " " << s["rows"].dump();
      // The last column's letter comes from the header's length: 13 columns end in M, 19 in S.
      // This works up to 26 columns. The 3 after it is the header and two data rows.
      const char last = static_cast<char>('A' + rows[0].size() - 1);
      EXPECT_EQ(s["autoFilter"], std::string("A1:") + last + "3") << c.kind;
      EXPECT_EQ(s["row1Height"], 24);
      EXPECT_EQ(s["pane"]["topLeftCell"], "A2");
    }
  }
}

// Deposits and the archive keep their copies of names, so they export after the tenant is gone.
TEST_F(Export, ExtraExportWritesDepositsAndArchive) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  // No row for tenant 9 or house 1 is ever inserted, so each name in the sheets has to come from
  // the copies in these three tables. A join that demanded the tenant or the house would leave the
  // sheets empty.
  sql("INSERT INTO tenant_deposit(tenant_id, tenant_name, house_name, amount, received_date, pay_method, "
      "created_at, created_by) VALUES(9, '张三', 'A栋-101', 1000, '2024-03-01', '微信', '2024-03-01 09:00:00', '房东');"
      "INSERT INTO moveout_settlement(tenant_id, tenant_name, house_id, house_name, moveout_date, deposit_held, "
      "deduct_total, return_total, refund_amount, shortfall, debt_amount, created_at) VALUES(9, '张三', 1, 'A栋-101', "
      "'2024-06-10', 1000, 950, 0, 50, 0, 0, 't');"
      "INSERT INTO tenant_archive(tenant_id, name, phone, id_card, house_id, house_name, checkin_date, expire_date, "
      "pay_cycle, moveout_date, settlement_id, bills_json, contracts_json, attachments_json, archived_at) VALUES(9, "
      "'张三', '138', '', 1, 'A栋-101', '2024-01-01', '2024-12-31', '月付', '2024-06-10', 1, '[]', '[]', '[]', "
      "'2024-06-10 10:00:00');");
  // The archive row shows a 50 that exists only in the settlement, 1000 held less 950 deducted, so
  // the export has to follow settlement_id to get it. The deposit's status text says that the
  // tenant is gone and nothing was settled.
  struct Case {
    std::string kind, sheet;
    Json row;
  } cases[] = {
      {"deposits",
       "押金与退租结算",
       {text("张三"), text("A栋-101"), integer(1000), text("2024-03-01"), text("微信"), text("租客已删除，押金未结算"),
        text(""), text(""), text("房东"), text("2024-03-01 09:00:00")}},
      {"archive",
       "历史租客",
       {text("张三"), text("138"), text("A栋-101"), text("2024-01-01"), text("2024-12-31"), text("2024-06-10"),
        integer(1000), integer(50), integer(0), text("2024-06-10 10:00:00")}},
  };
  for (const auto& c : cases) {
    platform_.answer({out_ / c.kind});
    auto path = methods_.run<&App::ExportExtra>(c.kind);
    ASSERT_TRUE(path) << errorOf(path);
    Json book = readBack(*path);
    ASSERT_EQ(sheetNames(book), std::vector<std::string>{c.sheet});
    // Asserted before row 1 is read: the header and exactly one record.
    ASSERT_EQ(book["sheets"][0]["rows"].size(), 2u);
    EXPECT_EQ(book["sheets"][0]["rows"][1], c.row) << book["sheets"][0]["rows"].dump();
  }
}

}  // namespace
}  // namespace domus
