#include "report_reader.hpp"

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

// A line shown in a message: printable, and cut short when long.
std::string shown(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 40)) out += c == '\t' ? std::string("\\t") : std::string(1, c);
  if (text.size() > 40) out += "...";
  return '"' + out + '"';
}

bool consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

}  // namespace

LineSource::LineSource(std::istream& in) : in_(in), buffer_(1 << 20) {}

bool LineSource::refill() {
  if (inputEnded_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  in_.read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
  const auto got = static_cast<std::size_t>(in_.gcount());
  if (in_.bad()) throw ParseError(lineNumber_ + 1, "the input cannot be read");
  if (got == 0) inputEnded_ = true;
  end_ += got;
  return got > 0;
}

std::optional<std::string_view> LineSource::next() {
  const char* lineEnd = nullptr;
  while (true) {
    const std::size_t searchable = std::min(end_ - begin_, maxLineLength + 1);
    lineEnd = static_cast<const char*>(std::memchr(buffer_.data() + begin_, '\n', searchable));
    if (lineEnd != nullptr) break;
    if (searchable > maxLineLength)
      throw ParseError(lineNumber_ + 1, "expected a line of at most 65536 bytes");
    if (!refill()) {
      if (begin_ == end_) return std::nullopt;
      throw ParseError(lineNumber_ + 1, "expected a line end at the end of the report");
    }
  }
  ++lineNumber_;
  const std::string_view line(buffer_.data() + begin_, lineEnd - (buffer_.data() + begin_));
  begin_ += line.size() + 1;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if ((byte < 0x20 && byte != '\t') || byte >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x", byte);
      throw ParseError(lineNumber_, std::string("expected text, found the byte ") + hex +
                                        " in column " + std::to_string(i + 1));
    }
  }
  return line;
}

void ReportReader::fail(const std::string& expected) const {
  throw ParseError(lines_.lineNumber(), "expected " + expected);
}

std::string_view ReportReader::requireLine(const std::string& expected) {
  if (pending_) return *std::exchange(pending_, std::nullopt);
  if (auto line = lines_.next()) return *line;
  throw ParseError(lines_.lineNumber() + 1,
                   "expected " + expected + ", found the end of the report");
}

bool ReportReader::next(Generation& generation) {
  if (!started_) {
    started_ = true;
    readInitialPopulation(generation);
    return true;
  }
  if (!pending_) pending_ = lines_.next();
  if (!pending_) return false;
  readGeneration(generation);
  return true;
}

void ReportReader::readInitialPopulation(Generation& generation) {
  if (requireLine(shown(initialHeader)) != initialHeader)
    fail("the first line " + shown(initialHeader));
  generation.number = lastGeneration_ = 0;
  generation.fitness.clear();
  generation.points.clear();
  for (int site = 1;; ++site) {
    pending_ = lines_.next();
    if (pending_ && pending_->starts_with(generationPrefix) && site > 1) break;
    if (!pending_ && site > 1) break;
    const std::string_view line = requireLine("the listing line of site " + std::to_string(site));
    readListingLine(line, site, generation);
  }
  sites_ = generation.siteCount();
}

void ReportReader::readGeneration(Generation& generation) {
  const int number = lastGeneration_ + 1;
  const std::string header = generationHeader(number);
  std::string_view line = requireLine(shown(header));
  if (line != header) {
    std::string_view rest = line;
    int found = 0;
    if (consume(rest, generationPrefix)) {
      const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), found);
      if (error == std::errc() &&
          std::string_view(end, rest.data() + rest.size()) == generationSuffix)
        fail("generation " + std::to_string(number) + ", found generation " +
             std::to_string(found));
    }
    fail("the header " + shown(header) + ", found " + shown(line));
  }
  generation.number = lastGeneration_ = number;
  generation.fitness.clear();
  generation.points.clear();
  for (int site = 1; site <= sites_; ++site) {
    const std::string expected = "the listing line of site " + std::to_string(site) + " of " +
                                 std::to_string(sites_) + " in generation " +
                                 std::to_string(number);
    readListingLine(requireLine(expected), site, generation);
  }
  for (int empty = 1; empty <= 2; ++empty) {
    const std::string expected =
        "empty line " + std::to_string(empty) + " of 2 after generation " + std::to_string(number);
    if (!requireLine(expected).empty()) fail(expected);
  }
}

void ReportReader::readListingLine(std::string_view line, int site, Generation& generation) {
  const std::string prefix = listingPrefix(site);
  if (!consume(line, prefix))
    fail("the listing line of site " + std::to_string(site) + ", " + shown(prefix + "..."));
  const auto number = [&](const std::string& after) {
    double value = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc() || !std::isfinite(value))
      fail("a finite number after " + shown(after));
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    return value;
  };
  const bool learning = generation.number == 0 && site == 1;
  for (int k = 1;; ++k) {
    const std::string name = around("x", k, " = ");
    if (!learning && k > dimension_) break;
    if (!consume(line, name)) {
      if (learning && k > 1 && line.starts_with("fitness = ")) break;
      if (line.starts_with("fitness = "))
        fail(shown(name) + ": the points of this report have " + std::to_string(dimension_) +
             " components");
      fail(shown(name));
    }
    generation.points.push_back(number(name));
    if (!consume(line, " ")) fail("a space after x" + std::to_string(k));
    if (learning) dimension_ = k;
  }
  if (!consume(line, "fitness = ")) {
    if (line.starts_with("x"))
      fail(shown("fitness = ") + " after x" + std::to_string(dimension_) +
           ": the points of this report have " + std::to_string(dimension_) + " components");
    fail(shown("fitness = "));
  }
  generation.fitness.push_back(number("fitness = "));
  if (!line.empty()) fail("the end of the line after the fitness, found " + shown(line));
  generation.dimension = dimension_;
}

}  // namespace orvanta::report
