#pragma once
// Reading a workbook someone else made (Excel, WPS, our own export) or a CSV
// file: the cells of one sheet as display texts, the way the landlord sees
// them. Everything read is bounded, so a hostile or broken file is refused with
// a sentence instead of filling the memory.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace domus::xlsx {

struct Limits {
  uint64_t fileBytes = uint64_t{20} << 20;  // the file as chosen
  uint64_t partBytes = uint64_t{64} << 20;  // any one part once inflated
  size_t rows = 5000;                       // data rows holding a value
  size_t headRows = 10;                     // rows over the data a sheet may add: a title, the header
  size_t columns = 100;
};

inline constexpr const char* kUnreadable = "表格内容过大或已损坏，无法读取";
inline constexpr const char* kNotWorkbook = "文件已加密或不是有效的 .xlsx 文件";

struct Value {
  enum class Kind : uint8_t { Empty, Text, Number, Date, Bool };
  Kind kind = Kind::Empty;
  // Numbers as the whole number or the shortest decimal (1500, 1500.5,
  // 13800138000), dates as YYYY-MM-DD, truth values as TRUE/FALSE, texts as
  // stored.
  std::string text;
};

struct Row {
  int64_t number = 0;        // the sheet's row number, from 1
  std::vector<Value> cells;  // column A first; shorter than the sheet is wide
                             // when its tail is empty
};

struct Sheet {
  std::string name;
  std::vector<Row> rows;  // only rows holding a value, in sheet order
  size_t columns = 0;     // the last column holding a value
};

struct SheetInfo {
  std::string name;
  size_t rows = 0;     // rows holding a value
  size_t columns = 0;  // the last column holding a value
};

class Book {
 public:
  // Reads the workbook's own parts (its sheet list, shared strings and number
  // styles) from the bytes of an .xlsx file, and counts each sheet's rows and
  // columns.
  static Result<Book> open(std::string bytes, const Limits& limits = {});

  const std::vector<SheetInfo>& sheets() const { return infos_; }
  std::optional<size_t> find(std::string_view name) const;
  // The sheet's values; merged ranges carry their top-left value into every
  // cell they cover.
  Result<Sheet> read(size_t index) const;

 private:
  Book() = default;
  std::string bytes_;
  Limits limits_;
  bool date1904_ = false;
  std::vector<std::string> shared_;
  std::vector<bool> dateStyles_;  // by cell format index
  std::vector<std::string> paths_;
  std::vector<SheetInfo> infos_;
};

// A CSV file as one sheet: UTF-8 with or without its byte-order mark, anything
// else taken as GB18030.
Result<Sheet> readCsv(std::string_view bytes, const std::string& name, const Limits& limits = {});

// "A" for column 1, "Z", "AA" …
std::string columnLetters(size_t column);

}  // namespace domus::xlsx
