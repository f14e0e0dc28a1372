#pragma once
// The spreadsheet exports: which sheets a kind writes, and the workbook for them. ExportData writes
// the register's sheets; ExportExtra (export_extra.cpp) those of the later features, through the
// same sheet writer and the same way to the file.
#include <functional>
#include <string>
#include <vector>

#include "app/workbook.h"
#include "base/os.h"
#include "base/result.h"
#include "store/store.h"

namespace domus {

class App;

// True for the kinds ExportData accepts: "all", "houses", "tenants", "bills" (exactly).
bool isExportKind(const std::string& kind);

// Loads the kind's lists from the store and writes their sheets to a workbook at path (a failure
// leaves a partial file there for the caller to discard). Bills take their status by reminderDays.
Status writeExport(Store& store, const std::string& kind, const std::string& path, int64_t reminderDays);
// The same into an open, empty file, which it closes.
Status writeExport(Store& store, const std::string& kind, Fd out, int64_t reminderDays);

// One sheet from a list the store loaded, each element turned into a row by toRow; a list that
// failed to load is the answer.
template <class T, class ToRow>
Status writeListSheet(xlsx::Workbook& wb, const std::string& name, const std::vector<std::string>& headers,
                      const Result<std::vector<T>>& list, ToRow toRow) {
  if (!list) return std::unexpected(list.error());
  return wb.writeSheet(
      name, headers, xlsx::Rows{list->size(), [&](size_t i, std::vector<xlsx::Cell>& row) { toRow((*list)[i], row); }});
}

// Asks the desktop where to save (the export dialog, suggestedName offered), then has write fill a
// workbook through the open, empty file it is given; the file takes the chosen name only once
// whole. Empty text when the user cancels; else the path saved.
Result<std::string> saveWorkbookAs(App& app, const std::string& suggestedName,
                                   const std::function<Status(Store& store, Fd out)>& write);

}  // namespace domus
