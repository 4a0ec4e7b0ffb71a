// The classic strategy behind the strategy interface: its state is where its
// cursor stands within a generation (see engine/src/classic_rules.hpp for
// the rules). A generation is many batches, and a run may stand between two
// of them with none asked.
#ifndef ORVANTA_STRATEGIES_CLASSIC_HPP
#define ORVANTA_STRATEGIES_CLASSIC_HPP

#include "../classic_rules.hpp"
#include "strategy.hpp"

namespace orvanta::detail {

class ClassicStrategy {
 public:
  static constexpr Strategy strategy = Strategy::classic;
  static constexpr std::int64_t savedCode = 1;
  static constexpr const char* name = "classic";
  // The strategy's options (see Options) it reads.
  static constexpr std::array<std::string_view, 4> reads = {"scoutCount", "foragerCount",
                                                            "randomScoutCount", "foragerRadius"};
  bool generationIsOneBatch() const { return false; }

  void start(Run) {}
  void plan(Run run, Candidates& batch) { rules(run).plan(batch); }
  bool accept(Run run, const Candidates& batch, std::span<const double> fitnesses) {
    return rules(run).accept(batch, fitnesses);
  }
  void save(StateWriter& out) const {
    out.integer(static_cast<std::int64_t>(cursor.pass));
    out.integer(cursor.site);
    out.integer(cursor.forager);
    out.integer(cursor.improved ? 1 : 0);
  }
  void load(StateReader& in, const RuntimeConfiguration& config) {
    if (in.version >= 4) loadCursor(in, config);  // formats 1 to 3 kept it elsewhere
  }
  // Formats 1 to 3 kept the cursor before the best point, for every strategy.
  void loadVersion3Cursor(StateReader& in, const RuntimeConfiguration& config) {
    loadCursor(in, config);
  }

 private:
  void loadCursor(StateReader& in, const RuntimeConfiguration& config) {
    cursor.pass = static_cast<ClassicCursor::Pass>(in.integer("pass", 0, 1));
    cursor.site = static_cast<int>(in.integer("site", 0, config.scoutCount() - 1));
    cursor.forager = static_cast<int>(in.integer("forager", 0, config.foragerCount() - 1));
    cursor.improved = in.integer("improved", 0, 1) == 1;
  }
  ClassicRules<RunColony> rules(Run run) { return {run.colony, run.config, run.draw, cursor}; }

  ClassicCursor cursor;
};

}  // namespace orvanta::detail

#endif
