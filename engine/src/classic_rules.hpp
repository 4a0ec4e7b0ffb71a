// The classic rules (those of the Orvanta programs) as a run made at run time
// takes them: one batch at a time, so that whoever drives the run evaluates
// the candidates. A generation is
//   1. the forager pass: foragerCount foragers around every site in table
//      order, one batch each, since a forager that takes its site becomes the
//      centre of the next one; a site whose bee improved has its patch
//      shrunk; then the table is sorted;
//   2. the random-scout pass: randomScoutCount scouts as one batch, each
//      placed in turn (BeeBestGroup::placeScout).
// The budget may end a generation inside either pass. The draws and the
// decisions are exactly those of BeeBestGroup::sendForagers and
// sendRestOfScouts on a build-time configuration; where the cursor stands
// within a generation is a ClassicCursor, which a saved run keeps.
#ifndef ORVANTA_CLASSIC_RULES_HPP
#define ORVANTA_CLASSIC_RULES_HPP

#include <cstdint>
#include <orvanta/batch.hpp>
#include <orvanta/detail/cplusplus20.hpp>
#include <orvanta/detail/exact_arithmetic_begin.hpp>
#include <orvanta/draw.hpp>
#include <span>

namespace orvanta::detail {

struct ClassicCursor {
  enum class Pass : std::int64_t { foragers, scouts };
  Pass pass = Pass::foragers;
  int site = 0;           // the site whose foragers fly
  int forager = 0;        // foragers of that site told so far
  bool improved = false;  // whether one of them took the site
};

template <class Colony>
class ClassicRules {
 public:
  using Configuration = typename Colony::Configuration;
  using BeeType = typename Colony::BeeType;

  ClassicRules(Colony& colony, Configuration& config, Generator& draw, ClassicCursor& cursor)
      : colony(colony), config(config), draw(draw), cursor(cursor) {}

  // Plans the next batch of the generation the cursor stands in.
  void plan(Candidates& batch);
  // Takes its outcome; true when that ended the generation.
  bool accept(const Candidates& batch, std::span<const double> fitnesses);

 private:
  bool acceptForager(const Candidates& batch, double fitness);
  bool endForagerPass();
  void finishSite();

  Colony& colony;
  Configuration& config;
  Generator& draw;
  ClassicCursor& cursor;
};

template <class Colony>
void ClassicRules<Colony>::plan(Candidates& batch) {
  batch.start(config.remainingBudget());
  const int dimension = config.dimension();
  if (cursor.pass == ClassicCursor::Pass::scouts) {
    for (int s = 0; s < config.randomScoutCount() && !batch.full(); ++s) {
      double* point = batch.add(Candidates::randomScout);
      for (int k = 0; k < dimension; ++k)
        point[k] = BeeType::scoutComponent(config.lower(k), config.upper(k), draw);
    }
    return;
  }
  const auto& centre = colony.beeAt(cursor.site).getPoint();
  double* point = batch.add(cursor.site);
  for (int k = 0; k < dimension; ++k)
    point[k] = BeeType::foragerComponent(centre[k], config.radiusOf(k, config.foragerRadius()),
                                         config.lower(k), config.upper(k), draw);
}

template <class Colony>
bool ClassicRules<Colony>::accept(const Candidates& batch, std::span<const double> fitnesses) {
  if (cursor.pass == ClassicCursor::Pass::foragers) return acceptForager(batch, fitnesses[0]);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const double* point = batch.point(i);
    colony.placeScout(
        BeeType(typename BeeType::Point(point, point + config.dimension()), fitnesses[i]));
  }
  cursor = {};
  return true;
}

// A forager takes its site when strictly better than the site's bee.
template <class Colony>
bool ClassicRules<Colony>::acceptForager(const Candidates& batch, double fitness) {
  if (fitness > colony.beeAt(cursor.site).getFitness()) {
    const double* point = batch.point(0);
    colony.settle(cursor.site,
                  BeeType(typename BeeType::Point(point, point + config.dimension()), fitness));
    cursor.improved = true;
  }
  ++cursor.forager;
  // An exhausted budget ends the pass, and with it the generation: the
  // scouts that would follow have no budget either.
  if (config.exhausted()) {
    finishSite();
    return endForagerPass();
  }
  if (cursor.forager < config.foragerCount()) return false;
  finishSite();
  if (++cursor.site < colony.size()) return false;
  return endForagerPass();
}

template <class Colony>
void ClassicRules<Colony>::finishSite() {
  if (cursor.improved)
    colony.recordAt(cursor.site).patchSize /= Colony::ScoutGroup::patchShrinkFactor;
  cursor.forager = 0;
  cursor.improved = false;
}

// Sorts the table after the foragers; true when no scouts follow.
template <class Colony>
bool ClassicRules<Colony>::endForagerPass() {
  colony.sortScoutsByFitness();
  if (config.randomScoutCount() > 0 && !config.exhausted()) {
    cursor = {ClassicCursor::Pass::scouts, 0, 0, false};
    return false;
  }
  cursor = {};
  return true;
}

}  // namespace orvanta::detail

#include <orvanta/detail/exact_arithmetic_end.hpp>

#endif
