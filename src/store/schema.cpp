#include "store/remind_defaults.h"
#include "store/store.h"

namespace domus {
namespace {

// The schema, as steps run in order at every open; user_version holds the number of the last one
// a file has had. The rules that keep every file, old or new, openable by every later version:
// - a step uses only CREATE TABLE/INDEX/TRIGGER IF NOT EXISTS and INSERT OR IGNORE, so running it
//   again on a file that already has it changes nothing;
// - steps are only ever appended: a step that has shipped is never edited, reordered or removed;
// - an existing table never gains a column (no ALTER): new data lives in a new table keyed by the
//   existing ids.
constexpr const char* kSchemaSteps[] = {
    // 1: the tables, their indexes, and the indexes for the ledger month and the dashboard.
    R"sql(
CREATE TABLE IF NOT EXISTS sys_user (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'user',
  is_disabled INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS house (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  building_name TEXT NOT NULL,
  room_no TEXT NOT NULL,
  room_type TEXT NOT NULL DEFAULT '单间',
  area REAL NOT NULL DEFAULT 0,
  rent_price REAL NOT NULL DEFAULT 0,
  deposit REAL NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'vacant',
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_house_unique ON house(building_name, room_no);
CREATE TABLE IF NOT EXISTS tenant (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  house_id INTEGER NOT NULL REFERENCES house(id) ON DELETE RESTRICT,
  name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  id_card TEXT NOT NULL DEFAULT '',
  checkin_date TEXT NOT NULL DEFAULT '',
  expire_date TEXT NOT NULL DEFAULT '',
  pay_cycle TEXT NOT NULL DEFAULT '月付',
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_tenant_house ON tenant(house_id);
CREATE TABLE IF NOT EXISTS tenant_attachment (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id INTEGER NOT NULL REFERENCES tenant(id) ON DELETE CASCADE,
  file_name TEXT NOT NULL,
  file_path TEXT NOT NULL,
  file_type TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_attachment_tenant ON tenant_attachment(tenant_id);
CREATE TABLE IF NOT EXISTS rent_bill (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id INTEGER NOT NULL REFERENCES tenant(id) ON DELETE CASCADE,
  bill_month TEXT NOT NULL,
  rent_fee REAL NOT NULL DEFAULT 0,
  water_fee REAL NOT NULL DEFAULT 0,
  elec_fee REAL NOT NULL DEFAULT 0,
  other_fee REAL NOT NULL DEFAULT 0,
  total_fee REAL NOT NULL DEFAULT 0,
  is_paid INTEGER NOT NULL DEFAULT 0,
  paid_time TEXT NOT NULL DEFAULT '',
  due_date TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  UNIQUE (tenant_id, bill_month)
);
CREATE INDEX IF NOT EXISTS idx_bill_tenant ON rent_bill(tenant_id);
CREATE INDEX IF NOT EXISTS idx_bill_month ON rent_bill(bill_month);
CREATE TABLE IF NOT EXISTS repair_record (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  house_id INTEGER NOT NULL REFERENCES house(id) ON DELETE RESTRICT,
  content TEXT NOT NULL,
  cost REAL NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'pending',
  create_user TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_repair_house ON repair_record(house_id);
CREATE TABLE IF NOT EXISTS finance_record (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT NOT NULL,
  amount REAL NOT NULL DEFAULT 0,
  subject TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_finance_created ON finance_record(created_at);
CREATE TABLE IF NOT EXISTS sys_config (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  config_key TEXT NOT NULL UNIQUE,
  config_value TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT ''
);
-- Indexes for the ledger month and the dashboard, added to existing files at the next open.
-- LIKE is case-insensitive, so only an index in NOCASE order can serve the month prefix.
CREATE INDEX IF NOT EXISTS idx_finance_created_nocase ON finance_record(created_at COLLATE NOCASE);
-- The unpaid bills in due-date order, without reading the paid ones.
CREATE INDEX IF NOT EXISTS idx_bill_unpaid_due ON rent_bill(due_date) WHERE is_paid = 0;
CREATE INDEX IF NOT EXISTS idx_tenant_expire ON tenant(expire_date);
)sql",

    // 2: a collected bill's income entry, by id, so an edited remark still finds it. A ledger entry
    // deleted by hand takes its link with it.
    R"sql(
CREATE TABLE IF NOT EXISTS bill_income(bill_id INTEGER PRIMARY KEY REFERENCES rent_bill(id) ON DELETE CASCADE, finance_id INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS idx_bill_income_finance ON bill_income(finance_id);
CREATE TRIGGER IF NOT EXISTS trg_bill_income_unlink AFTER DELETE ON finance_record
BEGIN
  DELETE FROM bill_income WHERE finance_id = OLD.id;
END;
)sql",
    // 3: water and electricity from meter readings: the default unit prices, which houses are
    // metered, the readings, and the calculation each bill carries (with the bill; readings and
    // settings go with the house). Links to readings are plain ids, so deleting a house never meets
    // a new refusal.
    R"sql(
INSERT OR IGNORE INTO sys_config(config_key, config_value, remark) VALUES
  ('meter_water_price', '', '水费单价（元/吨）'),
  ('meter_elec_price', '', '电费单价（元/度）');
CREATE TABLE IF NOT EXISTS house_meter (
  house_id INTEGER PRIMARY KEY REFERENCES house(id) ON DELETE CASCADE,
  water_metered INTEGER NOT NULL DEFAULT 0,
  elec_metered INTEGER NOT NULL DEFAULT 0,
  water_price_own INTEGER NOT NULL DEFAULT 0,
  water_price REAL NOT NULL DEFAULT 0,
  elec_price_own INTEGER NOT NULL DEFAULT 0,
  elec_price REAL NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS meter_reading (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  house_id INTEGER NOT NULL REFERENCES house(id) ON DELETE CASCADE,
  reading_date TEXT NOT NULL,
  bill_month TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL DEFAULT 'regular',
  water_reading REAL NOT NULL DEFAULT 0,
  elec_reading REAL NOT NULL DEFAULT 0,
  water_reset INTEGER NOT NULL DEFAULT 0,
  water_old_final REAL NOT NULL DEFAULT 0,
  water_new_start REAL NOT NULL DEFAULT 0,
  elec_reset INTEGER NOT NULL DEFAULT 0,
  elec_old_final REAL NOT NULL DEFAULT 0,
  elec_new_start REAL NOT NULL DEFAULT 0,
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_reading_house_date ON meter_reading(house_id, reading_date, id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_reading_house_month ON meter_reading(house_id, bill_month) WHERE bill_month <> '';
CREATE TABLE IF NOT EXISTS bill_meter (
  bill_id INTEGER PRIMARY KEY REFERENCES rent_bill(id) ON DELETE CASCADE,
  reading_id INTEGER NOT NULL,
  prev_reading_id INTEGER NOT NULL,
  prev_date TEXT NOT NULL,
  cur_date TEXT NOT NULL,
  water_prev REAL NOT NULL DEFAULT 0,
  water_cur REAL NOT NULL DEFAULT 0,
  water_usage REAL NOT NULL DEFAULT 0,
  water_price REAL NOT NULL DEFAULT 0,
  water_fee REAL NOT NULL DEFAULT 0,
  water_reset INTEGER NOT NULL DEFAULT 0,
  elec_prev REAL NOT NULL DEFAULT 0,
  elec_cur REAL NOT NULL DEFAULT 0,
  elec_usage REAL NOT NULL DEFAULT 0,
  elec_price REAL NOT NULL DEFAULT 0,
  elec_fee REAL NOT NULL DEFAULT 0,
  elec_reset INTEGER NOT NULL DEFAULT 0,
  before_water_fee REAL NOT NULL DEFAULT 0,
  before_elec_fee REAL NOT NULL DEFAULT 0,
  applied_at TEXT NOT NULL,
  applied_by TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_bill_meter_reading ON bill_meter(reading_id);
CREATE INDEX IF NOT EXISTS idx_bill_meter_prev ON bill_meter(prev_reading_id);
)sql",
    // 4: rent reminder texts: the two templates and the pay line, and a log of each copy, which goes
    // with its bill.
    R"sql(
CREATE TABLE IF NOT EXISTS remind_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  bill_id INTEGER NOT NULL REFERENCES rent_bill(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  copied_at TEXT NOT NULL,
  copied_by TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_remind_bill ON remind_log(bill_id);
INSERT OR IGNORE INTO sys_config(config_key, config_value, remark) VALUES
  ('remind_tpl_overdue', ')sql" DOMUS_REMIND_OVERDUE_DEFAULT R"sql(', '逾期催租模板'),
  ('remind_tpl_upcoming', ')sql" DOMUS_REMIND_UPCOMING_DEFAULT R"sql(', '即将到期提醒模板'),
  ('remind_pay_info', '', '收款方式说明');
)sql",
    // 5: receipts: numbered once issued and never changed. No foreign key to rent_bill, since a
    // receipt outlives its bill: taking a collection back or deleting the bill (also through its
    // tenant's cascade) voids the receipt through the triggers, so the bill's own code knows nothing
    // of receipts.
    R"sql(
INSERT OR IGNORE INTO sys_config(config_key, config_value, remark) VALUES
  ('receipt_title', '', '收据抬头'), ('receipt_prefix', 'SJ', '收据编号前缀'),
  ('receipt_payee', '', '收款人（空=当前登录用户名）'), ('receipt_paper', 'a5', '收据纸张 a5 / a4x2'),
  ('receipt_open_after', '1', '保存收据后自动打开');
CREATE TABLE IF NOT EXISTS receipt (
  id            INTEGER PRIMARY KEY AUTOINCREMENT,
  receipt_no    TEXT NOT NULL UNIQUE,
  kind          TEXT NOT NULL DEFAULT 'bill',
  ref_id        INTEGER NOT NULL,
  tenant_id     INTEGER NOT NULL,
  tenant_name   TEXT NOT NULL,
  house_name    TEXT NOT NULL,
  bill_month    TEXT NOT NULL DEFAULT '',
  rent_fee      REAL NOT NULL DEFAULT 0,
  water_fee     REAL NOT NULL DEFAULT 0,
  elec_fee      REAL NOT NULL DEFAULT 0,
  other_fee     REAL NOT NULL DEFAULT 0,
  total_fee     REAL NOT NULL,
  total_upper   TEXT NOT NULL,
  water_detail  TEXT NOT NULL DEFAULT '',
  elec_detail   TEXT NOT NULL DEFAULT '',
  paid_date     TEXT NOT NULL,
  pay_method    TEXT NOT NULL DEFAULT '',
  payee         TEXT NOT NULL,
  remark        TEXT NOT NULL DEFAULT '',
  status        TEXT NOT NULL DEFAULT 'valid',
  void_reason   TEXT NOT NULL DEFAULT '',
  voided_at     TEXT NOT NULL DEFAULT '',
  print_count   INTEGER NOT NULL DEFAULT 0,
  last_printed_at TEXT NOT NULL DEFAULT '',
  issued_at     TEXT NOT NULL,
  issued_by     TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_receipt_ref ON receipt(kind, ref_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_receipt_one_valid ON receipt(kind, ref_id) WHERE status = 'valid';
CREATE INDEX IF NOT EXISTS idx_receipt_month ON receipt(bill_month);
CREATE TABLE IF NOT EXISTS receipt_seq (year TEXT PRIMARY KEY, last_no INTEGER NOT NULL);
CREATE TRIGGER IF NOT EXISTS trg_receipt_void_on_unpay AFTER UPDATE OF is_paid ON rent_bill
WHEN OLD.is_paid = 1 AND NEW.is_paid = 0 BEGIN
  UPDATE receipt SET status = 'void', void_reason = '取消收租',
         voided_at = strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')
   WHERE kind = 'bill' AND ref_id = OLD.id AND status = 'valid';
END;
CREATE TRIGGER IF NOT EXISTS trg_receipt_void_on_delete AFTER DELETE ON rent_bill BEGIN
  UPDATE receipt SET status = 'void', void_reason = '账单已删除',
         voided_at = strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')
   WHERE kind = 'bill' AND ref_id = OLD.id AND status = 'valid';
END;
)sql",
    // 6: the policy of the automatic backups, and the job's last result (written by the job only).
    // Without remarks: on a settings table that lacks the column, the default row reports it.
    R"sql(
INSERT OR IGNORE INTO sys_config(config_key, config_value) VALUES
  ('auto_backup_enabled',    '1'),
  ('auto_backup_on_exit',    '0'),
  ('auto_backup_keep_days',  '7'),
  ('auto_backup_keep_weeks', '4'),
  ('auto_backup_dir',        ''),
  ('auto_backup_last',       ''),
  ('auto_backup_error',      '');
)sql",
    // 7: deposits, move-out settlements, the archive of tenants who left, and contract renewals
    // with their rent schedule. Deposits, settlements and the archive carry their own copies of
    // names and amounts and no foreign key to tenant or bill: they outlive both, and no delete of a
    // tenant or bill meets a new refusal. Contracts and rent marks mean nothing without their row.
    R"sql(
INSERT OR IGNORE INTO sys_config(config_key, config_value, remark) VALUES ('deposit_to_ledger', '1', '押金记入收支台账');
CREATE TABLE IF NOT EXISTS tenant_deposit (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id INTEGER NOT NULL, tenant_name TEXT NOT NULL, house_name TEXT NOT NULL,
  amount REAL NOT NULL, received_date TEXT NOT NULL, pay_method TEXT NOT NULL DEFAULT '',
  finance_id INTEGER NOT NULL DEFAULT 0,
  settlement_id INTEGER NOT NULL DEFAULT 0,
  remark TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, created_by TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_deposit_tenant ON tenant_deposit(tenant_id);
CREATE TABLE IF NOT EXISTS moveout_settlement (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id INTEGER NOT NULL, tenant_name TEXT NOT NULL,
  house_id INTEGER NOT NULL, house_name TEXT NOT NULL,
  moveout_date TEXT NOT NULL,
  deposit_held REAL NOT NULL, deduct_total REAL NOT NULL, return_total REAL NOT NULL,
  refund_amount REAL NOT NULL, shortfall REAL NOT NULL,
  shortfall_received INTEGER NOT NULL DEFAULT 0, debt_amount REAL NOT NULL DEFAULT 0,
  refund_method TEXT NOT NULL DEFAULT '', refund_finance_id INTEGER NOT NULL DEFAULT 0,
  remark TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, created_by TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS settlement_line (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  settlement_id INTEGER NOT NULL REFERENCES moveout_settlement(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  treatment TEXT NOT NULL DEFAULT 'deduct',
  description TEXT NOT NULL DEFAULT '', amount REAL NOT NULL,
  bill_id INTEGER NOT NULL DEFAULT 0, bill_month TEXT NOT NULL DEFAULT '',
  reading_id INTEGER NOT NULL DEFAULT 0,
  finance_id INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_settlement_line ON settlement_line(settlement_id);
CREATE INDEX IF NOT EXISTS idx_settlement_line_reading ON settlement_line(reading_id) WHERE reading_id <> 0;
CREATE TABLE IF NOT EXISTS tenant_archive (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id INTEGER NOT NULL, name TEXT NOT NULL, phone TEXT NOT NULL, id_card TEXT NOT NULL,
  house_id INTEGER NOT NULL, house_name TEXT NOT NULL,
  checkin_date TEXT NOT NULL, expire_date TEXT NOT NULL, pay_cycle TEXT NOT NULL,
  moveout_date TEXT NOT NULL, settlement_id INTEGER NOT NULL,
  bills_json TEXT NOT NULL, contracts_json TEXT NOT NULL, attachments_json TEXT NOT NULL,
  archived_at TEXT NOT NULL, archived_by TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_archive_house ON tenant_archive(house_id);
CREATE TABLE IF NOT EXISTS tenant_contract (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id INTEGER NOT NULL REFERENCES tenant(id) ON DELETE CASCADE,
  kind TEXT NOT NULL DEFAULT 'renewal',
  start_date TEXT NOT NULL DEFAULT '', end_date TEXT NOT NULL DEFAULT '',
  rent REAL NOT NULL DEFAULT 0,
  rent_from_month TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, created_by TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_contract_tenant ON tenant_contract(tenant_id, rent_from_month);
CREATE TABLE IF NOT EXISTS bill_rent_adjust (
  bill_id INTEGER PRIMARY KEY REFERENCES rent_bill(id) ON DELETE CASCADE,
  contract_id INTEGER NOT NULL, old_rent REAL NOT NULL, new_rent REAL NOT NULL,
  applied_at TEXT NOT NULL
);
)sql",
    // 8: deposit and refund receipts share the receipt table and its numbers. A deposit record that
    // is deleted voids its receipt, as a deleted bill does; settlements are never deleted.
    R"sql(
CREATE TRIGGER IF NOT EXISTS trg_receipt_void_on_deposit_delete AFTER DELETE ON tenant_deposit BEGIN
  UPDATE receipt SET status = 'void', void_reason = '押金记录已删除',
         voided_at = strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')
   WHERE kind = 'deposit' AND ref_id = OLD.id AND status = 'valid';
END;
)sql",
};

}  // namespace

std::span<const char* const> schemaSteps() { return kSchemaSteps; }

int64_t Store::SchemaVersion() { return std::ssize(kSchemaSteps); }

}  // namespace domus
