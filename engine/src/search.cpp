// orvanta::Search, compiled into the engine's library with the project's own
// flags (no fused multiply-add, no fast-math), so that a consumer's flags
// cannot change a rounding of the run: the strategies, the generator, the
// ranking and the saved state all live behind this one class.
#include <algorithm>
#include <bit>
#include <cfenv>
#include <climits>
#include <cmath>
#include <istream>
#include <iterator>
#include <orvanta/draw.hpp>
#include <orvanta/search.hpp>
#include <ostream>
#include <stdexcept>
#include <utility>
#include <variant>

#include "encoding.hpp"
#include "option_table.hpp"
#include "run_stops.hpp"
#include "runtime_configuration.hpp"
#include "saved_state.hpp"
#include "strategies/registry.hpp"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace orvanta {

namespace {

// The run computes in the default floating-point environment whatever the
// caller's: a program linked with -ffast-math starts with subnormals flushed
// to zero and read as zero, which would change rankings and roundings. The
// caller's environment is restored on the way out.
class DefaultFloatingPoint {
 public:
#if defined(__SSE2__)
  // MXCSR: flush-to-zero (bit 15), denormals-are-zero (bit 6), rounding (bits 13, 14).
  DefaultFloatingPoint() : saved(_mm_getcsr()) { _mm_setcsr(saved & ~0xE040u); }
  ~DefaultFloatingPoint() { _mm_setcsr(saved); }

 private:
  unsigned saved;
#else
  DefaultFloatingPoint() : saved(std::fegetround()) { std::fesetround(FE_TONEAREST); }
  ~DefaultFloatingPoint() { std::fesetround(saved); }

 private:
  int saved;
#endif
  DefaultFloatingPoint(const DefaultFloatingPoint&) = delete;
  DefaultFloatingPoint& operator=(const DefaultFloatingPoint&) = delete;
};

}  // namespace

struct Search::State {
  using Colony = detail::RunColony;
  using BeeType = Colony::BeeType;

  // Where the run stands. The first population is a batch of scouts, one per
  // site, and the random scouts; then the strategy's generations follow,
  // each one batch or more.
  enum class Stage : std::int64_t { firstPopulation, betweenGenerations, inGeneration };

