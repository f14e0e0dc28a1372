#pragma once
// The XLSX workbook the export writes: formatted sheets of text and number cells, one header row
// and one row per record. Each sheet goes into the archive as it is written, so memory holds one
// row and the deflate jobs in flight, whatever the size of the data. The file holds no time of its
// writing, so the same data gives the same bytes.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "app/zip.h"
#include "base/result.h"

namespace domus::xlsx {

using Cell = std::variant<std::string, double, int64_t>;

// The rows of one sheet, made one at a time so a long list is never held twice.
struct Rows {
  size_t count = 0;
  std::function<void(size_t index, std::vector<Cell>& row)> fill;
};

// A failure of the file itself (creating, writing, closing it) reads "保存 Excel 失败: …"; a value a
// cell cannot hold reads "写入单元格 B7 失败: …".
class Workbook {
 public:
  // Creates the file at path; it holds a whole workbook only once close() has succeeded.
  static Result<Workbook> create(const std::string& path, zip::Options options = {});
  // The same into an open, empty file, which the workbook closes.
  static Result<Workbook> create(Fd fd, zip::Options options = {});

  // Adds a sheet by name and writes it: styled header row 24 points high, styled body, columns 14
  // wide, the first row frozen, an auto-filter over the data (the last two only with data rows).
  // The first sheet added is the one the workbook opens on.
  Status writeSheet(const std::string& name, const std::vector<std::string>& headers, const Rows& rows);
  // Writes the workbook's own parts and closes the file.
  Status close();

 private:
  explicit Workbook(zip::Writer zip) : zip_(std::move(zip)) {}
  struct Sheet {
    std::string name;
    std::string filter;  // "$A$1:$I$4"; empty without data rows
  };
  zip::Writer zip_;
  std::vector<Sheet> sheets_;
};

}  // namespace domus::xlsx
