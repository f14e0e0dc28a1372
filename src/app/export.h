#pragma once
// The spreadsheet export: which sheets a kind writes, and the workbook for them.
#include <string>

#include "base/os.h"
#include "base/result.h"
#include "store/store.h"

namespace domus {

// True for the kinds ExportData accepts: "all", "houses", "tenants", "bills" (exactly).
bool isExportKind(const std::string& kind);

// Loads the kind's lists from the store and writes their sheets to a workbook at path (a failure
// leaves a partial file there for the caller to discard). Bills take their status by reminderDays.
Status writeExport(Store& store, const std::string& kind, const std::string& path, int64_t reminderDays);
// The same into an open, empty file, which it closes.
Status writeExport(Store& store, const std::string& kind, Fd out, int64_t reminderDays);

}  // namespace domus