  // The caller's box and options, checked, and the run in the space the
  // encoding makes of them.
  State(detail::Encoding code, const Options& options, Sense sense)
      : encoding(std::move(code)),
        given(options),
        config(encoding.searched(), encoding.searchedOptions(options), sense),
        draw(options.seed),
        strategy(detail::makeStrategy(options.strategy)),
        view(encoding.identity() ? batch : expanded) {
    config.markIntegral(encoding.integral());
    config.markLimits(encoding.lowerLimits(), encoding.upperLimits());
    batch.dimension = config.dimension();
    expanded.dimension = static_cast<int>(encoding.dimension());
  }
  static std::unique_ptr<State> make(const detail::Bounds& box, const Options& options,
                                     Sense sense) {
    return std::make_unique<State>(detail::checkedEncoding(box, options), options, sense);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void plan();
  // The batch and the best point in the caller's components, after the
  // batch or the books changed; nothing to do when the encoding is the identity.
  void expandBatch();
  void expandBest();
  std::span<const double> bestPoint() const {
    return encoding.identity() ? std::span<const double>(config.bestPoint())
                               : std::span<const double>(callerBest);
  }
  void accept();
  void acceptFirstPopulation();
  detail::Run run() { return {*colony, config, draw}; }
  // Calls f with the chosen strategy, whichever it is.
  template <class F>
  decltype(auto) withStrategy(F&& f) {
    return std::visit(std::forward<F>(f), strategy);
  }
  template <class F>
  decltype(auto) withStrategy(F&& f) const {
    return std::visit(std::forward<F>(f), strategy);
  }
  bool generationIsOneBatch() const {
    return withStrategy([](const auto& s) {
      if constexpr (requires { s.generationIsOneBatch(); })
        return s.generationIsOneBatch();
      else
        return true;
    });
  }

  void write(detail::StateWriter& out) const;
  void writeIdentity(detail::StateWriter& out) const;
  static std::unique_ptr<State> read(detail::StateReader& in);
  void readProgress(detail::StateReader& in);
  void readVersion3Cursor(detail::StateReader& in);
  void readTable(detail::StateReader& in);
  void readBatch(detail::StateReader& in);
  BeeType readBee(detail::StateReader& in) const;

  detail::Encoding encoding;
  Options given;  // the options the caller made the run with
  RuntimeConfiguration config;
  Generator draw;
  std::unique_ptr<Colony> colony;  // from the first population on
  detail::Candidates batch;
  detail::Candidates expanded;     // the batch in the caller's components
  std::vector<double> callerBest;  // the best point in them
  bool asked = false;
  Stage stage = Stage::firstPopulation;
  detail::AnyStrategy strategy;
  Batch view;
  int generation = 0;
  std::vector<double> fitnesses;
};

Search::Search(detail::BoundsTag, const detail::Bounds& bounds, const Options& options, Sense sense)
    : state(State::make(bounds, options, sense)) {}

Search::Search(Box box, const Options& options, Sense sense)
    : Search(detail::BoundsTag{}, detail::Bounds(box), options, sense) {}

Search::Search(std::unique_ptr<State> loaded) : state(std::move(loaded)) {}
Search::Search(Search&&) noexcept = default;
Search& Search::operator=(Search&&) noexcept = default;
Search::~Search() = default;

Search::State& Search::live() const {
  if (!state) throw std::logic_error("orvanta: this Search was moved from");
  return *state;
}

bool Search::done() const {
  const State& s = live();
  return s.stage == State::Stage::betweenGenerations &&
         detail::stopOf(s.config, s.generation) != StopReason::running;
}

bool Search::betweenGenerations() const { return live().stage != State::Stage::inGeneration; }

const Batch& Search::ask() {
  const DefaultFloatingPoint environment;
  if (done()) throw std::logic_error("orvanta: ask after the run is done");
  if (!live().asked) {
    live().plan();
    live().expandBatch();
    live().asked = true;
  }
  return live().view;
}

void Search::tell(std::span<const double> values) {
  if (live().config.constraintCount() > 0)
    throw std::invalid_argument("orvanta: this run has options.constraintCount " +
                                std::to_string(live().config.constraintCount()) +
                                " constraints: tell(values, constraints) takes their values too");
  tell(values, std::span<const double>());
}

void Search::tell(std::span<const double> values, std::span<const double> constraints) {
  const DefaultFloatingPoint environment;
  State& s = live();
  if (!s.asked) throw std::logic_error("orvanta: tell without a batch asked: call ask first");
  if (values.size() != s.batch.size())
    throw std::invalid_argument("orvanta: tell takes one value per candidate of the batch, " +
                                std::to_string(s.batch.size()) + ", got " +
                                std::to_string(values.size()));
  const auto m = static_cast<std::size_t>(s.config.constraintCount());
  if (constraints.size() != m * values.size())
    throw std::invalid_argument(
        "orvanta: tell takes options.constraintCount (" + std::to_string(m) +
        ") constraint values per candidate, candidate by candidate, " +
        std::to_string(m * values.size()) + " in all, got " + std::to_string(constraints.size()));
  s.fitnesses.resize(values.size());
  if (m == 0)
    s.config.accountCalls(s.batch.points.data(), values.data(), values.size(), s.fitnesses.data());
  for (std::size_t i = 0; m > 0 && i < values.size(); ++i)
    s.fitnesses[i] = s.config.account(s.batch.point(i), values[i], constraints.data() + i * m);
  s.expandBest();
  s.asked = false;
  s.accept();
}

void Search::inject(std::span<const double> points, std::span<const double> values,
                    std::span<const double> constraints) {
  const DefaultFloatingPoint environment;
  State& s = live();
  if (s.asked) throw std::logic_error("orvanta: inject with a batch asked: tell its values first");
  if (!s.colony)
    throw std::logic_error(
        "orvanta: inject once the first population is told; before, give the points as "
        "options.initialPoints");
  const std::size_t n = s.encoding.dimension(), count = values.size();
  const auto m = static_cast<std::size_t>(s.config.constraintCount());
  if (points.size() != count * n || constraints.size() != count * m)
    throw std::invalid_argument("orvanta: inject takes " + std::to_string(n) + " components and " +
                                std::to_string(m) + " constraint values per value, got " +
                                std::to_string(points.size()) + " components and " +
                                std::to_string(constraints.size()) + " constraint values for " +
                                std::to_string(count) + " values");
  const auto searched = static_cast<std::size_t>(s.config.dimension());
  std::vector<double> known(count * searched);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string why = s.encoding.contract(points.data() + i * n, known.data() + i * searched);
    if (!why.empty())
      throw std::invalid_argument("orvanta: inject's point " + std::to_string(i) + ": " + why);
  }
  std::vector<double> fitness(count);
  for (std::size_t i = 0; i < count; ++i)
    fitness[i] = s.config.account(known.data() + i * searched, values[i],
                                  m > 0 ? constraints.data() + i * m : nullptr, false);
  s.expandBest();
  s.colony->replaceWorstInTurn(
      static_cast<int>(count), [&](int i) { return fitness[static_cast<std::size_t>(i)]; },
      [&](int i) {
        const double* point = known.data() + static_cast<std::size_t>(i) * searched;
        return State::BeeType(State::BeeType::Point(point, point + searched),
                              fitness[static_cast<std::size_t>(i)]);
      },
      [](int) {});
}

