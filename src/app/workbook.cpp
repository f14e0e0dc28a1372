/*
 * Builds an .xlsx package, a zip archive of XML parts, from headers and rows supplied by a
 * callback. After create(), writeSheet() runs once for each sheet and streams that sheet's XML
 * into an archive entry of its own; close() comes last and adds the parts that tie the sheets
 * together. The two halves share sheets_: a sheet's position there gives its file name,
 * relationship id and sheet id, so the numbering in both must agree. Texts pass through
 * appendXml(), which escapes them for XML.
 */
#include "app/workbook.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "text/text.h"

namespace domus::xlsx {
namespace {

constexpr size_t kMaxRows = 1048576;     // the format's rows per sheet, header included
constexpr size_t kMaxTextUnits = 32767;  // UTF-16 code units, as Excel counts a cell's text
// Sheet XML collects up to this size before it goes to the archive, so the archive isn't called
// for every row.
constexpr size_t kFlushBytes = 256 * 1024;
constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Cell styles by their index in styles.xml.
constexpr const char* kHeaderStyle = "1";
constexpr const char* kBodyStyle = "2";

// A failure of the file rather than of the data.
Status saveFailed(const Status& s) {
  // Success passes through unchanged, so a caller can wrap a final status without testing it
  // first, as close() does.
  if (s) return s;
  return fail("保存 Excel 失败", s.error());
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// "_x0041_" in a cell is read back as "A"; a text that holds such a run keeps its underscore by
// writing it as an escape of its own.
bool startsEscapeRun(std::string_view s, size_t i) {
  // The size test comes first and keeps every index below in range: a run is seven characters, so
  // at i = 0 the text needs at least seven. "_x0041_" goes out as "_x005F_x0041_", which a reader
  // turns back into the original seven characters.
  return i + 6 < s.size() && s[i + 1] == 'x' && isHex(s[i + 2]) && isHex(s[i + 3]) && isHex(s[i + 4]) &&
         isHex(s[i + 5]) && s[i + 6] == '_';
}

// Text as XML character data (or an attribute value, where quotes are escaped too). What XML 1.0
// cannot hold (control characters, U+FFFE, U+FFFF) travels as the format's _xHHHH_ escape, and so
// does CR, which a reader would turn into LF; a byte that starts no UTF-8 sequence becomes U+FFFD.
void appendXml(std::string& out, std::string_view s, bool attribute = false) {
  // Start of the bytes not yet copied. Ordinary characters only move i, and the whole stretch is
  // appended when a replacement turns up or the text ends. For "a&b", the "&" at i = 1 appends "a"
  // and "&amp;" and sets run to 2; the last append adds "b".
  size_t run = 0;
  for (size_t i = 0; i < s.size();) {
    const auto ch = static_cast<unsigned char>(s[i]);
    size_t len = 1;
    // ASCII skips the decoder and keeps len at 1. A len of 0 after decoding is taken as a byte
    // that starts no sequence.
    const char32_t cp = ch < 0x80 ? ch : text::DecodeUtf8(s, i, len);
    char code[8];
    std::string_view rep;
    if (len == 0) {
      rep = "\xEF\xBF\xBD";
      // Step over the one bad byte, so decoding resumes at the next; with len left at 0 the loop
      // would never advance.
      len = 1;
    } else if (ch == '&')
      rep = "&amp;";
    else if (ch == '<')
      rep = "&lt;";
    else if (ch == '>')
      rep = "&gt;";
    else if (ch == '"' && attribute)
      rep = "&quot;";
    else if ((cp < 0x20 && cp != '\t' && cp != '\n') || cp == 0xFFFE || cp == 0xFFFF) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      std::memcpy(code, "_x", 2);
      // Four hex digits, highest first: CR (0x0D) gives 0, 0, 0, D and so "_x000D_". Four are
      // enough because the code points that get here are below 0x20 or are U+FFFE or U+FFFF.
      for (int k = 0; k < 4; ++k) code[2 + k] = kDigits[(cp >> (12 - 4 * k)) & 15];
      code[6] = '_';
      // The length is given because code has no terminating zero. The view points into code, so it
      // has to be used within this pass of the loop.
      rep = std::string_view(code, 7);
    } else if (ch == '_' && startsEscapeRun(s, i))
      rep = "_x005F_";
    else {
      i += len;
      continue;
    }
    out.append(s.data() + run, i - run);
    out += rep;
    i += len;
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
}

// The length Excel gives a text: two for a character beyond the BMP, one for any other and for a
// byte that is not UTF-8 (written as U+FFFD).
size_t utf16Units(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size(); ++units) {
    size_t len = 1;
    // The loop header counts one unit per character and this adds the second of a surrogate pair:
    // a four-byte emoji counts 2, a three-byte Chinese character 1.
    if (static_cast<unsigned char>(s[i]) >= 0x80 && text::DecodeUtf8(s, i, len) >= 0x10000) ++units;
    i += len ? len : 1;
  }
  return units;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// to_chars ignores the locale and gives the shortest text that reads back as the same value, so
// 1500.5 stays "1500.5". The buffer holds the longest results, 24 characters for a double and 20
// for an int64_t.
void appendNumber(std::string& out, auto v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// "A" for column 0, "Z", "AA" … ; "B7" for row 6, column 1 (both counted from 0).
std::string columnName(size_t col) {
  std::string name;
  // Letters have no zero digit, hence the n - 1 at each step. Column 27 starts with n = 28: 27 %
  // 26 = 1 gives "B", n becomes 1, then 0 gives "A" in front, so "AB".
  for (size_t n = col + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

std::string cellName(size_t row, size_t col) { return columnName(col) + std::to_string(row + 1); }

// One sheet's XML, handed to the archive in pieces as it grows.
class SheetXml {
 public:
  // The extra 64 KB is room for the row that crosses the flush threshold, since the size is
  // checked only after a whole row. A longer row just makes the string grow.
  explicit SheetXml(zip::Writer& zip) : zip_(zip) { buf_.reserve(kFlushBytes + 64 * 1024); }
  // The reference stays good across flush(), which clears the string but does not replace it.
  std::string& buf() { return buf_; }
  Status flush(bool always = false) {
    if (!always && buf_.size() < kFlushBytes) return {};
    auto ok = zip_.write(buf_);
    // Emptied even when the write failed, so the caller must stop on the returned error: those
    // bytes can't be sent again.
    buf_.clear();
    return ok;
  }

 private:
  zip::Writer& zip_;
  std::string buf_;
};

// Appends one cell; an error is the reason the value cannot go into a cell.
Result<void> appendCell(std::string& out, std::string_view ref, const char* style, const Cell& cell) {
  // The s attribute is left open here and each branch below closes it in its own way. On an error
  // the unfinished tag stays in out, so the caller has to give up the sheet.
  out += "<c r=\"";
  out += ref;
  out += "\" s=\"";
  out += style;
  if (const auto* text = std::get_if<std::string>(&cell)) {
    if (text->empty()) {  // the format has no empty text cell: a styled blank
      out += "\"/>";
      return {};
    }
    // No text has more units than bytes.
    if (text->size() > kMaxTextUnits && utf16Units(*text) > kMaxTextUnits)
      return fail("文字超过单元格上限（32767 个字符）");
    // The text sits in the cell itself, not in a shared string table, so a sheet can be written
    // out without holding its texts until the end.
    out += "\" t=\"inlineStr\"><is><t";
    // Without this attribute a reader may drop blanks at either end of the text.
    if (isSpace(text->front()) || isSpace(text->back())) out += " xml:space=\"preserve\"";
    out += '>';
    appendXml(out, *text);
    out += "</t></is></c>";
    return {};
  }
  out += "\"><v>";
  if (const auto* d = std::get_if<double>(&cell)) {
    // to_chars would write "inf" or "nan", which are no cell values.
    if (!std::isfinite(*d)) return fail("数值无效");
    appendNumber(out, *d);
  } else {
    appendNumber(out, std::get<int64_t>(cell));
  }
  out += "</v></c>";
  return {};
}

}  // namespace

Result<Workbook> Workbook::create(const std::string& path, zip::Options options) {
  auto zip = zip::Writer::create(path, options);
  if (!zip) return fail("保存 Excel 失败", zip.error());
  return Workbook(std::move(*zip));
}

Result<Workbook> Workbook::create(Fd fd, zip::Options options) {
  auto zip = zip::Writer::create(std::move(fd), options);
  if (!zip) return fail("保存 Excel 失败", zip.error());
  return Workbook(std::move(*zip));
}

// The checks come before the archive entry is begun, so a repeated name, missing headers or too
// many rows leave the workbook usable. A bad cell found later returns with the entry still open,
// and the archive then refuses both another sheet and close().
Status Workbook::writeSheet(const std::string& name, const std::vector<std::string>& headers, const Rows& rows) {
  for (const auto& s : sheets_)
    if (s.name == name) return fail("添加工作表“" + name + "”失败", Error{"工作表名称重复"});
  if (headers.empty()) return fail("添加工作表“" + name + "”失败", Error{"没有列"});
  // The header takes one of the rows, so 1048575 data rows still fit and 1048576 do not. The
  // message then names A1048577, the first cell past the end.
  if (rows.count >= kMaxRows)
    return fail("写入单元格 " + cellName(kMaxRows, 0) + " 失败", Error{"超出工作表的行数上限（1048576 行）"});

  const size_t cols = headers.size();
  std::vector<std::string> letters;
  for (size_t c = 0; c < cols; ++c) letters.push_back(columnName(c));
  // The bottom right cell, header row included: nine columns and three data rows give "I4".
  const std::string last = letters.back() + std::to_string(rows.count + 1);

  // An empty filter marks a sheet without data rows; both the autoFilter below and the defined
  // name in close() depend on it.
  Sheet sheet{name, rows.count > 0 ? "$A$1:$" + letters.back() + "$" + std::to_string(rows.count + 1) : ""};
  // sheets_ holds only finished sheets, so the first one becomes sheet1.xml. close() derives the
  // same numbers from the positions.
  if (auto ok = zip_.begin("xl/worksheets/sheet" + std::to_string(sheets_.size() + 1) + ".xml"); !ok)
    return saveFailed(ok);
  SheetXml xml(zip_);
  std::string& out = xml.buf();
  out += kXmlHead;
  out += "<worksheet xmlns=\"";
  out += kMain;
  out += "\" xmlns:r=\"";
  out += kRelNs;
  // The used range stands ahead of the rows, so rows.count must be known, and right, before the
  // first fill.
  out += "\"><dimension ref=\"A1:" + last + "\"/><sheetViews><sheetView";
  if (sheets_.empty()) out += " tabSelected=\"1\"";
  out +=
      " workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
      "<selection pane=\"bottomLeft\"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>"
      // 14 characters wide, stored with the format's padding of 5 pixels at the default font.
      "<cols><col min=\"1\" max=\"" +
      std::to_string(cols) +
      "\" width=\"14.7109375\" customWidth=\"1\"/></cols>"
      "<sheetData><row r=\"1\" ht=\"24\" customHeight=\"1\">";
  for (size_t c = 0; c < cols; ++c) {
    if (auto ok = appendCell(out, letters[c] + "1", kHeaderStyle, headers[c]); !ok)
      return fail("写入单元格 " + cellName(0, c) + " 失败", ok.error());
  }
  out += "</row>";

  std::vector<Cell> row;
  std::string ref;
  for (size_t i = 0; i < rows.count; ++i) {
    // Cleared before each fill, so the callback can simply append its cells; the vector's storage
    // is reused from row to row.
    row.clear();
    rows.fill(i, row);
    char digits[24];
    // Record 0 goes to row 2, under the header, hence i + 2.
    const std::string_view number(digits, std::to_chars(digits, digits + sizeof digits, i + 2).ptr);
    out += "<row r=\"";
    out += number;
    out += "\">";
    // Cells beyond the headers are dropped, and a row shorter than the headers simply ends early.
    for (size_t c = 0; c < cols && c < row.size(); ++c) {
      ref.assign(letters[c]).append(number);
      if (auto ok = appendCell(out, ref, kBodyStyle, row[c]); !ok)
        return fail("写入单元格 " + ref + " 失败", ok.error());
    }
    out += "</row>";
    if (auto ok = xml.flush(); !ok) return saveFailed(ok);
  }
  out += "</sheetData>";
  // The format fixes the order of these elements: the filter follows sheetData and precedes the
  // margins.
  if (!sheet.filter.empty()) out += "<autoFilter ref=\"A1:" + last + "\"/>";
  out +=
      "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
      "footer=\"0.3\"/></worksheet>";
  // Sends what is left below the threshold; it must happen before end() closes the entry.
  if (auto ok = xml.flush(true); !ok) return saveFailed(ok);
  if (auto ok = zip_.end(); !ok) return saveFailed(ok);
  // Recorded only once its entry is complete, so close() never lists a sheet that failed.
  sheets_.push_back(std::move(sheet));
  return {};
}

namespace {

std::string contentTypes(size_t sheets) {
  std::string x = kXmlHead;
  x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/docProps/app.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
       "<Override PartName=\"/docProps/core.xml\" "
       "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
       "<Override PartName=\"/xl/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  // Sheets need an entry each, because the default for .xml says only plain XML.
  for (size_t i = 1; i <= sheets; ++i)
    x += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
         ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  return x + "</Types>";
}

// The package's entry point: a reader starts here to find the workbook and the property parts.
// Targets are relative to the archive's root.
std::string packageRels() {
  return std::string(kXmlHead) +
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"xl/workbook.xml\"/>"
         "<Relationship Id=\"rId2\" "
         "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
         "Target=\"docProps/core.xml\"/>"
         "<Relationship Id=\"rId3\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
         "Target=\"docProps/app.xml\"/>"
         "</Relationships>";
}

// Sheets take rId1 to rIdN in order, matching the r:id values close() writes, and the styles take
// the next: with three sheets, rId4.
std::string workbookRels(size_t sheets) {
  std::string x = kXmlHead;
  x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (size_t i = 1; i <= sheets; ++i)
    x += "<Relationship Id=\"rId" + std::to_string(i) +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet" +
         std::to_string(i) + ".xml\"/>";
  x += "<Relationship Id=\"rId" + std::to_string(sheets + 1) +
       "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>";
  return x + "</Relationships>";
}

// Style 0 is the default; 1 the header (bold 1F3A5F on a solid EAF3FC fill, centred, thin D6E4F0
// borders); 2 the body (vertically centred, thin E3ECF5 borders).
std::string styles() {
  // One colour for all four sides; the leading FF is the alpha byte, fully opaque.
  auto border = [](const char* rgb) {
    std::string b = "<border>";
    for (const char* side : {"left", "right", "top", "bottom"})
      b += std::string("<") + side + " style=\"thin\"><color rgb=\"FF" + rgb + "\"/></" + side + ">";
    return b + "<diagonal/></border>";
  };
  // Entries refer to each other by position, so inserting a font, fill, border or xf in the middle
  // shifts the indices after it, including kHeaderStyle and kBodyStyle. The format reserves the
  // first two fills, which is why the header's fill is number 2.
  return std::string(kXmlHead) + "<styleSheet xmlns=\"" + kMain + "\">" +
         "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
         "<font><b/><sz val=\"11\"/><color rgb=\"FF1F3A5F\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
         "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
         "patternType=\"gray125\"/></fill>"
         "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFEAF3FC\"/><bgColor "
         "indexed=\"64\"/></patternFill></fill></fills>"
         "<borders count=\"3\"><border><left/><right/><top/><bottom/><diagonal/></border>" +
         border("D6E4F0") + border("E3ECF5") +
         "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\"/></cellStyleXfs>"
         "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
         "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\" "
         "applyBorder=\"1\" applyAlignment=\"1\">"
         "<alignment horizontal=\"center\" vertical=\"center\"/></xf>"
         "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"2\" xfId=\"0\" applyBorder=\"1\" "
         "applyAlignment=\"1\">"
         "<alignment vertical=\"center\"/></xf></cellXfs>"
         "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
         "defaultPivotStyle=\"PivotStyleLight16\"/>"
         "</styleSheet>";
}

// A sheet name inside a formula: quoted, its quotes doubled.
std::string quotedSheet(const std::string& name) {
  std::string q = "'";
  // "Tom's" becomes 'Tom''s'.
  for (char c : name) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

}  // namespace

Status Workbook::close() {
  std::string wb = kXmlHead;
  wb += "<workbook xmlns=\"";
  wb += kMain;
  wb += "\" xmlns:r=\"";
  wb += kRelNs;
  wb +=
      "\"><workbookPr/>"
      "<bookViews><workbookView xWindow=\"240\" yWindow=\"15\" windowWidth=\"16095\" "
      "windowHeight=\"9660\"/></bookViews><sheets>";
  // Both are gathered in the loop over the sheets but belong elsewhere: names goes into
  // docProps/app.xml, filters after the sheet list.
  std::string names, filters;
  for (size_t i = 0; i < sheets_.size(); ++i) {
    const Sheet& s = sheets_[i];
    wb += "<sheet name=\"";
    // Inside an attribute, so quotes are escaped as well; the same name below is element text and
    // needs no such care.
    appendXml(wb, s.name, true);
    wb += "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
    names += "<vt:lpstr>";
    appendXml(names, s.name);
    names += "</vt:lpstr>";
    if (s.filter.empty()) continue;
    // The hidden name Excel keeps beside an auto-filter. localSheetId counts from 0, unlike
    // sheetId and rId, which count from 1.
    filters += "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"" + std::to_string(i) + "\" hidden=\"1\">";
    // Quoted for the formula first, then escaped for XML as a whole, so an "&" in a sheet name
    // survives both.
    appendXml(filters, quotedSheet(s.name) + "!" + s.filter);
    filters += "</definedName>";
  }
  wb += "</sheets>";
  if (!filters.empty()) wb += "<definedNames>" + filters + "</definedNames>";
  wb += "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";

  const std::string count = std::to_string(sheets_.size());
  // The count appears twice and must equal the number of names listed in TitlesOfParts.
  const std::string app =
      std::string(kXmlHead) +
      "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
      "<Application>寓衡簿 Domusfeld</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
      "<HeadingPairs><vt:vector size=\"2\" "
      "baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant>"
      "<vt:variant><vt:i4>" +
      count +
      "</vt:i4></vt:variant></vt:vector></HeadingPairs>"
      "<TitlesOfParts><vt:vector size=\"" +
      count + "\" baseType=\"lpstr\">" + names +
      "</vt:vector></TitlesOfParts>"
      "<LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc><HyperlinksChanged>false</HyperlinksChanged>"
      "</Properties>";
  // No time of writing, nor any other property: the same data gives the same bytes.
  const std::string core =
      std::string(kXmlHead) +
      "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\"/>";

  const std::pair<const char*, std::string> parts[] = {
      {"xl/workbook.xml", wb},
      {"xl/styles.xml", styles()},
      {"xl/_rels/workbook.xml.rels", workbookRels(sheets_.size())},
      {"docProps/app.xml", app},
      {"docProps/core.xml", core},
      {"_rels/.rels", packageRels()},
      {"[Content_Types].xml", contentTypes(sheets_.size())},
  };
  // add() begins, writes and ends an entry by itself, so no sheet may still be open. The first
  // failure stops the rest.
  for (const auto& [name, text] : parts) {
    if (auto ok = zip_.add(name, text); !ok) return saveFailed(ok);
  }
  // Writes the archive's central directory and closes the file; until this succeeds the file is
  // not a readable workbook.
  return saveFailed(zip_.close());
}

}  // namespace domus::xlsx
