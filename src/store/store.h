#pragma once
// The store: the one connection to domusfeld.db and every operation on it, one source file per
// table family. All database work of the process is serialised on this connection.
#include <sqlite3.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/records.h"
#include "store/result.h"

namespace domus {

// Creates a folder and its missing parents with mode 0755; an existing folder is fine.
Status createDirectories(const std::string& path);

// The house listing's SELECT for the given filters: keyword parameters first (three), then status.
// Shared with the plan check and the benchmark so they look at the very query the store runs.
std::string houseListSql(bool byKeyword, bool byStatus);

// The repair listing's SELECT: keyword parameters first (three), then status.
std::string repairListSql(bool byKeyword, bool byStatus);
// The ledger listing's SELECT: month pattern first, then type, then the keyword (twice).
std::string financeListSql(bool byMonth, bool byType, bool byKeyword);
// The month's sums per type; one parameter, the whole LIKE pattern.
extern const char* const kFinanceMonthSumSql;
// The month text the ledger filters by: trimmed and cut to its first 7 bytes.
std::string financeMonth(std::string_view month);

// The expiring-contract query: two parameters, the first and the last date of the window.
extern const char* const kExpiringContractsSql;

class Store {
 public:
  // Opens or creates the database at path and prepares it: settings, schema, default row.
  static Result<std::unique_ptr<Store>> Open(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Closes the handle; does nothing on a store without one.
  Status Close();
  const std::string& Path() const { return path_; }
  bool isOpen() const;

  // Exclusive use of the connection; waits while another operation holds it.
  db::Lease lease();

  // Number of tables in the schema (a quick integrity probe).
  Result<int64_t> CountTables();

  // Accounts (user.cpp).
  Result<bool> HasAnyUser();
  Result<int64_t> CountAdmins();
  Result<int64_t> CreateUser(const std::string& username, const std::string& hash, const std::string& role);
  Result<std::optional<User>> GetUserByUsername(const std::string& username);
  Result<std::optional<User>> GetUser(int64_t id);
  Result<std::vector<User>> ListUsers();
  Status UpdatePassword(int64_t id, const std::string& hash);
  Status SetUserDisabled(int64_t id, bool disabled);
  Status DeleteUser(int64_t id);

  // Check-then-write sequences, each under one immediate transaction so overlapping calls (from
  // this process or another on the same file) cannot both pass the check.
  enum class Guarded { Done, AlreadyExists, NotFound, LastAdmin };
  // Creates the first administrator only while no account exists.
  Result<Guarded> CreateFirstAdmin(const std::string& username, const std::string& hash);
  // Disables or enables an account; disabling an administrator needs at least two administrators,
  // and at least one other enabled one.
  Result<Guarded> SetUserDisabledGuarded(int64_t id, bool disabled);
  // Deletes an account; an administrator only while at least two administrators exist.
  Result<Guarded> DeleteUserGuarded(int64_t id);

  // Houses (house.cpp). Filters are trimmed; an empty filter, or the status "all", is no filter.
  Result<std::vector<House>> ListHouses(const std::string& keyword, const std::string& status);
  // id, building, room and status only, in listing order.
  Result<std::vector<House>> ListHouseOptions();
  // Without the derived tenant fields; none when no row has the id.
  Result<std::optional<House>> GetHouse(int64_t id);
  Result<int64_t> InsertHouse(const House& house);
  // Overwrites everything but created_at; an id matching no row changes nothing.
  Status UpdateHouse(const House& house);
  // Refused while tenants live there; the engine refuses while repair records remain.
  Status DeleteHouse(int64_t id);
  Result<int64_t> CountHouses();
  // vacant, rented and repairing always present.
  Result<std::map<std::string, int64_t>> HouseStatusCounts();

  // Repairs (repair.cpp). Keyword over content, building and room separately; exact status; newest
  // first.
  Result<std::vector<Repair>> ListRepairs(const std::string& keyword, const std::string& status);
  Result<int64_t> InsertRepair(const Repair& repair);
  // Content, cost and status only; an id matching no row changes nothing.
  Status UpdateRepair(const Repair& repair);
  Status DeleteRepair(int64_t id);

  // Ledger (finance.cpp). The month filter is a prefix of created_at; "" or "all" is no filter.
  Result<std::vector<Finance>> ListFinances(const std::string& month, const std::string& type,
                                            const std::string& keyword);
  Result<int64_t> InsertFinance(const Finance& entry);
  // Type, amount, subject and remark; created_at, and so the entry's month, stays.
  Status UpdateFinance(const Finance& entry);
  Status DeleteFinance(int64_t id);
  struct MonthTotals {
    double income = 0;
    double outcome = 0;
  };
  // Unrounded sums of the month's income and expense entries; an empty month is the current one.
  Result<MonthTotals> SumFinanceByMonth(const std::string& month);

  // Reminders and the dashboard (reminder.cpp).
  // Tenants whose contract ends from today through today + days (text comparison), soonest first.
  Result<std::vector<ContractReminder>> ListExpiringContracts(int64_t days);
  // Tenants whose house row exists, as the tenant list would show them.
  Result<int64_t> CountListedTenants();

  // Settings (config.cpp).
  Result<Config> GetConfig();
  Status SetConfigValue(const std::string& key, const std::string& value);

 private:
  Store(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  std::mutex mu_;
  sqlite3* db_;
  std::string path_;
};

}  // namespace domus
