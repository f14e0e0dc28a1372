/*
 * Turns the bytes of a workbook or a CSV file into sheets of typed cell values, within the
 * caller's limits. Book::open checks the archive, follows its relationships to the workbook,
 * string and style parts, and parses each worksheet once just to count rows and columns;
 * Book::read parses one sheet again and keeps its cells. Parts run chunk by chunk from the zip
 * reader through Parser into a Handler, which collects the result and stops the parse by setting
 * error. Strings and date styles must be loaded before a sheet is parsed, because cells refer to
 * them by index. readCsv shares the limits and the result types, but not the parser.
 */
#include "app/sheet_reader.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "base/os.h"
#include "text/text.h"

namespace domus::xlsx {
namespace {

// The format's own bounds, apart from the caller's Limits: the last possible cell is XFD1048576. A
// position beyond them makes a sheet unreadable rather than too large.
constexpr int64_t kFormatRows = 1048576;
constexpr size_t kFormatColumns = 16384;

std::unexpected<Error> unreadable() { return fail(kUnreadable); }
// The text names l.rows alone, while the checks that lead here allow l.headRows on top of it.
std::unexpected<Error> tooManyRows(const Limits& l) {
  return fail("工作表超过 " + std::to_string(l.rows) + " 行，请分批导入");
}
std::unexpected<Error> tooManyColumns(const Limits& l) {
  return fail("工作表超过 " + std::to_string(l.columns) + " 列，请删除多余的列后再导入");
}

// ---- the archive ----

struct ZipCloser {
  // Discarding the archive also frees the source that openArchive handed over to it.
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ZipCloser>;

// The archive reads from bytes in place, so bytes must outlive the returned Archive and stay
// unchanged meanwhile.
Result<Archive> openArchive(const std::string& bytes) {
  zip_error_t err;
  zip_error_init(&err);
  // The 0 leaves the buffer with the caller: libzip neither copies nor frees it.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) return unreadable();
  // CHECKCONS: the local headers must agree with the central directory.
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
  zip_error_fini(&err);
  if (!z) {
    // The archive takes over the source only when the open succeeds; after a failure it must be
    // freed here.
    zip_source_free(src);
    return fail(kNotWorkbook);
  }
  return Archive(z);
}

// Feeds the part's inflated bytes to feed chunk by chunk, never more than cap
// in all, whatever the directory claims. False when the archive has no such
// part.
template <class Feed>
Result<bool> streamPart(zip_t* z, const std::string& name, uint64_t cap, Feed&& feed) {
  // The exact name wins; only when it is missing does a second search ignore case.
  zip_int64_t index = zip_name_locate(z, name.c_str(), 0);
  if (index < 0) index = zip_name_locate(z, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return false;
  zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0);
  if (!f) return unreadable();
  // Closes the part on the early returns below.
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(f, zip_fclose);
  char buf[1 << 16];
  uint64_t total = 0;
  for (;;) {
    zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) return unreadable();
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    // Tested before the chunk is passed on, so feed never sees a byte past cap; at most one buffer
    // is inflated beyond it.
    if (total > cap) return unreadable();
    if (auto ok = feed(std::string_view(buf, static_cast<size_t>(n))); !ok) return std::unexpected(ok.error());
  }
  // release() takes the file from the guard so that it is closed once and the result of closing
  // can be checked, which the guard would drop.
  if (zip_fclose(file.release()) != 0) return unreadable();
  return true;
}

// ---- XML ----

std::string_view localName(const XML_Char* name) {
  // Expat gives a namespaced name as "uri|local". The last bar is the separator, since a URI might
  // hold one but a local name cannot. Handlers can thus match names whatever prefix the file uses.
  std::string_view s(name);
  auto bar = s.rfind('|');
  return bar == std::string_view::npos ? s : s.substr(bar + 1);
}

// An attribute by local name: "r" finds both r="…" and x:r="…".
std::string_view attr(const XML_Char** attrs, std::string_view name) {
  // Expat passes names and values in turn, ended by a null. The view returned points into expat's
  // memory and is good only during the callback. A missing attribute and an empty one look alike
  // to the caller.
  for (size_t i = 0; attrs[i]; i += 2)
    if (localName(attrs[i]) == name) return attrs[i + 1];
  return {};
}

// An attribute in the relationships namespace (r:id), apart from a plain one of
// the same name.
std::string_view relAttr(const XML_Char** attrs, std::string_view name) {
  for (size_t i = 0; attrs[i]; i += 2) {
    // An attribute without a prefix is in no namespace and so has no bar. Any namespace is
    // accepted, as the relationships URI differs between the variants of the format.
    std::string_view n(attrs[i]);
    if (n.find('|') != std::string_view::npos && localName(attrs[i]) == name) return attrs[i + 1];
  }
  return {};
}

// Receives the elements of one part with their namespaces removed. Text may arrive in several
// pieces, so handlers append it. Parser looks at error after each start and end, but not after
// text.
struct Handler {
  virtual ~Handler() = default;
  virtual void start(std::string_view name, const XML_Char** attrs) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view) {}
  std::optional<Error> error;  // set by a handler to stop the parse
};

// One part through expat. No document type, entity declaration or external
// entity is admitted: the format has none, and they are how entity expansion
// bombs work.
class Parser {
 public:
  // Creating the parser can fail for lack of memory; p_ is then null and feed reports it.
  explicit Parser(Handler& h) : h_(h), p_(XML_ParserCreateNS(nullptr, '|')) {
    if (!p_) return;
    XML_SetUserData(p_, this);
    XML_SetParamEntityParsing(p_, XML_PARAM_ENTITY_PARSING_NEVER);
#ifdef XML_DTD
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(p_, 20.0f);
#endif
    // Expat takes plain function pointers, so these lambdas capture nothing and reach the Parser
    // through the user data.
    XML_SetStartDoctypeDeclHandler(p_, [](void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
      static_cast<Parser*>(self)->abort(unreadable().error());
    });
    XML_SetEntityDeclHandler(
        p_, [](void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
               const XML_Char*, const XML_Char*) { static_cast<Parser*>(self)->abort(unreadable().error()); });
    XML_SetElementHandler(
        p_,
        [](void* self, const XML_Char* name, const XML_Char** attrs) {
          auto* me = static_cast<Parser*>(self);
          me->h_.start(localName(name), attrs);
          me->check();
        },
        [](void* self, const XML_Char* name) {
          auto* me = static_cast<Parser*>(self);
          me->h_.end(localName(name));
          me->check();
        });
    XML_SetCharacterDataHandler(p_, [](void* self, const XML_Char* s, int len) {
      static_cast<Parser*>(self)->h_.text(std::string_view(s, static_cast<size_t>(len)));
    });
  }
  ~Parser() {
    if (p_) XML_ParserFree(p_);
  }
  // Expat holds the address of this object as its user data, so the object must stay where it is.
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Chunks may break anywhere, even inside a tag or a character. The call with last set tells
  // expat that the input is over, which is when a part that was cut short fails.
  Status feed(std::string_view chunk, bool last = false) {
    if (!p_) return unreadable();
    if (XML_Parse(p_, chunk.data(), static_cast<int>(chunk.size()), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      // Stopping the parser makes XML_Parse fail as well, so the handler's own message goes before
      // the general one.
      if (h_.error) return std::unexpected(*h_.error);
      return unreadable();
    }
    return {};
  }

 private:
  void abort(Error e) {
    // Expat may still deliver a callback after a stop, such as the end of an empty element, so the
    // first error is the one kept.
    if (!h_.error) h_.error = std::move(e);
    XML_StopParser(p_, XML_FALSE);
  }
  void check() {
    if (h_.error) XML_StopParser(p_, XML_FALSE);
  }
  Handler& h_;
  XML_Parser p_;
};

// Parses one part; false when the archive has no such part.
Result<bool> parsePart(zip_t* z, const std::string& name, uint64_t cap, Handler& h) {
  // A missing part is passed on as false and not as an error, since some parts are optional; each
  // caller decides what that means.
  Parser parser(h);
  auto found = streamPart(z, name, cap, [&](std::string_view chunk) { return parser.feed(chunk); });
  if (!found || !*found) return found;
  if (auto ok = parser.feed({}, true); !ok) return std::unexpected(ok.error());
  return true;
}

// "_x000D_" and the like stand for characters XML cannot carry.
std::string unescapeRuns(std::string s) {
  if (s.find("_x") == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned code = 0;
    // The escape is seven characters with the closing "_" at i + 6, and all four between must be
    // hexadecimal digits. "_x000D_" gives a carriage return. "_x005F_x000D_" gives the plain text
    // "_x000D_", because the output of one escape is not read again.
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_' &&
        std::from_chars(s.data() + i + 2, s.data() + i + 6, code, 16).ptr == s.data() + i + 6) {
      if (code < 0x80) {
        out += static_cast<char>(code);
      } else {  // the format only ever escapes control characters and "_" this
                // way; others pass whole
        out.append(s, i, 7);
      }
      // With the loop's own step this passes all seven characters.
      i += 6;
      continue;
    }
    out += s[i];
  }
  return out;
}

struct Relationship {
  std::string id, type, target;
};

struct RelsHandler : Handler {
  std::vector<Relationship> rels;
  void start(std::string_view name, const XML_Char** a) override {
    if (name == "Relationship")
      rels.push_back({std::string(attr(a, "Id")), std::string(attr(a, "Type")), std::string(attr(a, "Target"))});
  }
  void end(std::string_view) override {}
};

// A target relative to the folder of the part that names it; "/xl/…" is from
// the archive's root.
std::string resolve(const std::string& base, const std::string& target) {
  // base must be empty or end in "/". With base "xl/", "../xl/./styles.xml" becomes
  // "xl/styles.xml". A ".." at the root is dropped, so the result never climbs above it.
  std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : base + target;
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t slash = path.find('/', from);
    std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Relationship types are compared by their tail because the URI before it differs between the
// variants of the format.
bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Collects the sheets in the workbook's order. Each rid is only a key: Book::open finds the part's
// path for it in the workbook's relationships.
struct WorkbookHandler : Handler {
  struct Entry {
    std::string name, rid;
  };
  std::vector<Entry> sheets;
  bool date1904 = false;
  void start(std::string_view name, const XML_Char** a) override {
    if (name == "workbookPr") {
      auto v = attr(a, "date1904");
      date1904 = v == "1" || v == "true";
    } else if (name == "sheet") {
      sheets.push_back({std::string(attr(a, "name")), std::string(relAttr(a, "id"))});
    }
  }
  void end(std::string_view) override {}
};

// Text runs of a string item; phonetic guides (rPh) are not part of the text.
struct StringCollector {
  // A depth rather than a flag; "t" elements inside a guide are ignored while it is above zero.
  int phonetic = 0;
  bool inText = false;
  std::string value;
  void start(std::string_view name) {
    if (name == "rPh")
      ++phonetic;
    else if (name == "t" && phonetic == 0)
      inText = true;
  }
  void end(std::string_view name) {
    if (name == "rPh")
      --phonetic;
    else if (name == "t")
      inText = false;
  }
  void text(std::string_view s) {
    // Appending joins the runs of rich text, so runs "ab" and "c" give "abc", as well as the
    // pieces expat makes of one run.
    if (inText) value.append(s);
  }
};

struct SharedHandler : Handler {
  std::vector<std::string> strings;
  bool inItem = false;
  StringCollector item;
  void start(std::string_view name, const XML_Char**) override {
    if (name == "si") {
      inItem = true;
      item = {};
    } else if (inItem) {
      item.start(name);
    }
  }
  void end(std::string_view name) override {
    if (name == "si") {
      inItem = false;
      // Every item is stored, even an empty one, because cells name strings by position.
      // Unescaping waits for the end of the item, as expat may split an escape between two calls.
      strings.push_back(unescapeRuns(std::move(item.value)));
    } else if (inItem) {
      item.end(name);
    }
  }
  void text(std::string_view s) override { item.text(s); }
};

// A format code shows a date when it has a y, m or d outside quotes, brackets
// and escapes.
bool isDateCode(std::string_view code) {
  // "yyyy-mm-dd" is a date, while "[Red]0.00" and a quoted "d" are not. "h:mm" counts too because
  // of its m; in the 1900 system serialDate then turns down a bare time such as 0.5, which stays a
  // number.
  bool quoted = false;
  int bracket = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (quoted) {
      quoted = c != '"';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      ++bracket;
    } else if (c == ']') {
      bracket = std::max(0, bracket - 1);
    } else if (bracket == 0) {
      if (c == '\\' || c == '_' || c == '*')
        ++i;  // the next character is shown or padded as is
      else if (c == 'y' || c == 'Y' || c == 'm' || c == 'M' || c == 'd' || c == 'D')
        return true;
    }
  }
  return false;
}

// Ids built into the format, which a file may use without giving a code for them.
bool isBuiltinDate(int64_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// The whole text must be one number: "", "12a", "+5" and a value too large for int64_t all give
// the fallback.
int64_t toInt(std::string_view s, int64_t fallback = -1) {
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : fallback;
}

// A cell's style is an index into the xf entries of cellXfs. Other lists hold xf entries as well,
// and counting those would shift every index, hence inCellXfs.
struct StylesHandler : Handler {
  std::map<int64_t, std::string> codes;
  std::vector<int64_t> formats;  // per cell format
  bool inCellXfs = false;
  void start(std::string_view name, const XML_Char** a) override {
    if (name == "numFmt")
      codes[toInt(attr(a, "numFmtId"))] = attr(a, "formatCode");
    else if (name == "cellXfs")
      inCellXfs = true;
    else if (name == "xf" && inCellXfs)
      formats.push_back(toInt(attr(a, "numFmtId"), 0));
  }
  void end(std::string_view name) override {
    if (name == "cellXfs") inCellXfs = false;
  }
  // Called after the parse, so the codes and the cell formats may come in either order. A code
  // given by the file goes before the built-in meaning of its id.
  std::vector<bool> dateStyles() const {
    std::vector<bool> out;
    for (int64_t id : formats) {
      auto code = codes.find(id);
      out.push_back(code != codes.end() ? isDateCode(code->second) : isBuiltinDate(id));
    }
    return out;
  }
};

// ---- cell values ----

std::string formatNumber(double v) {
  char buf[64];
  // Below 1e15 a whole number fits int64_t exactly: 42.0 reads 42, and -0.0 reads 0.
  if (v == std::trunc(v) && std::fabs(v) < 1e15) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v));
    return std::string(buf, r.ptr);
  }
  if (v == std::trunc(v)) {
    int n = std::snprintf(buf, sizeof buf, "%.0f", v);
    return std::string(buf, static_cast<size_t>(std::max(n, 0)));
  }
  // Fifteen significant digits, as the spreadsheet shows them: 0.1 + 0.2 reads
  // 0.3.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  // The general format drops trailing zeros and uses an exponent for very small values: 0.00001
  // reads 1e-05.
  return std::string(buf, r.ptr);
}

