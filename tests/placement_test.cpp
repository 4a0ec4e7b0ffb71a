// The colony finds a random scout's place by binary search; it must land
// where a scan from the bottom of the table would, ties included.
#include <gtest/gtest.h>

#include <orvanta/colony/bee_best_group.hpp>
#include <vector>

namespace {

int firstAboveByScan(const std::vector<double>& table, double fitness) {
  int k = 0;
  while (k < static_cast<int>(table.size()) && !(table[k] > fitness)) ++k;
  return k;
}

// Every ascending table of up to six sites over the values 0, 1 and 2.
std::vector<std::vector<double>> ascendingTables() {
  std::vector<std::vector<double>> tables{{}};
  for (std::size_t next = 0; next < tables.size(); ++next) {
    const std::vector<double> table = tables[next];
    if (table.size() == 6) continue;
    for (double value = table.empty() ? 0 : table.back(); value <= 2; ++value) {
      tables.push_back(table);
      tables.back().push_back(value);
    }
  }
  return tables;
}

TEST(Placement, BinarySearchFindsTheFirstStrictlyBetterSiteAsAScanDoes) {
  const auto tables = ascendingTables();
  ASSERT_EQ(tables.size(), 84u);  // 1 + 3 + 6 + 10 + 15 + 21 + 28
  const auto fitnessOf = [](double fitness) { return fitness; };
  for (const auto& table : tables)
    for (double probe : {-1.0, 0.0, 0.5, 1.0, 1.5, 2.0, 3.0})
      EXPECT_EQ(orvanta::detail::firstIndexAbove(table, probe, fitnessOf),
                firstAboveByScan(table, probe))
          << "probe " << probe << " in a table of " << table.size();
}

}  // namespace
