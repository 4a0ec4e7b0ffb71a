// Serves one run's objective calls to an optimiser in another process (such
// as scipy's differential evolution, scipy_de.py), so that its calls are
// counted, stopped at the budget and recorded exactly as those of the
// optimisers bbob_bench runs in process.
//
// The messages are binary, in the machine's own byte order, each opening with
// an int64 tag:
//
//   attempt   (tag 1)  an attempt begins; the reply is its seed (uint64) and
//                      the calls that remain (int64)
//   evaluate  (tag 2)  int64 n, int64 D, then n points of D doubles each; the
//                      reply is the number of points evaluated (int64), the
//                      calls that remain after them (int64) and their errors
//                      f - f_opt (that many doubles). Fewer than n, or none
//                      remaining, means the budget is spent: the points past
//                      it are not evaluated.
//   end       (tag 3)  the run is over; nothing more is read
//
// A whole population goes in one message, so that a call costs little more
// than its evaluation. Input that breaks these rules, or ends before `end`,
// throws std::runtime_error with a one-line message.
#ifndef ORVANTA_BENCH_BBOB_SERVE_HPP
#define ORVANTA_BENCH_BBOB_SERVE_HPP

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bbob_functions.hpp"
#include "bbob_record.hpp"
#include "bbob_run.hpp"

namespace bbob {

enum class ServeTag : std::int64_t { attempt = 1, evaluate = 2, end = 3 };

namespace detail {

// Reads exactly `count` items or throws.
template <typename T>
void readExactly(std::FILE* in, T* data, std::size_t count, const char* what) {
  if (count > 0 && std::fread(data, sizeof(T), count, in) != count)
    throw std::runtime_error(std::string("the input ended inside ") + what);
}

template <typename T>
void write(std::FILE* out, const T* data, std::size_t count) {
  if (count > 0 && std::fwrite(data, sizeof(T), count, out) != count)
    throw std::runtime_error("could not write the reply");
}

}  // namespace detail

// Serves the run of `problem` with seed `seed` from `in`, replying on `out`,
// until the end message; `record` keeps its calls. The budget must be spent
// by then. Returns the run's restarts: its attempts less one.
inline int serve(const Problem& problem, Record& record, std::uint64_t seed, std::FILE* in,
                 std::FILE* out) {
  const auto dimension = static_cast<std::size_t>(problem.dimension);
  std::vector<double> point(dimension);
  std::vector<double> values;
  std::int64_t attempts = 0;
  std::int64_t callsBeforeAttempt = 0;
  for (;;) {
    std::int64_t tag = 0;
    if (std::fread(&tag, sizeof tag, 1, in) != 1)
      throw std::runtime_error("the input ended before the run's end message");
    if (tag == static_cast<std::int64_t>(ServeTag::end)) {
      if (attempts == 0) throw std::runtime_error("the run ended before its first attempt");
      if (!record.spent())
        throw std::runtime_error("the run ended after " + std::to_string(record.calls()) +
                                 " calls, with " + std::to_string(record.remaining()) +
                                 " of its budget left");
      return static_cast<int>(attempts - 1);
    }
    if (tag == static_cast<std::int64_t>(ServeTag::attempt)) {
      if (record.spent()) throw std::runtime_error("an attempt after the budget was spent");
      if (attempts > 0 && record.calls() == callsBeforeAttempt)
        throw std::runtime_error("an attempt made no objective call");
      const std::uint64_t reply[] = {attemptSeed(seed, static_cast<std::uint64_t>(attempts)),
                                     static_cast<std::uint64_t>(record.remaining())};
      ++attempts;
      callsBeforeAttempt = record.calls();
      detail::write(out, reply, 2);
      std::fflush(out);
      continue;
    }
    if (tag != static_cast<std::int64_t>(ServeTag::evaluate))
      throw std::runtime_error("unknown message tag " + std::to_string(tag));
    std::int64_t header[2];
    detail::readExactly(in, header, 2, "a batch's header");
    const std::int64_t count = header[0];
    if (count < 0) throw std::runtime_error("a batch of " + std::to_string(count) + " points");
    if (header[1] != problem.dimension)
      throw std::runtime_error("a batch of dimension " + std::to_string(header[1]) +
                               ", the problem's is " + std::to_string(problem.dimension));
    if (attempts == 0) throw std::runtime_error("a batch before the first attempt");
    // Every point is read, to keep to the messages; those past the budget are
    // not evaluated.
    values.clear();
    for (std::int64_t i = 0; i < count; ++i) {
      detail::readExactly(in, point.data(), dimension, "a batch's points");
      if (record.spent()) continue;
      const double error = problem(point);
      record.add(error);
      values.push_back(error);
    }
    const std::int64_t reply[] = {static_cast<std::int64_t>(values.size()),
                                  record.spent() ? 0 : record.remaining()};
    detail::write(out, reply, 2);
    detail::write(out, values.data(), values.size());
    std::fflush(out);
  }
}

}  // namespace bbob

#endif
