// A batch: the candidates a run asks to have evaluated next, in the order
// their values must be told. detail::Candidates is the storage the
// strategies plan into; Batch is the read-only view a caller gets from
// Search::ask.
#ifndef ORVANTA_BATCH_HPP
#define ORVANTA_BATCH_HPP

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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

  std::size_t size() const { return owners.size(); }
  void clear() {
    points.clear();
    owners.clear();
  }
  // Room for one more candidate of this owner; the caller writes its components.
  double* add(int owner) {
    owners.push_back(owner);
    points.resize(points.size() + static_cast<std::size_t>(dimension));
    return points.data() + points.size() - dimension;
  }
  const double* point(std::size_t i) const { return points.data() + i * dimension; }
  // Drops every candidate past the first count.
  void keepFirst(std::int64_t count) {
    if (count >= static_cast<std::int64_t>(owners.size())) return;
    owners.resize(static_cast<std::size_t>(count));
    points.resize(owners.size() * static_cast<std::size_t>(dimension));
  }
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
