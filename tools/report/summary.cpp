/*
 * Reduces a listing to its best, median and worst fitness and a run to its final best, and writes
 * both as aligned tables or as CSV. summarise makes a GenerationSummary from a listing,
 * RunTracker::add takes these in generation order, and its result is what writeComparison sets
 * side by side. CSV carries numbers that read back exactly, while tables round them for reading.
 */
#include "summary.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace orvanta::report {

namespace {

// Of an even count, the midpoint of the two middle values, which stays
// finite however large they are.
double median(std::vector<double> values) {
  // nth_element leaves nothing larger before middle, so the largest value there is the lower of
  // the two middle ones. For 4, 1, 3, 2 the upper is 3 and the lower 2, giving 2.5. values must
  // not be empty; it is a copy because its order changes.
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  if (values.size() % 2 == 1) return *middle;
  return std::midpoint(*std::max_element(values.begin(), middle), *middle);
}

// The mean of values scaled by a power of two (exactly) so that no sum of
// finite values overflows; it lies between the smallest and the largest.
double mean(const std::vector<double>& values) {
  double largest = 0;
  for (double value : values) largest = std::max(largest, std::abs(value));
  // Also returns for an empty vector, before the division and the dereferences below.
  if (largest == 0) return 0;
  int exponent = 0;
  // Scaling brings each magnitude below 1. For 1 and 3 the exponent is 2, the scaled sum 0.25 +
  // 0.75 = 1, and half of it scaled back is 2.
  std::frexp(largest, &exponent);
  double scaledSum = 0;
  for (double value : values) scaledSum += std::ldexp(value, -exponent);
  const double average = std::ldexp(scaledSum / static_cast<double>(values.size()), exponent);
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  // Rounding in the sum can carry the average just past the extremes, for instance when all values
  // are equal.
  return std::clamp(average, *low, *high);
}

// A field as RFC 4180 wants it: quoted, its quotes doubled, when it holds a
// comma, a quote or a line end.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + '"';
}

}  // namespace

GenerationSummary summarise(const Generation& generation) {
  const std::vector<double>& fitness = generation.fitness;
  // Needs at least one site. The >= lets a later site win a tie: fitness 1, 5, 5 picks index 2.
  int bestSite = 0;
  for (int site = 1; site < generation.siteCount(); ++site)
    if (fitness[site] >= fitness[bestSite]) bestSite = site;
  const auto point = generation.point(bestSite);
  // The point is copied because the span looks into generation.points, which the reader clears for
  // the next listing.
  return {generation.number, fitness[bestSite], median(fitness),
          *std::min_element(fitness.begin(), fitness.end()),
          std::vector<double>(point.begin(), point.end())};
}

std::string formatNumber(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

namespace {

// Tables show numbers as the reports do: six significant digits.
std::string readable(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string padded(const std::string& text, int width) {
  // Text wider than the column is kept whole; without the max, a negative width would become a
  // huge count.
  return std::string(std::max(0, width - static_cast<int>(text.size())), ' ') + text;
}

void writePoint(std::ostream& out, const std::vector<double>& point, bool csv) {
  for (std::size_t k = 0; k < point.size(); ++k)
    out << (k == 0 ? "" : csv ? "," : " ") << (csv ? formatNumber(point[k]) : readable(point[k]));
}

void writeComponentNames(std::ostream& out, std::size_t dimension) {
  for (std::size_t k = 1; k <= dimension; ++k) out << ",x" << k;
}

}  // namespace

void writeHistoryHeader(std::ostream& out, int dimension, bool csv) {
  if (csv) {
    out << "generation,best,median,worst";
    writeComponentNames(out, static_cast<std::size_t>(dimension));
    out << '\n';
    return;
  }
  out << padded("generation", 10) << padded("best", 14) << padded("median", 14)
      << padded("worst", 14) << "  best point\n";
}

void writeHistoryRow(std::ostream& out, const GenerationSummary& summary, bool csv) {
  if (csv) {
    out << summary.generation << ',' << formatNumber(summary.best) << ','
        << formatNumber(summary.median) << ',' << formatNumber(summary.worst) << ',';
    writePoint(out, summary.bestPoint, true);
    out << '\n';
    return;
  }
  // "%g" yields at most 13 characters for a finite number, as in -1.79769e+308, so columns of 14
  // never run together.
  out << padded(std::to_string(summary.generation), 10) << padded(readable(summary.best), 14)
      << padded(readable(summary.median), 14) << padded(readable(summary.worst), 14) << "  ";
  writePoint(out, summary.bestPoint, false);
  out << '\n';
}

void RunTracker::add(const GenerationSummary& summary) {
  // Any change of the best, even for the worse, restarts the count: bests 3, 5, 4, 5 from
  // generation 0 on give 3, not 1. any_ makes the first summary count even if its best equals the
  // initial 0 in last_.
  if (!any_ || summary.best != last_.best) reachedAt_ = summary.generation;
  any_ = true;
  last_ = summary;
}

RunSummary RunTracker::result(std::string name) const {
  return {std::move(name), last_.best, reachedAt_, last_.bestPoint};
}

void writeComparison(std::ostream& out, const std::vector<RunSummary>& runs, bool csv) {
  // The length of "report", the column's heading, which also keeps nameWidth - 6 from wrapping
  // below zero.
  std::size_t nameWidth = 6;
  std::size_t dimension = 0;
  for (const RunSummary& run : runs) {
    nameWidth = std::max(nameWidth, run.name.size());
    dimension = std::max(dimension, run.bestPoint.size());
  }
  if (csv) {
    out << "report,final_best,reached_at";
    writeComponentNames(out, dimension);
    out << '\n';
  } else {
    out << "report" << std::string(nameWidth - 6, ' ') << padded("final best", 14)
        << padded("reached at", 12) << "  best point\n";
  }
  std::vector<double> finals;
  for (const RunSummary& run : runs) {
    finals.push_back(run.finalBest);
    if (csv) {
      out << csvField(run.name) << ',' << formatNumber(run.finalBest) << ',' << run.reachedAt
          << ',';
      writePoint(out, run.bestPoint, true);
      out << '\n';
      continue;
    }
    out << run.name << std::string(nameWidth - run.name.size(), ' ')
        << padded(readable(run.finalBest), 14) << padded(std::to_string(run.reachedAt), 12) << "  ";
    writePoint(out, run.bestPoint, false);
    out << '\n';
  }
  // CSV output stays pure rows, and the closing line needs at least one run for its maximum and
  // median.
  if (csv || finals.empty()) return;
  const double bestOfAll = *std::max_element(finals.begin(), finals.end());
  // Compares exact values, so two runs that look alike at six digits may still be counted apart.
  const auto reaching = std::count(finals.begin(), finals.end(), bestOfAll);
  out << reaching << " of " << finals.size() << " runs reached the best value "
      << readable(bestOfAll) << "; final best mean " << readable(mean(finals)) << ", median "
      << readable(median(finals)) << '\n';
}

}  // namespace orvanta::report
