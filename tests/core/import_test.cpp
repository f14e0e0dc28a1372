/*
 * Runs the import of house and tenant tables end to end, first at the level of reading workbooks
 * and CSV text, then through the application's method table. Workbooks come from three makers: the
 * program's own writer, an openpyxl script, and XML parts zipped by hand for cells the other two
 * do not produce. The Reader tests open a file and compare cell texts, row numbers and refusals.
 * The Import tests follow the user's path: a scripted file dialog yields a token, the sheet's
 * header and suggested mapping fill options_, and preview or commit then takes that token with
 * those options. A commit, a cancel, a sign-out, a new choice or a restore ends the token, so a
 * test that opens a second file must go on with the new one.
 */
#include <stdio.h>

#include <fstream>
#include <map>

#include "app/json.h"
#include "app/sheet_reader.h"
#include "app/workbook.h"
#include "app/zip.h"
#include "rule_cases.h"
#include "store/dates.h"
#include "support.h"

namespace domus {
namespace {

using json::Json;
using testing::errorOf;
using xlsx::Cell;
using Grid = std::vector<std::vector<Cell>>;

constexpr const char* kIdCardAsNumber = "身份证号在表格中是数字格式，后几位可能已丢失，请将该列设为文本后重新录入";
// The answer expected wherever a token no longer names a pending import: an unknown token, one
// already committed, and one dropped by a cancel, a sign-out, a newer choice or a restore.
constexpr const char* kExpired = "导入内容已失效，请重新选择文件";

using testing::python;

// Binary mode keeps the bytes of a zip as they are on disk. A file that cannot be opened gives an
// empty string rather than a failure, so the caller sees the problem in what it does with the
// bytes.
std::string slurp(const std::string& path) {
  std::ifstream in(testing::fsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A workbook from the program's own writer: the first row of grid is the header.
void ownWorkbook(const std::string& path, const Grid& grid, const std::string& sheet = "房源") {
  // The ASSERT macros below end this helper, not the test that called it; the test goes on and
  // fails again where it uses the file.
  auto wb = xlsx::Workbook::create(path).value();
  std::vector<std::string> headers;
  // Header cells must hold strings: std::get throws on a number. An empty grid throws at at(0).
  for (const auto& c : grid.at(0)) headers.push_back(std::get<std::string>(c));
  // The writer asks for data rows by index from 0, and the header has already used grid[0], so row
  // i comes from grid[i + 1]. With a grid of 4 rows the count is 3 and the last call copies
  // grid[3].
  ASSERT_TRUE(wb.writeSheet(sheet, headers,
                            xlsx::Rows{grid.size() - 1, [&](size_t i, std::vector<Cell>& row) { row = grid[i + 1]; }}));
  ASSERT_TRUE(wb.close());
}

// A workbook as Excel and WPS save it, made by openpyxl from a layout (see xlsx_make.py).
void excelWorkbook(const std::string& path, const Json& layout) {
  std::string layoutPath = path + ".json";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the script reads the layout.
  std::ofstream(testing::fsPath(layoutPath)) << layout.dump();
  // The paths go to the command line in single quotes, so they must not contain one. What the
  // script prints is the error report; an empty output counts as success.
  std::string out = python(std::string(DOMUS_XLSX_MAKE) + " '" + path + "' '" + layoutPath + "'");
  ASSERT_EQ(out, "");
}

// A workbook written part by part, for cells no writer at hand makes (rich runs, phonetic guides,
// cached formula values, the 1904 calendar, hostile XML).
struct Parts {
  std::string sheet;  // the worksheet's sheetData and what follows it
  // The si elements of the shared string table. A cell with t="s" refers to them by position from
  // 0, so their order matters to the sheet.
  std::string shared = "";
  std::string numFmts = "";
  // The cell formats, referred to by a cell's s attribute by position from 0. A cell without s
  // uses the first, which is why a test that adds formats keeps the plain one in front.
  std::string cellXfs = R"(<xf numFmtId="0"/>)";
  bool date1904 = false;
  std::string sheetHead = "";  // before <worksheet>, e.g. a document type
};

// Builds the smallest package the reader needs, with the caller's fragments pasted in unescaped.
// That lets a test put in malformed XML, but well-formed fragments must escape their own
// ampersands and quotes.
void handMade(const std::string& path, const Parts& p) {
  const std::string ns = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
                         R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
  auto zip = zip::Writer::create(path).value();
  ASSERT_TRUE(
      zip.add("[Content_Types].xml",
              R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"));
  ASSERT_TRUE(zip.add(
      "_rels/.rels",
      R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"));
  // The r:id of the sheet is looked up in the workbook's own relationships below. The package
  // relationships use the same rId1 for the workbook itself, so mixing the two up would not find
  // the sheet.
  ASSERT_TRUE(zip.add("xl/workbook.xml",
                      "<?xml version=\"1.0\"?><workbook" + ns + "><workbookPr" + (p.date1904 ? " date1904=\"1\"" : "") +
                          R"(/><sheets><sheet name="数据" sheetId="1" r:id="rId1"/></sheets></workbook>)"));
  // The targets are written in both permitted forms: relative to the xl folder for the sheet and
  // the styles, and absolute from the package root for the shared strings. The reader has to
  // resolve both to the same folder.
  ASSERT_TRUE(zip.add(
      "xl/_rels/workbook.xml.rels",
      R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="/xl/sharedStrings.xml"/>)"
      R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)"));
  ASSERT_TRUE(zip.add("xl/sharedStrings.xml", "<?xml version=\"1.0\"?><sst" + ns + ">" + p.shared + "</sst>"));
  // The one format under cellStyleXfs is a date (14) and stands before cellXfs. A reader that
  // counted xf elements from there would take format 0 for a date and turn plain numbers such as
  // 1500 into dates.
  ASSERT_TRUE(zip.add("xl/styles.xml", "<?xml version=\"1.0\"?><styleSheet" + ns + "><numFmts>" + p.numFmts +
                                           R"(</numFmts><cellStyleXfs><xf numFmtId="14"/></cellStyleXfs><cellXfs>)" +
                                           p.cellXfs + "</cellXfs></styleSheet>"));
  ASSERT_TRUE(zip.add("xl/worksheets/sheet1.xml",
                      "<?xml version=\"1.0\"?>" + p.sheetHead + "<worksheet" + ns + ">" + p.sheet + "</worksheet>"));
  ASSERT_TRUE(zip.close());
}

// The text of a cell ("C3") of a read sheet; "?" when the row is not there.
std::string at(const xlsx::Sheet& sheet, const std::string& ref) {
  // One column letter is understood, A to Z: "C3" gives column 3 and row 3.
  size_t col = static_cast<size_t>(ref[0] - 'A' + 1);
  int64_t row = std::stoll(ref.substr(1));
  // Rows are searched by number, not by index, because blank rows are left out of the sheet. A row
  // that is there but shorter than the column gives an empty text, which keeps an empty cell apart
  // from a missing row.
  for (const auto& r : sheet.rows)
    if (r.number == row) return col <= r.cells.size() ? r.cells[col - 1].text : "";
  return "?";
}

std::vector<int64_t> rowNumbers(const xlsx::Sheet& sheet) {
  std::vector<int64_t> out;
  for (const auto& r : sheet.rows) out.push_back(r.number);
  return out;
}

class Reader : public ::testing::Test {
 protected:
  // Opens the file afresh and reads its first sheet. An error from opening is passed on in the
  // same form as one from reading, so a refusal test need not know which of the two steps refused.
  Result<xlsx::Sheet> read(const std::string& path, const xlsx::Limits& limits = {}) {
    auto book = xlsx::Book::open(slurp(path), limits);
    if (!book) return std::unexpected(book.error());
    return book->read(0);
  }
  testing::TempDir dir_;
};

// The sheet covers one cell type or format after another, and the map below gives the text each
// should yield. A cell is a shared string, an inline string, a number, a boolean, a formula with
// its cached value or an error value.
TEST_F(Reader, CellsReadAsTheSpreadsheetShowsThem) {
  Parts p;
  // By position: 0 is a rich text in two runs to be joined, 1 has a phonetic guide that must not
  // leak into the text, 2 has outer spaces to be kept, and 3 has the escape _x000D_, which stands
  // for a carriage return.
  p.shared = R"(<si><r><rPr><b/></rPr><t>A</t></r><r><t>栋</t></r></si>)"
             R"(<si><t>房号</t><rPh sb="0" eb="1"><t>ふりがな</t></rPh></si>)"
             R"(<si><t xml:space="preserve"> 带空格 </t></si><si><t>行_x000D_尾</t></si>)";
  // Format 165 has the letter m inside the quoted word "month", so a search for date letters must
  // skip quoted text. Format 166 is the reverse: a real date whose units are quoted and which
  // begins with a locale tag in brackets.
  p.numFmts =
      R"(<numFmt numFmtId="164" formatCode="yyyy/m/d;@"/><numFmt numFmtId="165" formatCode="&quot;month&quot; 0.00"/>)"
      R"(<numFmt numFmtId="166" formatCode="[$-804]yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;"/>)";
  // Positions 0 to 5 are general, built-in date 14, the custom formats 164, 165 and 166, and the
  // built-in number format 4. Thus s="3" picks 165 and C2 stays a number, while s="4" picks 166
  // and D2 becomes a date.
  p.cellXfs =
      R"(<xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="4"/>)";
  p.sheet =
      R"(<sheetData><row r="1">)"
      R"(<c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>直接输入</t></is></c>)"
      R"(<c r="D1"><v>1500</v></c><c r="E1"><v>1500.5</v></c><c r="F1"><v>13800138000</v></c>)"
      R"(<c r="G1"><v>0.30000000000000004</v></c><c r="H1" t="b"><v>1</v></c><c r="I1"><f>1000+500</f><v>1500</v></c>)"
      R"(<c r="J1" t="str"><f>A1&amp;"x"</f><v>A栋x</v></c></row>)"
      R"(<row r="2"><c r="A2" s="1"><v>45352</v></c><c r="B2" s="2"><v>45352.75</v></c><c r="C2" s="3"><v>45352</v></c>)"
      R"(<c r="D2" s="4"><v>45352</v></c><c r="E2" s="1"><v>60</v></c><c r="F2" s="5"><v>1500</v></c>)"
      R"(<c r="G2" t="s"><v>2</v></c><c r="H2" t="s"><v>3</v></c><c r="I2" t="e"><v>#N/A</v></c>)"
      R"(<c r="J2" t="inlineStr"><is><r><t>富</t></r><r><t>文本</t></r></is></c></row></sheetData>)";
  handMade(dir_ / "cells.xlsx", p);
  auto sheet = read(dir_ / "cells.xlsx");
  ASSERT_TRUE(sheet) << errorOf(sheet);
  // Serial 45352 is 2024-03-01, and the .75 of B2 is a time of day that is dropped. E2 is
  // formatted as a date but holds 60, which in the 1900 calendar is the 29 February 1900 that did
  // not exist, so it stays "60". G1 shows that binary noise is rounded away, and F2 that thousands
  // separators are not added.
  const std::map<std::string, std::string> want = {
      {"A1", "A栋"},         {"B1", "房号"},       {"C1", "直接输入"}, {"D1", "1500"},       {"E1", "1500.5"},
      {"F1", "13800138000"}, {"G1", "0.3"},        {"H1", "TRUE"},     {"I1", "1500"},       {"J1", "A栋x"},
      {"A2", "2024-03-01"},  {"B2", "2024-03-01"}, {"C2", "45352"},    {"D2", "2024-03-01"}, {"E2", "60"},
      {"F2", "1500"},        {"G2", " 带空格 "},   {"H2", "行\r尾"},   {"I2", "#N/A"},       {"J2", "富文本"}};
  for (const auto& [ref, text] : want) EXPECT_EQ(at(*sheet, ref), text) << ref;
  // The kind is checked beside the text, since the import treats numbers, dates and typed text
  // differently: cells[3] is D1, a plain number, and row 2 begins with the date in A2.
  EXPECT_EQ(sheet->rows[0].cells[3].kind, xlsx::Value::Kind::Number);
  EXPECT_EQ(sheet->rows[1].cells[0].kind, xlsx::Value::Kind::Date);
  EXPECT_EQ(sheet->columns, 10u);
}

// Serials in this calendar count from 1904-01-01 as day 0, which is 1462 days after the 1900
// count: 43890 + 1462 = 45352, the serial of 2024-03-01 in the cell test. Zero is therefore a
// valid date here.
TEST_F(Reader, TheCalendarOf1904) {
  Parts p;
  p.date1904 = true;
  p.cellXfs = R"(<xf numFmtId="0"/><xf numFmtId="14"/>)";
  p.sheet = R"(<sheetData><row r="1"><c r="A1" s="1"><v>43890</v></c><c r="B1" s="1"><v>0</v></c></row></sheetData>)";
  handMade(dir_ / "mac.xlsx", p);
  auto sheet = read(dir_ / "mac.xlsx");
  ASSERT_TRUE(sheet) << errorOf(sheet);
  EXPECT_EQ(at(*sheet, "A1"), "2024-03-01");
  EXPECT_EQ(at(*sheet, "B1"), "1904-01-01");
}

// Blank rows are left out with their numbers kept; cells and rows without a reference follow the
// one before; a merged range shows its value in every cell it covers.
TEST_F(Reader, RowsKeepTheirNumbersAndMergesSpread) {
  Parts p;
  // Row 4 holds one empty string and row 5 is not written at all; both count as blank. The last
  // row has no number and follows 6, so it is 7, the same as its cell B7 says.
  p.sheet =
      R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>楼栋</t></is></c><c t="inlineStr"><is><t>房号</t></is></c></row>)"
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>A栋</t></is></c><c r="B2"><v>101</v></c></row>)"
      R"(<row r="3"><c r="B3"><v>102</v></c></row><row r="4"><c r="A4" t="inlineStr"><is><t></t></is></c></row>)"
      R"(<row r="6"><c r="B6"><v>201</v></c></row><row><c r="B7"><v>202</v></c></row></sheetData>)"
      R"(<mergeCells count="1"><mergeCell ref="A2:A3"/></mergeCells>)";
  handMade(dir_ / "rows.xlsx", p);
  auto sheet = read(dir_ / "rows.xlsx");
  ASSERT_TRUE(sheet) << errorOf(sheet);
  // Row 3 has a value of its own in B3, so it would be kept even without the merge; A3 then gets
  // its text from A2.
  EXPECT_EQ(rowNumbers(*sheet), (std::vector<int64_t>{1, 2, 3, 6, 7}));
  EXPECT_EQ(at(*sheet, "A3"), "A栋");
  EXPECT_EQ(at(*sheet, "B1"), "房号") << "a cell without a reference is the next column";
  EXPECT_EQ(at(*sheet, "B2"), "101");
  EXPECT_EQ(at(*sheet, "B7"), "202") << "a row without a number follows the one before";
  EXPECT_EQ(at(*sheet, "A6"), "");
}

TEST_F(Reader, SheetsAreListedWithTheirSizeAndFoundByName) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  excelWorkbook(dir_ / "two.xlsx",
                {{"sheets",
                  {{{"name", "说明"}, {"rows", {{"本表用于登记"}}}},
                   {{"name", "房源"}, {"rows", {{"楼栋", "房号"}, {"A栋", 101}, {nullptr}, {"B栋", 201, "x"}}}}}}});
  auto book = xlsx::Book::open(slurp(dir_ / "two.xlsx"));
  ASSERT_TRUE(book) << errorOf(book);
  ASSERT_EQ(book->sheets().size(), 2u);
  EXPECT_EQ(book->sheets()[1].name, "房源");
  // Four rows were written, but the one of a single null is not counted. The width of 3 comes from
  // the "x" in the last row, beyond the two header columns.
  EXPECT_EQ(book->sheets()[1].rows, 3u);
  EXPECT_EQ(book->sheets()[1].columns, 3u);
  EXPECT_EQ(book->find("房源"), 1u);
  EXPECT_EQ(book->find("租客"), std::nullopt);
  auto sheet = book->read(*book->find("房源"));
  ASSERT_TRUE(sheet);
  // The blank third row still holds its place, so the last row is found as 4 although the listed
  // size is 3.
  EXPECT_EQ(at(*sheet, "A4"), "B栋");
}

TEST_F(Reader, HostileOrBrokenFilesAreRefusedWithASentence) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  // An entry that claims 1 KB and inflates past the limit.
  ASSERT_EQ(python(std::string(DOMUS_XLSX_MAKE) + " '" + dir_ / "bomb.xlsx" + "' --bomb 70000000"), "");
  // An honest part bigger than a small limit.
  ownWorkbook(dir_ / "big.xlsx", Grid(3000, std::vector<Cell>{std::string("楼栋"), std::string(400, 'x')}));
  // Entities expanding into each other.
  Parts laughs;
  // Each entity repeats the one before ten times: a is 10 characters, b 100, c 1000 and d 10,000.
  // That is far less than big.xlsx holds, which reads under the default limits, so a size limit
  // would not catch it; the refusal has to come from the document type itself.
  laughs.sheetHead = R"(<!DOCTYPE worksheet [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)"
                     R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>)";
  laughs.sheet = R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>&d;</t></is></c></row></sheetData>)";
  handMade(dir_ / "laughs.xlsx", laughs);
  Parts broken;
  // The c element is not closed before the row ends.
  broken.sheet = R"(<sheetData><row r="1"><c r="A1"><v>1</v></row></sheetData>)";
  handMade(dir_ / "broken.xlsx", broken);
  Parts badIndex;
  // Index 7 points into a shared string table that is empty.
  badIndex.sheet = R"(<sheetData><row r="1"><c r="A1" t="s"><v>7</v></c></row></sheetData>)";
  handMade(dir_ / "index.xlsx", badIndex);
  Parts wide;
  // A single cell in column E makes the sheet 5 columns wide, one over the limit of 4 set for it
  // below.
  wide.sheet = R"(<sheetData><row r="1"><c r="E1" t="inlineStr"><is><t>远</t></is></c></row></sheetData>)";
  handMade(dir_ / "wide.xlsx", wide);
  ownWorkbook(dir_ / "long.xlsx", Grid(6, std::vector<Cell>{std::string("楼栋")}));
  std::ofstream(testing::fsPath(dir_ / "text.xlsx")) << "楼栋,房号\n";
  // long.xlsx must already be written here. The directory of a zip stands at its end, so the first
  // half of the file has none and is refused as no workbook, not as a damaged one.
  std::string whole = slurp(dir_ / "long.xlsx");
  std::ofstream(testing::fsPath(dir_ / "cut.xlsx"), std::ios::binary) << whole.substr(0, whole.size() / 2);

  // A limit not named in a case keeps its default, so each case with limits trips the one it sets.
  // In big.xlsx 3000 rows of 400 letters come to 1,200,000 characters, above the 1 << 20 =
  // 1,048,576 bytes allowed. The file limit of 1000 bytes appears in the message as 0MB because it
  // is given in whole megabytes.
  struct Case {
    std::string file;
    xlsx::Limits limits;
    std::string want;
  } cases[] = {
      {"bomb.xlsx", {}, xlsx::kUnreadable},
      {"big.xlsx", {.partBytes = 1 << 20}, xlsx::kUnreadable},
      {"laughs.xlsx", {}, xlsx::kUnreadable},
      {"broken.xlsx", {}, xlsx::kUnreadable},
      {"index.xlsx", {}, xlsx::kUnreadable},
      {"wide.xlsx", {.columns = 4}, "工作表超过 4 列，请删除多余的列后再导入"},
      {"long.xlsx", {.rows = 3, .headRows = 2}, "工作表超过 3 行，请分批导入"},
      {"long.xlsx", {.fileBytes = 1000}, "文件超过 0MB，请删除无关工作表后再导入"},
      {"text.xlsx", {}, xlsx::kNotWorkbook},
      {"cut.xlsx", {}, xlsx::kNotWorkbook},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(read(dir_ / c.file, c.limits)), c.want) << c.file;
  EXPECT_TRUE(read(dir_ / "big.xlsx")) << "within the real limits";
  // long.xlsx has 6 rows. The number allowed is rows plus headRows: 3 + 2 = 5 refuses it in the
  // table above, and 4 + 2 = 6 lets it through here. The message names the rows alone, without the
  // allowance for the head.
  EXPECT_TRUE(read(dir_ / "long.xlsx", {.rows = 4, .headRows = 2}));
}

TEST_F(Reader, CsvInUtf8OrGb18030) {
  // The quoted field in the second record holds a comma, a doubled quote and a bare line feed. The
  // third record is nothing but separators, and the last has two fields instead of three. Line
  // ends are mixed on purpose of coverage: CRLF first, LF at the end.
  const std::string utf8 = "楼栋,房号,备注\r\n\"A栋\",101,\"含,逗号\"\"引号\"\"\n换行\"\r\n,,\r\nB栋,201\n";
  // The same text as a Chinese Windows would save it (Python's GB18030 codec).
  const std::string gb =
      "\xC2\xA5\xB6\xB0,\xB7\xBF\xBA\xC5,\xB1\xB8\xD7\xA2\x0D\x0A\x22"
      "A\xB6\xB0\x22,101,\x22\xBA\xAC,\xB6\xBA\xBA\xC5\x22\x22\xD2\xFD\xBA\xC5\x22\x22\x0A\xBB\xBB\xD0\xD0\x22\x0D\x0A,"
      ",\x0D\x0A"
      "B\xB6\xB0,201\x0A";
  // The same content goes through three times: plain UTF-8, UTF-8 with a byte order mark, and
  // GB18030. The exact match of A1 below also shows that the mark does not end up in the first
  // header.
  for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8, gb}) {
    auto sheet = xlsx::readCsv(bytes, "房源");
    ASSERT_TRUE(sheet) << errorOf(sheet);
    // Numbers count records, not lines of text: the line break inside the quotes does not advance
    // them, so the last record is 4 although it stands on the fifth line. The blank record 3 is
    // left out but keeps its number.
    EXPECT_EQ(rowNumbers(*sheet), (std::vector<int64_t>{1, 2, 4}));
    EXPECT_EQ(at(*sheet, "A1"), "楼栋");
    EXPECT_EQ(at(*sheet, "C2"), "含,逗号\"引号\"\n换行");
    EXPECT_EQ(at(*sheet, "A4"), "B栋");
    EXPECT_EQ(sheet->columns, 3u);
  }
  EXPECT_EQ(errorOf(xlsx::readCsv("a,b,c\n", "x", {.columns = 2})), "工作表超过 2 列，请删除多余的列后再导入");
  EXPECT_TRUE(xlsx::readCsv("a,b,,,,,,\n", "x", {.columns = 2})) << "empty fields past the edge are dropped";
}