// Days since 1970-01-01 as YYYY-MM-DD (proleptic Gregorian).
std::string civilDate(int64_t days) {
  // Moves day 0 to 0000-03-01. With years that start in March the leap day comes last, so month
  // lengths follow one formula. For 1970-01-01, days becomes 719468, which gives era 4, yoe 369,
  // doy 306 and mp 10.
  days += 719468;
  // An era is 400 years, or 146097 days. The subtraction makes the division round down for
  // negative days.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year that began before them, so one is added:
  // 369 + 1600 + 1 = 1970.
  const int64_t y = yoe + era * 400 + (m <= 2);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
  return buf;
}

// A serial under a date format; none when it is no date of either system. The
// 1900 system counts a 29 February 1900 that never was, so only serials from 61
// (1900-03-01) on are taken.
std::optional<std::string> serialDate(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial < (date1904 ? 0 : 61) || serial >= 2958466) return std::nullopt;
  // Drops the time of day: 45413.75 in the 1900 system becomes 45413 - 25569 = 19844 days, which
  // is 2024-05-01. The 1904 system writes that day as 43951, 1462 less, hence the other offset.
  const int64_t whole = static_cast<int64_t>(std::floor(serial));
  return civilDate(whole + (date1904 ? -24107 : -25569));
}

