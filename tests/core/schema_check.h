/*
 * Reads the table definitions back from an open SQLite store and compares them, as text, with a
 * fixed list. The expected strings follow the exact form that the queries in the check put
 * together, so the wording of one cannot change without the other. Order counts as well, since
 * whole vectors are compared.
 */
#pragma once
// The eight tables every data file has, column by column. Tables added by later schema steps do not
// disturb the check; a changed column does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store.h"

namespace domus::testing {

// A table without foreign keys has an empty list, which equals the empty result of the foreign key
// query.
struct TableShape {
  const char* name;
  std::vector<std::string> columns;      // name, type, NOT NULL, DEFAULT as the engine reports them
  std::vector<std::string> foreignKeys;  // column -> table(column) ON DELETE action
};

inline const std::vector<TableShape>& registerTables() {
  static const std::vector<TableShape> tables = {
      {"sys_user",
       {"id INTEGER PRIMARY KEY", "username TEXT NOT NULL", "password_hash TEXT NOT NULL",
        "role TEXT NOT NULL DEFAULT 'user'", "is_disabled INTEGER NOT NULL DEFAULT 0", "created_at TEXT NOT NULL"},
       {}},
      {"house",
       {"id INTEGER PRIMARY KEY", "building_name TEXT NOT NULL", "room_no TEXT NOT NULL",
        "room_type TEXT NOT NULL DEFAULT '单间'", "area REAL NOT NULL DEFAULT 0", "rent_price REAL NOT NULL DEFAULT 0",
        "deposit REAL NOT NULL DEFAULT 0", "status TEXT NOT NULL DEFAULT 'vacant'", "remark TEXT NOT NULL DEFAULT ''",
        "created_at TEXT NOT NULL"},
       {}},
      {"tenant",
       {"id INTEGER PRIMARY KEY", "house_id INTEGER NOT NULL", "name TEXT NOT NULL", "phone TEXT NOT NULL DEFAULT ''",
        "id_card TEXT NOT NULL DEFAULT ''", "checkin_date TEXT NOT NULL DEFAULT ''",
        "expire_date TEXT NOT NULL DEFAULT ''", "pay_cycle TEXT NOT NULL DEFAULT '月付'", "created_at TEXT NOT NULL"},
       {"house_id -> house(id) ON DELETE RESTRICT"}},
      {"tenant_attachment",
       {"id INTEGER PRIMARY KEY", "tenant_id INTEGER NOT NULL", "file_name TEXT NOT NULL", "file_path TEXT NOT NULL",
        "file_type TEXT NOT NULL", "created_at TEXT NOT NULL"},
       {"tenant_id -> tenant(id) ON DELETE CASCADE"}},
      {"rent_bill",
       {"id INTEGER PRIMARY KEY", "tenant_id INTEGER NOT NULL", "bill_month TEXT NOT NULL",
        "rent_fee REAL NOT NULL DEFAULT 0", "water_fee REAL NOT NULL DEFAULT 0", "elec_fee REAL NOT NULL DEFAULT 0",
        "other_fee REAL NOT NULL DEFAULT 0", "total_fee REAL NOT NULL DEFAULT 0", "is_paid INTEGER NOT NULL DEFAULT 0",
        "paid_time TEXT NOT NULL DEFAULT ''", "due_date TEXT NOT NULL DEFAULT ''", "created_at TEXT NOT NULL"},
       {"tenant_id -> tenant(id) ON DELETE CASCADE"}},
      {"repair_record",
       {"id INTEGER PRIMARY KEY", "house_id INTEGER NOT NULL", "content TEXT NOT NULL", "cost REAL NOT NULL DEFAULT 0",
        "status TEXT NOT NULL DEFAULT 'pending'", "create_user TEXT NOT NULL DEFAULT ''", "created_at TEXT NOT NULL"},
       {"house_id -> house(id) ON DELETE RESTRICT"}},
      {"finance_record",
       {"id INTEGER PRIMARY KEY", "type TEXT NOT NULL", "amount REAL NOT NULL DEFAULT 0",
        "subject TEXT NOT NULL DEFAULT ''", "remark TEXT NOT NULL DEFAULT ''", "created_at TEXT NOT NULL"},
       {}},
      {"sys_config",
       {"id INTEGER PRIMARY KEY", "config_key TEXT NOT NULL", "config_value TEXT NOT NULL DEFAULT ''",
        "remark TEXT NOT NULL DEFAULT ''"},
       {}},
  };
  return tables;
}

// Every table of the register is there with exactly its columns and foreign keys, and hands out ids that
// are never reused (AUTOINCREMENT).
inline void expectRegisterTables(Store& s) {
  auto l = s.lease();
  // Binds the table name to the single parameter and gathers the first column of the rows. An
  // unknown table yields no rows, so it shows up as a mismatch with the expected list.
  auto rows = [&](const std::string& sql, const char* table) {
    auto st = l.query(sql, table);
    EXPECT_TRUE(st) << sql;
    return st->collect([](const db::Stmt& row) { return row.text(0); }).value_or(std::vector<std::string>{});
  };
  for (const auto& t : registerTables()) {
    // For room_type the parts join to "room_type TEXT NOT NULL DEFAULT '单间'". Joining with a NULL
    // default gives NULL, which IFNULL turns into an empty string; without it the whole text would
    // be lost. Sorting by cid keeps the declared order.
    EXPECT_EQ(rows("SELECT name || ' ' || type || IIF(\"notnull\", ' NOT NULL', '') || "
                   "IFNULL(' DEFAULT ' || dflt_value, '') || IIF(pk, ' PRIMARY KEY', '') "
                   "FROM pragma_table_info(?) ORDER BY cid",
                   t.name),
              t.columns)
        << t.name;
    // The names from, table and to are SQL keywords and must stay quoted to be read as columns.
    EXPECT_EQ(rows("SELECT \"from\" || ' -> ' || \"table\" || '(' || \"to\" || ') ON DELETE ' || on_delete "
                   "FROM pragma_foreign_key_list(?) ORDER BY id",
                   t.name),
              t.foreignKeys)
        << t.name;
    EXPECT_EQ(rows("SELECT instr(sql, 'id INTEGER PRIMARY KEY AUTOINCREMENT') > 0 FROM sqlite_master "
                   "WHERE type='table' AND name=?",
                   t.name),
              std::vector<std::string>{"1"})
        << t.name;
  }
}

}  // namespace domus::testing
