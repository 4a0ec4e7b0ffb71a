// The surrogate's least-squares model and Kendall's tau: what each form
// recovers, what the fit minimises, what it refuses, and the rank
// correlation on known orderings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <surrogate_model.hpp>
#include <vector>

namespace {

using orvanta::detail::coefficientsOf;
using orvanta::detail::kendallTau;
using orvanta::detail::ModelForm;
using orvanta::detail::QuadraticModel;
using orvanta::detail::richestForm;

// m points of n components spread over [-1, 1)^n, the same on every run
// (a xorshift generator's, so that no feature is a mix of others, as
// products of sines of one frequency would be).
std::vector<double> spread(int n, int m) {
  std::vector<double> points(static_cast<std::size_t>(n * m));
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (double& x : points) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    x = static_cast<double>(state >> 11) * 0x1p-52 - 1;
  }
  return points;
}

// A model's value with given coefficients, written out apart from the
// model's own features: c, then g_i x_i, then h_i x_i² (diagonal) or
// h_ik x_i x_k for i <= k, row by row (full).
double valueOf(ModelForm form, int n, const std::vector<double>& c, const double* x) {
  double sum = c[0];
  for (int i = 0; i < n; ++i) sum += c[1 + i] * x[i];
  std::size_t next = 1 + n;
  if (form == ModelForm::diagonal)
    for (int i = 0; i < n; ++i) sum += c[next++] * x[i] * x[i];
  if (form == ModelForm::full)
    for (int i = 0; i < n; ++i)
      for (int k = i; k < n; ++k) sum += c[next++] * x[i] * x[k];
  return sum;
}

struct RecoveryCase {
  const char* name;
  ModelForm form;
  int n;
};

class ModelRecovery : public ::testing::TestWithParam<RecoveryCase> {};