// "C12" → column 3 (from 1) and row 12; 0 for a part that is missing or out of
// the format's range.
void parseRef(std::string_view ref, size_t& column, int64_t& row) {
  column = 0;
  row = 0;
  size_t i = 0;
  while (i < ref.size() && ref[i] == '$') ++i;
  for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i) {
    // Letters count in base 26 from A = 1 to Z = 26, so "AB" is 1 * 26 + 2 = 28. Testing the range
    // at each letter keeps a long run from overflowing.
    column = column * 26 + static_cast<size_t>(std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    if (column > kFormatColumns) {
      column = 0;
      return;
    }
  }
  while (i < ref.size() && ref[i] == '$') ++i;
  // The rest must be all digits: "C12x" keeps column 3 but gets row 0.
  if (i < ref.size()) row = toInt(ref.substr(i), 0);
  if (row > kFormatRows || row < 0) row = 0;
}

// Follows one worksheet with a cursor (rowNo, col) and the state of the open cell. Book::open runs
// it with keep false for the counts alone; Book::read runs it with keep true and then calls
// spreadMerges. The strings, styles and limits are held by reference and must outlive it.
struct SheetHandler : Handler {
  SheetHandler(const std::vector<std::string>& shared, const std::vector<bool>& dateStyles, bool date1904,
               const Limits& limits, bool keep)
      : shared(shared), dateStyles(dateStyles), date1904(date1904), limits(limits), keep(keep) {}

