// The spreadsheet export.
#include "app/export.h"

#include "app/app.h"
#include "app/safe_file.h"
#include "app/workbook.h"
#include "text/text.h"

namespace domus {
namespace {

using xlsx::Cell;

// Any status not named here, including an empty one, is shown as vacant.
std::string houseStatusText(const std::string& s) {
  if (s == "rented") return "已出租";
  if (s == "repairing") return "维修中";
  return "空置";
}

// Cells meet headings by position only: nine headings, nine cells. Adding or moving a column means
// changing both lists together; the same holds for the other sheets.
Status housesSheet(Store& store, xlsx::Workbook& wb) {
  return writeListSheet(
      wb, "房源", {"楼栋", "房号", "户型", "面积(㎡)", "月租金(元)", "押金(元)", "状态", "当前租客", "备注"},
      store.ListHouses("", "all"), [](const House& h, std::vector<Cell>& row) {
        row = {h.BuildingName, h.RoomNo, h.RoomType, h.Area, h.RentPrice, h.Deposit, houseStatusText(h.Status),
               h.TenantName,   h.Remark};
      });
}

Status tenantsSheet(Store& store, xlsx::Workbook& wb) {
  return writeListSheet(
      wb, "租客", {"姓名", "联系电话", "身份证号", "房源", "入住日期", "到期日期", "付款周期", "押金(元)", "附件数"},
      store.ListTenants("", 0), [](const Tenant& t, std::vector<Cell>& row) {
        row = {t.Name,       t.Phone,    t.IDCard,  t.HouseName,      t.CheckinDate,
               t.ExpireDate, t.PayCycle, t.Deposit, t.AttachmentCount};
      });
}

// The fallback covers a bill that is neither paid, overdue nor within the reminder window, as well
// as any unknown value.
std::string billStatusText(const std::string& s) {
  if (s == "paid") return "已收租";
  if (s == "overdue") return "欠费";
  if (s == "upcoming") return "即将到期";
  return "未收租";
}

// Anything but "done" and "processing" reads as pending.
std::string repairStatusText(const std::string& s) {
  if (s == "done") return "已完成";
  if (s == "processing") return "处理中";
  return "待处理";
}

// Bills carry the status the screen shows, by the settings' reminder window.
Status billsSheet(Store& store, xlsx::Workbook& wb, int64_t reminderDays) {
  return writeListSheet(
      wb, "租金账单",
      {"账期", "房源", "租客", "电话", "租金", "水费", "电费", "其他", "合计", "状态", "应收日期", "收款日期"},
      store.ListBills(BillFilter{}, reminderDays), [](const Bill& b, std::vector<Cell>& row) {
        row = {b.BillMonth, b.HouseName, b.TenantName, b.Phone,    b.RentFee,
               b.WaterFee,  b.ElecFee,   b.OtherFee,   b.TotalFee, billStatusText(b.Status),
               b.DueDate,   b.PaidTime};
      });
}

Status repairsSheet(Store& store, xlsx::Workbook& wb) {
  return writeListSheet(wb, "报修记录", {"房源", "报修内容", "状态", "维修费用", "登记人", "创建时间"},
                        store.ListRepairs("", "all"), [](const Repair& r, std::vector<Cell>& row) {
                          row = {r.HouseName, r.Content, repairStatusText(r.Status), r.Cost, r.CreateUser, r.CreatedAt};
                        });
}

Status financesSheet(Store& store, xlsx::Workbook& wb) {
  return writeListSheet(
      wb, "收支台账", {"日期", "类型", "金额", "事项", "备注"}, store.ListFinances("", "all", ""),
      [](const Finance& f, std::vector<Cell>& row) {
        // Every type other than "income" is written as an expense.
        row = {f.CreatedAt, std::string(f.Type == "income" ? "收入" : "支出"), f.Amount, f.Subject, f.Remark};
      });
}

// One signature for all sheets lets them sit in a single table; the lambdas in kSheets drop
// reminderDays, which only the bills sheet uses.
struct SheetKind {
  const char* kind;  // the narrowest kind that writes it; "all" writes every sheet
  Status (*write)(Store&, xlsx::Workbook&, int64_t reminderDays);
};

// In the workbook's order.
constexpr SheetKind kSheets[] = {
    {"houses", [](Store& s, xlsx::Workbook& wb, int64_t) { return housesSheet(s, wb); }},
    {"tenants", [](Store& s, xlsx::Workbook& wb, int64_t) { return tenantsSheet(s, wb); }},
    {"bills", &billsSheet},
    {"all", [](Store& s, xlsx::Workbook& wb, int64_t) { return repairsSheet(s, wb); }},
    {"all", [](Store& s, xlsx::Workbook& wb, int64_t) { return financesSheet(s, wb); }},
};

// Takes the workbook still wrapped in its Result, so both writeExport overloads can pass on what
// create returned and a failed creation is reported here once. The first sheet that fails ends the
// run without close().
Status writeSheets(Store& store, const std::string& kind, Result<xlsx::Workbook> wb, int64_t reminderDays) {
  if (!wb) return std::unexpected(wb.error());
  for (const auto& s : kSheets) {
    // "bills" writes the bills sheet alone, while "all" writes all five. Repairs and finances are
    // listed under "all", so no narrower kind matches them.
    if (kind != "all" && kind != s.kind) continue;
    if (auto ok = s.write(store, *wb, reminderDays); !ok) return ok;
  }
  // The result of closing is the result of the export, so a failure at this last step is still
  // reported.
  return wb->close();
}

}  // namespace

// An unknown kind would match no entry in kSheets and produce a workbook with no sheets, so it has
// to be refused beforehand. A new narrow kind must be added both here and in the table.
bool isExportKind(const std::string& kind) {
  return kind == "all" || kind == "houses" || kind == "tenants" || kind == "bills";
}

Status writeExport(Store& store, const std::string& kind, const std::string& path, int64_t reminderDays) {
  return writeSheets(store, kind, xlsx::Workbook::create(path), reminderDays);
}

Status writeExport(Store& store, const std::string& kind, Fd out, int64_t reminderDays) {
  return writeSheets(store, kind, xlsx::Workbook::create(std::move(out)), reminderDays);
}

// Returns the saved path, or an empty string when the dialog gave no file name, which is not an
// error. The writer fills a pending file beside the target, and only commit puts it in place.
Result<std::string> saveWorkbookAs(App& app, const std::string& suggestedName,
                                   const std::function<Status(Store& store, Fd out)>& write) {
  if (!app.ctx()) return fail(kNoDialog);
  auto chosen =
      app.ctx()->saveFileDialog("导出数据", suggestedName, FileFilter{"Excel 工作簿 (*.xlsx)", "*.xlsx"}, "xlsx");
  if (!chosen) return std::unexpected(chosen.error());
  if (text::Trim(*chosen).empty()) return std::string();
  const std::string path = withSuffix(*chosen, ".xlsx");

  auto store = app.requireStore();
  if (!store) return std::unexpected(store.error());
  auto pending = PendingFile::beside(path);
  if (!pending) return fail("保存 Excel 失败", pending.error());
  // The writer takes ownership of the descriptor it is given, while pending needs its own for the
  // commit, so it gets a duplicate.
  auto out = pending->duplicate();
  if (!out) return fail("保存 Excel 失败", out.error());
  // Leaving here skips the commit, so a failed export does not replace a file already at the
  // chosen path. The writer's error is passed on unchanged.
  if (auto ok = write(**store, std::move(*out)); !ok) return std::unexpected(ok.error());
  if (auto ok = pending->commit(); !ok) return fail("保存 Excel 失败", ok.error());
  return path;
}

// The kind is checked before the dialog opens, so nobody picks a file name for an export that will
// be refused. The reminder window is read inside the callback, from the same store the sheets are
// written from.
Result<std::string> App::ExportData(const SessionUser&, const std::string& kind) {
  if (!isExportKind(kind)) return fail("导出类型不正确");
  return saveWorkbookAs(*this, "寓衡簿数据_" + fileNameStamp(false) + ".xlsx", [&](Store& store, Fd out) {
    return writeExport(store, kind, std::move(out), reminderDays(store));
  });
}

}  // namespace domus