void Search::State::plan() {
  if (stage == Stage::firstPopulation) {
    batch.start(config.remainingBudget());
    const int dimension = config.dimension();
    const std::int64_t scouts = std::int64_t{config.scoutCount()} + config.randomScoutCount();
    for (std::int64_t i = 0; i < scouts && !batch.full(); ++i) {
      double* point = batch.add(i < config.scoutCount() ? static_cast<int>(i)
                                                        : detail::Candidates::randomScout);
      for (int k = 0; k < dimension; ++k)
        point[k] = BeeType::scoutComponent(config.lower(k), config.upper(k), draw);
    }
    // A start takes the first scout's place and the initial points the next
    // ones; the draws stay those of a run without them.
    const std::vector<double>& start = config.options().start;
    const std::vector<double>& known = config.options().initialPoints;
    std::copy(start.begin(), start.end(), batch.points.begin());
    std::copy(known.begin(), known.end(),
              batch.points.begin() + static_cast<std::ptrdiff_t>(start.size()));
    return;
  }
  if (stage == Stage::betweenGenerations) {
    ++generation;
    stage = Stage::inGeneration;
  }
  withStrategy([&](auto& s) { s.plan(run(), batch); });
}

void Search::State::expandBatch() {
  if (encoding.identity()) return;
  expanded.start(std::numeric_limits<std::int64_t>::max());
  for (std::size_t i = 0; i < batch.size(); ++i)
    encoding.expand(batch.point(i), expanded.add(batch.owners[i]));
}

void Search::State::expandBest() {
  if (encoding.identity() || config.bestPoint().empty()) return;
  callerBest.resize(encoding.dimension());
  encoding.expand(config.bestPoint().data(), callerBest.data());
}

void Search::State::accept() {
  if (stage == Stage::firstPopulation)
    acceptFirstPopulation();
  else if (withStrategy([&](auto& s) { return s.accept(run(), batch, fitnesses); }))
    stage = Stage::betweenGenerations;
}

// The table from the scouts, sorted, and then the random scouts placed in
// turn: generation 0, the same for every strategy.
void Search::State::acceptFirstPopulation() {
  const int dimension = config.dimension();
  std::vector<BeeType> bees;
  bees.reserve(static_cast<std::size_t>(config.scoutCount()));
  for (int i = 0; i < config.scoutCount(); ++i) {
    const double* point = batch.point(static_cast<std::size_t>(i));
    bees.emplace_back(BeeType::Point(point, point + dimension), fitnesses[i]);
  }
  colony = std::make_unique<Colony>(config, draw, std::move(bees));
  colony->sortScoutsByFitness();
  for (std::size_t i = static_cast<std::size_t>(config.scoutCount()); i < batch.size(); ++i) {
    const double* point = batch.point(i);
    colony->placeScout(BeeType(BeeType::Point(point, point + dimension), fitnesses[i]));
  }
  withStrategy([&](auto& s) { s.start(run()); });
  stage = Stage::betweenGenerations;
}

