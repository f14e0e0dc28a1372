#pragma once
// The XLSX workbook the export writes, over libxlsxwriter: formatted sheets of text and number
// cells, one header row and one row per record.
#include <xlsxwriter.h>

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "store/result.h"

namespace domus::xlsx {

using Cell = std::variant<std::string, double, int64_t>;

// The rows of one sheet, made one at a time so a long list is never held twice.
struct Rows {
  size_t count = 0;
  std::function<void(size_t index, std::vector<Cell>& row)> fill;
};

class Workbook {
 public:
  // Nothing is written to path before close(). constantMemory: rows go to disk as they are
  // written (text cells then travel inline rather than through the shared-string table).
  static Result<Workbook> create(const std::string& path, bool constantMemory);
  Workbook(Workbook&& o) noexcept;
  Workbook& operator=(Workbook&&) = delete;
  Workbook(const Workbook&) = delete;
  ~Workbook();  // releases a workbook that was not closed, writing nothing

  // Adds a sheet by name and writes it: styled header row 24 points high, styled body, columns 14
  // wide, the first row frozen, an auto-filter over the data (the last two only with data rows).
  Status writeSheet(const std::string& name, const std::vector<std::string>& headers, const Rows& rows);
  // Writes the file and releases the workbook.
  Status close();

 private:
  explicit Workbook(lxw_workbook* wb);
  lxw_workbook* wb_;
  lxw_format* header_;
  lxw_format* body_;
};

}  // namespace domus::xlsx
