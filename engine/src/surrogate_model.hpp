// The global surrogate a site may rank its foragers by: a linear, a
// diagonal-quadratic or a full quadratic model of the objective, fitted by
// least squares to points already evaluated (Hansen 2019, "A global
// surrogate assisted CMA-ES"), and Kendall's tau, by which a site judges
// whether the model orders points as their true values do. The model works
// in whatever coordinates its points come in; a site gives them in its own
// units, so that the fit does not depend on the box.
#ifndef ORVANTA_SURROGATE_MODEL_HPP
#define ORVANTA_SURROGATE_MODEL_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <orvanta/detail/cplusplus20.hpp>
#include <orvanta/detail/exact_arithmetic_begin.hpp>
#include <span>
#include <vector>

#include "wide_vectors.hpp"

namespace orvanta::detail {

// The model's terms besides the constant and the linear ones: none, each
// component's square, or every product of two components.
enum class ModelForm { linear, diagonal, full };

// How many coefficients a model of this form has on n components.
inline std::size_t coefficientsOf(ModelForm form, int n) {
  const auto d = static_cast<std::size_t>(n);
  switch (form) {
    case ModelForm::linear:
      return 1 + d;
    case ModelForm::diagonal:
      return 1 + 2 * d;
    case ModelForm::full:
      return 1 + d + d * (d + 1) / 2;
  }
  return 0;
}

// The richest form, up to richest, that this many points can determine (at
// least as many points as coefficients), or none below a linear model's
// n + 1.
inline std::optional<ModelForm> richestForm(int n, std::size_t points,
                                            ModelForm richest = ModelForm::full) {
  for (ModelForm form : {ModelForm::full, ModelForm::diagonal, ModelForm::linear})
    if (form <= richest && points >= coefficientsOf(form, n)) return form;
  return std::nullopt;
}

// The sum of a[i] b[i], in four partial sums of every fourth term, added at
// last in one order: the same bits at any width of vector, and sums a
// processor can keep in one vector register.
ORVANTA_DETAIL_BODY double dotProduct(const double* a, const double* b, std::size_t count) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    s0 += a[i] * b[i];
    s1 += a[i + 1] * b[i + 1];
    s2 += a[i + 2] * b[i + 2];
    s3 += a[i + 3] * b[i + 3];
  }
  for (; i < count; ++i) s0 += a[i] * b[i];
  return (s0 + s1) + (s2 + s3);
}

class QuadraticModel {
 public:
  // Fits a model of this form to m points (point i at points[i n, i n + n))
  // and their values, by least squares. Returns false, and keeps the model
  // it had, where they do not determine one: fewer points than
  // coefficients, points on a set of lower dimension than the form needs
  // (the least-squares system is then singular to rounding), or a value
  // that is not finite.
  bool fit(ModelForm form, int n, std::span<const double> points, std::span<const double> values);

  // The model's value at x (n components).
  double operator()(const double* x) const {
    double sum = 0;
    forEachFeature(form_, n_, x,
                   [&](std::size_t j, double feature) { sum += coefficients_[j] * feature; });
    return sum;
  }

  ModelForm form() const { return form_; }
  int dimension() const { return n_; }
  // The constant, then the linear coefficients, then the square terms'
  // (diagonal), or the products' x_i x_j for i <= j, row by row (full).
  std::span<const double> coefficients() const { return coefficients_; }

  // Calls each(j, feature j of x) for the form's features in coefficient
  // order: 1, x_1 .. x_n, then x_i² or x_i x_j (i <= j).
  template <class Each>
  static void forEachFeature(ModelForm form, int n, const double* x, Each&& each) {
    std::size_t j = 0;
    each(j++, 1.0);
    for (int i = 0; i < n; ++i) each(j++, x[i]);
    if (form == ModelForm::diagonal)
      for (int i = 0; i < n; ++i) each(j++, x[i] * x[i]);
    if (form == ModelForm::full)
      for (int i = 0; i < n; ++i)
        for (int k = i; k < n; ++k) each(j++, x[i] * x[k]);
  }

 private:
  // Least squares on the design matrix and values already made: the
  // coefficients into solved, or false where the system is singular.
  ORVANTA_DETAIL_BODY bool solveBody(std::size_t m, std::size_t p, std::vector<double>& solved);
#if ORVANTA_DETAIL_WIDE
  ORVANTA_DETAIL_WIDE_TARGET bool solveWide(std::size_t m, std::size_t p,
                                            std::vector<double>& solved) {
    return solveBody(m, p, solved);
  }
#endif

