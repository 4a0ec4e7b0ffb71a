/*
 * Turns the text of a run report into Generation values, one listing per call, and stops at the
 * first line that departs from the layout. Bytes pass from the stream or descriptor through read
 * and refill into one buffer, LineSource::next cuts them into lines, and ReportReader matches each
 * line against what must stand there. The initial population fixes the number of sites and of
 * components, and later generations are held to both. One line of lookahead, pending_, lets that
 * first listing end at a header without losing it.
 */
#include "report_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace orvanta::report {

namespace {

constexpr std::string_view initialHeader = "INITIAL POPULATION: ";
constexpr std::string_view generationPrefix = "---------GENERATION #";
constexpr std::string_view generationSuffix = "----------";

// Text around a number, built by appending: GCC 12 warns falsely about
// "literal" + std::string at -O2.
std::string around(std::string_view before, long number, std::string_view after) {
  std::string text(before);
  text += std::to_string(number);
  text += after;
  return text;
}

std::string generationHeader(int number) {
  return around(generationPrefix, number, generationSuffix);
}

std::string listingPrefix(int site) { return around("\tBee #", site, ": "); }

std::string shortest(double value) {
  char text[32];
  // The shortest form of a double takes at most 24 characters, so the call cannot run out of room
  // and its error code is not looked at.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// A line shown in a message: printable, and cut short when long.
std::string shown(std::string_view text) {
  std::string out;
  // Only tabs need replacing, since LineSource::next refuses other control bytes before a line
  // gets here.
  for (char c : text.substr(0, 40)) out += c == '\t' ? std::string("\\t") : std::string(1, c);
  if (text.size() > 40) out += "...";
  return '"' + out + '"';
}

bool consume(std::string_view& text, std::string_view prefix) {
  // On a mismatch text stays as it was, so the caller can still try another prefix or quote the
  // rest.
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Consumes count written in plain decimal, without sign or leading zeros.
bool consumeCount(std::string_view& text, long count) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // from_chars alone would take "-7" or "07"; measuring the digits first rules out both. A number
  // too large for long fails below and counts as a mismatch.
  if (digits == 0 || (digits > 1 && text[0] == '0')) return false;
  long found = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + digits, found);
  if (error != std::errc() || found != count) return false;
  text.remove_prefix(digits);
  return true;
}

}  // namespace

// The buffer must stay larger than maxLineLength + 1. refill then has room whenever next calls it,
// and a read of 0 bytes can only mean the end of the input.
LineSource::LineSource(std::istream& in) : stream_(&in), buffer_(1 << 20) {}

LineSource::LineSource(int fd) : fd_(fd), buffer_(1 << 20) {}

std::size_t LineSource::read(char* into, std::size_t capacity) {
  if (stream_ != nullptr) {
    stream_->read(into, static_cast<std::streamsize>(capacity));
    // Reaching the end sets failbit along with eofbit, which is normal here, so only badbit counts
    // as an error. The line at fault has not been counted yet, hence the + 1.
    if (stream_->bad()) throw ReportError(lineNumber_ + 1, "cannot read: the stream failed");
    return static_cast<std::size_t>(stream_->gcount());
  }
  ssize_t got = 0;
  // A read interrupted by a signal before any data arrived is simply repeated.
  while ((got = ::read(fd_, into, capacity)) < 0)
    if (errno != EINTR)
      throw ReportError(lineNumber_ + 1, std::string("cannot read: ") + std::strerror(errno));
  return static_cast<std::size_t>(got);
}

bool LineSource::refill() {
  if (inputEnded_) return false;
  // Moves the unfinished line to the front to make room behind it. This overwrites lines already
  // handed out, which is why a view lasts only until the next call.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const std::size_t got = read(buffer_.data() + end_, buffer_.size() - end_);
  if (got == 0) inputEnded_ = true;
  end_ += got;
  return got > 0;
}

std::optional<std::string_view> LineSource::next() {
  const char* lineEnd = nullptr;
  while (true) {
    // The extra byte is for the line end: a line of 65536 bytes has its '\n' at offset 65536, the
    // last one searched. If 65537 bytes hold none, the line is too long whatever follows.
    const std::size_t searchable = std::min(end_ - begin_, maxLineLength + 1);
    lineEnd = static_cast<const char*>(std::memchr(buffer_.data() + begin_, '\n', searchable));
    if (lineEnd != nullptr) break;
    if (searchable > maxLineLength)
      throw ReportError(lineNumber_ + 1, "expected a line of at most 65536 bytes");
    if (!refill()) {
      if (begin_ == end_) return std::nullopt;
      throw ReportError(lineNumber_ + 1, "expected a line end at the end of the report");
    }
  }
  ++lineNumber_;
  const std::string_view line(buffer_.data() + begin_, lineEnd - (buffer_.data() + begin_));
  begin_ += line.size() + 1;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed. A carriage
    // return is refused too, so a report with CRLF line ends fails at its first line.
    const auto byte = static_cast<unsigned char>(line[i]);
    if ((byte < 0x20 && byte != '\t') || byte >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x", byte);
      throw ReportError(lineNumber_, std::string("expected text, found the byte ") + hex +
                                         " in column " + std::to_string(i + 1));
    }
  }
  return line;
}

void ReportReader::fail(const std::string& expected) const {
  // At most one line is read ahead, and it is checked before another is read, so the line read
  // last is the one at fault.
  throw ReportError(lines_.lineNumber(), "expected " + expected);
}