  const std::vector<std::string>& shared;
  const std::vector<bool>& dateStyles;
  bool date1904;
  const Limits& limits;
  bool keep;  // false: only count rows and columns

  // Keyed by row number, so rows come out in order even if the file lists them otherwise, and a
  // row number used twice fills one entry.
  std::map<int64_t, std::vector<Value>> rows;
  std::vector<std::string> merges;
  // Only what holds a value counts: rowCount is rows with a value, columns the furthest column
  // with one.
  size_t rowCount = 0, columns = 0;

  bool inData = false;
  int64_t rowNo = 0;
  bool rowHasValue = false;
  size_t col = 0;
  bool inCell = false, inV = false, inInline = false;
  std::string type, v;
  size_t style = 0;
  StringCollector inlineText;

  void start(std::string_view name, const XML_Char** a) override {
    if (name == "sheetData") {
      inData = true;
    } else if (name == "mergeCell" && keep) {
      // Merged ranges come after sheetData in the part, so they are taken outside it and applied
      // once all rows are known.
      merges.emplace_back(attr(a, "ref"));
    } else if (!inData) {
      return;
    } else if (name == "row") {
      auto r = attr(a, "r");
      // The number is optional: a row without one follows the row before, and the first is row 1.
      int64_t n = r.empty() ? rowNo + 1 : toInt(r, 0);
      if (n <= 0 || n > kFormatRows) return stop(kUnreadable);
      rowNo = n;
      col = 0;
      rowHasValue = false;
    } else if (name == "c") {
      auto r = attr(a, "r");
      // A cell without a reference likewise follows the one before it. From a reference such as
      // "C12" only the column is used; the row is that of the enclosing row element.
      size_t c = col + 1;
      if (!r.empty()) {
        int64_t ignored = 0;
        parseRef(r, c, ignored);
      }
      if (c == 0 || c > kFormatColumns) return stop(kUnreadable);
      col = c;
      inCell = true;
      type = attr(a, "t");
      // A missing, negative or unreadable style falls back to 0, the first cell format.
      style = static_cast<size_t>(std::max<int64_t>(0, toInt(attr(a, "s"), 0)));
      // A cell may have no value element at all and must not inherit the text of the cell before.
      v.clear();
      inlineText = {};
    } else if (inCell && name == "v") {
      inV = true;
    } else if (inCell && name == "is") {
      inInline = true;
    } else if (inInline) {
      inlineText.start(name);
    }
  }

