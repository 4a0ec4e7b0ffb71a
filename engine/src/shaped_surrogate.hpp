// The shaped strategy's surrogate (options.surrogate), after Hansen 2019 ("A
// global surrogate assisted CMA-ES"), for objectives whose evaluations cost
// more than fitting a model does. A site's lambda foragers are drawn as
// always, and a linear-quadratic model of the points evaluated so far
// (surrogate_model.hpp) orders them; the model's best are evaluated a round
// at a time, the first a tenth of the generation and each round twice the
// last, until all are or the model passes a held-out test: fitted without
// the newest points, it orders them as their values do (Kendall's tau at
// least 0.5). The generation is then ranked by the model the last round
// was chosen by, and the site learns from that; the site's best is always an
// evaluated one. Each round is one batch, so threads and ranks evaluate a
// round as they do a generation, and the draws are those of one generation.
//
// The model is fitted where the site sees its points: each one's step from
// the mean, in box widths over sigma, whitened by the site's factor L, so
// that its features stay of order 1 however small the site has become; to
// the archive's points nearest the mean in that metric, one and a half
// times as many as the richest model has coefficients (a full quadratic one up to
// surrogateFullModelUpTo components, a diagonal one above), with the
// richest form they determine.
//
// Included at the end of shaped_rules.hpp, whose class these members are.
#ifndef ORVANTA_SHAPED_SURROGATE_HPP
#define ORVANTA_SHAPED_SURROGATE_HPP

#include <orvanta/detail/exact_arithmetic_begin.hpp>

