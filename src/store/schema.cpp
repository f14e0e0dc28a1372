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

    // 3: the policy of the automatic backups, and the job's last result (written by the job only).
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
};

}  // namespace

std::span<const char* const> schemaSteps() { return kSchemaSteps; }

int64_t Store::SchemaVersion() { return std::ssize(kSchemaSteps); }

}  // namespace domus
