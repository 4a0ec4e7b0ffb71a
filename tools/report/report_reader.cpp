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

// Consumes count written in plain decimal, without sign or leading zeros.
bool consumeCount(std::string_view& text, long count) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || (digits > 1 && text[0] == '0')) return false;
  long found = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + digits, found);
  if (error != std::errc() || found != count) return false;
  text.remove_prefix(digits);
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

template <class Expected>
std::string_view ReportReader::requireLine(const Expected& expected) {
  if (pending_) return *std::exchange(pending_, std::nullopt);
  if (auto line = lines_.next()) return *line;
  throw ParseError(lines_.lineNumber() + 1,
                   "expected " + std::string(expected()) + ", found the end of the report");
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
  if (requireLine([] { return shown(initialHeader); }) != initialHeader)
    fail("the first line " + shown(initialHeader));
  generation.number = lastGeneration_ = 0;
  generation.fitness.clear();
  generation.points.clear();
  for (int site = 1;; ++site) {
    pending_ = lines_.next();
    if (pending_ && pending_->starts_with(generationPrefix) && site > 1) break;
    if (!pending_ && site > 1) break;
    const std::string_view line =
        requireLine([site] { return around("the listing line of site ", site, ""); });
    readListingLine(line, site, generation);
  }
  sites_ = generation.siteCount();
  generation.dimension = dimension_;
}

void ReportReader::readGeneration(Generation& generation) {
  const int number = lastGeneration_ + 1;
  const std::string header = generationHeader(number);
  std::string_view line = requireLine([&] { return shown(header); });
  if (line != header) {
    std::string_view rest = line;
    if (consume(rest, generationPrefix)) {
      int found = 0;
      const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), found);
      if (error == std::errc() &&
          std::string_view(end, rest.data() + rest.size()) == generationSuffix)
        fail(around("generation ", number, ", found ") + around("generation ", found, ""));
    }
    fail("the header " + shown(header) + ", found " + shown(line));
  }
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
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc() || !std::isfinite(value))
      fail("a finite number after " + shown(k > 0 ? around("x", k, " = ") : "fitness = "));
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    return value;
  };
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
  generation.fitness.push_back(number(0));
  if (!line.empty()) fail("the end of the line after the fitness, found " + shown(line));
}

}  // namespace orvanta::report
