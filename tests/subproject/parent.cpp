// The parent's program: one run on the engine it took as a subproject.
#include <cstdio>
#include <orvanta/orvanta.hpp>
#include <span>

int main() {
  orvanta::Options options;
  options.evaluationBudget = 2000;
  const auto sphere = [](std::span<const double> x) { return x[0] * x[0] + x[1] * x[1]; };
  const orvanta::Result result = orvanta::minimize(sphere, {{-1.0, 1.0}, {-1.0, 1.0}}, options);
  std::printf("%lld evaluations\n", static_cast<long long>(result.evaluations));
  return result.evaluations == 2000 && result.value < 1e-6 ? 0 : 1;
}
