#include "app/workbook.h"

#include <utility>

namespace domus::xlsx {
namespace {

std::string reason(lxw_error err) {
  switch (err) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return "内存不足";
    case LXW_ERROR_CREATING_XLSX_FILE: return "无法创建文件";
    case LXW_ERROR_CREATING_TMPFILE: return "无法创建临时文件";
    case LXW_ERROR_READING_TMPFILE: return "无法读取临时文件";
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE: return "写入文件失败";
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED: return "文字超过单元格上限（32767 个字符）";
    case LXW_ERROR_SHEETNAME_ALREADY_USED: return "工作表名称重复";
    default: return lxw_strerror(err);
  }
}

std::string cellName(lxw_row_t row, lxw_col_t col) {
  char buf[LXW_MAX_CELL_NAME_LENGTH];
  lxw_rowcol_to_cell(buf, row, col);
  return buf;
}

}  // namespace

Workbook::Workbook(lxw_workbook* wb) : wb_(wb), header_(nullptr), body_(nullptr) {
  header_ = workbook_add_format(wb_);
  format_set_bold(header_);
  format_set_font_color(header_, 0x1F3A5F);
  format_set_pattern(header_, LXW_PATTERN_SOLID);
  format_set_bg_color(header_, 0xEAF3FC);  // the solid fill's colour
  format_set_align(header_, LXW_ALIGN_CENTER);
  format_set_align(header_, LXW_ALIGN_VERTICAL_CENTER);
  format_set_border(header_, LXW_BORDER_THIN);
  format_set_border_color(header_, 0xD6E4F0);

  body_ = workbook_add_format(wb_);
  format_set_align(body_, LXW_ALIGN_VERTICAL_CENTER);
  format_set_border(body_, LXW_BORDER_THIN);
  format_set_border_color(body_, 0xE3ECF5);
}

Result<Workbook> Workbook::create(const std::string& path, bool constantMemory) {
  lxw_workbook_options options{};
  options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  if (!wb) return fail("无法创建工作簿");
  return Workbook(wb);
}

Workbook::Workbook(Workbook&& o) noexcept
    : wb_(std::exchange(o.wb_, nullptr)), header_(o.header_), body_(o.body_) {}

Workbook::~Workbook() {
  if (wb_) lxw_workbook_free(wb_);
}

Status Workbook::writeSheet(const std::string& name, const std::vector<std::string>& headers, const Rows& rows) {
  lxw_worksheet* ws = workbook_add_worksheet(wb_, name.c_str());
  if (!ws) return fail("添加工作表“" + name + "”失败");
  const auto lastCol = static_cast<lxw_col_t>(headers.size() - 1);
  const auto lastRow = static_cast<lxw_row_t>(rows.count);  // zero-based: header 0, data 1..count

  // Rows go out in order (constant memory writes each row once it is left), so the header row's
  // height comes first and every cell gets its style as it is written.
  worksheet_set_row(ws, 0, 24, nullptr);
  for (lxw_col_t c = 0; c <= lastCol; ++c) {
    if (lxw_error e = worksheet_write_string(ws, 0, c, headers[c].c_str(), header_); e != LXW_NO_ERROR)
      return fail("写入单元格 " + cellName(0, c) + " 失败", Error{reason(e)});
  }
  std::vector<Cell> row;
  for (size_t i = 0; i < rows.count; ++i) {
    row.clear();
    rows.fill(i, row);
    const auto r = static_cast<lxw_row_t>(i + 1);
    for (lxw_col_t c = 0; c <= lastCol && c < row.size(); ++c) {
      lxw_error e = std::visit(
          [&](const auto& v) -> lxw_error {
            using T = std::decay_t<decltype(v)>;
            // An empty text can only be a styled blank cell: the writer has no empty text cell.
            if constexpr (std::is_same_v<T, std::string>) return worksheet_write_string(ws, r, c, v.c_str(), body_);
            else return worksheet_write_number(ws, r, c, static_cast<double>(v), body_);
          },
          row[c]);
      if (e != LXW_NO_ERROR) return fail("写入单元格 " + cellName(r, c) + " 失败", Error{reason(e)});
    }
  }
  // Layout failures are not the user's concern: the data is all there.
  worksheet_set_column(ws, 0, lastCol, 14, nullptr);
  worksheet_freeze_panes(ws, 1, 0);
  if (rows.count > 0) worksheet_autofilter(ws, 0, 0, lastRow, lastCol);
  return {};
}

Status Workbook::close() {
  lxw_error e = workbook_close(std::exchange(wb_, nullptr));
  if (e != LXW_NO_ERROR) return fail(reason(e));
  return {};
}

}  // namespace domus::xlsx