namespace orvanta::detail {

// Kendall's tau a trusted model reaches on the held-out points. A model
// that orders them only this well still ranks a generation well enough
// that trusting it costs fewer evaluations than testing it further: with
// the window below, 0.5 took 0.73 to 0.85 of the calls to 1e-8 that 0.7
// (and a window of twice the coefficients) took on the benchmark's f2, f8,
// f10 and f11 at 10 components, and reached as many of the multimodal
// functions' targets; 0.3 and 0 reached fewer of those.
inline constexpr double surrogateTrustedTau = 0.5;

// The richest model of n components: a full one's coefficients grow as n²,
// and its fit as n⁶.
inline ModelForm surrogateForm(int n) {
  return n <= surrogateFullModelUpTo ? ModelForm::full : ModelForm::diagonal;
}

// The points a fit takes: one and a half times the richest model's
// coefficients, nearest the mean, for a model of the site's neighbourhood
// (twice as many reached fewer targets; 1.2 times, fewer again).
inline std::size_t surrogateWindow(int n) { return 3 * coefficientsOf(surrogateForm(n), n) / 2; }

// The points an archive keeps: a window's, and 64 more for the held-out test.
inline std::size_t surrogateArchiveSize(int n) { return surrogateWindow(n) + 64; }

template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::planSurrogateRound(Candidates& batch) {
  auto& g = s.surrogate;
  const bool first = !g.pending;
  if (first) {
    g.generation.dimension = n;
    g.generation.start(s.site.lambda);
    planForagers(g.generation);
    const auto count = g.generation.size();
    g.values.assign(count, 0.0);
    g.evaluated.assign(count, 0);
    g.evaluatedCount = 0;
    g.pending = true;
  }
  const int count = static_cast<int>(g.generation.size());
  const int left = count - g.evaluatedCount;
  g.modelled = fitModel(g.model, 0);
  g.fitted = true;
  if (!g.modelled)
    g.roundSize = left;
  else if (first)
    g.roundSize = std::max(1, count / 10);
  g.order.resize(static_cast<std::size_t>(count));
  std::iota(g.order.begin(), g.order.end(), 0);
  if (g.modelled) {
    predictGeneration();
    std::stable_sort(g.order.begin(), g.order.end(),
                     [&](int a, int b) { return g.predicted[a] > g.predicted[b]; });
  }
  g.round.clear();
  for (int i : g.order) {
    if (static_cast<int>(g.round.size()) >= g.roundSize || batch.full()) break;
    if (g.evaluated[static_cast<std::size_t>(i)]) continue;
    g.round.push_back(i);
    const double* from = g.generation.point(static_cast<std::size_t>(i));
    std::copy(from, from + n, batch.add(0));
  }
}

template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::acceptSurrogateRound(const Candidates& batch,
                                                     std::span<const double> fitnesses) {
  auto& g = s.surrogate;
  // The round's model and its predictions, made again from the archive as
  // it was planned where a loaded run has not made them.
  if (!g.fitted) {
    g.modelled = fitModel(g.model, 0);
    if (g.modelled) predictGeneration();
  }
  g.fitted = false;
  noteSiteBest(batch, fitnesses);
  const int now = static_cast<int>(batch.size());
  for (int r = 0; r < now; ++r) {
    const auto i = static_cast<std::size_t>(g.round[static_cast<std::size_t>(r)]);
    g.values[i] = fitnesses[r];
    g.evaluated[i] = 1;
    remember(batch.point(static_cast<std::size_t>(r)), fitnesses[r]);
  }
  const int count = static_cast<int>(g.generation.size());
  // A round shorter than planned: the budget ended it, and the run.
  const bool cut = now < std::min(g.roundSize, count - g.evaluatedCount);
  g.evaluatedCount += now;
  g.round.clear();
  if (cut) {
    g.pending = false;
    return;
  }
  if (g.evaluatedCount == count) {
    g.pending = false;
    learnFrom(g.generation, g.values);
    return;
  }
  // Trusted, the model this round was chosen by ranks the generation: the
  // round's few points would hardly change it, and fitting it again would
  // cost as much as the test.
  if (g.modelled && heldOutTauAtLeast(surrogateTrustedTau)) {
    // A model of huge values may overflow where it is asked: it ranks
    // nothing then.
    if (std::all_of(g.predicted.begin(), g.predicted.end(),
                    [](double v) { return std::isfinite(v); })) {
      g.pending = false;
      std::copy(g.predicted.begin(), g.predicted.end(), g.values.begin());
      learnFrom(g.generation, g.values);
      return;
    }
  }
  g.roundSize = std::min(count - g.evaluatedCount, 2 * g.roundSize);
}

// Whether a model fitted without the archive's newest max(lambda, 15)
// points orders them with Kendall's tau of at least this.
template <class Colony, class Draw>
bool ShapedRules<Colony, Draw>::heldOutTauAtLeast(double tau) {
  auto& g = s.surrogate;
  const std::size_t held = static_cast<std::size_t>(std::max(s.site.lambda, 15));
  if (!fitModel(g.holdout, held)) return false;
  g.heldPredicted.resize(held);
  const std::size_t total = g.fitnesses.size();
  for (std::size_t j = 0; j < held; ++j)
    g.heldPredicted[j] =
        g.holdout(g.whitened.data() + (total - held + j) * static_cast<std::size_t>(n));
  return kendallTau(g.heldPredicted, std::span(g.fitnesses).last(held)) >= tau;
}

// The round's model at each forager of the generation.
template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::predictGeneration() {
  auto& g = s.surrogate;
  g.predicted.resize(g.generation.size());
  for (std::size_t i = 0; i < g.generation.size(); ++i)
    g.predicted[i] = modelAt(g.model, g.generation.point(i));
}

// An evaluated point, in widths from the box's lower corner, and its
// fitness, into the archive, the oldest leaving a full one. A point whose
// fitness is not finite (a NaN's, or an infinite value) no model fits.
template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::remember(const double* point, double fitness) {
  if (!std::isfinite(fitness)) return;
  auto& g = s.surrogate;
  if (g.fitnesses.size() >= surrogateArchiveSize(n)) {
    g.points.erase(g.points.begin(), g.points.begin() + n);
    g.fitnesses.erase(g.fitnesses.begin());
  }
  for (int k = 0; k < n; ++k) g.points.push_back((point[k] - config.lower(k)) / config.width(k));
  g.fitnesses.push_back(fitness);
}

// The richest model that the archive's points but the newest leaveOut
// determine, fitted to a window of them, those nearest the site's mean in
// its own metric.
template <class Colony, class Draw>
bool ShapedRules<Colony, Draw>::fitModel(QuadraticModel& model, std::size_t leaveOut) {
  auto& g = s.surrogate;
  if (g.fitnesses.size() <= leaveOut) return false;
  const std::size_t usable = g.fitnesses.size() - leaveOut, size = static_cast<std::size_t>(n);
  const std::size_t window = std::min(usable, surrogateWindow(n));
  const auto form = richestForm(n, window, surrogateForm(n));
  if (!form) return false;
  whitenArchive();
  g.nearest.resize(usable);
  g.distances.resize(usable);
  for (std::size_t i = 0; i < usable; ++i) {
    double sum = 0;
    for (int k = 0; k < n; ++k) sum += g.whitened[i * size + k] * g.whitened[i * size + k];
    // (A site too narrow for its archive's points sees them at no distance:
    // they sort last, never as NaN.)
    g.distances[i] = std::isnan(sum) ? std::numeric_limits<double>::infinity() : sum;
  }
  std::iota(g.nearest.begin(), g.nearest.end(), std::size_t{0});
  std::stable_sort(g.nearest.begin(), g.nearest.end(),
                   [&](std::size_t a, std::size_t b) { return g.distances[a] < g.distances[b]; });
  g.fitPoints.resize(window * size);
  g.fitValues.resize(window);
  for (std::size_t j = 0; j < window; ++j) {
    const std::size_t i = g.nearest[j];
    std::copy(g.whitened.begin() + i * size, g.whitened.begin() + (i + 1) * size,
              g.fitPoints.begin() + j * size);
    g.fitValues[j] = g.fitnesses[i];
  }
  return model.fit(*form, n, g.fitPoints, g.fitValues);
}

// The model's value at a point of the box, seen from the site.
template <class Colony, class Draw>
double ShapedRules<Colony, Draw>::modelAt(const QuadraticModel& model, const double* point) {
  auto& u = s.surrogate.scratchPoint;
  u.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) u[k] = (point[k] - s.site.mean[k]) / config.width(k) / s.site.sigma;
  s.site.whiten(u.data(), 1);
  const double value = model(u.data());
  // NaN, where the terms overflow both ways, orders as the worst.
  return std::isnan(value) ? -std::numeric_limits<double>::infinity() : value;
}

// Every archived point where the site sees it.
template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::whitenArchive() {
  auto& g = s.surrogate;
  const std::size_t count = g.fitnesses.size(), size = static_cast<std::size_t>(n);
  g.whitened.resize(count * size);
  for (std::size_t i = 0; i < count; ++i)
    for (int k = 0; k < n; ++k)
      g.whitened[i * size + k] =
          (g.points[i * size + k] - (s.site.mean[k] - config.lower(k)) / config.width(k)) /
          s.site.sigma;
  s.site.whiten(g.whitened.data(), static_cast<int>(count));
}

}  // namespace orvanta::detail

#include <orvanta/detail/exact_arithmetic_end.hpp>

#endif