// ---- the import through the method table ----

const Grid::value_type kHeaders = {std::string("楼栋"),     std::string("房号"),    std::string("面积"),
                                   std::string("月租金"),   std::string("押金"),    std::string("状态"),
                                   std::string("姓名"),     std::string("电话"),    std::string("身份证号"),
                                   std::string("入住日期"), std::string("到期日期")};

// One data row under kHeaders; cells left out are empty.
std::vector<Cell> row(std::map<std::string, Cell> cells) {
  // The result has one cell per header, in the headers' order, whatever the order of the map. A
  // key that matches no header is silently ignored, so a misspelt one leaves its column empty
  // instead of failing.
  std::vector<Cell> out;
  for (const auto& h : kHeaders) {
    auto it = cells.find(std::get<std::string>(h));
    out.push_back(it == cells.end() ? Cell(std::string()) : it->second);
  }
  return out;
}

// Drives the import as the window does, signed in as an administrator. The state shared by the
// helpers is options_, which open replaces and preview and commit send along; tests change it in
// between to try other mappings.
class Import : public testing::AppFixture {
 protected:
  // The base is constructed before the members, so it gets no more than the address of platform_
  // at that point. Signing in happens in the body, when the members exist.
  Import() : AppFixture(&platform_) { signIn("房东", "admin"); }
  // Puts the real clock back after a test that fixed it. The destructor does it because a failed
  // ASSERT leaves the test body early, and the fixed time would then reach the tests after it.
  ~Import() override { dates::SetClockForTesting(std::nullopt); }

