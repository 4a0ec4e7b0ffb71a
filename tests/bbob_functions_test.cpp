// Tests of the BBOB suites in bench/bbob, classic and large-scale: the draws
// behind the instances, the optimum and the sign of every function's error,
// closed forms of a few functions and transformations, the block rotations of
// the large-scale suite, the instances' determinism, and the record of targets
// a benchmark run keeps.
#include "bbob_functions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bbob_draws.hpp"
#include "bbob_record.hpp"
#include "largescale_functions.hpp"

// Every operator new of this binary is counted, so that a test can tell that
// an evaluation allocates nothing.
namespace {
std::atomic<long> allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

constexpr int dimensions[] = {2, 3, 5, 10, 20, 40};
constexpr int instances[] = {1, 2, 15};

std::vector<double> randomPoint(bbob::Generator& generator, int dimension, double bound) {
  std::vector<double> x(dimension);
  for (double& value : x) value = generator.uniform(-bound, bound);
  return x;
}

std::vector<double> unitVector(int dimension, int axis) {
  std::vector<double> e(dimension, 0.0);
  e[axis] = 1;
  return e;
}

// x + step * direction.
std::vector<double> moved(std::span<const double> x, std::span<const double> direction,
                          double step) {
  std::vector<double> y(x.begin(), x.end());
  for (std::size_t i = 0; i < y.size(); ++i) y[i] += step * direction[i];
  return y;
}

// R^T e_axis, the direction that the problem's R maps to e_axis (R dense
// or of blocks), or e_axis itself when the problem has no R.
std::vector<double> preimageOfAxis(const bbob::Problem& problem, int axis) {
  const int d = problem.dimension;
  std::vector<double> preimage = unitVector(d, axis);
  const bbob::LinearMap& rotation = problem.rotationR;
  if (!rotation.steps.empty()) {
    rotation.steps.front().rotation.applyTransposed(unitVector(d, axis), preimage);
  } else if (rotation.dense.size != 0) {
    for (int i = 0; i < d; ++i) preimage[i] = rotation.dense(axis, i);
  }
  return preimage;
}

double largestDeviationFromOrthogonal(const bbob::Matrix& rotation) {
  double largest = 0;
  for (int i = 0; i < rotation.size; ++i)
    for (int j = 0; j < rotation.size; ++j)
      largest = std::max(
          largest, std::abs(bbob::dot(rotation.row(i), rotation.row(j)) - (i == j ? 1.0 : 0.0)));
  return largest;
}

// No random point of the box and beyond, nor any point next to the optimum,
// has a negative error.
void expectNeverNegative(const bbob::Problem& problem, bbob::Generator& generator, int trials) {
  for (int trial = 0; trial < trials; ++trial) {
    const auto far = randomPoint(generator, problem.dimension, 6);
    const auto near = moved(problem.xopt, randomPoint(generator, problem.dimension, 1), 1e-3);
    EXPECT_GE(problem(far), -1e-12);
    EXPECT_GE(problem(near), -1e-12);
  }
}

bool sameBits(std::span<const double> a, std::span<const double> b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(BbobDraws, LogarithmAgreesWithTheLibraryToAFewUlps) {
  for (double x : {1e-300, 3e-17, 1e-10, 0.001, 0.3, 0.70710678, 0.7071068, 0.9999999, 1.0, 1.5,
                   2.0, 12345.678, 1e250}) {
    const double expected = std::log(x);
    EXPECT_NEAR(bbob::logarithm(x), expected, 4e-16 * std::max(1.0, std::abs(expected)))
        << "x = " << x;
  }
}

TEST(BbobDraws, GaussianDrawsAreStandardNormal) {
  bbob::Generator generator(7);
  constexpr int count = 200000;
  double sum = 0, sumOfSquares = 0;
  int withinOne = 0;
  for (int i = 0; i < count; ++i) {
    const double draw = generator.gaussian();
    sum += draw;
    sumOfSquares += draw * draw;
    withinOne += std::abs(draw) < 1;
  }
  EXPECT_NEAR(sum / count, 0, 0.01);
  EXPECT_NEAR(sumOfSquares / count, 1, 0.01);
  EXPECT_NEAR(static_cast<double>(withinOne) / count, 0.6827, 0.005);
}

TEST(BbobDraws, EveryProblemsRotationsAreOrthogonalAndNotTheIdentity) {
  for (int function = 1; function <= bbob::functionCount; ++function)
    for (int dimension : {2, 10, 40}) {
      const bbob::Problem problem = bbob::make(function, dimension, 3);
      for (const bbob::Matrix* rotation : {&problem.rotationR.dense, &problem.rotationQ.dense}) {
        if (rotation->size == 0) continue;
        SCOPED_TRACE(problem.name + ", D = " + std::to_string(dimension));
        EXPECT_LT(largestDeviationFromOrthogonal(*rotation), 1e-12);
        double offIdentity = 0;
        for (int i = 0; i < dimension; ++i)
          offIdentity = std::max(offIdentity, std::abs((*rotation)(i, i) - 1));
        EXPECT_GT(offIdentity, 0.01);
      }
    }
}

TEST(BbobFunctions, ErrorIsZeroAtTheOptimumWhichLiesInTheBox) {
  for (int function = 1; function <= bbob::functionCount; ++function)
    for (int dimension : dimensions)
      for (int instance : instances) {
        const bbob::Problem problem = bbob::make(function, dimension, instance);
        SCOPED_TRACE(problem.name + ", D = " + std::to_string(dimension) + ", instance " +
                     std::to_string(instance));
        EXPECT_NEAR(problem(problem.xopt), 0, 1e-12);
        for (double value : problem.xopt) EXPECT_LE(std::abs(value), 5);
      }
}

// The optimum is the least error: no random point of the box and beyond,
// nor any point next to the optimum, has a negative error.
TEST(BbobFunctions, ErrorIsNeverNegative) {
  bbob::Generator generator(11);
  for (int function = 1; function <= bbob::functionCount; ++function)
    for (int dimension : {2, 5, 10})
      for (int instance : instances) {
        const bbob::Problem problem = bbob::make(function, dimension, instance);
        SCOPED_TRACE(problem.name + ", D = " + std::to_string(dimension) + ", instance " +
                     std::to_string(instance));
        expectNeverNegative(problem, generator, 300);
      }
}

TEST(BbobTransformations, OscillationKeepsZeroAndOneAndStaysCloseToTheIdentity) {
  EXPECT_EQ(bbob::detail::oscillate(0.0), 0);
  EXPECT_EQ(bbob::detail::oscillate(1.0), 1);
  EXPECT_EQ(bbob::detail::oscillate(-1.0), -1);
  EXPECT_GT(std::abs(bbob::detail::oscillate(2.0) - 2), 1e-3);  // it does oscillate
  double previous = bbob::detail::oscillate(-10.0);
  for (double x = -10 + 1e-3; x <= 10; x += 1e-3) {
    const double value = bbob::detail::oscillate(x);
    EXPECT_GT(value, previous) << "x = " << x;
    if (x != 0) {
      EXPECT_NEAR(std::log(value / x), 0, 0.098 + 1e-12) << "x = " << x;
    }
    previous = value;
  }
}

TEST(BbobTransformations, AsymmetryRaisesPositiveCoordinatesMoreAlongTheAxes) {
  std::vector<double> positive{4, 4, 4};
  bbob::detail::asymmetrise(positive, 0.5);  // exponents 1, 1 + 0.25 * 2, 1 + 0.5 * 2
  EXPECT_NEAR(positive[0], 4, 1e-12);
  EXPECT_NEAR(positive[1], 8, 1e-12);
  EXPECT_NEAR(positive[2], 16, 1e-12);
  std::vector<double> negative{-4, -4, -4};
  bbob::detail::asymmetrise(negative, 0.5);
  EXPECT_EQ(negative, (std::vector<double>{-4, -4, -4}));
}

TEST(BbobFunctions, SphereAndSeparableRastriginAreOneAtAUnitStepFromTheOptimum) {
  constexpr int d = 7;
  const bbob::Problem sphere = bbob::make(1, d, 2);
  for (int axis : {0, 3, 6})
    EXPECT_NEAR(sphere(moved(sphere.xopt, unitVector(d, axis), 1)), 1, 1e-12) << "axis " << axis;
  const bbob::Problem rastrigin = bbob::make(3, d, 2);  // its first axis alone is unscaled
  EXPECT_NEAR(rastrigin(moved(rastrigin.xopt, unitVector(d, 0), 1)), 1, 1e-12);
}

// Ellipsoids and discus along their principal axes, separable and rotated:
// a unit step costs 1 or 1e6, 10^6 apart between the first and last axes.
TEST(BbobFunctions, IllConditionedQuadraticsAlongTheirAxes) {
  constexpr int d = 10;
  struct Case {
    int function;
    int axis;
    double expected;
  };
  for (const Case& c : {Case{2, 0, 1}, Case{2, d - 1, 1e6}, Case{10, 0, 1}, Case{10, d - 1, 1e6},
                        Case{11, 0, 1e6}, Case{11, 1, 1}, Case{11, d - 1, 1}}) {
    const bbob::Problem problem = bbob::make(c.function, d, 4);
    const auto direction = preimageOfAxis(problem, c.axis);
    EXPECT_NEAR(problem(moved(problem.xopt, direction, 1)) / c.expected, 1, 1e-9)
        << problem.name << ", axis " << c.axis;
  }
}

TEST(BbobFunctions, LinearSlopeIsFlatBeyondTheOptimumAndRisesLinearlyInward) {
  constexpr int d = 5;
  const bbob::Problem problem = bbob::make(5, d, 6);
  for (int i = 0; i < d; ++i) EXPECT_EQ(std::abs(problem.xopt[i]), 5);
  const auto outward = moved(problem.xopt, problem.xopt, 0.2);  // 6 or -6 everywhere
  EXPECT_EQ(problem(outward), 0);
  for (int axis = 0; axis < d; ++axis) {
    const double slope = std::pow(10.0, axis / (d - 1.0));
    for (double step : {0.5, 2.0, 7.0}) {
      auto x = problem.xopt;
      x[axis] -= step * problem.xopt[axis] / 5;  // toward the origin and past it
      EXPECT_NEAR(problem(x), slope * step, 1e-12 * slope * step) << "axis " << axis;
    }
  }
}

TEST(BbobFunctions, RosenbrockIsDMinusOneWhereItsZIsZero) {
  for (int dimension : {2, 10, 40}) {
    const bbob::Problem problem = bbob::make(8, dimension, 1);
    const double scale = std::max(1.0, std::sqrt(dimension) / 8);
    auto x = problem.xopt;
    for (double& value : x) value -= 1 / scale;
    EXPECT_NEAR(problem(x), dimension - 1, 1e-9) << "D = " << dimension;
  }
}

// Plateaus: a tiny step rarely changes the step ellipsoid's value.
TEST(BbobFunctions, StepEllipsoidIsPiecewiseConstant) {
  const bbob::Problem problem = bbob::make(7, 5, 1);
  bbob::Generator generator(3);
  int unchanged = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const auto x = randomPoint(generator, 5, 5);
    unchanged += problem(x) == problem(moved(x, unitVector(5, trial % 5), 1e-9));
  }
  EXPECT_GE(unchanged, 180);
}

TEST(BbobInstances, AreRepeatableBitForBitAndDifferFromOneAnother) {
  constexpr int d = 10;
  bbob::Generator generator(5);
  for (int function = 1; function <= bbob::functionCount; ++function) {
    const bbob::Problem once = bbob::make(function, d, 2);
    const bbob::Problem again = bbob::make(function, d, 2);
    const bbob::Problem other = bbob::make(function, d, 3);
    SCOPED_TRACE(once.name);
    EXPECT_TRUE(sameBits(once.xopt, again.xopt));
    EXPECT_TRUE(sameBits(once.rotationR.dense.values, again.rotationR.dense.values));
    EXPECT_TRUE(sameBits(once.rotationQ.dense.values, again.rotationQ.dense.values));
    EXPECT_FALSE(sameBits(once.xopt, other.xopt));
    const auto x = randomPoint(generator, d, 5);
    const double value = once(x);
    const double repeated = again(x);
    EXPECT_EQ(std::memcmp(&value, &repeated, sizeof value), 0);
    EXPECT_NE(value, other(x));
  }
}

TEST(BbobInstances, RejectFunctionsAndDimensionsOutsideTheSuite) {
  EXPECT_THROW(bbob::make(0, 5, 1), std::invalid_argument);
  EXPECT_THROW(bbob::make(25, 5, 1), std::invalid_argument);
  EXPECT_THROW(bbob::make(1, 1, 1), std::invalid_argument);
}

TEST(BbobRecord, TargetsRunFromTenToTheTwoToTenToTheMinusEight) {
  const auto& targets = bbob::targets();
  EXPECT_DOUBLE_EQ(targets.front(), 100);
  EXPECT_DOUBLE_EQ(targets[5], 10);
  EXPECT_DOUBLE_EQ(targets.back(), 1e-8);
}

TEST(BbobRecord, NotesTheFirstCallThatReachesEachTargetAndNothingPastTheBudget) {
  bbob::Record record(5);
  for (double error : {1000.0, 100.0, 150.0, 50.0, 1e-9, 0.0}) record.add(error);
  EXPECT_EQ(record.calls(), 5);
  EXPECT_EQ(record.best(), 1e-9);  // the sixth call, past the budget, is not counted
  EXPECT_TRUE(record.spent());
  EXPECT_EQ(record.hit(0), 2);  // 100 reaches the target 100 itself
  EXPECT_EQ(record.hit(1), 4);  // 50 reaches 10^1.8 = 63.1, not 10^1.6 = 39.8
  for (int k = 2; k < bbob::targetCount; ++k) EXPECT_EQ(record.hit(k), 5) << "target " << k;
  EXPECT_EQ(record.targetsReached(), bbob::targetCount);

  bbob::Record unreached(3);
  for (double error : {1000.0, 200.0}) unreached.add(error);
  EXPECT_EQ(unreached.targetsReached(), 0);
  EXPECT_EQ(unreached.hit(0), 0);
  EXPECT_EQ(unreached.remaining(), 1);
}

// The large-scale suite

constexpr int largeDimensions[] = {80, 160, 320};

// Column `column` of a block rotation, as R e_column.
std::vector<double> columnOf(const bbob::BlockRotation& rotation, int column) {
  std::vector<double> out(rotation.size);
  rotation.apply(unitVector(rotation.size, column), out);
  return out;
}

TEST(BbobDraws, TruncatedSwapsMakePermutationsThatStayNearTheirRange) {
  struct Case {
    std::size_t count, range;
    double meanDisplacementAbove, meanDisplacementBelow;
  };
  // Range 0 is the identity; range 1 swaps neighbours only; a range as wide
  // as the vector mixes it as a uniform permutation would (mean |pi(i) - i|
  // about count / 3).
  for (const Case& c : {Case{50, 0, -1, 1e-9}, Case{300, 1, 0.3, 3}, Case{300, 100, 20, 100},
                        Case{300, 299, 70, 130}}) {
    bbob::Generator generator(c.count * 1000 + c.range);
    const auto order = bbob::truncatedSwaps(generator, c.count, c.range);
    std::vector<std::size_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(sorted[i], i) << "not a permutation";
    double displacement = 0;
    for (std::size_t i = 0; i < c.count; ++i)
      displacement += std::abs(static_cast<double>(order[i]) - static_cast<double>(i));
    displacement /= static_cast<double>(c.count);
    EXPECT_GT(displacement, c.meanDisplacementAbove) << "range " << c.range;
    EXPECT_LT(displacement, c.meanDisplacementBelow) << "range " << c.range;
  }
}

// R is orthogonal, its entries are those R e_c has, and it is block-diagonal
// once its rows and columns are put back in order: every row has exactly the
// entries of its block, so D s of them and never D^2.
TEST(BbobDraws, BlockRotationsAreOrthogonalAndPermutedBlockDiagonal) {
  struct Case {
    int size, blockSize, swapRange;
  };
  for (const Case& c :
       {Case{10, 10, 3}, Case{80, 40, 26}, Case{100, 40, 33}, Case{320, 40, 106}, Case{7, 3, 2}}) {
    SCOPED_TRACE("D = " + std::to_string(c.size) + ", blocks of " + std::to_string(c.blockSize));
    bbob::Generator generator(static_cast<std::uint64_t>(c.size));
    const auto rotation = bbob::randomBlockRotation(generator, c.size, c.blockSize, c.swapRange);
    std::vector<std::vector<double>> columns;
    for (int column = 0; column < c.size; ++column) columns.push_back(columnOf(rotation, column));
    double deviation = 0;
    for (int i = 0; i < c.size; ++i)
      for (int j = 0; j < c.size; ++j)
        deviation =
            std::max(deviation, std::abs(bbob::dot(columns[i], columns[j]) - (i == j ? 1.0 : 0.0)));
    EXPECT_LT(deviation, 1e-12);

    std::vector<std::size_t> rightInverse(c.size);
    for (int j = 0; j < c.size; ++j) rightInverse[rotation.right[j]] = j;
    long nonzero = 0, expected = 0;
    bool entriesAgree = true, offBlockZero = true;
    for (int row = 0; row < c.size; ++row) {
      const int block = rotation.blockOf(static_cast<int>(rotation.left[row]));
      expected += rotation.blockLength(block);
      for (int column = 0; column < c.size; ++column) {
        const double entry = rotation(row, column);
        entriesAgree = entriesAgree && entry == columns[column][row];
        nonzero += entry != 0;
        if (rotation.blockOf(static_cast<int>(rightInverse[column])) != block)
          offBlockZero = offBlockZero && entry == 0;
      }
    }
    EXPECT_TRUE(entriesAgree);
    EXPECT_TRUE(offBlockZero);
    EXPECT_EQ(nonzero, expected);

    // R^T undoes R.
    const auto x = randomPoint(generator, c.size, 1);
    std::vector<double> y(c.size), back(c.size);
    rotation.apply(x, y);
    rotation.applyTransposed(y, back);
    for (int i = 0; i < c.size; ++i) EXPECT_NEAR(back[i], x[i], 1e-13);
  }
}

TEST(BbobLargeScale, EveryFunctionIsZeroAtItsOptimumInTheBoxAndNeverNegativeAroundIt) {
  bbob::Generator generator(13);
  for (int function = 1; function <= bbob::functionCount; ++function)
    for (int dimension : largeDimensions)
      for (int instance : {1, 2}) {
        const bbob::Problem problem = bbob::largescale::make(function, dimension, instance);
        SCOPED_TRACE(problem.name + ", D = " + std::to_string(dimension) + ", instance " +
                     std::to_string(instance));
        EXPECT_NEAR(problem(problem.xopt), 0, 1e-12);
        for (double value : problem.xopt) EXPECT_LE(std::abs(value), 5);
        expectNeverNegative(problem, generator, 40);
      }
}

// A unit step from the optimum along the preimage of an axis: the sums are
// scaled by gamma(D) = min(1, 40/D), and discus singles out ceil(D/40) axes.
TEST(BbobLargeScale, QuadraticsAreNormalisedByDimensionAndDiscusHasOneLongAxisPerBlock) {
  struct Case {
    int function, dimension, axis;
    double expected;
  };
  for (const Case& c :
       {Case{1, 20, 3, 1}, Case{1, 80, 5, 0.5}, Case{1, 320, 300, 0.125}, Case{2, 160, 159, 0.25e6},
        Case{10, 40, 0, 1}, Case{10, 80, 0, 0.5}, Case{10, 80, 79, 0.5e6}, Case{11, 40, 0, 1e6},
        Case{11, 40, 1, 1}, Case{11, 80, 1, 0.5e6}, Case{11, 80, 2, 0.5}, Case{11, 160, 3, 0.25e6},
        Case{11, 160, 4, 0.25}, Case{11, 320, 7, 0.125e6}, Case{11, 320, 8, 0.125}}) {
    const bbob::Problem problem = bbob::largescale::make(c.function, c.dimension, 4);
    EXPECT_NEAR(problem(moved(problem.xopt, preimageOfAxis(problem, c.axis), 1)) / c.expected, 1,
                1e-9)
        << problem.name << ", D = " << c.dimension << ", axis " << c.axis;
  }
}

// The products of rotations and scalings that the functions precompute
// are applied factor by factor, rightmost first: left Lambda^alpha right.
TEST(BbobLargeScale, ProductsApplyTheirFactorsInTheDefinitionsOrder) {
  constexpr int d = 80;
  struct Case {
    int function;
    char left;  // 'R', 'Q' or 0 for none
    double alpha;
    char right;
  };
  for (const Case& c : {Case{6, 'Q', 10, 'R'}, Case{7, 0, 10, 'R'}, Case{13, 'Q', 10, 'R'},
                        Case{15, 'R', 10, 'Q'}, Case{16, 'R', 0.01, 'Q'}, Case{17, 0, 10, 'Q'},
                        Case{18, 0, 1000, 'Q'}, Case{23, 'Q', 100, 'R'}, Case{24, 'Q', 100, 'R'}}) {
    const bbob::Problem problem = bbob::largescale::make(c.function, d, 5);
    SCOPED_TRACE(problem.name);
    const auto rotation = [&problem](char which) -> const bbob::BlockRotation& {
      return (which == 'R' ? problem.rotationR : problem.rotationQ).steps.front().rotation;
    };
    bbob::Generator generator(23);
    const auto v = randomPoint(generator, d, 1);
    std::vector<double> scaled(d), expected(d);
    rotation(c.right).apply(v, scaled);
    for (int i = 0; i < d; ++i) scaled[i] *= std::pow(c.alpha, 0.5 * i / (d - 1));
    if (c.left != 0)
      rotation(c.left).apply(scaled, expected);
    else
      expected = scaled;
    const auto actual = bbob::detail::through(problem.first, problem, v);
    for (int i = 0; i < d; ++i)
      EXPECT_NEAR(actual[i], expected[i], 1e-12 * std::max(1.0, std::abs(expected[i])));
  }
}

// Rosenbrock's z = 0 is D - 1 before the normalisation, as in the classic suite.
TEST(BbobLargeScale, RosenbrockIsNormalisedByDimension) {
  for (int dimension : {40, 80, 320}) {
    const bbob::Problem problem = bbob::largescale::make(8, dimension, 1);
    auto x = problem.xopt;
    for (double& value : x) value -= 1 / std::max(1.0, std::sqrt(dimension) / 8);
    EXPECT_NEAR(problem(x), (dimension - 1) * std::min(1.0, 40.0 / dimension), 1e-9)
        << "D = " << dimension;
  }
}

// Every rotation and product of the suite is kept as block rotations, D s
// numbers each, and an evaluation allocates nothing.
TEST(BbobLargeScale, MapsAreBlockRotationsAndEvaluationsAllocateNothing) {
  constexpr int d = 320;
  bbob::Generator generator(17);
  const auto x = randomPoint(generator, d, 5);
  for (int function = 1; function <= bbob::functionCount; ++function) {
    const bbob::Problem problem = bbob::largescale::make(function, d, 3);
    SCOPED_TRACE(problem.name);
    for (const bbob::LinearMap* map : {&problem.rotationR, &problem.rotationQ, &problem.first}) {
      EXPECT_EQ(map->dense.size, 0);
      for (const auto& step : map->steps)
        EXPECT_EQ(step.rotation.blocks.size(), static_cast<std::size_t>(d) * 40);
    }
    const long before = allocations;
    const double value = problem(x);
    EXPECT_EQ(allocations - before, 0);
    EXPECT_GT(value, 0);
  }
  // f6, f13, f15, f16, f23 and f24 go through two rotations and a scaling.
  for (int function : {6, 13, 15, 16, 23, 24})
    EXPECT_EQ(bbob::largescale::make(function, d, 1).first.steps.size(), 2u) << "f" << function;
}

TEST(BbobLargeScale, InstancesAreRepeatableAndNotTheClassicOnes) {
  constexpr int d = 80;
  bbob::Generator generator(19);
  for (int function = 1; function <= bbob::functionCount; ++function) {
    const bbob::Problem once = bbob::largescale::make(function, d, 2);
    const bbob::Problem again = bbob::largescale::make(function, d, 2);
    const bbob::Problem classic = bbob::make(function, d, 2);
    SCOPED_TRACE(once.name);
    const auto x = randomPoint(generator, d, 5);
    const double value = once(x);
    const double repeated = again(x);
    EXPECT_EQ(std::memcmp(&value, &repeated, sizeof value), 0);
    EXPECT_NE(value, classic(x));
    EXPECT_TRUE(sameBits(once.xopt, again.xopt));
  }
  EXPECT_THROW(bbob::largescale::make(25, 80, 1), std::invalid_argument);
  EXPECT_THROW(bbob::largescale::make(1, 1, 1), std::invalid_argument);
}

}  // namespace
