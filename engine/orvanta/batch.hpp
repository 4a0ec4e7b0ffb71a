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
// is reused from batch to batch: points only grows, so that planning a
// batch writes its components and nothing else.
struct Candidates {
  static constexpr int randomScout = -1;

  int dimension = 0;
  std::vector<double> points;
  std::vector<int> owners;
  std::int64_t room = std::numeric_limits<std::int64_t>::max();

  std::size_t size() const { return owners.size(); }
  // The components of the candidates planned so far.
  std::size_t components() const { return owners.size() * static_cast<std::size_t>(dimension); }
  void clear() { owners.clear(); }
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
  // Room for count more candidates of this owner, one after the other; the
  // caller writes their components.
  double* add(int owner, std::size_t count = 1) {
    const std::size_t first = components();
    owners.insert(owners.end(), count, owner);
    if (points.size() < components()) points.resize(components());
    return points.data() + first;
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
  std::span<const double> points() const { return {planned->points.data(), planned->components()}; }

 private:
  const detail::Candidates* planned;
};

}  // namespace orvanta

#endif