// Values of a model of the form, from as many points as it has
// coefficients and from twice as many, give back that model: its
// coefficients, and its value at points it was not fitted to.
TEST_P(ModelRecovery, GivesBackTheModelItsValuesCameFrom) {
  const auto [name, form, n] = GetParam();
  const std::size_t p = coefficientsOf(form, n);
  std::vector<double> truth(p);
  for (std::size_t j = 0; j < p; ++j)
    truth[j] = std::cos(2.1 * static_cast<double>(j)) * (1 + j % 3);
  for (std::size_t m : {p, 2 * p}) {
    const std::vector<double> points = spread(n, static_cast<int>(m));
    std::vector<double> values(m);
    for (std::size_t i = 0; i < m; ++i) values[i] = valueOf(form, n, truth, points.data() + i * n);
    QuadraticModel model;
    ASSERT_TRUE(model.fit(form, n, points, values)) << name << " from " << m << " points";
    for (std::size_t j = 0; j < p; ++j)
      EXPECT_NEAR(model.coefficients()[j], truth[j], 1e-9) << name << " coefficient " << j;
    const std::vector<double> unseen = spread(n, static_cast<int>(m) + 5);
    const double* x = unseen.data() + m * n;
    EXPECT_NEAR(model(x), valueOf(form, n, truth, x), 1e-9) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, ModelRecovery,
                         ::testing::Values(RecoveryCase{"linear", ModelForm::linear, 4},
                                           RecoveryCase{"diagonal", ModelForm::diagonal, 3},
                                           RecoveryCase{"full", ModelForm::full, 3},
                                           RecoveryCase{"fullOfSix", ModelForm::full, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Values no model of the form can match: the fit leaves a residual
// orthogonal to every feature (the normal equations), which is what least
// squares is.
TEST(ModelFit, LeavesAResidualOrthogonalToEveryFeature) {
  const int n = 3;
  for (ModelForm form : {ModelForm::linear, ModelForm::diagonal, ModelForm::full}) {
    const std::size_t m = 3 * coefficientsOf(form, n);
    const std::vector<double> points = spread(n, static_cast<int>(m));
    std::vector<double> values(m);
    for (std::size_t i = 0; i < m; ++i) {
      const double* x = points.data() + i * n;
      values[i] = std::pow(x[0] + 0.5 * x[1], 4) + std::exp(x[2]);
    }
    QuadraticModel model;
    ASSERT_TRUE(model.fit(form, n, points, values));
    std::vector<double> normal(coefficientsOf(form, n), 0.0);
    for (std::size_t i = 0; i < m; ++i) {
      const double* x = points.data() + i * n;
      const double residual = model(x) - values[i];
      QuadraticModel::forEachFeature(
          form, n, x, [&](std::size_t j, double feature) { normal[j] += feature * residual; });
    }
    for (double component : normal) EXPECT_NEAR(component, 0.0, 1e-9);
  }
}

// What does not determine a model is refused, and the model kept.
TEST(ModelFit, RefusesWhatDoesNotDetermineAModel) {
  const int n = 2;
  QuadraticModel model;
  const std::vector<double> points = spread(n, 12);
  std::vector<double> values(12);
  for (int i = 0; i < 12; ++i) values[i] = 1 + points[2 * i] - 2 * points[2 * i + 1];
  ASSERT_TRUE(model.fit(ModelForm::linear, n, points, values));
  const std::vector<double> kept(model.coefficients().begin(), model.coefficients().end());

  // Fewer points than coefficients: a full model of 2 components has 6.
  EXPECT_FALSE(
      model.fit(ModelForm::full, n, std::span(points).first(10), std::span(values).first(5)));
  // Points on a line: no plane, let alone a quadratic, through them.
  std::vector<double> line(24);
  for (int i = 0; i < 12; ++i) line[2 * i] = line[2 * i + 1] = points[2 * i];
  EXPECT_FALSE(model.fit(ModelForm::linear, n, line, values));
  // A value that is not finite.
  std::vector<double> broken = values;
  broken[3] = std::nan("");
  EXPECT_FALSE(model.fit(ModelForm::linear, n, points, broken));
  // Points and values that do not match in number.
  EXPECT_FALSE(model.fit(ModelForm::linear, n, std::span(points).first(22), values));

  EXPECT_EQ(model.form(), ModelForm::linear);
  EXPECT_EQ(std::vector<double>(model.coefficients().begin(), model.coefficients().end()), kept);
}

TEST(ModelForms, TheRichestOneThePointsDetermine) {
  // n = 4: linear 5, diagonal 9, full 15 coefficients.
  EXPECT_FALSE(richestForm(4, 4).has_value());
  EXPECT_EQ(richestForm(4, 5), ModelForm::linear);
  EXPECT_EQ(richestForm(4, 8), ModelForm::linear);
  EXPECT_EQ(richestForm(4, 9), ModelForm::diagonal);
  EXPECT_EQ(richestForm(4, 14), ModelForm::diagonal);
  EXPECT_EQ(richestForm(4, 15), ModelForm::full);
}

struct TauCase {
  const char* name;
  std::vector<double> a, b;
  double tau;
};

class KendallTau : public ::testing::TestWithParam<TauCase> {};

TEST_P(KendallTau, OfKnownOrderings) {
  const auto& c = GetParam();
  EXPECT_NEAR(kendallTau(c.a, c.b), c.tau, 1e-15) << c.name;
  EXPECT_NEAR(kendallTau(c.b, c.a), c.tau, 1e-15) << c.name << ", the other way round";
}

INSTANTIATE_TEST_SUITE_P(
    Orderings, KendallTau,
    ::testing::Values(TauCase{"same", {1, 2, 3, 4}, {10, 20, 30, 40}, 1.0},
                      TauCase{"reversed", {1, 2, 3, 4}, {4, 3, 2, 1}, -1.0},
                      // One of six pairs swapped: (5 - 1) / 6.
                      TauCase{"oneSwap", {1, 2, 3, 4}, {1, 3, 2, 4}, 4.0 / 6.0},
                      // Ties in b: 5 untied pairs there, 4 concordant, 1 discordant.
                      TauCase{"ties", {1, 2, 3, 4}, {1, 1, 3, 2}, 3.0 / std::sqrt(6.0 * 5.0)},
                      TauCase{"allTied", {1, 2, 3}, {5, 5, 5}, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