  Result<std::optional<ImportWorkbook>> choose(const std::string& path) {
    // The answer must be set before the call, since the method asks for a file while it runs. An
    // empty list stands for a cancelled dialog, which gives a success without a workbook, not an
    // error.
    platform_.answer({path});
    return methods_.run<&App::ChooseImportFile>();
  }
  // Chooses the file and gives its token, with the sheet's suggested mapping in options_.
  std::string open(const std::string& path, int64_t sheet = 0) {
    // There are three outcomes: an error, a cancelled choice, or a workbook. The first two are
    // recorded as failures and give an empty token.
    auto wb = choose(path);
    EXPECT_TRUE(wb && *wb) << errorOf(wb);
    if (!wb || !*wb) return "";
    // Header row 0 asks the method to find the header itself; a positive number names the row to
    // use.
    auto s = methods_.run<&App::GetImportSheet>((*wb)->Token, sheet, int64_t{0});
    EXPECT_TRUE(s) << errorOf(s);
    // Starts from empty options so that a default building or mapping from an earlier file does
    // not carry over. If the sheet was refused, the mapping stays empty and later calls fail on
    // it.
    options_ = ImportOptions{};
    options_.SheetIndex = sheet;
    if (s) options_.HeaderRow = s->HeaderRow, options_.Mapping = s->SuggestedMapping;
    return (*wb)->Token;
  }
  std::string openGrid(const Grid& data) {
    // The headers take row 1, so data[i] is row i + 2 of the sheet; the row numbers expected in
    // the tests follow from this.
    Grid grid = {kHeaders};
    grid.insert(grid.end(), data.begin(), data.end());
    // The counter gives each grid its own file, so a test can open several without overwriting the
    // one before.
    std::string path = dir_ / ("g" + std::to_string(++files_) + ".xlsx");
    ownWorkbook(path, grid);
    return open(path);
  }
  Result<ImportPreview> preview(const std::string& token) { return methods_.run<&App::PreviewImport>(token, options_); }
  // With skip, rows that fail the check are left out and the rest is written; without it one
  // failing row refuses the whole import.
  Result<ImportResult> commit(const std::string& token, bool skip) {
    return methods_.run<&App::CommitImport>(token, options_, skip);
  }
  // Sums up the register as "building-room:status", with ":tenant" added when the house has one,
  // e.g. "A栋-101:rented:张三". One comparison then covers which houses exist, their order, their
  // status and who lives there.
  std::vector<std::string> houses() {
    std::vector<std::string> out;
    // The list is held in a variable so that it outlives the loop over it; value() on the
    // temporary would give a reference into it.
    const auto list = store().ListHouses("", "").value();
    for (const auto& h : list)
      out.push_back(h.BuildingName + "-" + h.RoomNo + ":" + h.Status +
                    (h.TenantName.empty() ? "" : ":" + h.TenantName));
    return out;
  }
  int64_t count(const std::string& query) { return store().lease().scalar(query).value(); }

