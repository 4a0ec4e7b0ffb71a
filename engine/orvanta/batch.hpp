// A batch: the candidates a run asks to have evaluated next, in the order
// their values must be told. detail::Candidates is the storage the
// strategies plan into; Batch is the read-only view a caller gets from
// Search::ask.
#ifndef ORVANTA_BATCH_HPP
#define ORVANTA_BATCH_HPP

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "detail/cplusplus20.hpp"

namespace orvanta {

namespace detail {

// Candidate i at points[i * dimension, (i + 1) * dimension); owners[i] says
// whose it is, as the strategy that planned it reads it back. The storage
// is reused from batch to batch.
struct Candidates {
  static constexpr int randomScout = -1;

  int dimension = 0;
  std::vector<double> points;
  std::vector<int> owners;
  std::int64_t room = std::numeric_limits<std::int64_t>::max();

  std::size_t size() const { return owners.size(); }
  void clear() {
    points.clear();
    owners.clear();
  }
  // Empties the batch for a plan of at most limit candidates (what is left
  // of the budget): a strategy stops planning once it is full, so that no
  // count in the options, however large, costs more than the budget allows.
  void start(std::int64_t limit) {
    clear();
    room = limit;
  }
  bool full() const { return space() <= 0; }
  // Candidates that still fit.
  std::int64_t space() const { return room - static_cast<std::int64_t>(owners.size()); }
  // Room for one more candidate of this owner; the caller writes its components.
  double* add(int owner) {
    owners.push_back(owner);
    points.resize(points.size() + static_cast<std::size_t>(dimension));
    return points.data() + points.size() - dimension;
  }
  const double* point(std::size_t i) const { return points.data() + i * dimension; }
};

}  // namespace detail

class Batch {
 public:
  explicit Batch(const detail::Candidates& candidates) : planned(&candidates) {}

  // Candidates in the batch; never 0 for a batch that Search::ask returned.
  std::size_t size() const { return planned->size(); }
  // Components of each point, the box's dimension.
  std::size_t dimension() const { return static_cast<std::size_t>(planned->dimension); }
  // Candidate i's point, for i < size().
  std::span<const double> point(std::size_t i) const { return {planned->point(i), dimension()}; }
  // Every point at once, candidate i at [i * dimension(), (i + 1) * dimension()).
  std::span<const double> points() const { return planned->points; }

 private:
  const detail::Candidates* planned;
};

}  // namespace orvanta

#endif