Progress Search::progress() const {
  Progress progress = live().config.progress(live().generation);
  progress.bestPoint = live().bestPoint();
  live().withStrategy([&](const auto& s) {
    if constexpr (requires { s.describe(progress); }) s.describe(progress);
  });
  return progress;
}

Result Search::result() const {
  const RuntimeConfiguration& config = live().config;
  const StopReason reason =
      done() ? detail::stopOf(config, live().generation) : StopReason::running;
  const std::span<const double> best = live().bestPoint();
  return {{best.begin(), best.end()},
          config.bestValue(),
          config.evaluations(),
          live().generation,
          reason,
          {},
          config.bestViolation()};
}

const char* nameOf(StopReason reason) {
  switch (reason) {
    case StopReason::running:
      return "running";
    case StopReason::evaluationBudget:
      return "evaluation budget";
    case StopReason::generationCount:
      return "generation count";
    case StopReason::observer:
      return "observer";
    case StopReason::targetValue:
      return "target value";
    case StopReason::tolerance:
      return "tolerance";
    case StopReason::timeLimit:
      return "time limit";
  }
  return "unknown";
}

const char* nameOf(Strategy strategy) {
  const std::size_t i = detail::registryIndexOf(strategy);
  return i < detail::registeredNames.size() ? detail::registeredNames[i] : "unknown";
}

std::span<const Strategy> strategies() { return detail::registeredStrategies; }

std::span<const std::string_view> optionsReadBy(Strategy strategy) {
  const std::size_t i = detail::registryIndexOf(strategy);
  return i < detail::registeredReads.size() ? detail::registeredReads[i]
                                            : std::span<const std::string_view>();
}

const Options& Search::options() const { return live().given; }
Sense Search::sense() const { return live().config.sense(); }
std::size_t Search::dimension() const { return live().encoding.dimension(); }

// ---- saving and loading, in the order of docs/saved_state.md ----

void Search::State::writeIdentity(detail::StateWriter& out) const {
  const Options& o = given;
  out.integer(config.sense() == Sense::maximize ? 1 : 0);
  detail::forEachOption([&](const auto& option) {
    if (!option.saved) return;
    const auto& value = o.*option.field;
    using T = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<T, std::string>)
      return;  // a path, which no saved state keeps
    else if constexpr (std::is_same_v<T, std::vector<double>>) {
      out.integer(static_cast<std::int64_t>(value.size()));
      out.reals(value);
    } else if constexpr (std::is_same_v<T, std::vector<int>>) {
      out.integer(static_cast<std::int64_t>(value.size()));
      for (const int k : value) out.integer(k);
    } else if constexpr (std::is_same_v<T, std::uint64_t>)
      out.word(value);
    else if constexpr (std::is_same_v<T, Strategy>)
      out.integer(detail::savedCodeOf(value));
    else if constexpr (std::is_same_v<T, Covariance>)
      out.integer(static_cast<std::int64_t>(value));
    else if constexpr (std::is_floating_point_v<T>)
      out.real(value);
    else
      out.integer(value);
  });
  const detail::Bounds& box = encoding.box();
  out.integer(static_cast<std::int64_t>(box.size()));
  for (const auto& bounds : box) out.real(bounds.first);
  for (const auto& bounds : box) out.real(bounds.second);
}