  testing::ScriptedPlatform platform_;
  ImportOptions options_;
  int files_ = 0;
};

TEST_F(Import, FileLevelRefusals) {
  std::ofstream(testing::fsPath(dir_ / "a.txt")) << "x";
  // The same bytes are saved under two extensions. As .xls the file gets the advice to save it in
  // the newer format, as .xlsx it is called encrypted or invalid, so the extension is part of the
  // decision.
  std::ofstream(testing::fsPath(dir_ / "old.xls"), std::ios::binary)
      << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << "rest";
  std::ofstream(testing::fsPath(dir_ / "locked.xlsx"), std::ios::binary)
      << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << "rest";
  std::ofstream(testing::fsPath(dir_ / "plain.xlsx")) << "not a zip";
  struct Case {
    std::string file, want;
  } cases[] = {
      {"a.txt", "请选择 .xlsx 格式的 Excel 文件"},
      {"old.xls", ".xls 为旧版 Excel 格式，请在 Excel 或 WPS 中“另存为” .xlsx 后再导入"},
      {"locked.xlsx", "文件已加密或不是有效的 .xlsx 文件"},
      {"plain.xlsx", "文件已加密或不是有效的 .xlsx 文件"},
      {"missing.xlsx", "无法读取文件: "},
  };
  // Only the beginning is compared, as long as the expected text, because the message for a
  // missing file goes on with a detail after the colon.
  for (const auto& c : cases) EXPECT_EQ(errorOf(choose(dir_ / c.file)).substr(0, c.want.size()), c.want) << c.file;
  platform_.answer({});
  EXPECT_EQ(methods_.call("ChooseImportFile", "[]").value_or("?"), "null") << "a cancelled choice";
  EXPECT_EQ(platform_.asked().back().filter.pattern, "*.xlsx;*.xls;*.csv");
}

TEST_F(Import, HeadersAreFoundAndMappedBySynonym) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  // The title is merged across all ten columns, so when read it fills A1 to J1 and looks as wide
  // as a header. The search has to pass over it and the blank row 2 to reach row 3. The header
  // texts are synonyms with units in round brackets, some full-width, some not.
  excelWorkbook(dir_ / "h.xlsx",
                {{"sheets",
                  {{{"name", "登记表"},
                    {"rows",
                     {{"2024 年房源登记"},
                      {nullptr},
                      {"楼号", "房间号", "面积（平方米）", "月租金(元)", "押金（元）", "联系方式", "承租人", "起租日",
                       "合同结束", "其他"},
                      {"A栋", 101, 20, 1500, 3000, 13800138000LL, "张三", {{"date", "2024-03-01"}}, "2025/2/28", "x"}}},
                    {"merge", {"A1:J1"}}}}}});
  std::string token = open(dir_ / "h.xlsx");
  auto sheet = methods_.run<&App::GetImportSheet>(token, int64_t{0}, int64_t{0}).value();
  EXPECT_EQ(sheet.HeaderRow, 3);
  ASSERT_EQ(sheet.Headers.size(), 10u);
  EXPECT_EQ(sheet.Headers[2].Letter, "C");
  EXPECT_EQ(sheet.Headers[2].Text, "面积（平方米）");
  ASSERT_EQ(sheet.SampleRows.size(), 1u);
  // The sample cells are indexed from 0, while the mapping below counts columns from 1: index 5
  // here is column 6, the phone. The number must come out in full, without an exponent.
  EXPECT_EQ(sheet.SampleRows[0][5], "13800138000");
  EXPECT_EQ(sheet.SampleRows[0][7], "2024-03-01");
  const ImportMapping& m = sheet.SuggestedMapping;
  // Fields are listed in the order of the sheet's columns, so the expected numbers run 1 to 9.
  // Phone comes before name because the sheet has them that way. Status and ID card have no column
  // and get 0, and the tenth column matches no field.
  EXPECT_EQ((std::vector<int64_t>{m.BuildingName, m.RoomNo, m.Area, m.RentPrice, m.Deposit, m.Phone, m.Name,
                                  m.CheckinDate, m.ExpireDate, m.Status, m.IDCard}),
            (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0}));

  // A row named by the caller is taken even though row 4 holds data, so the user can overrule the
  // search. Row 2 is blank and cannot serve as a header.
  EXPECT_EQ(methods_.run<&App::GetImportSheet>(token, int64_t{0}, int64_t{4}).value().HeaderRow, 4) << "as told";
  EXPECT_EQ(errorOf(methods_.run<&App::GetImportSheet>(token, int64_t{0}, int64_t{2})), "未找到表头，请指定表头所在行");
  ownWorkbook(dir_ / "none.xlsx", {{std::string("甲"), std::string("乙")}, {std::string("1"), std::string("2")}});
  // Choosing this file replaces the pending one, so the calls from here on use its token.
  auto none = choose(dir_ / "none.xlsx").value().value();
  EXPECT_EQ(errorOf(methods_.run<&App::GetImportSheet>(none.Token, int64_t{0}, int64_t{0})),
            "未找到表头，请指定表头所在行");
  EXPECT_EQ(errorOf(methods_.run<&App::GetImportSheet>(none.Token, int64_t{1}, int64_t{0})), "工作表不存在");
}