template <class Expected>
std::string_view ReportReader::requireLine(const Expected& expected) {
  // Taking the line also empties pending_, so a line read ahead is used once. expected is a
  // callable so that its text is built only on failure.
  if (pending_) return *std::exchange(pending_, std::nullopt);
  if (auto line = lines_.next()) return *line;
  throw ReportError(lines_.lineNumber() + 1,
                    "expected " + std::string(expected()) + ", found the end of the report");
}

bool ReportReader::next(Generation& generation) {
  if (!started_) {
    started_ = true;
    readInitialPopulation(generation);
    return true;
  }
  // Between generations the end of the input is legal, so the line is fetched here and not by
  // requireLine, which would throw.
  if (!pending_) pending_ = lines_.next();
  if (!pending_) return false;
  readGeneration(generation);
  return true;
}

void ReportReader::readInitialPopulation(Generation& generation) {
  if (requireLine([] { return shown(initialHeader); }) != initialHeader)
    fail("the first line " + shown(initialHeader));
  generation.number = lastGeneration_ = 0;
  generation.fitness.clear();
  generation.points.clear();
  for (int site = 1;; ++site) {
    pending_ = lines_.next();
    // A header or the end closes the listing only after site 1. Before that, both fall through to
    // the calls below, which fail asking for the listing line of site 1.
    if (pending_ && pending_->starts_with(generationPrefix) && site > 1) break;
    if (!pending_ && site > 1) break;
    const std::string_view line =
        requireLine([site] { return around("the listing line of site ", site, ""); });
    readListingLine(line, site, generation);
  }
  // The listing is complete only once the line after it is known to start
  // generation 1, so that the rows written before an error do not depend on
  // how that line fails.
  if (pending_) checkHeader(*pending_, 1);
  sites_ = generation.siteCount();
  generation.dimension = dimension_;
}

void ReportReader::checkHeader(std::string_view line, int number) const {
  const std::string header = generationHeader(number);
  if (line == header) return;
  std::string_view rest = line;
  if (consume(rest, generationPrefix)) {
    // With 3 expected, a header numbered 5 gives "expected generation 3, found generation 5". One
    // numbered 05 also parses as 5 but differs from "5", so the whole line is quoted instead.
    int found = 0;
    const char* const end = rest.data() + rest.size();
    const auto [numberEnd, error] = std::from_chars(rest.data(), end, found);
    // Only a number written as this tool writes it is named as a number.
    if (error == std::errc() && std::string_view(numberEnd, end) == generationSuffix &&
        std::string_view(rest.data(), numberEnd) == std::to_string(found))
      fail(around("generation ", number, ", found ") + around("generation ", found, ""));
  }
  fail("the header " + shown(header) + ", found " + shown(line));
}

void ReportReader::readGeneration(Generation& generation) {
  // Numbers must rise by one, so a skipped or repeated generation fails at its header.
  const int number = lastGeneration_ + 1;
  checkHeader(requireLine([&] { return shown(generationHeader(number)); }), number);
  generation.number = lastGeneration_ = number;
  generation.dimension = dimension_;
  generation.fitness.clear();
  generation.points.clear();
  for (int site = 1; site <= sites_; ++site) {
    const auto expected = [&] {
      return around("the listing line of site ", site, " of ") +
             around("", sites_, " in generation ") + std::to_string(number);
    };
    readListingLine(requireLine(expected), site, generation);
  }
  for (int empty = 1; empty <= 2; ++empty) {
    const auto expected = [&] {
      return around("empty line ", empty, " of 2 after generation ") + std::to_string(number);
    };
    if (!requireLine(expected).empty()) fail(expected());
  }
}

void ReportReader::readListingLine(std::string_view line, int site, Generation& generation) {
  if (!(consume(line, "\tBee #") && consumeCount(line, site) && consume(line, ": ")))
    fail(around("the listing line of site ", site, ", ") + shown(listingPrefix(site) + "..."));
  // The number after "xk = ", or after "fitness = " for k = 0.
  const auto number = [&](int k) {
    double value = 0;
    // from_chars also accepts "inf" and "nan", hence the isfinite test; a value out of range sets
    // error.
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc() || !std::isfinite(value))
      fail("a finite number after " + shown(k > 0 ? around("x", k, " = ") : "fitness = "));
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    return value;
  };
  // The first listing line of the report sets dimension_. For "x1 = 0.5 x2 = 3 fitness = 7" the
  // loop stores two components, raising dimension_ to 2, and breaks at k = 3; at k = 1 it may not
  // break, so a point has at least one component.
  const bool learning = generation.number == 0 && site == 1;
  for (int k = 1; learning || k <= dimension_; ++k) {
    if (!(consume(line, "x") && consumeCount(line, k) && consume(line, " = "))) {
      if (learning && k > 1 && line.starts_with("fitness = ")) break;
      const std::string name = shown(around("x", k, " = "));
      if (line.starts_with("fitness = "))
        fail(name + around(": the points of this report have ", dimension_, " components"));
      fail(name);
    }
    generation.points.push_back(number(k));
    if (!consume(line, " ")) fail(around("a space after x", k, ""));
    if (learning) dimension_ = k;
  }
  if (!consume(line, "fitness = ")) {
    if (line.starts_with("x"))
      fail(shown("fitness = ") + around(" after x", dimension_, "") +
           around(": the points of this report have ", dimension_, " components"));
    fail(shown("fitness = "));
  }
  const double fitness = number(0);
  if (!line.empty()) fail("the end of the line after the fitness, found " + shown(line));
  // Equal neighbours pass; the first site has nothing to be compared with.
  if (!generation.fitness.empty() && fitness < generation.fitness.back())
    fail("a fitness of at least " + shortest(generation.fitness.back()) +
         " (listings run worst to best), found " + shortest(fitness));
  generation.fitness.push_back(fitness);
}

}  // namespace orvanta::report
