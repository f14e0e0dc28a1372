#pragma once
// The data the ten-year bill and meter benches build on: 500 houses in 10 buildings of 5 floors
// with 10 rooms, one tenant per house in random id order (so tenant ids do not follow house ids),
// and 120 months of bills.
namespace domus::bench {

inline constexpr const char* kHousesAndTenants = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
INSERT INTO house(building_name, room_no, rent_price, status, created_at)
SELECT ((i - 1) / 50 + 1) || '栋', (((i - 1) % 50) / 10 + 1) || printf('%02d', (i - 1) % 10 + 1),
       800 + i % 7 * 100, 'rented', '2015-01-01 08:00:00' FROM n;
INSERT INTO tenant(house_id, name, phone, checkin_date, created_at)
SELECT id, '租客' || id, '138' || printf('%08d', id), '2015-01-01', '2015-01-01 08:00:00' FROM house ORDER BY random();
)sql";

// Bills for 2015-01 to 2024-12 for every tenant; all paid but a third of the last two months.
inline constexpr const char* kBills = R"sql(
WITH RECURSIVE m(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM m WHERE k < 119)
INSERT INTO rent_bill(tenant_id, bill_month, rent_fee, water_fee, elec_fee, total_fee, is_paid, paid_time, due_date,
                      created_at)
SELECT t.id, printf('%04d-%02d', 2015 + k / 12, k % 12 + 1), h.rent_price, 18.5, 42, h.rent_price + 60.5,
       (k < 118 OR t.id % 3 <> 0), CASE WHEN k < 118 OR t.id % 3 <> 0 THEN printf('%04d-%02d-03', 2015 + k / 12, k % 12 + 1) ELSE '' END,
       printf('%04d-%02d-05', 2015 + k / 12, k % 12 + 1), '2015-01-01 08:00:00'
FROM m, tenant t JOIN house h ON h.id = t.house_id;
)sql";

}  // namespace domus::bench