TEST_F(Import, MappingIsCheckedBeforeAnyRow) {
  std::string token = openGrid({row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}})});
  const ImportMapping good = options_.Mapping;
  // Each case makes one change to a valid mapping; an empty want means that the preview succeeds.
  // When both columns are missing, the room number is reported first. The full-width space counts
  // as no default building. Setting the remark to 2 clashes with the room number, which is the
  // second header.
  struct Case {
    std::function<void(ImportOptions&)> change;
    std::string want;
  } cases[] = {
      {[](ImportOptions& o) { o.Mapping.RoomNo = 0; }, "请为“房号”选择对应的列"},
      {[](ImportOptions& o) { o.Mapping.RoomNo = 0, o.Mapping.BuildingName = 0; }, "请为“房号”选择对应的列"},
      {[](ImportOptions& o) { o.Mapping.BuildingName = 0; }, "请为“楼栋”选择对应的列，或填写默认楼栋"},
      {[](ImportOptions& o) { o.Mapping.BuildingName = 0, o.DefaultBuilding = "\u3000"; },
       "请为“楼栋”选择对应的列，或填写默认楼栋"},
      {[](ImportOptions& o) { o.Mapping.BuildingName = 0, o.DefaultBuilding = "C栋"; }, ""},
      {[](ImportOptions& o) { o.Mapping.Remark = 2; }, "同一列不能对应多个字段"},
      {[](ImportOptions& o) { o.Mapping.Remark = -1; }, "参数格式不正确"},
  };
  for (const auto& c : cases) {
    // Restores the valid options first, since the changes of the previous case are still in
    // options_.
    options_.Mapping = good;
    options_.DefaultBuilding.clear();
    c.change(options_);
    EXPECT_EQ(errorOf(preview(token)), c.want);
  }
  options_.Mapping = good;
  options_.Mapping.BuildingName = 0;
  options_.DefaultBuilding = "C栋";
  // The sheet does have A栋 in its building column, but with that column unmapped the default is
  // what counts.
  EXPECT_EQ(preview(token).value().Rows.at(0).Values.BuildingName, "C栋");
  EXPECT_EQ(errorOf(methods_.run<&App::PreviewImport>(std::string("nope"), options_)), kExpired);
}

// One row each; the expected text is the row's first message, or its result when it has none.
TEST_F(Import, RowsAreCheckedWithTheFormsRulesInTheirOrder) {
  // Several cases fix which rule speaks first. A phone without a name asks for the name, not for a
  // better phone number; a full-width space is an empty room number. Money may carry a currency
  // sign, separators and the unit 元, in half or full width, but not a "/月" after it. Dates may be
  // written with slashes, dots, 年月日 or as eight digits, and are compared as dates.
  struct Case {
    std::string existing;  // "", "vacant" (A栋-101 in the register) or "occupied" (with 王五)
    // A double cannot hold 18 digits: near 440301199001011000 neighbouring values are 64 apart, so
    // the last digits may be lost. An ID number in a numeric cell is therefore refused with its
    // own message, before the check digit. For 11010119900307001 the weighted sum is 154, 154 mod
    // 11 is 0, and 0 stands for the check digit 1, so the ending 2 or X is refused.
    std::vector<Cell> cells;
    std::string want;
    // The action is compared where a case gives one: house, tenant or both, according to what the
    // row would create. Left empty, it is not looked at.
    std::string action = "";
  } cases[] = {
      {"", row({{"房号", std::string("101")}}), "请输入楼栋名称"},
      {"", row({{"楼栋", std::string("A栋")}, {"房号", std::string("\u3000")}}), "请输入房号"},
      {"", row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}, {"面积", std::string("约20")}}),
       "面积须为数字"},
      {"", row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}, {"月租金", std::string("1500/月")}}),
       "月租金须为数字"},
      {"", row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}, {"押金", std::string("TRUE")}}),
       "押金须为数字"},
      {"", row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}, {"月租金", std::string("¥1,500元")}}), "ok",
       "house"},
      {"", row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}, {"月租金", std::string("￥1，500 元")}}),
       "ok"},
      {"", row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}, {"押金", -1.0}}), "面积与金额不能为负数"},
      {"", row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}, {"押金", std::string("-1")}}),
       "面积与金额不能为负数"},
      {"", row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}, {"状态", std::string("出租中")}}),
       "房源状态不正确"},
      {"", row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}, {"状态", std::string("维修中")}}), "ok"},
      {"vacant", row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}}), "该楼栋房号已存在"},
      {"vacant", row({{"楼栋", std::string(" A栋")}, {"房号", std::string("101")}, {"姓名", std::string("张三")}}),
       "房源已存在，仅导入租客", "tenant"},
      {"occupied", row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}, {"姓名", std::string("李四")}}),
       "该房源已有租客，请先在租客列表中处理"},
      {"", row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}, {"电话", std::string("138")}}),
       "请输入租客姓名"},
      {"",
       row({{"楼栋", std::string("A栋")},
            {"房号", std::string("101")},
            {"姓名", std::string("张三")},
            {"入住日期", std::string("2024年3月1日")},
            {"到期日期", std::string("2024/2/29")}}),
       "到期日不能早于入住日"},
      {"",
       row({{"楼栋", std::string("A栋")},
            {"房号", std::string("101")},
            {"姓名", std::string("张三")},
            {"入住日期", std::string("2024-3-32")}}),
       "日期格式应为 YYYY-MM-DD"},
      {"",
       row({{"楼栋", std::string("A栋")},
            {"房号", std::string("101")},
            {"姓名", std::string("张三")},
            {"入住日期", std::string("2024.3.1")},
            {"到期日期", std::string("20250228")}}),
       "ok", "both"},
      {"",
       row({{"楼栋", std::string("A栋")},
            {"房号", std::string("101")},
            {"姓名", std::string("张三")},
            {"身份证号", 440301199001011000.0}}),
       kIdCardAsNumber},
      {"",
       row({{"楼栋", std::string("A栋")},
            {"房号", std::string("101")},
            {"姓名", std::string("张三")},
            {"身份证号", std::string("110101199003070012")}}),
       "身份证号校验位不正确，请核对"},
      {"",
       row({{"楼栋", std::string("A栋")},
            {"房号", std::string("101")},
            {"姓名", std::string("张三")},
            {"身份证号", std::string("11010119900307001X")}}),
       "身份证号校验位不正确，请核对"},
      {"",
       row({{"楼栋", std::string("A栋")},
            {"房号", std::string("101")},
            {"姓名", std::string("张三")},
            {"身份证号", std::string("110101199003070011")},
            {"电话", 13800138000.0}}),
       "ok"},
  };
  for (const auto& c : cases) {
    {
      // The lease ends with this block, before the preview uses the store. The table is emptied
      // for each case, tenants first because they refer to a house by its id.
      auto l = store().lease();
      ASSERT_TRUE(l.exec("DELETE FROM tenant; DELETE FROM house;"));
      if (!c.existing.empty()) {
        // The fixed id 1 lets the tenant insert below refer to this house.
        ASSERT_TRUE(l.exec("INSERT INTO house(id, building_name, room_no, created_at) VALUES(1, 'A栋', '101', 't')"));
      }
      if (c.existing == "occupied") {
        ASSERT_TRUE(l.exec("INSERT INTO tenant(house_id, name, created_at) VALUES(1, '王五', 't')"));
      }
    }
    auto p = preview(openGrid({c.cells}));
    ASSERT_TRUE(p) << errorOf(p);
    ASSERT_EQ(p->Rows.size(), 1u) << c.want;
    const ImportRow& r = p->Rows[0];
    // A message does not by itself mean a refusal: the row that adds a tenant to a vacant house
    // has one and still passes.
    EXPECT_EQ(r.Messages.empty() ? r.Result : r.Messages[0], c.want);
    EXPECT_EQ(r.RowNo, 2);
    if (!c.action.empty()) {
      EXPECT_EQ(r.Action, c.action) << c.want;
    }
  }
}

