// The companion export: the data of the features beyond the register, in sheets of their own, so
// the register's export keeps exactly its own kinds and sheets.
#include "app/app.h"
#include "app/export.h"
#include "app/receipt.h"
#include "app/safe_file.h"

namespace domus {
namespace {

using xlsx::Cell;

// Any kind but these two, an empty or unknown one included, is shown as an ordinary reading.
std::string readingKindText(const std::string& kind) {
  if (kind == "baseline") return "起始读数";
  if (kind == "moveout") return "退租读数";
  return "抄表";
}

std::string resetText(const MeterReading& r) {
  if (r.WaterReset && r.ElecReset) return "水表、电表";
  if (r.WaterReset) return "水表";
  if (r.ElecReset) return "电表";
  return "";
}

// A list that failed to load passes into writeListSheet as it is and comes back as this function's
// error, with no sheet begun.
Status readingsSheet(Store& store, xlsx::Workbook& wb) {
  // The 13 headers and the 13 cells of the row below are matched by position alone, so a column is
  // added or moved in both.
  return writeListSheet(wb, "抄表记录",
                        {"房源", "抄表日期", "账期", "类型", "水表读数", "电表读数", "用水量(吨)", "用电量(度)",
                         "换表/归零", "计费账期", "备注", "登记人", "登记时间"},
                        store.ListReadings(0, ""), [](const MeterReading& r, std::vector<Cell>& row) {
                          row = {r.HouseName,    r.ReadingDate, r.BillMonth,  readingKindText(r.Kind),
                                 r.WaterReading, r.ElecReading, r.WaterUsage, r.ElecUsage,
                                 resetText(r),   r.BilledMonth, r.Remark,     r.CreatedBy,
                                 r.CreatedAt};
                        });
}

Status depositsSheet(Store& store, xlsx::Workbook& wb) {
  return writeListSheet(
      wb, "押金与退租结算",
      {"租客", "房源", "押金金额", "收款日期", "收款方式", "状态", "结算单号", "备注", "登记人", "登记时间"},
      store.ListDeposits(0, "all"), [](const Deposit& d, std::vector<Cell>& row) {
        // The settlement is looked at first: a settled deposit reads 已结算 even when its tenant has
        // since been deleted. Only an unsettled one depends on TenantExists.
        std::string state = d.SettlementID ? "已结算" : d.TenantExists ? "在押" : "租客已删除，押金未结算";
        row = {d.TenantName,
               d.HouseName,
               d.Amount,
               d.ReceivedDate,
               d.PayMethod,
               state,
               d.SettlementID ? std::to_string(d.SettlementID) : std::string(),
               d.Remark,
               d.CreatedBy,
               d.CreatedAt};
      });
}

Status archiveSheet(Store& store, xlsx::Workbook& wb) {
  return writeListSheet(
      wb, "历史租客", {"姓名", "电话", "房源", "入住日期", "到期日期", "退租日期", "押金", "退还", "欠款", "归档时间"},
      store.ListArchivedTenants(""), [](const ArchivedTenant& a, std::vector<Cell>& row) {
        row = {a.Name,        a.Phone,       a.HouseName, a.CheckinDate, a.ExpireDate,
               a.MoveoutDate, a.DepositHeld, a.Refund,    a.Debt,        a.ArchivedAt};
      });
}

struct ExtraSheet {
  const char* kind;  // the kind that writes it alone; "extra" writes every sheet
  Status (*write)(Store&, xlsx::Workbook&);
};

// In the workbook's order; a feature adds its sheet here.
constexpr ExtraSheet kExtraSheets[] = {
    {"readings", &readingsSheet},
    {"receipts", &receiptsSheet},
    {"deposits", &depositsSheet},
    {"archive", &archiveSheet},
};

// The kinds come from kExtraSheets, so a sheet added to the table is accepted here without a
// further change.
bool isExtraKind(const std::string& kind) {
  if (kind == "extra") return true;
  for (const auto& s : kExtraSheets)
    if (kind == s.kind) return true;
  return false;
}

// Takes over the handle. The kind must have passed isExtraKind, because one that matches no entry
// would write no sheet and raise no error here.
Status writeExtra(Store& store, const std::string& kind, Fd out) {
  auto wb = xlsx::Workbook::create(std::move(out));
  if (!wb) return std::unexpected(wb.error());
  for (const auto& s : kExtraSheets) {
    if (kind != "extra" && kind != s.kind) continue;
    // The first sheet that fails ends the export without close(); saveWorkbookAs gives the chosen
    // name to a whole file only.
    if (auto ok = s.write(store, *wb); !ok) return ok;
  }
  return wb->close();
}

}  // namespace

// The kind is checked before the dialog opens, so a wrong one never makes the user pick a name
// first.
Result<std::string> App::ExportExtra(const SessionUser&, const std::string& kind) {
  if (!isExtraKind(kind)) return fail("导出类型不正确");
  return saveWorkbookAs(*this, "寓衡簿附加数据_" + fileNameStamp(false) + ".xlsx",
                        [&](Store& store, Fd out) { return writeExtra(store, kind, std::move(out)); });
}

}  // namespace domus