void Search::State::write(detail::StateWriter& out) const {
  writeIdentity(out);
  for (std::uint64_t word : draw.saved()) out.word(word);
  out.integer(config.evaluations());
  out.integer(generation);
  out.integer(static_cast<std::int64_t>(stage));
  out.real(config.bestValue());
  out.reals(config.bestPoint());
  out.real(config.referenceValue());
  out.integer(config.referenceEvaluations());
  out.real(config.bestViolation());
  out.integer(colony ? colony->size() : 0);
  for (int i = 0; colony && i < colony->size(); ++i) {
    const BeeType& bee = colony->beeAt(i);
    out.reals(bee.getPoint());
    out.real(bee.getFitness());
    out.real(colony->recordAt(i).patchSize);
    out.integer(colony->recordAt(i).idleGenerations);
  }
  if (colony) withStrategy([&](const auto& s) { s.save(out); });
  out.integer(asked ? static_cast<std::int64_t>(batch.size()) : 0);
  for (std::size_t i = 0; asked && i < batch.size(); ++i) {
    out.integer(batch.owners[i]);
    out.reals(std::span(batch.point(i), static_cast<std::size_t>(config.dimension())));
  }
  if (asked && stage == Stage::inGeneration)
    withStrategy([&](const auto& s) {
      if constexpr (requires { s.savePending(out, batch); }) s.savePending(out, batch);
    });
}

std::string Search::saved() const {
  detail::StateWriter out;
  live().write(out);
  return detail::sealState(out.bytes());
}

void Search::save(std::ostream& out) const {
  const std::string bytes = saved();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("orvanta: the saved state could not be written");
}

std::string Search::differenceFrom(const Search& other) const {
  return differenceFrom(other, detail::Naming::cpp);
}

namespace {
// Equal, or for reals the same bits (a NaN target is the same as another).
template <class T>
bool sameValue(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>)
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  else
    return a == b;
}
}  // namespace

std::string Search::differenceFrom(const Search& other, detail::Naming naming) const {
  const bool python = naming == detail::Naming::python;
  const auto identity = [](const State& s) {
    detail::StateWriter out;
    s.writeIdentity(out);
    return out.bytes();
  };
  if (identity(live()) == identity(other.live())) return {};
  const RuntimeConfiguration &a = live().config, &b = other.live().config;
  const Options &x = live().given, &y = other.live().given;
  const auto named = [](const std::string& field, const std::string& mine,
                        const std::string& theirs) {
    return field + " (" + mine + ", not " + theirs + ")";
  };
  if (a.sense() != b.sense())
    return named("sense", a.sense() == Sense::maximize ? "maximize" : "minimize",
                 b.sense() == Sense::maximize ? "maximize" : "minimize");
  std::string difference;
  detail::forEachOption([&](const auto& option) {
    const auto &mine = x.*option.field, &theirs = y.*option.field;
    using T = std::decay_t<decltype(mine)>;
    if (!option.saved || !difference.empty() || sameValue(mine, theirs)) return;
    if constexpr (std::is_same_v<T, std::string>)
      return;  // a path, which no saved state keeps
    else if constexpr (std::is_same_v<T, Strategy> || std::is_same_v<T, Covariance>)
      difference = named(python ? option.pythonName : option.name, nameOf(mine), nameOf(theirs));
    else
      difference = named(python ? option.pythonName : option.name, detail::valueText(mine),
                         detail::valueText(theirs));
  });
  if (!difference.empty()) return difference;
  const detail::Bounds &p = live().encoding.box(), &q = other.live().encoding.box();
  if (p.size() != q.size())
    return named(python ? "len(bounds)" : "box dimension", detail::valueText(p.size()),
                 detail::valueText(q.size()));
  for (std::size_t k = 0; k < p.size(); ++k)
    if (p[k] != q[k])
      return named(
          python ? "bounds[" + std::to_string(k) + "]" : "box component " + std::to_string(k),
          detail::valueText(p[k].first) + ", " + detail::valueText(p[k].second),
          detail::valueText(q[k].first) + ", " + detail::valueText(q[k].second));
  return python ? "bounds" : "box";  // the same numbers with other bits: -0 against 0
}

Search Search::load(std::istream& in) {
  std::uint64_t version = 0;
  const std::string body = detail::readState(in, version);
  detail::StateReader reader(body, version);
  std::unique_ptr<State> loaded = State::read(reader);
  reader.expectEnd();
  return Search(std::move(loaded));
}

