#pragma once
// The project's data set at a given scale, for the benchmarks and for the whole-program measurement.
// Scale 1: 500 houses in 10 buildings, one tenant each, 120 months of bills per tenant (60,000), a
// rent income entry per paid bill, 10,000 expenses, 5,000 repairs and 2,000 attachment rows. Scale
// n multiplies every count by n. The data is fixed by the scale and "today" alone.
#include <string>

namespace domus::bench {

struct SeedCounts {
  int houses, buildings, months, expenses, repairs, attachments;
};

SeedCounts seedCounts(int scale);

// The SQL that fills an empty database (schema already made) for that scale, with the latest month
// of bills being today's month. today is "YYYY-MM-DD".
std::string seedSql(int scale, const std::string& today);

}  // namespace domus::bench
