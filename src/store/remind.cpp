// Reminder texts: the templates and payment line in the settings table, and the log of copies.
#include <string>

#include "store/dates.h"
#include "store/remind_defaults.h"
#include "store/store.h"

namespace domus {
namespace {

// These keys are shared by the read and the save below, and the schema step inserts rows under the
// same strings. Changing one here would leave texts already saved under the old key unread.
constexpr const char* kOverdueKey = "remind_tpl_overdue";
constexpr const char* kUpcomingKey = "remind_tpl_upcoming";
constexpr const char* kPayInfoKey = "remind_pay_info";

}  // namespace

const char* const kDefaultOverdueTemplate = DOMUS_REMIND_OVERDUE_DEFAULT;
const char* const kDefaultUpcomingTemplate = DOMUS_REMIND_UPCOMING_DEFAULT;

// IN over the ids' own list: the engine looks each one up in the bill index, whatever the log's size.
const char* const kRemindStatsSql =
    "SELECT bill_id, COUNT(*), MAX(copied_at) FROM remind_log "
    "WHERE bill_id IN (SELECT value FROM json_each(?)) GROUP BY bill_id ORDER BY bill_id";

Result<ReminderTemplates> Store::GetReminderTemplates() {
  auto l = lease();
  auto st = l.query("SELECT config_key, config_value FROM sys_config WHERE config_key IN (?, ?, ?)", kOverdueKey,
                    kUpcomingKey, kPayInfoKey);
  if (!st) return std::unexpected(st.error());
  // The defaults go in first and rows overwrite them, so a missing row yields the shipped
  // template, or an empty payment line. A row holding an empty value still replaces the default.
  ReminderTemplates t{.Overdue = kDefaultOverdueTemplate, .Upcoming = kDefaultUpcomingTemplate, .PayInfo = {}};
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return t;
    std::string key = st->text(0);
    // The query selects just three keys, so the last branch can only be the payment line. A fourth
    // key in the IN list would need its own branch, or it would overwrite PayInfo.
    if (key == kOverdueKey)
      t.Overdue = st->text(1);
    else if (key == kUpcomingKey)
      t.Upcoming = st->text(1);
    else
      t.PayInfo = st->text(1);
  }
}

// Saves the three texts in one transaction: the commit is reached only after every write has
// succeeded.
Status Store::SaveReminderTemplates(const ReminderTemplates& t) {
  auto l = lease();
  auto tx = db::Tx::begin(l);
  if (!tx) return std::unexpected(tx.error());
  for (auto [key, value] :
       {std::pair{kOverdueKey, &t.Overdue}, {kUpcomingKey, &t.Upcoming}, {kPayInfoKey, &t.PayInfo}}) {
    // The update touches config_value alone, so an existing row keeps its remark.
    auto ok = l.run(
        "INSERT INTO sys_config(config_key, config_value) VALUES(?, ?) "
        "ON CONFLICT(config_key) DO UPDATE SET config_value=excluded.config_value",
        key, *value);
    if (!ok) return ok;
  }
  return tx->commit();
}

Status Store::LogReminderCopy(int64_t billId, const std::string& kind, const std::string& copiedBy) {
  // Selecting from rent_bill makes the insert depend on the bill: an id with no bill yields no row
  // to insert, so the log's foreign key is not violated.
  return lease().run(
      "INSERT INTO remind_log(bill_id, kind, copied_at, copied_by) "
      "SELECT id, ?, ?, ? FROM rent_bill WHERE id = ?",
      kind, dates::Now(), copiedBy, billId);
}

// Bills never copied have no entry in the result, and a repeated id gives one entry. Rows come in
// bill id order, not in the order of the argument, so callers must match them by BillID.
Result<std::vector<RemindStat>> Store::ListRemindStats(const std::vector<int64_t>& billIds) {
  if (billIds.empty()) return std::vector<RemindStat>{};
  // The ids travel as one JSON array parameter, so the SQL text stays the same for any number of
  // them: 7 and 12 become "[7,12]".
  std::string ids = "[";
  for (size_t i = 0; i < billIds.size(); ++i) {
    if (i) ids += ',';
    ids += std::to_string(billIds[i]);
  }
  ids += ']';
  auto l = lease();
  auto st = l.query(kRemindStatsSql, ids);
  if (!st) return std::unexpected(st.error());
  return st->collect([](const db::Stmt& s) {
    return RemindStat{.BillID = s.int64(0), .Count = s.int64(1), .LastCopiedAt = s.text(2)};
  });
}

}  // namespace domus
