/*
 * Turns a scale and a date into one SQL script that fills an empty database with houses, tenants,
 * bills, ledger entries, repairs and attachment rows. The counts come first, then a single
 * snprintf writes them and the date into a fixed template, and nothing is run here: the caller
 * executes the text. The statements build on each other, tenants from houses, bills from tenants
 * and income entries from paid bills, so their order matters. No random values are used, so equal
 * arguments give equal text.
 */
#include "seed.h"

#include <cstdio>
#include <vector>

namespace domus::bench {

// Houses and buildings grow together, so a building has 50 rooms at every scale, and a tenant has
// 4 attachment rows (2000 / 500). The months stay at 120: a larger scale means more tenants, not a
// longer history.
SeedCounts seedCounts(int scale) {
  return {.houses = 500 * scale,
          .buildings = 10 * scale,
          .months = 120,
          .expenses = 10000 * scale,
          .repairs = 5000 * scale,
          .attachments = 2000 * scale};
}

// Bills run from 119 months before today's month to today's month. Older bills were paid two days
// before their due date, each with its income entry; of today's month every fifth tenant has not
// paid yet, and every fiftieth also owes last month. Contracts end spread over the next 400 days
// (a few already ended), so the reminders have something to show.
std::string seedSql(int scale, const std::string& today) {
  const SeedCounts c = seedCounts(scale);
  // Needs a scale of at least 1, since 0 would divide by zero here.
  const int perBuilding = c.houses / c.buildings;
  std::vector<char> buf(8192);
  // The template passes through two formatters: snprintf turns %% into %, which SQLite then reads
  // as modulo or as part of its own printf and strftime formats. The arguments below must follow
  // the order of the single % marks. With 50 rooms per building, house 50 becomes room 510 of
  // building 1 and house 51 room 101 of building 2. Months are subtracted from the start of the
  // month, because from the 31st a shorter month would spill into the next.
  int n = std::snprintf(buf.data(), buf.size(), R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d)
INSERT INTO house(building_name, room_no, room_type, area, rent_price, deposit, status, remark, created_at)
SELECT ((i - 1) / %d + 1) || '栋', printf('%%d%%02d', ((i - 1) %% %d) / 10 + 1, (i - 1) %% 10 + 1),
       CASE i %% 3 WHEN 0 THEN '一室一厅' ELSE '单间' END, 20 + i %% 30, 800 + i %% 7 * 100, 1600,
       'rented', '', '2016-01-01 08:00:00' FROM n;
INSERT INTO tenant(house_id, name, phone, id_card, checkin_date, expire_date, created_at)
SELECT id, '租客' || id, '138' || printf('%%08d', id), printf('1101011990%%04d%%04d', id / 10000, id %% 10000),
       '2016-01-01', date('%s', printf('%%+d days', id %% 400 - 20)), '2016-01-01 08:00:00' FROM house;
WITH RECURSIVE m(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM m WHERE k < %d - 1)
INSERT INTO rent_bill(tenant_id, bill_month, rent_fee, water_fee, elec_fee, other_fee, total_fee, is_paid,
                      paid_time, due_date, created_at)
SELECT t.id, strftime('%%Y-%%m', '%s', 'start of month', '-' || m.k || ' months'), h.rent_price, 30, 50, 0,
       h.rent_price + 80, CASE WHEN (m.k = 0 AND t.id %% 5 = 0) OR (m.k = 1 AND t.id %% 50 = 0) THEN 0 ELSE 1 END,
       '', strftime('%%Y-%%m-05', '%s', 'start of month', '-' || m.k || ' months'),
       strftime('%%Y-%%m-01 09:00:00', '%s', 'start of month', '-' || m.k || ' months')
FROM m, tenant t JOIN house h ON h.id = t.house_id ORDER BY m.k DESC, t.id;
UPDATE rent_bill SET paid_time = substr(due_date, 1, 8) || '03 10:00:00' WHERE is_paid = 1;
INSERT INTO finance_record(type, amount, subject, remark, created_at)
SELECT 'income', b.total_fee, '租金收入', '租金账单#' || b.id || '（' || h.building_name || '-' || h.room_no || ' ' || b.bill_month || '）',
       b.paid_time FROM rent_bill b JOIN tenant t ON t.id = b.tenant_id JOIN house h ON h.id = t.house_id
WHERE b.is_paid = 1 ORDER BY b.paid_time, b.id;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %d - 1)
INSERT INTO finance_record(type, amount, subject, remark, created_at)
SELECT 'outcome', 50 + i %% 40 * 12.5, CASE i %% 4 WHEN 0 THEN '维修' WHEN 1 THEN '水电' WHEN 2 THEN '物业' ELSE '杂项' END,
       '支出#' || i, strftime('%%Y-%%m-', '%s', 'start of month', '-' || (i %% 120) || ' months')
       || printf('%%02d %%02d:00:00', i %% 28 + 1, i %% 24) FROM n ORDER BY i %% 120 DESC, i;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %d - 1)
INSERT INTO repair_record(house_id, content, cost, status, create_user, created_at)
SELECT 1 + (i * 37) %% %d, '报修内容：卫生间水龙头漏水 #' || i, (i %% 5) * 20.5,
       CASE i %% 3 WHEN 0 THEN 'pending' WHEN 1 THEN 'processing' ELSE 'done' END, '租务员',
       strftime('%%Y-%%m-', '%s', 'start of month', '-' || (i %% 120) || ' months') || printf('%%02d 10:00:00', i %% 28 + 1)
FROM n ORDER BY i %% 120 DESC, i;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %d - 1)
INSERT INTO tenant_attachment(tenant_id, file_name, file_path, file_type, created_at)
SELECT 1 + i %% %d, CASE i %% 2 WHEN 0 THEN '身份证' ELSE '合同' END || i || '.jpg',
       'attachments/' || (1 + i %% %d) || '/' || i || '.jpg', CASE i %% 2 WHEN 0 THEN 'id_card' ELSE 'contract' END,
       '2016-01-01 08:00:00' FROM n;
COMMIT;
)sql",
                        c.houses, perBuilding, perBuilding, today.c_str(), c.months, today.c_str(), today.c_str(),
                        today.c_str(), c.expenses, today.c_str(), c.repairs, c.houses, today.c_str(), c.attachments,
                        c.houses, c.houses);
  // snprintf returns the length it needed, so a script that does not fit gives an empty string
  // instead of SQL cut off midway.
  if (n < 0 || static_cast<size_t>(n) >= buf.size()) return {};
  return std::string(buf.data(), static_cast<size_t>(n));
}

}  // namespace domus::bench
