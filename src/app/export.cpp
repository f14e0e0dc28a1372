// The spreadsheet export.
#include "app/export.h"

#include "app/app.h"
#include "app/safe_file.h"
#include "app/workbook.h"
#include "text/text.h"

namespace domus {
namespace {

using xlsx::Cell;

std::string houseStatusText(const std::string& s) {
  if (s == "rented") return "已出租";
  if (s == "repairing") return "维修中";
  return "空置";
}

// One sheet: its list loaded from the store, each element turned into a row.
template <class T, class ToRow>
Status sheet(xlsx::Workbook& wb, const std::string& name, const std::vector<std::string>& headers,
             const Result<std::vector<T>>& list, ToRow toRow) {
  if (!list) return std::unexpected(list.error());
  return wb.writeSheet(name, headers,
                       xlsx::Rows{list->size(), [&](size_t i, std::vector<Cell>& row) { toRow((*list)[i], row); }});
}

Status housesSheet(Store& store, xlsx::Workbook& wb) {
  return sheet(wb, "房源", {"楼栋", "房号", "户型", "面积(㎡)", "月租金(元)", "押金(元)", "状态", "当前租客", "备注"},
               store.ListHouses("", "all"), [](const House& h, std::vector<Cell>& row) {
                 row = {h.BuildingName, h.RoomNo, h.RoomType, h.Area, h.RentPrice, h.Deposit,
                        houseStatusText(h.Status), h.TenantName, h.Remark};
               });
}

Status tenantsSheet(Store& store, xlsx::Workbook& wb) {
  return sheet(wb, "租客", {"姓名", "联系电话", "身份证号", "房源", "入住日期", "到期日期", "付款周期", "押金(元)", "附件数"},
               store.ListTenants("", 0), [](const Tenant& t, std::vector<Cell>& row) {
                 row = {t.Name, t.Phone, t.IDCard, t.HouseName, t.CheckinDate, t.ExpireDate, t.PayCycle, t.Deposit,
                        t.AttachmentCount};
               });
}

struct SheetKind {
  const char* kind;  // the narrowest kind that writes it; "all" writes every sheet
  Status (*write)(Store&, xlsx::Workbook&);
};

// In the workbook's order.
constexpr SheetKind kSheets[] = {
    {"houses", &housesSheet},
    {"tenants", &tenantsSheet},
};

}  // namespace

bool isExportKind(const std::string& kind) {
  return kind == "all" || kind == "houses" || kind == "tenants" || kind == "bills";
}

Status writeExport(Store& store, const std::string& kind, const std::string& path, bool constantMemory) {
  auto wb = xlsx::Workbook::create(path, constantMemory);
  if (!wb) return fail("保存 Excel 失败", wb.error());
  for (const auto& s : kSheets) {
    if (kind != "all" && kind != s.kind) continue;
    if (auto ok = s.write(store, *wb); !ok) return ok;
  }
  if (auto ok = wb->close(); !ok) return fail("保存 Excel 失败", ok.error());
  return {};
}

Result<std::string> App::ExportData(const std::string& kind) {
  {
    auto caller = requireAdmin();
    if (!caller) return std::unexpected(caller.error());
  }  // the store is not held while the dialog is open
  if (!isExportKind(kind)) return fail("导出类型不正确");
  if (!ctx_) return fail("无法显示文件对话框");
  auto chosen = ctx_->saveFileDialog("导出数据", "寓衡簿数据_" + fileNameStamp(false) + ".xlsx", FileFilter{"Excel 工作簿 (*.xlsx)", "*.xlsx"}, "xlsx");
  if (!chosen) return std::unexpected(chosen.error());
  if (text::Trim(*chosen).empty()) return std::string();
  const std::string path = withSuffix(*chosen, ".xlsx");

  auto store = requireStore();
  if (!store) return std::unexpected(store.error());
  auto pending = PendingFile::beside(path);
  if (!pending) return fail("保存 Excel 失败", pending.error());
  if (auto ok = writeExport(**store, kind, pending->path(), true); !ok) return std::unexpected(ok.error());
  if (auto ok = pending->commit(); !ok) return fail("保存 Excel 失败", ok.error());
  return path;
}

}  // namespace domus
