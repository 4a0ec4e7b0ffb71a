// Tests of bench/bbob/bbob_serve.hpp, which serves a benchmark run's calls to
// an optimiser in another process: the served run's line is the one the same
// points make in process, the budget stops the calls, and bad input ends the
// run with a one-line error rather than a line or a hang.
#include "bbob_serve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bbob_functions.hpp"
#include "bbob_record.hpp"
#include "bbob_run.hpp"

namespace {

using Points = std::vector<std::vector<double>>;

// A client's messages, as bytes.
class Messages {
 public:
  // A message opens with its tag as a 64-bit integer; an attempt or an end is nothing but that
  // tag. Every builder returns the object itself, so a whole session can be written as one chain.
  Messages& attempt() { return number(static_cast<std::int64_t>(bbob::ServeTag::attempt)); }
  Messages& end() { return number(static_cast<std::int64_t>(bbob::ServeTag::end)); }
  // Lays out tag, point count, dimension and then the coordinates point after point, with no
  // separators. The dimension is written as given and not checked against the points, so the
  // caller must keep the two in step.
  Messages& evaluate(const Points& points, std::int64_t dimension) {
    number(static_cast<std::int64_t>(bbob::ServeTag::evaluate));
    number(static_cast<std::int64_t>(points.size()));
    number(dimension);
    for (const auto& x : points) raw(x.data(), x.size() * sizeof(double));
    return *this;
  }
  // Numbers go out in the machine's own byte order and width, which Replies also assumes when it
  // copies them back.
  Messages& number(std::int64_t value) { return raw(&value, sizeof value); }
  Messages& raw(const void* data, std::size_t size) {
    bytes.append(static_cast<const char*>(data), size);
    return *this;
  }
  // The first `size` bytes: input cut short.
  Messages& cut(std::size_t size) {
    // The size must not exceed what has been written: resize would otherwise pad the input with
    // zero bytes instead of shortening it.
    bytes.resize(size);
    return *this;
  }
  std::string bytes;
};

// Closing a tmpfile also deletes it, so nothing is left on disk even when serve() throws halfway.
struct Closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, Closer>;

// serve() on these messages: its restarts, and its replies as bytes.
struct Served {
  int restarts = 0;
  std::string replies;
};

Served serve(const bbob::Problem& problem, bbob::Record& record, std::uint64_t seed,
             const Messages& messages) {
  // Files stand in for the two channels to the client. All input is written beforehand, so a
  // server that asks for more than the messages hold meets the end of the file and does not block.
  File in(std::tmpfile()), out(std::tmpfile());
  std::fwrite(messages.bytes.data(), 1, messages.bytes.size(), in.get());
  // The stream has a single position, left at the end by the write; reading has to start again
  // from the first byte.
  std::rewind(in.get());
  Served served;
  served.restarts = bbob::serve(problem, record, seed, in.get(), out.get());
  // After sequential writes the position is the number of bytes replied, so it must be taken
  // before the rewind.
  const long size = std::ftell(out.get());
  std::rewind(out.get());
  served.replies.resize(static_cast<std::size_t>(size));
  EXPECT_EQ(std::fread(served.replies.data(), 1, served.replies.size(), out.get()),
            served.replies.size());
  return served;
}

// Reads the replies in order.
class Replies {
 public:
  explicit Replies(std::string bytes) : bytes_(std::move(bytes)) {}
  template <typename T>
  T next() {
    T value{};
    // A missing reply throws, which fails the test, before the copy could read beyond the buffer.
    if (offset_ + sizeof value > bytes_.size()) throw std::out_of_range("the replies ended");
    std::memcpy(&value, bytes_.data() + offset_, sizeof value);
    offset_ += sizeof value;
    return value;
  }
  // True only when every byte has been consumed, so a surplus reply is noticed too.
  bool done() const { return offset_ == bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

// Points that approach the optimum, at every other one, by a factor of 10
// per two calls, with random ones between: the targets are reached at
// scattered calls.
Points approaching(const bbob::Problem& problem, int count) {
  // The fixed seed makes the points repeatable, and a shorter list is the beginning of a longer
  // one for the same problem.
  bbob::Generator generator(11);
  Points points;
  for (int i = 0; i < count; ++i) {
    // For i = 0, 2, 4 the scale is 1, 0.1, 0.01; odd calls stay at 4.
    const double scale = i % 2 == 0 ? std::pow(10.0, -i / 2.0) : 4.0;
    std::vector<double> x = problem.xopt;
    for (double& value : x) value += scale * generator.uniform(-1, 1);
    points.push_back(x);
  }
  return points;
}

Points slice(const Points& points, std::size_t first, std::size_t count) {
  return Points(points.begin() + static_cast<long>(first),
                points.begin() + static_cast<long>(first + count));
}

TEST(BbobServe, ARunServedInBatchesRecordsWhatTheSamePointsRecordInProcess) {
  const bbob::Problem problem = bbob::make(8, 3, 2);
  const std::uint64_t seed = bbob::runSeed(1, 8, 2, 3);
  constexpr std::int64_t budget = 20;
  const Points points = approaching(problem, 28);

  // In process: each call evaluated and recorded until the budget is spent.
  bbob::Record inProcess(budget);
  for (const auto& x : points) {
    if (inProcess.spent()) break;
    inProcess.add(problem(x));
  }
  // These two guard the comparison below against being trivial: many targets must be reached, and
  // not all at the same call.
  ASSERT_GT(inProcess.targetsReached(), 10);
  ASSERT_LT(inProcess.hit(0), inProcess.hit(inProcess.targetsReached() - 1));

  // Served: 7 and 8 points, a restart, 10 points of which 5 fit the budget,
  // then 3 more that it refuses.
  Messages messages;
  // 7 + 8 = 15 calls leave 5 of the budget of 20 for the second attempt.
  messages.attempt().evaluate(slice(points, 0, 7), 3).evaluate(slice(points, 7, 8), 3);
  messages.attempt().evaluate(slice(points, 15, 10), 3).evaluate(slice(points, 25, 3), 3).end();
  bbob::Record served(budget);
  const Served result = serve(problem, served, seed, messages);

  EXPECT_EQ(result.restarts, 1);
  // The in-process loop has no notion of attempts, so its line is given the one restart by hand.
  EXPECT_EQ(bbob::runLine("scipy-de", 8, 2, 3, budget, seed, served, result.restarts),
            bbob::runLine("scipy-de", 8, 2, 3, budget, seed, inProcess, 1));

  Replies replies(result.replies);
  std::size_t next = 0;  // the next point's index
  // Each batch is answered by the number of points accepted, the budget left and one value per
  // accepted point.
  auto expectBatch = [&](std::int64_t sent, std::int64_t accepted, std::int64_t remaining) {
    EXPECT_EQ(replies.next<std::int64_t>(), accepted);
    EXPECT_EQ(replies.next<std::int64_t>(), remaining);
    for (std::int64_t i = 0; i < accepted; ++i)
      EXPECT_EQ(replies.next<double>(), problem(points[next + static_cast<std::size_t>(i)]));
    // Advances by the points sent, not accepted: the refused ones are skipped as well, so after
    // the third batch the next index is 25, not 20.
    next += static_cast<std::size_t>(sent);
  };
  const auto firstSeed = replies.next<std::uint64_t>();
  EXPECT_EQ(firstSeed, seed);
  EXPECT_EQ(replies.next<std::int64_t>(), budget);
  expectBatch(7, 7, 13);
  expectBatch(8, 8, 5);
  const auto secondSeed = replies.next<std::uint64_t>();
  // The first attempt runs on the run's own seed, the second on one derived from it and the
  // attempt's index.
  EXPECT_EQ(secondSeed, bbob::attemptSeed(seed, 1));
  EXPECT_NE(secondSeed, firstSeed);
  EXPECT_EQ(replies.next<std::int64_t>(), 5);
  expectBatch(10, 5, 0);
  expectBatch(3, 0, 0);
  EXPECT_TRUE(replies.done());
}

TEST(BbobServe, TheRunEndsAtTheLastTargetWhenAskedTo) {
  const bbob::Problem problem = bbob::make(1, 2, 1);
  Points points = approaching(problem, 6);
  // The optimum's error is zero up to rounding, so this call reaches all the targets still open.
  points[3] = problem.xopt;  // the fourth call reaches 1e-8
  bbob::Record record(100, /*untilLastTarget=*/true);
  const Served result = serve(problem, record, 5, Messages().attempt().evaluate(points, 2).end());
  Replies replies(result.replies);
  replies.next<std::uint64_t>();
  EXPECT_EQ(replies.next<std::int64_t>(), 100);
  EXPECT_EQ(replies.next<std::int64_t>(), 4);  // of the 6 points sent
  // Nothing remains although 96 of the 100 calls are unused, because the last target ends the run.
  EXPECT_EQ(replies.next<std::int64_t>(), 0);
  EXPECT_EQ(record.calls(), 4);
  EXPECT_EQ(record.hit(bbob::targetCount - 1), 4);
}

TEST(BbobServe, BadInputEndsTheRunWithAOneLineError) {
  const bbob::Problem problem = bbob::make(3, 3, 1);
  const Points three = approaching(problem, 3);
  const Points twenty = approaching(problem, 20);
  const Points flat = {{0.5, 0.5}, {1.0, -1.0}};
  // Eight bytes, the unit for the cut below: 8 for the attempt, 24 for the batch header and 20 of
  // the points, which ends inside the third coordinate.
  const std::size_t tag = sizeof(std::int64_t);
  const struct {
    const char* name;
    Messages messages;
    const char* error;
  } cases[] = {
      {"no input", Messages(), "the input ended before the run's end message"},
      {"no end", Messages().attempt().evaluate(twenty, 3), "before the run's end message"},
      {"points of another dimension", Messages().attempt().evaluate(flat, 2),
       "a batch of dimension 2, the problem's is 3"},
      {"a batch cut short", Messages().attempt().evaluate(three, 3).cut(tag + 3 * tag + 20),
       "the input ended inside a batch's points"},
      {"a header cut short", Messages().attempt().number(2).number(3),
       "the input ended inside a batch's header"},
      {"a negative count", Messages().attempt().number(2).number(-1).number(3),
       "a batch of -1 points"},
      {"an unknown tag", Messages().attempt().number(7), "unknown message tag 7"},
      {"a batch before an attempt", Messages().evaluate(three, 3), "before the first attempt"},
      {"an end before an attempt", Messages().end(), "the run ended before its first attempt"},
      {"an end before the budget is spent", Messages().attempt().evaluate(three, 3).end(),
       "the run ended after 3 calls, with 17 of its budget left"},
      {"an attempt with no call", Messages().attempt().attempt(), "made no objective call"},
      {"an attempt past the budget", Messages().attempt().evaluate(twenty, 3).attempt(),
       "an attempt after the budget was spent"},
  };
  for (const auto& c : cases) {
    // A fresh record per case, as calls add up: twenty points spend this budget exactly, three
    // leave 17.
    bbob::Record record(20);
    try {
      serve(problem, record, 1, c.messages);
      ADD_FAILURE() << c.name << ": served without an error";
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      // The expected text is only a part of the message, so wording around it may change freely.
      EXPECT_NE(message.find(c.error), std::string::npos) << c.name << ": " << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << c.name;
    }
  }
}

}  // namespace
