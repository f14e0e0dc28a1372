#pragma once
// The raw side of the benches: the store's SELECTs run on the bare sqlite3 API, every column of
// every row read, so a method's figure is set against reading the same rows and nothing more.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "world.h"

namespace domus::bench {

struct Query {
  std::string sql;
  std::vector<std::string> params;
};

// Reads every column of every row, as text or as a number; gives the number of rows, -1 on failure.
inline int64_t readAll(sqlite3* db, const std::vector<Query>& queries) {
  int64_t rows = 0;
  for (const auto& q : queries) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, q.sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return -1;
    for (size_t i = 0; i < q.params.size(); ++i)
      sqlite3_bind_text(st, static_cast<int>(i + 1), q.params[i].c_str(), -1, SQLITE_TRANSIENT);
    int cols = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < cols; ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_TEXT)
          benchmark::DoNotOptimize(columnText(st, c));
        else
          benchmark::DoNotOptimize(sqlite3_column_double(st, c));
      }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return -1;
  }
  return rows;
}

// The date `days` after `day` (YYYY-MM-DD), as the engine reckons it: the last day of a window.
inline std::string dateAfter(const std::string& day, int days) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_stmt* st = nullptr;
  std::string out;
  const std::string sql = "SELECT date(?, '+" + std::to_string(days) + " days')";
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  sqlite3_bind_text(st, 1, day.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(st) == SQLITE_ROW) out = columnText(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

}  // namespace domus::bench