std::unique_ptr<Search::State> Search::State::read(detail::StateReader& in) {
  constexpr std::int64_t most = std::numeric_limits<int>::max();
  const Sense sense = in.integer("sense", 0, 1) == 1 ? Sense::maximize : Sense::minimize;
  Options options;
  detail::forEachOption([&](const auto& option) {
    if (!option.saved || in.version < option.savedSince) return;
    auto& value = options.*option.field;
    using T = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<T, std::string>)
      return;  // a path, which no saved state keeps
    else if constexpr (std::is_same_v<T, std::vector<double>>) {
      // Its length, before the box says what it must be: at most what is left.
      value.resize(static_cast<std::size_t>(
          in.integer(option.name, 0, static_cast<std::int64_t>(in.wordsLeft()))));
      in.reals(value);
    } else if constexpr (std::is_same_v<T, std::vector<int>>) {
      value.resize(static_cast<std::size_t>(
          in.integer(option.name, 0, static_cast<std::int64_t>(in.wordsLeft()))));
      for (int& k : value) k = static_cast<int>(in.integer(option.name, 0, most));
    } else if constexpr (std::is_same_v<T, std::uint64_t>)
      value = in.word();
    else if constexpr (std::is_same_v<T, Strategy>)
      value = detail::strategyOfSavedCode(in.integer());
    else if constexpr (std::is_same_v<T, Covariance>)
      value = static_cast<Covariance>(
          in.integer(option.name, 0, static_cast<std::int64_t>(std::size(covariances)) - 1));
    else if constexpr (std::is_same_v<T, bool>)
      value = in.integer(option.name, 0, 1) == 1;
    else if constexpr (std::is_floating_point_v<T>)
      value = in.real();
    else if constexpr (std::is_same_v<T, std::int64_t>)
      value = in.integer();
    else
      value = static_cast<T>(in.integer(option.name, -most, most));
  });
  if (in.version <= 3) detail::forgetUnreadOptions(options);
  const auto dimension = static_cast<std::size_t>(
      in.integer("dimension", 1, static_cast<std::int64_t>(in.wordsLeft() / 2)));
  std::vector<std::pair<double, double>> box(dimension);
  for (auto& bounds : box) bounds.first = in.real();
  for (auto& bounds : box) bounds.second = in.real();
  std::unique_ptr<State> s;
  try {
    s = State::make(box, options, sense);
  } catch (const std::invalid_argument& error) {
    detail::refuseState(std::string("holds arguments no run accepts: ") + error.what());
  }
  s->readProgress(in);
  s->expandBest();
  if (s->asked) s->expandBatch();
  return s;
}

void Search::State::readProgress(detail::StateReader& in) {
  Generator::State words;
  for (std::uint64_t& word : words) word = in.word();
  draw = Generator::restored(words);
  const Options& o = config.options();
  const std::int64_t evaluations = in.integer("evaluations", 0, o.evaluationBudget);
  // Generation 0 is the first population; each later one evaluated something
  // before the next began.
  generation = static_cast<int>(
      in.integer("generation", 0, std::min<std::int64_t>(o.generationCount, evaluations + 1)));
  stage = static_cast<Stage>(in.integer("stage", 0, 2));
  if (in.version <= 3) readVersion3Cursor(in);
  const double bestValue = in.real();
  RuntimeConfiguration::Point best;
  if (evaluations > 0) {
    best.resize(static_cast<std::size_t>(config.dimension()));
    detail::readPoint(in, config, best.data(), "the best point");
  }
  // Formats 1 to 4 had no tolerance stop: its books start where they were loaded.
  double reference = bestValue;
  std::int64_t referenceAt = evaluations;
  if (in.version >= 5) {
    reference = in.real();
    referenceAt = in.integer("the tolerance's evaluations", 0, evaluations);
    const bool beyondBest =
        config.sense() == Sense::maximize ? reference > bestValue : reference < bestValue;
    if (beyondBest || std::isnan(reference) != std::isnan(bestValue))
      detail::refuseState("holds a tolerance reference value that no run told");
  }
  // Format 6 keeps the best point's violation; a run of an older one had no
  // constraints.
  double violation = 0;
  if (in.version >= 6) {
    violation = in.real();
    if (!(violation >= 0) || (config.constraintCount() == 0 && violation != 0))
      detail::refuseState("holds a best point's violation that no run told");
  }
  config.restoreBooks(evaluations, std::move(best), bestValue, violation, reference, referenceAt);
  readTable(in);
  if (colony) withStrategy([&](auto& s) { s.load(in, std::as_const(config)); });
  readBatch(in);
  if (asked && stage == Stage::inGeneration)
    withStrategy([&](auto& s) {
      if constexpr (requires { s.loadPending(in, config, batch); })
        s.loadPending(in, std::as_const(config), batch);
    });
}

