// A strict, streaming reader of Orvanta run reports: the initial population
// and then the generations, one at a time, each checked line by line against
// the layout the programs write. Memory holds one generation's listing.
#ifndef ORVANTA_REPORT_REPORT_READER_HPP
#define ORVANTA_REPORT_REPORT_READER_HPP

#include <cstddef>
#include <istream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::report {

// The first line of a report that cannot be read or does not fit, and what
// was wrong there.
class ReportError : public std::runtime_error {
 public:
  ReportError(long line, const std::string& message) : std::runtime_error(message), line(line) {}
  long line;
};

// One listing: the initial population (number 0) or a generation's.
struct Generation {
  int number = 0;
  int dimension = 0;
  std::vector<double> fitness;  // per site, in listing order
  std::vector<double> points;   // the sites' components, site after site

  int siteCount() const { return static_cast<int>(fitness.size()); }
  std::span<const double> point(int site) const {
    return {points.data() + static_cast<std::size_t>(site) * dimension,
            static_cast<std::size_t>(dimension)};
  }
};

// Lines of at most maxLineLength bytes of printable text and tabs, read in
// large blocks from a stream or a file descriptor; each view stays valid
// until the next call. A read error is a ReportError naming its cause.
class LineSource {
 public:
  static constexpr std::size_t maxLineLength = 64 * 1024;

  explicit LineSource(std::istream& in);
  explicit LineSource(int fd);
  // The next line without its line end, or nothing at the end of the input.
  std::optional<std::string_view> next();
  long lineNumber() const { return lineNumber_; }

 private:
  bool refill();
  std::size_t read(char* into, std::size_t capacity);

  std::istream* stream_ = nullptr;
  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool inputEnded_ = false;
  long lineNumber_ = 0;
};

class ReportReader {
 public:
  explicit ReportReader(std::istream& in) : lines_(in) {}
  // Reads the open file descriptor fd, which stays the caller's.
  explicit ReportReader(int fd) : lines_(fd) {}

  // Reads the next complete listing into generation. Returns false at the
  // end of a complete report; throws ReportError at the first line that
  // cannot be read or does not fit. The initial population is complete at
  // the header of generation 1 (or the end of the report), a generation at
  // its two empty lines.
  bool next(Generation& generation);
  // The line read last.
  long lineNumber() const { return lines_.lineNumber(); }

 private:
  void readInitialPopulation(Generation& generation);
  void readGeneration(Generation& generation);
  void checkHeader(std::string_view line, int number) const;
  void readListingLine(std::string_view line, int site, Generation& generation);
  // The next line; at the end of the input, a ParseError saying expected().
  template <class Expected>
  std::string_view requireLine(const Expected& expected);
  [[noreturn]] void fail(const std::string& expected) const;

  LineSource lines_;
  std::optional<std::string_view> pending_;  // a line read ahead
  bool started_ = false;
  int sites_ = 0;
  int dimension_ = 0;
  int lastGeneration_ = -1;
};

}  // namespace orvanta::report

#endif
