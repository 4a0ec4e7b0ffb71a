// A draw source that replays a fixed list of uniform numbers, so that a test
// decides every point the engine makes. Running past the end is a test fault.
#ifndef ORVANTA_TESTS_SCRIPTED_DRAWS_HPP
#define ORVANTA_TESTS_SCRIPTED_DRAWS_HPP

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <orvanta/draw.hpp>
#include <stdexcept>
#include <vector>

namespace orvanta::testing {

// The uniform number that rand() value r yields.
constexpr double drawOfRand(long r) { return static_cast<double>(r) / randMax; }

class ScriptedDraws {
 public:
  ScriptedDraws(std::initializer_list<double> draws) : draws_(draws) {}
  explicit ScriptedDraws(std::vector<double> draws) : draws_(std::move(draws)) {}

  double operator()() {
    if (next_ == draws_.size()) throw std::logic_error("the engine drew more than was scripted");
    return draws_[next_++];
  }

  // A whole number in [0, n) from the next draw, as a run's generator gives one.
  int below(int n) { return std::min(n - 1, static_cast<int>((*this)() * n)); }

  std::size_t used() const { return next_; }
  std::size_t left() const { return draws_.size() - next_; }

 private:
  std::vector<double> draws_;
  std::size_t next_ = 0;
};

}  // namespace orvanta::testing

#endif