  void end(std::string_view name) override {
    if (name == "sheetData") {
      inData = false;
    } else if (!inData) {
      return;
    } else if (name == "v") {
      inV = false;
    } else if (name == "is") {
      inInline = false;
    } else if (inInline) {
      inlineText.end(name);
    } else if (name == "c") {
      inCell = false;
      Value value = cellValue();
      // Cells that are only formatted stop here, so they neither make a row count nor widen the
      // sheet.
      if (error || value.kind == Value::Kind::Empty) return;
      if (rowNo == 0) rowNo = 1;
      rowHasValue = true;
      columns = std::max(columns, col);
      // The counting pass applies no row or column limits: a sheet that is too large is still
      // listed, and only reading it fails.
      if (!keep) return;
      // Tested before the row grows, so a far column cannot make it allocate that many cells.
      if (col > limits.columns) return stop(tooManyColumns(limits).error().text);
      auto& cells = rows[rowNo];
      // Gaps are filled with empty values: a lone value in column C makes a row of three with the
      // value at index 2.
      if (cells.size() < col) cells.resize(col);
      cells[col - 1] = std::move(value);
    } else if (name == "row") {
      if (!rowHasValue) return;
      ++rowCount;
      // Stops at the first row over the limit instead of collecting the rest of the sheet.
      if (keep && rowCount > limits.rows + limits.headRows) stop(tooManyRows(limits).error().text);
    }
  }

  void text(std::string_view s) override {
    if (inV)
      v.append(s);
    else if (inInline)
      inlineText.text(s);
  }

  // Only records the error; the parse ends when Parser looks at it after the callback, so callers
  // return at once.
  void stop(std::string text) {
    if (!error) error = Error{std::move(text)};
  }