// The forms' own table, each case one row of one sheet.
TEST_F(Import, RowsFollowTheSharedRuleCases) {
  Grid grid;
  for (const auto& c : testing::houseRuleCases())
    grid.push_back(row({{"楼栋", c.building},
                        {"房号", c.room},
                        {"面积", c.area},
                        {"月租金", c.rent},
                        {"押金", c.deposit},
                        {"状态", c.status}}));
  // Gives each tenant case a room of its own in a building made up for them. Without that the rows
  // would clash as duplicates and the duplicate message would hide the rule being tested.
  int n = 0;
  for (const auto& c : testing::tenantRuleCases())
    grid.push_back(row({{"楼栋", std::string("R栋")},
                        {"房号", std::to_string(++n)},
                        {"姓名", c.name},
                        {"入住日期", c.checkin},
                        {"到期日期", c.expire}}));
  auto p = preview(openGrid(grid)).value();
  std::vector<std::string> got, want;
  // Decided by the result and not by the messages, so that a mere notice counts as passing, like
  // the empty text in the shared tables.
  for (const auto& r : p.Rows) got.push_back(r.Result == "error" ? r.Messages.at(0) : "");
  // The expected texts are gathered in the order the rows were added, houses before tenants.
  // Comparing whole lists also catches a row that is missing from the preview.
  for (const auto& c : testing::houseRuleCases()) want.push_back(c.want);
  for (const auto& c : testing::tenantRuleCases()) want.push_back(c.want);
  EXPECT_EQ(got, want);
}

// Two rows naming one room: the second is refused with the first's row number, after blank rows.
TEST_F(Import, DuplicatesWithinTheFileNameTheirFirstRow) {
  std::string token =
      openGrid({row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}}), row({}),
                row({{"楼栋", std::string("A栋")}, {"房号", std::string("102")}}),
                row({{"楼栋", std::string("A栋 ")}, {"房号", std::string("101")}, {"姓名", std::string("张三")}}),
                row({{"楼栋", std::string("a栋")}, {"房号", std::string("101")}})});
  auto p = preview(token).value();
  // Five rows were written and the blank one is gone, so Rows[2] is the fourth of them, on sheet
  // row 5. Its building has a trailing space, which is trimmed before rooms are compared.
  ASSERT_EQ(p.Rows.size(), 4u);
  EXPECT_EQ(p.Rows[2].RowNo, 5);
  EXPECT_EQ(p.Rows[2].Messages, (std::vector<std::string>{"该楼栋房号已存在（与第 2 行重复）"}));
  EXPECT_EQ(p.Rows[3].Result, "ok") << "case tells buildings apart";
  // The refused row had a tenant, yet no new tenant is counted: the totals for new houses and
  // tenants leave out rows with errors.
  EXPECT_EQ((std::vector<int64_t>{p.OkCount, p.ErrorCount, p.NoticeCount, p.NewHouses, p.NewTenants}),
            (std::vector<int64_t>{3, 1, 0, 3, 0}));
}

TEST_F(Import, ACommitIsAllOrNothing) {
  // A fixed time makes the creation times written by the commit equal to what dates::Now() gives
  // in the checks below.
  dates::SetClockForTesting(1710000000);
  // The first row of the file names this house, so it adds a tenant to it; the other rows name new
  // rooms, and the last has an area that is not a number.
  testing::addHouse(store(), "A栋", "101");
  std::string token =
      openGrid({row({{"楼栋", std::string("A栋")},
                     {"房号", std::string("101")},
                     {"姓名", std::string("张三")},
                     {"入住日期", std::string("2024/3/1")},
                     {"身份证号", std::string(" 110101199003070011 ")}}),
                row({{"楼栋", std::string("B栋")},
                     {"房号", std::string("201")},
                     {"月租金", 1200.0},
                     {"押金", std::string("2,400")},
                     {"状态", std::string("维修中")}}),
                row({{"楼栋", std::string("B栋")},
                     {"房号", std::string("202")},
                     {"姓名", std::string("李四")},
                     {"电话", 13800138000.0}}),
                row({{"楼栋", std::string("B栋")}, {"房号", std::string("203")}, {"面积", std::string("约20")}})});
  const auto before = houses();
  EXPECT_EQ(errorOf(commit(token, false)), "仍有 1 行未通过校验，请修正后重新导入，或勾选“跳过错误行”");
  EXPECT_EQ(houses(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tenant"), 0);

  // Kept after a refusal, so the landlord can tick the box and go on.
  auto done = commit(token, true);
  ASSERT_TRUE(done) << errorOf(done);
  // Two houses, since A栋-101 was there before; two tenants, one in the old house and one in a new
  // one; and the row with the bad area skipped.
  EXPECT_EQ((std::vector<int64_t>{done->HousesCreated, done->TenantsCreated, done->Skipped}),
            (std::vector<int64_t>{2, 2, 1}));
  // The copy taken right before the write holds the register as it was.
  ASSERT_FALSE(done->BackupPath.empty());
  {
    auto copy = Store::OpenReadOnly(done->BackupPath).value();
    // One house, not three: the count shows that the copy was taken before the rows were written.
    EXPECT_EQ(copy->CountHouses().value(), static_cast<int64_t>(before.size()));
  }
  // A house with a tenant ends as rented though neither row gave a status, and the one that was
  // there before is changed as well.
  EXPECT_EQ(houses(), (std::vector<std::string>{"A栋-101:rented:张三", "B栋-201:repairing", "B栋-202:rented:李四"}));
  auto b201 = store().ListHouses("201", "").value().at(0);
  EXPECT_EQ((std::vector<double>{b201.RentPrice, b201.Deposit}), (std::vector<double>{1200, 2400}));
  EXPECT_EQ(b201.CreatedAt, dates::Now());
  auto tenants = store().ListTenants("", 0).value();
  ASSERT_EQ(tenants.size(), 2u);
  EXPECT_EQ(tenants[0].CheckinDate, "2024-03-01");
  // The spaces around the number do not stop it from passing the check, but they are not removed
  // for storing. The date above, in contrast, is rewritten from 2024/3/1.
  EXPECT_EQ(tenants[0].IDCard, " 110101199003070011 ") << "stored unchanged";
  EXPECT_EQ(tenants[0].PayCycle, "月付");
  EXPECT_EQ(tenants[1].Phone, "13800138000");
  EXPECT_EQ(tenants[1].CreatedAt, dates::Now());
  EXPECT_EQ(errorOf(commit(token, true)), kExpired) << "dropped once committed";
}

TEST_F(Import, NothingValidIsRefusedAndADatabaseFailureWritesNothing) {
  std::string bad = openGrid({row({{"楼栋", std::string("A栋")}})});
  // Skipping errors does not turn an import without a single valid row into a success.
  EXPECT_EQ(errorOf(commit(bad, true)), "没有可导入的行");
  std::string token =
      openGrid({row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}}),
                row({{"楼栋", std::string("A栋")}, {"房号", std::string("102")}, {"姓名", std::string("张三")}}),
                row({{"楼栋", std::string("A栋")}, {"房号", std::string("103")}, {"姓名", std::string("李四")}})});
  // Makes the insert of one particular tenant fail inside the database. The rows before it are
  // valid and would be written, so the counts of 0 below show that their houses and tenant are
  // undone too.
  ASSERT_TRUE(
      store().lease().exec("CREATE TRIGGER full_disk BEFORE INSERT ON tenant WHEN NEW.name = '李四' BEGIN SELECT "
                           "RAISE(ABORT, '磁盘已满'); END"));
  EXPECT_EQ(errorOf(commit(token, false)), "导入失败，未写入任何数据: 磁盘已满");
  EXPECT_EQ(count("SELECT COUNT(*) FROM house"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tenant"), 0);
  ASSERT_TRUE(store().lease().exec("DROP TRIGGER full_disk"));
  // The same token works again once the cause is gone; it is a successful commit that uses it up.
  EXPECT_TRUE(commit(token, false)) << "a failed write keeps the file for another try";
  EXPECT_EQ(count("SELECT COUNT(*) FROM house"), 3);
}

// Without the copy right before the write, nothing is written; the file stays for another try.
TEST_F(Import, ABackupThatCannotBeMadeWritesNothing) {
  std::string token = openGrid({row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}})});
  const std::string blocked = dir_ / "not-a-folder";
  // A plain file stands where the backup folder is expected, so no copy can be created under that
  // path.
  std::ofstream(testing::fsPath(blocked)) << "x";
  ASSERT_TRUE(store().SetConfigValue("auto_backup_dir", blocked));
  auto refused = commit(token, false);
  // Compared by its beginning, because the reason that follows depends on the system.
  EXPECT_TRUE(errorOf(refused).starts_with("导入前自动备份失败，未写入任何数据: ")) << errorOf(refused);
  EXPECT_EQ(count("SELECT COUNT(*) FROM house"), 0);
  ASSERT_TRUE(store().SetConfigValue("auto_backup_dir", ""));
  EXPECT_EQ(commit(token, false).value().HousesCreated, 1);
}

