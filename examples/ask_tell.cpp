// Driving a run yourself: ask for a batch, evaluate it however you like (here
// in a loop; it could be a job queue or a cluster), tell the values. Halfway
// the run is saved and loaded again, as it could be across a restart of the
// program; it ends exactly where minimize would have.
#include <cstdio>
#include <orvanta/orvanta.hpp>
#include <span>
#include <sstream>
#include <utility>
#include <vector>

double rosenbrock(std::span<const double> x) {
  double sum = 0;
  for (std::size_t k = 0; k + 1 < x.size(); ++k) {
    const double valley = x[k + 1] - x[k] * x[k], offset = 1 - x[k];
    sum += 100 * valley * valley + offset * offset;
  }
  return sum;
}

int main() {
  const std::vector<std::pair<double, double>> box(4, {-2.0, 2.0});
  orvanta::Options options;
  options.seed = 7;
  options.evaluationBudget = 40000;

  orvanta::Search search(box, options);
  std::stringstream saved;
  while (!search.done()) {
    const orvanta::Batch& batch = search.ask();
    std::vector<double> values(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) values[i] = rosenbrock(batch.point(i));
    search.tell(values);
    if (search.progress().generation == 500) {
      search.save(saved);
      search = orvanta::Search::load(saved);
    }
  }
  const orvanta::Result result = search.result();
  const orvanta::Result direct = orvanta::minimize(rosenbrock, box, options);
  std::printf("f = %.3g at (%.5f, %.5f, %.5f, %.5f) after %lld evaluations, %d generations; %s\n",
              result.value, result.point[0], result.point[1], result.point[2], result.point[3],
              static_cast<long long>(result.evaluations), result.generations,
              result.point == direct.point && result.value == direct.value
                  ? "the same as minimize"
                  : "NOT the same as minimize");
}