  Value cellValue() {
    using K = Value::Kind;
    // Empty text becomes an Empty value, so such a cell is treated like one that is not there.
    auto make = [](K kind, std::string text) { return text.empty() ? Value{} : Value{kind, std::move(text)}; };
    if (type == "s") {
      int64_t i = toInt(text::TrimView(v));
      // An index outside the string list means the parts contradict each other, so the sheet is
      // refused instead of the cell being left blank.
      if (i < 0 || static_cast<size_t>(i) >= shared.size()) {
        stop(kUnreadable);
        return {};
      }
      return make(K::Text, shared[static_cast<size_t>(i)]);
    }
    if (type == "inlineStr") return make(K::Text, unescapeRuns(std::move(inlineText.value)));
    // "str" is the text result of a formula and "e" an error such as #N/A, kept as its text.
    if (type == "str" || type == "e") return make(K::Text, unescapeRuns(v));
    if (type == "b") return v.empty() ? Value{} : Value{K::Bool, text::TrimView(v) == "1" ? "TRUE" : "FALSE"};
    if (type == "d") {
      // Cuts off the time: "2024-05-01T14:03:09" gives 2024-05-01.
      auto t = text::TrimView(v).substr(0, 10);
      return make(t.size() == 10 && t[4] == '-' && t[7] == '-' ? K::Date : K::Text, std::string(t));
    }
    auto t = text::TrimView(v);
    if (t.empty()) return {};
    double number = 0;
    // from_chars ignores the process locale, so the decimal sign is a point everywhere. Text that
    // is not wholly a number is kept as text.
    auto r = std::from_chars(t.data(), t.data() + t.size(), number);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return make(K::Text, std::string(t));
    // A style past the end of the list counts as no date, and a serial that serialDate turns down
    // falls through to a plain number.
    if (style < dateStyles.size() && dateStyles[style])
      if (auto date = serialDate(number, date1904)) return Value{K::Date, *date};
    return Value{K::Number, formatNumber(number)};
  }

  // Each merged range shows its top-left value in every cell it covers, in the rows holding values.
  Status spreadMerges() {
    size_t filled = 0;
    // Bounds the cells that all ranges together may cover, so that many overlapping ranges cannot
    // multiply the work.
    const size_t budget = (limits.rows + limits.headRows) * limits.columns;
    for (const auto& ref : merges) {
      auto colon = ref.find(':');
      if (colon == std::string::npos) continue;
      size_t c1 = 0, c2 = 0;
      int64_t r1 = 0, r2 = 0;
      parseRef(std::string_view(ref).substr(0, colon), c1, r1);
      parseRef(std::string_view(ref).substr(colon + 1), c2, r2);
      // Malformed or reversed ranges are skipped and do not fail the sheet.
      if (c1 == 0 || c2 < c1 || r1 == 0 || r2 < r1) continue;
      auto top = rows.find(r1);
      if (top == rows.end() || top->second.size() < c1 || top->second[c1 - 1].kind == Value::Kind::Empty) continue;
      if (c2 > limits.columns) return tooManyColumns(limits);
      // Counts all rows of the range, blank ones too: "B2:C4" is 3 * 2 = 6. A range over the whole
      // grid is 2^34 cells, more than 32 bits hold.
      const uint64_t area = static_cast<uint64_t>(r2 - r1 + 1) * (c2 - c1 + 1);
      // area is compared on its own first, so adding it to filled cannot overflow.
      if (area > budget || (filled += area) > budget) return tooManyRows(limits);
      // A copy, because the resize below may move the cells of this very row and leave a reference
      // dangling.
      const Value value = top->second[c1 - 1];
      // Rows with no value of their own stay blank: a building merged down past its last room does
      // not make rooms of the empty rows below.
      for (auto it = rows.lower_bound(r1); it != rows.end() && it->first <= r2; ++it) {
        auto& cells = it->second;
        if (cells.size() < c2) cells.resize(c2);
        // Only empty cells are filled; a value the file keeps beneath the merge stays as it is.
        for (size_t c = c1; c <= c2; ++c)
          if (cells[c - 1].kind == Value::Kind::Empty) cells[c - 1] = value;
      }
      columns = std::max(columns, c2);
    }
    return {};
  }
};

}  // namespace