// Formats 1 to 3 kept the classic strategy's cursor here for every strategy.
void Search::State::readVersion3Cursor(detail::StateReader& in) {
  withStrategy([&](auto& s) {
    if constexpr (requires { s.loadVersion3Cursor(in, config); })
      s.loadVersion3Cursor(in, std::as_const(config));
    else
      in.skip(4);
  });
}

void Search::State::readTable(detail::StateReader& in) {
  const bool hasTable = stage != Stage::firstPopulation;
  in.integer("sites", hasTable ? config.scoutCount() : 0, hasTable ? config.scoutCount() : 0);
  if (!hasTable) return;
  std::vector<BeeType> bees;
  std::vector<std::pair<double, std::int64_t>> records;
  // A site is idle a generation at a time, and each generation evaluated
  // something; inside one, its idle counts are the earlier generations'.
  const std::int64_t completed = std::max(0, generation - (stage == Stage::inGeneration ? 1 : 0));
  for (int i = 0; i < config.scoutCount(); ++i) {
    bees.push_back(readBee(in));
    const double patchSize = in.real();
    if (!(patchSize >= 0)) detail::refuseState("holds a site's patch size that is negative or NaN");
    records.emplace_back(patchSize, in.integer("idle generations", 0, completed));
  }
  colony = std::make_unique<Colony>(config, draw, std::move(bees));
  for (int i = 0; i < config.scoutCount(); ++i) {
    colony->recordAt(i).patchSize = records[static_cast<std::size_t>(i)].first;
    colony->recordAt(i).idleGenerations =
        static_cast<int>(records[static_cast<std::size_t>(i)].second);
  }
}

// A batch is pending only inside the first population or a generation, and
// always inside a generation that is one batch; the first population has its size.
void Search::State::readBatch(detail::StateReader& in) {
  const bool mayHaveBatch = stage != Stage::betweenGenerations;
  const bool mustHaveBatch = stage == Stage::inGeneration && generationIsOneBatch();
  const std::int64_t candidates =
      in.integer("batch size", mustHaveBatch ? 1 : 0, mayHaveBatch ? config.remainingBudget() : 0);
  const std::int64_t firstPopulation = std::min(
      std::int64_t{config.scoutCount()} + config.randomScoutCount(), config.remainingBudget());
  if (stage == Stage::firstPopulation && candidates != 0 && candidates != firstPopulation)
    detail::refuseState("holds a first population of " + std::to_string(candidates) +
                        " candidates, not " + std::to_string(firstPopulation));
  asked = candidates > 0;
  for (std::int64_t i = 0; i < candidates; ++i) {
    const int owner = static_cast<int>(
        in.integer("a candidate's site", detail::Candidates::randomScout, config.scoutCount() - 1));
    if (stage == Stage::firstPopulation &&
        owner != (i < config.scoutCount() ? i : detail::Candidates::randomScout))
      detail::refuseState("holds a first population out of its order");
    detail::readPoint(in, config, batch.add(owner), "a candidate");
  }
}

auto Search::State::readBee(detail::StateReader& in) const -> BeeType {
  BeeType::Point point(static_cast<std::size_t>(config.dimension()));
  detail::readPoint(in, config, point.data(), "a site");
  const double fitness = in.real();
  if (std::isnan(fitness)) detail::refuseState("holds a site whose fitness is NaN");
  return BeeType(std::move(point), fitness);
}

}  // namespace orvanta