// The register changed between the preview and the commit: the commit checks it afresh.
TEST_F(Import, TheCommitChecksTheRegisterAsItIsThen) {
  std::string token = openGrid({row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}}),
                                row({{"楼栋", std::string("A栋")}, {"房号", std::string("102")}})});
  EXPECT_EQ(preview(token).value().OkCount, 2);
  // Adds the second room after the preview has accepted it. Had the commit relied on the earlier
  // result, it would have tried to write the room twice.
  testing::addHouse(store(), "A栋", "102");
  EXPECT_EQ(errorOf(commit(token, false)), "仍有 1 行未通过校验，请修正后重新导入，或勾选“跳过错误行”");
  EXPECT_EQ(commit(token, true).value().HousesCreated, 1);
}

TEST_F(Import, ThePendingFileIsDroppedByCancelSignOutANewChoiceAndRestore) {
  const Grid one = {row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}})};
  // The steps that end a pending import. Cancelling needs the token, which these functions do not
  // get, so it is done in the loop and its entry here is empty.
  struct Case {
    const char* what;
    std::function<void()> drop;
  } cases[] = {
      {"cancel", [&] {}},
      {"sign-out",
       [&] {
         ASSERT_TRUE(methods_.call("Logout", "[]"));
         // Signing in again is needed for the check: otherwise the calls would be refused for lack
         // of rights, and the message would say nothing about the token.
         signIn("房东", "admin");
       }},
      {"new choice", [&] { openGrid(one); }},
      {"restore",
       [&] {
         // Two dialogs are answered with the same path, first as the place to save the backup,
         // then as the file to restore from.
         platform_.answer({dir_ / "copy.db"});
         ASSERT_TRUE(methods_.run<&App::BackupDatabase>());
         platform_.answer({dir_ / "copy.db"});
         ASSERT_TRUE(methods_.run<&App::RestoreDatabase>());
         signIn("房东", "admin");
       }},
  };
  for (const auto& c : cases) {
    std::string token = openGrid(one);
    if (std::string(c.what) == "cancel") {
      ASSERT_TRUE(methods_.run<&App::CancelImport>(token));
    }
    c.drop();
    // Preview, commit and reading the sheet must all refuse the old token, also when a newer file
    // is pending.
    for (const auto& answer : {errorOf(preview(token)), errorOf(commit(token, true)),
                               errorOf(methods_.run<&App::GetImportSheet>(token, int64_t{0}, int64_t{0}))})
      EXPECT_EQ(answer, kExpired) << c.what;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM house"), 0);
}

TEST_F(Import, OnlyAnAdministratorImports) {
  signIn("小王", "user");
  // The calls pass no arguments, so the answer also shows that rights are checked before the
  // arguments are. Below, no dialog may have been opened either.
  for (const char* name : {"ChooseImportFile", "GetImportSheet", "PreviewImport", "CommitImport", "SaveImportErrors",
                           "SaveImportTemplate", "CancelImport"})
    EXPECT_EQ(errorOf(methods_.call(name, "[]")), "无权限操作，请使用管理员账号") << name;
  EXPECT_TRUE(platform_.asked().empty());
}

// A sheet as a landlord keeps it in Excel or WPS: a title over the header, the building merged down
// its rooms, money typed with signs, dates as dates, phones as numbers.
TEST_F(Import, ASheetMadeByExcelImportsWhole) {
  DOMUS_LINUX_ONLY("read back or made with openpyxl");
  // The building is merged over A3:A6, which includes the blank row 5. The second and third rooms
  // leave their own building cell empty and depend on the merge for it.
  excelWorkbook(dir_ / "excel.xlsx", {{"sheets",
                                       {{{"name", "房源登记"},
                                         {"rows",
                                          {{"阳光小区房源表"},
                                           {"楼栋", "房号", "户型", "面积(㎡)", "租金", "押金", "状态", "租客", "手机",
                                            "身份证号码", "入住", "到期", "交租方式", "说明"},
                                           {"1号楼",
                                            "101",
                                            "一室一厅",
                                            35.5,
                                            "¥1,500",
                                            3000,
                                            "已出租",
                                            "张三",
                                            13800138000LL,
                                            "110101199003070011",
                                            {{"date", "2024-03-01"}},
                                            {{"date", "2025-02-28"}, {"format", "yyyy\"年\"m\"月\"d\"日\""}},
                                            "季付",
                                            "朝南"},
                                           {nullptr, "102", nullptr, 20, 1200, nullptr, "空置"},
                                           {nullptr},
                                           {nullptr, "103", "单间", 18, 1100, 1100, "维修中", nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, "漏水"}}},
                                         {"merge", {"A1:N1", "A3:A6"}}}}}});
  std::string token = open(dir_ / "excel.xlsx");
  auto p = preview(token).value();
  ASSERT_EQ(p.Rows.size(), 3u);
  // Row 5 has nothing but the building spread into it by the merge and must still count as blank;
  // otherwise it would be refused for lacking a room number.
  EXPECT_EQ((std::vector<int64_t>{p.Rows[0].RowNo, p.Rows[1].RowNo, p.Rows[2].RowNo}), (std::vector<int64_t>{3, 4, 6}));
  EXPECT_EQ(p.ErrorCount, 0) << p.Rows[0].Messages.size();
  ASSERT_TRUE(commit(token, false));
  EXPECT_EQ(houses(), (std::vector<std::string>{"1号楼-101:rented:张三", "1号楼-102:vacant", "1号楼-103:repairing"}));
  auto h = store().ListHouses("101", "").value().at(0);
  EXPECT_EQ((std::vector<std::string>{h.RoomType, h.Remark}), (std::vector<std::string>{"一室一厅", "朝南"}));
  EXPECT_EQ((std::vector<double>{h.Area, h.RentPrice, h.Deposit}), (std::vector<double>{35.5, 1500, 3000}));
  auto t = store().ListTenants("", 0).value().at(0);
  // The two dates had different formats in the sheet and are stored in the same form; the phone
  // was a number and is stored as its digits.
  EXPECT_EQ((std::vector<std::string>{t.Phone, t.IDCard, t.CheckinDate, t.ExpireDate, t.PayCycle}),
            (std::vector<std::string>{"13800138000", "110101199003070011", "2024-03-01", "2025-02-28", "季付"}));
}