// The reverse of parseRef's column: 28 gives B from 27 % 26 = 1, then A from 27 / 26 = 1, so "AB".
// Column 0 gives an empty string.
std::string columnLetters(size_t column) {
  std::string name;
  for (size_t n = column; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

Result<Book> Book::open(std::string bytes, const Limits& limits) {
  if (bytes.size() > limits.fileBytes)
    return fail("文件超过 " + std::to_string(limits.fileBytes >> 20) + "MB，请删除无关工作表后再导入");
  Book book;
  // The bytes move into the book before the archive is opened, as the archive reads them where
  // they lie.
  book.bytes_ = std::move(bytes);
  book.limits_ = limits;
  // These four bytes start a zip's first entry; other kinds of file are turned away before libzip
  // sees them.
  if (book.bytes_.size() < 4 || book.bytes_.compare(0, 4, "PK\x03\x04") != 0) return fail(kNotWorkbook);
  auto zip = openArchive(book.bytes_);
  if (!zip) return std::unexpected(zip.error());
  zip_t* z = zip->get();

  // The workbook part, named by the package's relationships (xl/workbook.xml in
  // practice).
  std::string workbookPath = "xl/workbook.xml";
  RelsHandler root;
  auto found = parsePart(z, "_rels/.rels", limits.partBytes, root);
  if (!found) return std::unexpected(found.error());
  // Without a relationships part or a matching entry the usual path stays; with several matches
  // the last one wins.
  for (const auto& r : root.rels)
    if (endsWith(r.type, "/officeDocument")) workbookPath = resolve("", r.target);
  // "xl/workbook.xml" gives "xl/". For a workbook at the root rfind gives npos, and npos + 1 wraps
  // to 0, so the folder is empty.
  const std::string folder = workbookPath.substr(0, workbookPath.rfind('/') + 1);

  WorkbookHandler wb;
  found = parsePart(z, workbookPath, limits.partBytes, wb);
  if (!found) return std::unexpected(found.error());
  if (!*found) return fail(kNotWorkbook);
  book.date1904_ = wb.date1904;

  RelsHandler rels;
  // The relationships of "xl/workbook.xml" are in "xl/_rels/workbook.xml.rels".
  const std::string relsPath = folder + "_rels/" + workbookPath.substr(folder.size()) + ".rels";
  if (found = parsePart(z, relsPath, limits.partBytes, rels); !found) return std::unexpected(found.error());
  std::map<std::string, std::string> targets;
  // Used when the relationships name no such part. Either part may be missing, which leaves its
  // list empty.
  std::string sharedPath = folder + "sharedStrings.xml", stylesPath = folder + "styles.xml";
  for (const auto& r : rels.rels) {
    if (endsWith(r.type, "/worksheet"))
      targets[r.id] = resolve(folder, r.target);
    else if (endsWith(r.type, "/sharedStrings"))
      sharedPath = resolve(folder, r.target);
    else if (endsWith(r.type, "/styles"))
      stylesPath = resolve(folder, r.target);
  }

  SharedHandler shared;
  if (found = parsePart(z, sharedPath, limits.partBytes, shared); !found) return std::unexpected(found.error());
  book.shared_ = std::move(shared.strings);
  StylesHandler styles;
  if (found = parsePart(z, stylesPath, limits.partBytes, styles); !found) return std::unexpected(found.error());
  book.dateStyles_ = styles.dateStyles();

  // Chart sheets and sheets without a part are not offered.
  for (const auto& s : wb.sheets) {
    auto t = targets.find(s.rid);
    if (t == targets.end()) continue;
    // These counts are taken before merged ranges are spread, so Book::read can return more
    // columns than listed here.
    SheetHandler count(book.shared_, book.dateStyles_, book.date1904_, limits, false);
    found = parsePart(z, t->second, limits.partBytes, count);
    if (!found) return std::unexpected(found.error());
    if (!*found) continue;
    // paths_ and infos_ grow together, so one index serves both in find and read.
    book.paths_.push_back(t->second);
    book.infos_.push_back({s.name, count.rowCount, count.columns});
  }
  if (book.infos_.empty()) return fail(kNotWorkbook);
  return book;
}

std::optional<size_t> Book::find(std::string_view name) const {
  for (size_t i = 0; i < infos_.size(); ++i)
    if (infos_[i].name == name) return i;
  return std::nullopt;
}

Result<Sheet> Book::read(size_t index) const {
  if (index >= paths_.size()) return fail("工作表不存在");
  // The archive is opened afresh on each call from the bytes the book keeps, so reading changes
  // nothing in the book.
  auto zip = openArchive(bytes_);
  if (!zip) return std::unexpected(zip.error());
  SheetHandler h(shared_, dateStyles_, date1904_, limits_, true);
  auto found = parsePart(zip->get(), paths_[index], limits_.partBytes, h);
  if (!found) return std::unexpected(found.error());
  if (!*found) return unreadable();
  // Must follow the complete parse, as a range may cover any row.
  if (auto ok = h.spreadMerges(); !ok) return std::unexpected(ok.error());
  Sheet sheet;
  sheet.name = infos_[index].name;
  sheet.columns = h.columns;
  sheet.rows.reserve(h.rows.size());
  for (auto& [number, cells] : h.rows) {
    if (std::none_of(cells.begin(), cells.end(), [](const Value& v) { return v.kind != Value::Kind::Empty; })) continue;
    // Rows keep their number in the sheet, so skipped blank rows show as gaps.
    sheet.rows.push_back({number, std::move(cells)});
  }
  return sheet;
}

namespace {

bool isUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    text::DecodeUtf8(s, i, len);
    // A length of 0 is taken as a malformed sequence; it would also keep the loop from moving on.
    if (len == 0) return false;
    i += len;
  }
  return true;
}

Result<std::string> fromGb18030(std::string_view s) {
  auto out = os::fromGb18030(s);
  if (!out) return unreadable();
  return std::move(*out);
}

}  // namespace