  ModelForm form_ = ModelForm::linear;
  int n_ = 0;
  std::vector<double> coefficients_;
  // Scratch: the design matrix column by column, and the values.
  std::vector<double> design_, rhs_;
};

// Householder's QR of the m x p design matrix: each reflection zeroes a
// column below its diagonal and is applied to the columns after it and to
// the values; then R c = (Qᵀ values)[0, p).
ORVANTA_DETAIL_BODY bool QuadraticModel::solveBody(std::size_t m, std::size_t p,
                                                   std::vector<double>& solved) {
  double largest = 0;
  std::vector<double> diagonal(p);
  for (std::size_t k = 0; k < p; ++k) {
    double* column = design_.data() + k * m;
    const double norm = std::sqrt(dotProduct(column + k, column + k, m - k));
    const double alpha = column[k] > 0 ? -norm : norm;
    diagonal[k] = alpha;
    largest = std::max(largest, norm);
    // Singular to rounding: this column lies in the span of those before.
    if (!(norm > 1e-10 * largest)) return false;
    column[k] -= alpha;  // the reflection's vector v, in place
    const double vv = dotProduct(column + k, column + k, m - k);
    const auto reflect = [&](double* target) {
      const double by = 2 * dotProduct(column + k, target + k, m - k) / vv;
      for (std::size_t i = k; i < m; ++i) target[i] -= by * column[i];
    };
    for (std::size_t j = k + 1; j < p; ++j) reflect(design_.data() + j * m);
    reflect(rhs_.data());
  }
  // R c = (Qᵀ values)[0, p), R's diagonal kept apart, its rest above it.
  for (std::size_t k = p; k-- > 0;) {
    double sum = rhs_[k];
    for (std::size_t j = k + 1; j < p; ++j) sum -= design_[j * m + k] * solved[j];
    solved[k] = sum / diagonal[k];
  }
  return true;
}

inline bool QuadraticModel::fit(ModelForm form, int n, std::span<const double> points,
                                std::span<const double> values) {
  const std::size_t p = coefficientsOf(form, n), m = values.size();
  if (n < 1 || m < p || points.size() != m * static_cast<std::size_t>(n)) return false;
  for (double v : values)
    if (!std::isfinite(v)) return false;
  // The design matrix, column by column, for least squares.
  design_.assign(m * p, 0.0);
  for (std::size_t i = 0; i < m; ++i)
    forEachFeature(form, n, points.data() + i * static_cast<std::size_t>(n),
                   [&](std::size_t j, double feature) { design_[j * m + i] = feature; });
  rhs_.assign(values.begin(), values.end());
  std::vector<double> solved(p);
#if ORVANTA_DETAIL_WIDE
  const bool solvedOne = hasWideVectors() ? solveWide(m, p, solved) : solveBody(m, p, solved);
#else
  const bool solvedOne = solveBody(m, p, solved);
#endif
  if (!solvedOne) return false;
  for (double c : solved)
    if (!std::isfinite(c)) return false;
  form_ = form;
  n_ = n;
  coefficients_ = std::move(solved);
  return true;
}

// Kendall's tau-b of two orderings of the same items, a[i] and b[i] item
// i's keys: (concordant - discordant pairs) / sqrt of the pairs untied in a
// times those untied in b; 0 where either ties every pair. O(m²), for the
// few dozen points a site compares.
inline double kendallTau(std::span<const double> a, std::span<const double> b) {
  const std::size_t m = std::min(a.size(), b.size());
  double concordant = 0, discordant = 0, untiedA = 0, untiedB = 0;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i + 1; j < m; ++j) {
      const double da = a[i] - a[j], db = b[i] - b[j];
      untiedA += da != 0;
      untiedB += db != 0;
      const double product = da * db;
      concordant += product > 0;
      discordant += product < 0;
    }
  if (untiedA == 0 || untiedB == 0) return 0;
  return (concordant - discordant) / std::sqrt(untiedA * untiedB);
}

}  // namespace orvanta::detail

#include <orvanta/detail/exact_arithmetic_end.hpp>

#endif