// The program's own export reads back: houses first, then their tenants by the house name column.
TEST_F(Import, TheProgramsOwnExportImportsBack) {
  // What has to survive the round trip, as lines of text. Ids and creation times are left out, as
  // a new import makes new ones.
  struct Seen {
    std::vector<std::string> houses, tenants;
  };
  auto look = [&] {
    Seen s;
    const auto houses = store().ListHouses("", "").value();
    const auto tenants = store().ListTenants("", 0).value();
    for (const auto& h : houses)
      s.houses.push_back(h.BuildingName + "|" + h.RoomNo + "|" + h.RoomType + "|" + std::to_string(h.Area) + "|" +
                         std::to_string(h.RentPrice) + "|" + std::to_string(h.Deposit) + "|" + h.Status + "|" +
                         h.Remark + "|" + h.TenantName);
    for (const auto& t : tenants)
      s.tenants.push_back(t.Name + "|" + t.Phone + "|" + t.IDCard + "|" + t.HouseName + "|" + t.CheckinDate + "|" +
                          t.ExpireDate + "|" + t.PayCycle);
    return s;
  };
  auto house = [&](std::string building, std::string room, std::string type, double area, double rent, double deposit,
                   std::string status, std::string remark) {
    House h;
    h.BuildingName = building, h.RoomNo = room, h.RoomType = type, h.Area = area, h.RentPrice = rent;
    h.Deposit = deposit, h.Status = status, h.Remark = remark;
    return store().InsertHouse(h).value();
  };
  // Building and room both contain a hyphen, so a house name made by joining them with one could
  // not be split again with certainty. The tenant must still find this house.
  int64_t ida = house("A-1栋", "10-1", "一室一厅", 35.5, 1500.5, 3000, "vacant", "朝南 带阳台");
  house("B栋", "9", "单间", 0, 800, 0, "repairing", "");
  int64_t idc = house("B栋", "10", "商铺", 60, 5000, 10000, "vacant", "临街");
  Tenant t;
  // The leading zero would vanish if the export wrote the number as a numeric cell, so it shows
  // that the column stays text.
  t.HouseID = ida, t.Name = "张三", t.Phone = "13800138000", t.IDCard = "0110101199003070011";
  t.CheckinDate = "2024-03-01", t.ExpireDate = "2025-02-28", t.PayCycle = "季付";
  ASSERT_TRUE(store().InsertTenant(t));
  t = Tenant{};
  t.HouseID = idc, t.Name = "李四", t.PayCycle = "月付";
  ASSERT_TRUE(store().InsertTenant(t));
  // Taken after the tenants are in, so that the statuses are those the export sees.
  const Seen original = look();
  platform_.answer({dir_ / "all.xlsx"});
  ASSERT_TRUE(methods_.run<&App::ExportData>(std::string("all")));
  ASSERT_TRUE(store().lease().exec("DELETE FROM tenant; DELETE FROM house;"));

  // Houses are committed from sheet 0 before the tenants of sheet 1 are looked at, because those
  // rows need their house in the register. Each commit uses up its token, so the file is opened
  // again for the second sheet.
  for (int64_t sheet : {0, 1}) {
    std::string token = open(dir_ / "all.xlsx", sheet);
    auto p = preview(token).value();
    // The text after << is built when the check fails, so at(0) is not reached for rows that
    // passed without a message.
    EXPECT_EQ(p.ErrorCount, 0) << "sheet " << sheet << ": " << (p.Rows.empty() ? "" : p.Rows[0].Messages.at(0));
    auto done = commit(token, false);
    ASSERT_TRUE(done) << errorOf(done);
  }
  const Seen again = look();
  EXPECT_EQ(again.houses, original.houses);
  EXPECT_EQ(again.tenants, original.tenants);
}

TEST_F(Import, RefusedRowsAreSavedWithTheirReason) {
  std::string token = openGrid({row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}}),
                                row({{"楼栋", std::string("A栋")},
                                     {"房号", std::string("102")},
                                     {"面积", std::string("约20")},
                                     {"月租金", 1500.0}}),
                                row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}})});
  // The name is given without an extension; the method adds .xlsx, as the returned path shows.
  platform_.answer({dir_ / "errors"});
  auto path = methods_.run<&App::SaveImportErrors>(token, options_);
  ASSERT_TRUE(path) << errorOf(path);
  EXPECT_EQ(*path, dir_ / "errors.xlsx");
  EXPECT_EQ(platform_.asked().back().title, "导出错误行");
  auto book = xlsx::Book::open(slurp(*path)).value();
  auto sheet = book.read(0).value();
  // The header and the two refused rows; the valid first row is not saved. The rows are numbered
  // anew, so the refused rows 3 and 4 of the source become 2 and 3.
  ASSERT_EQ(rowNumbers(sheet), (std::vector<int64_t>{1, 2, 3}));
  // The file has eleven columns, A to K, so the reason goes into the twelfth.
  EXPECT_EQ(at(sheet, "L1"), "错误原因");
  EXPECT_EQ((std::vector<std::string>{at(sheet, "B2"), at(sheet, "C2"), at(sheet, "D2"), at(sheet, "L2")}),
            (std::vector<std::string>{"102", "约20", "1500", "面积须为数字"}));
  // The rent was a number in the source and stays one, so the corrected file can be imported again
  // with its cell types intact.
  EXPECT_EQ(sheet.rows[1].cells[3].kind, xlsx::Value::Kind::Number);
  // The row number in the reason is that of the source file, where row 2 is the valid room, not
  // that of the saved sheet.
  EXPECT_EQ(at(sheet, "L3"), "该楼栋房号已存在（与第 2 行重复）");
  EXPECT_TRUE(methods_.run<&App::PreviewImport>(token, options_)) << "saving keeps the import";

  platform_.answer({});
  // A cancelled dialog gives an empty path as a success, not an error.
  EXPECT_EQ(methods_.run<&App::SaveImportErrors>(token, options_).value_or("?"), "") << "cancelled";
  std::string clean = openGrid({row({{"楼栋", std::string("A栋")}, {"房号", std::string("101")}})});
  EXPECT_EQ(errorOf(methods_.run<&App::SaveImportErrors>(clean, options_)), "没有未通过校验的行");
}

TEST_F(Import, TheTemplateImportsAsItIs) {
  platform_.answer({dir_ / "模板"});
  auto path = methods_.run<&App::SaveImportTemplate>();
  ASSERT_TRUE(path) << errorOf(path);
  EXPECT_EQ(platform_.asked().back().suggestedName, "寓衡簿导入模板.xlsx");
  std::string token = open(*path);
  const ImportMapping& m = options_.Mapping;
  // A column of 0 means that no header matched. Listing the fields here ties the template's header
  // texts to the synonyms: changing one without the other fails.
  for (int64_t column : {m.BuildingName, m.RoomNo, m.RoomType, m.Area, m.RentPrice, m.Deposit, m.Status, m.Remark,
                         m.Name, m.Phone, m.IDCard, m.CheckinDate, m.ExpireDate, m.PayCycle})
    EXPECT_GT(column, 0) << "every column of the template is recognised";
  auto p = preview(token).value();
  // The template holds one example row, which has to pass the rules and import like a user's own.
  ASSERT_EQ(p.Rows.size(), 1u);
  EXPECT_EQ(p.Rows[0].Result, "ok") << (p.Rows[0].Messages.empty() ? "" : p.Rows[0].Messages[0]);
  ASSERT_TRUE(commit(token, false));
  EXPECT_EQ(houses(), (std::vector<std::string>{"A栋-101:rented:张三"}));
}

// The limit counts the rows under the header: a title and a header over 5,000 rooms still import.
TEST_F(Import, TheRowLimitCountsDataRows) {
  // With the title and the header the sheets have 5002 and 5003 rows, so a limit on the sheet as a
  // whole would refuse both. Opening works in either case; the preview is what refuses the row too
  // many.
  for (size_t rows : {5000, 5001}) {
    Grid grid = {{std::string("2024 年房源"), std::string()}, {std::string("楼栋"), std::string("房号")}};
    for (size_t i = 0; i < rows; ++i) grid.push_back({std::string("A栋"), static_cast<double>(i + 1)});
    std::string path = dir_ / ("limit" + std::to_string(rows) + ".xlsx");
    ownWorkbook(path, grid);
    std::string token = open(path);
    auto p = preview(token);
    if (rows == 5000) {
      // The count is read only from a successful preview; on an error 0 is compared, and the
      // failure shows the message.
      EXPECT_EQ(p ? p->OkCount : 0, 5000) << errorOf(p);
    } else {
      EXPECT_EQ(errorOf(p), "工作表超过 5000 行，请分批导入");
    }
  }
}

TEST_F(Import, ACsvFileImports) {
  std::ofstream(testing::fsPath(dir_ / "房源.csv"))
      << "\xEF\xBB\xBF楼栋,房号,月租金,姓名,入住日期\nA栋,101,\"1,500\",张三,2024/3/1\nA栋,102,900,,\n";
  auto wb = choose(dir_ / "房源.csv").value().value();
  ASSERT_EQ(wb.Sheets.size(), 1u);
  EXPECT_EQ(wb.Sheets[0].Name, "房源");
  // The count includes the header line, unlike the limit on data rows. The sheet's name comes from
  // the file's name without its extension.
  EXPECT_EQ(wb.Sheets[0].RowCount, 3);
  // Chooses the file a second time, which replaces the token obtained above.
  std::string token = open(dir_ / "房源.csv");
  ASSERT_TRUE(commit(token, false));
  // The second line ends in empty fields, so it makes a house without a tenant.
  EXPECT_EQ(houses(), (std::vector<std::string>{"A栋-101:rented:张三", "A栋-102:vacant"}));
  EXPECT_EQ(store().ListTenants("", 0).value().at(0).CheckinDate, "2024-03-01");
}

}  // namespace
}  // namespace domus