Result<Sheet> readCsv(std::string_view bytes, const std::string& name, const Limits& limits) {
  if (bytes.size() > limits.fileBytes)
    return fail("文件超过 " + std::to_string(limits.fileBytes >> 20) + "MB，请删除无关工作表后再导入");
  std::string decoded;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // UTF-8 is tried first because its rules are strict, while much UTF-8 text would also pass as
  // GB18030, with the wrong characters.
  if (isUtf8(bytes)) {
    decoded = std::string(bytes);
  } else {
    auto converted = fromGb18030(bytes);
    if (!converted) return std::unexpected(converted.error());
    decoded = std::move(*converted);
  }

  Sheet sheet;
  sheet.name = name;
  std::vector<Value> record;
  std::string field;
  // quoted means the reader is inside quotes; fieldQuoted means this field has already had its
  // opening quote, so a later one is plain text.
  bool quoted = false, fieldQuoted = false;
  int64_t number = 0;
  auto endField = [&]() -> Status {
    // Empty fields past the last column are dropped, so a line of commas holds
    // no memory.
    if (record.size() >= limits.columns) {
      if (!field.empty()) return tooManyColumns(limits);
      fieldQuoted = false;
      return {};
    }
    // Every CSV value is text; numbers and dates are not recognised here.
    record.push_back(field.empty() ? Value{} : Value{Value::Kind::Text, std::move(field)});
    field.clear();
    fieldQuoted = false;
    return {};
  };
  auto endRecord = [&]() -> Status {
    if (auto ok = endField(); !ok) return ok;
    // Blank records are counted too, so the numbers agree with the rows a spreadsheet shows. A
    // quoted field with line breaks is still part of one record.
    ++number;
    while (!record.empty() && record.back().kind == Value::Kind::Empty) record.pop_back();
    if (!record.empty()) {
      if (sheet.rows.size() >= limits.rows + limits.headRows) return tooManyRows(limits);
      sheet.columns = std::max(sheet.columns, record.size());
      sheet.rows.push_back({number, std::move(record)});
    }
    // The record may have been moved from; clear() puts it into a known empty state.
    record.clear();
    return {};
  };
  const std::string_view s = decoded;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      // A doubled quote inside quotes stands for one, so "a""b" in the file reads a"b. Commas and
      // line breaks inside quotes are ordinary characters.
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && field.empty() && !fieldQuoted) {
      quoted = fieldQuoted = true;
    } else if (c == ',') {
      if (auto ok = endField(); !ok) return std::unexpected(ok.error());
    } else if (c == '\n' || c == '\r') {
      // A CR LF pair ends one record, not two; a CR alone ends one as well.
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      if (auto ok = endRecord(); !ok) return std::unexpected(ok.error());
    } else {
      field += c;
    }
  }
  // Takes the last record when the file does not end in a line break; after a final line break
  // both are empty and no extra record arises.
  if (!field.empty() || !record.empty())
    if (auto ok = endRecord(); !ok) return std::unexpected(ok.error());
  return sheet;
}

}  // namespace domus::xlsx
