// What a benchmark run records: its objective calls up to the budget, the best
// error so far, and for each of the 51 targets 10^2, 10^1.8, ..., 10^-8 the
// call at which the best error first fell to or below it.
#ifndef ORVANTA_BENCH_BBOB_RECORD_HPP
#define ORVANTA_BENCH_BBOB_RECORD_HPP

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace bbob {

constexpr int targetCount = 51;

// 10^(2 - k/5) for k = 0..50, falling.
inline const std::array<double, targetCount>& targets() {
  static const std::array<double, targetCount> values = [] {
    std::array<double, targetCount> t{};
    for (int k = 0; k < targetCount; ++k) t[k] = std::pow(10.0, (10 - k) / 5.0);
    return t;
  }();
  return values;
}

class Record {
 public:
  // untilLastTarget: the run ends once the last target is reached, for
  // counting the calls to it where the rest of a budget would cost hours.
  explicit Record(std::int64_t budget, bool untilLastTarget = false)
      : budget_(budget), untilLastTarget_(untilLastTarget) {}

  bool spent() const { return calls_ >= budget_ || (untilLastTarget_ && reached_ == targetCount); }
  std::int64_t remaining() const { return budget_ - calls_; }
  std::int64_t calls() const { return calls_; }
  double best() const { return best_; }

  // The call at which target k was first reached; 0 if it never was.
  std::int64_t hit(int k) const { return hits_[k]; }
  int targetsReached() const { return reached_; }

  // One objective call with this error. Calls beyond the budget are not
  // counted: the caller stops the optimiser before making one.
  void add(double error) {
    if (spent()) return;
    ++calls_;
    if (!(error < best_)) return;
    best_ = error;
    while (reached_ < targetCount && best_ <= targets()[reached_]) hits_[reached_++] = calls_;
  }

 private:
  std::int64_t budget_;
  bool untilLastTarget_;
  std::int64_t calls_ = 0;
  double best_ = std::numeric_limits<double>::infinity();
  int reached_ = 0;
  std::array<std::int64_t, targetCount> hits_{};
};

}  // namespace bbob

#endif
