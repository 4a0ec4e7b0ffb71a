// What the report tool makes of listings: one summary per generation (best,
// median, worst, best point) and one per run (final best, when it was
// reached), with their tables and CSV.
#ifndef ORVANTA_REPORT_SUMMARY_HPP
#define ORVANTA_REPORT_SUMMARY_HPP

#include <ostream>
#include <string>
#include <vector>

#include "report_reader.hpp"

namespace orvanta::report {

struct GenerationSummary {
  int generation;
  double best;
  double median;
  double worst;
  std::vector<double> bestPoint;  // of the last site listed with the best fitness
};

GenerationSummary summarise(const Generation& generation);

// The shortest text that reads back as the same double.
std::string formatNumber(double value);

void writeHistoryHeader(std::ostream& out, int dimension, bool csv);
void writeHistoryRow(std::ostream& out, const GenerationSummary& summary, bool csv);

struct RunSummary {
  std::string name;
  double finalBest = 0;
  // "Reached at", in the comparison and the chart alike: the first generation
  // from which on the best fitness held its final value.
  int reachedAt = 0;
  std::vector<double> bestPoint;
};

// Follows the summaries of one run, generation after generation.
class RunTracker {
 public:
  void add(const GenerationSummary& summary);
  RunSummary result(std::string name) const;

 private:
  bool any_ = false;
  GenerationSummary last_{};
  int reachedAt_ = 0;
};

void writeComparison(std::ostream& out, const std::vector<RunSummary>& runs, bool csv);

}  // namespace orvanta::report

#endif
