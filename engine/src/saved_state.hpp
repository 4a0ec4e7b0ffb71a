// The envelope of a saved state and its fields, as docs/saved_state.md describes
// them: a format name, a version and the body's length first, a CRC-32C of
// everything before it last, and in between fields of eight bytes each,
// little-endian, doubles as their exact IEEE 754 bits. StateWriter builds a
// body; sealState wraps it; readState checks an envelope and returns its
// body; StateReader takes the fields back, refusing a body that ends early.
#ifndef ORVANTA_SAVED_STATE_HPP
#define ORVANTA_SAVED_STATE_HPP

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <istream>
#include <orvanta/detail/cplusplus20.hpp>
#include <orvanta/detail/exact_arithmetic_begin.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvanta::detail {

inline constexpr std::string_view stateFormatName = "ORVANTA\n";  // eight bytes
// Version 9 adds the shaped strategy's surrogate to the run's identity, and
// its archive and pending round to the strategy's state; version 8 adds the
// shaped strategy's covariance model to the run's
// identity, and keeps a diagonal site's factor as its n diagonal values;
// version 7 adds the population size to the run's identity; version 6 adds
// the integer components and the constraint count to it, and keeps the
// shaped strategy's per-component scale when a component is integral;
// version 5 keeps the shaped strategy's covariance in the box's units;
// version 4 kept it in the problem's, and each strategy's state in one
// section after the table, as 5 does; versions 1 to 3 kept the classic
// strategy's cursor before the best point, for every strategy. All are read
// still (see docs/saved_state.md).
inline constexpr std::uint64_t stateFormatVersion = 9;
inline constexpr std::size_t stateHeaderSize = 8 + 8 + 8;  // name, version, body length
inline constexpr std::size_t stateChecksumSize = 8;
// No run has a state near this size; a length above it is damage.
inline constexpr std::uint64_t largestStateBody = std::uint64_t{1} << 36;

[[noreturn]] inline void refuseState(const std::string& why) {
  throw std::runtime_error("orvanta: saved state " + why);
}

// CRC-32C (Castagnoli), reflected, as iSCSI and ext4 use it.
inline std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc = 0) {
  static constexpr auto table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
      std::uint32_t value = byte;
      for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ (0x82F63B78u & (0u - (value & 1u)));
      entries[byte] = value;
    }
    return entries;
  }();
  crc = ~crc;
  for (unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

inline void appendWord(std::string& out, std::uint64_t word) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((word >> (8 * i)) & 0xFFu));
}

inline std::uint64_t wordAt(std::string_view bytes, std::size_t at) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | static_cast<unsigned char>(bytes[at + i]);
  return word;
}

class StateWriter {
 public:
  void word(std::uint64_t value) { appendWord(body, value); }
  void integer(std::int64_t value) { word(static_cast<std::uint64_t>(value)); }
  void real(double value) { word(std::bit_cast<std::uint64_t>(value)); }
  template <class Range>
  void reals(const Range& values) {
    for (double value : values) real(value);
  }
  const std::string& bytes() const { return body; }

 private:
  std::string body;
};

class StateReader {
 public:
  explicit StateReader(std::string_view body, std::uint64_t version = stateFormatVersion)
      : version(version), body(body) {}

  // The format version the body was written in.
  const std::uint64_t version;

  std::uint64_t word() {
    if (body.size() - at < 8) refuseState("ends inside its fields");
    const std::uint64_t value = wordAt(body, at);
    at += 8;
    return value;
  }
  std::int64_t integer() { return static_cast<std::int64_t>(word()); }
  // A whole number in [least, most], or a refusal naming the field.
  std::int64_t integer(const char* field, std::int64_t least, std::int64_t most) {
    const std::int64_t value = integer();
    if (value < least || value > most)
      refuseState("holds " + std::to_string(value) + " as " + field + ", outside [" +
                  std::to_string(least) + ", " + std::to_string(most) + "]");
    return value;
  }
  double real() { return std::bit_cast<double>(word()); }
  void reals(std::span<double> values) {
    for (double& value : values) value = real();
  }
  // A finite real, or a refusal naming the field: what a run computes with.
  double finite(const char* field) {
    const double value = real();
    if (!std::isfinite(value)) refuseState(std::string("holds a ") + field + " that is not finite");
    return value;
  }
  // A finite real above 0.
  double positive(const char* field) {
    const double value = finite(field);
    if (!(value > 0)) refuseState(std::string("holds a ") + field + " that is not positive");
    return value;
  }
  void finites(std::span<double> values, const char* field) {
    for (double& value : values) value = finite(field);
  }
  void skip(std::size_t fields) {
    require(fields);
    at += 8 * fields;
  }
  // Refuses a state too short for the fields a count claims, before anything
  // is allocated for them.
  void require(std::size_t fields) const {
    if (wordsLeft() < fields) refuseState("ends inside its fields");
  }
  std::size_t wordsLeft() const { return (body.size() - at) / 8; }
  void expectEnd() const {
    if (at != body.size()) refuseState("has bytes past its last field");
  }

 private:
  std::string_view body;
  std::size_t at = 0;
};

// The whole saved state for a body.
inline std::string sealState(const std::string& body) {
  std::string state(stateFormatName);
  appendWord(state, stateFormatVersion);
  appendWord(state, body.size());
  state += body;
  appendWord(state, crc32c(state));
  return state;
}

// Reads one saved state from the stream, and no byte past it, and returns its
// body once the envelope is whole and its checksum holds; version is set to
// the format version it was written in.
inline std::string readState(std::istream& in, std::uint64_t& version) {
  // A stream already failed (a file that did not open) holds nothing to read,
  // which is not the same as an empty state.
  if (!in) refuseState("cannot be read: the stream is not readable (a file that did not open?)");
  std::string state(stateHeaderSize, '\0');
  in.read(state.data(), static_cast<std::streamsize>(state.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (in.bad()) refuseState("cannot be read: the stream failed while reading");
  if (got == 0) refuseState("is empty");
  if (got < stateFormatName.size() ||
      std::string_view(state).substr(0, stateFormatName.size()) != stateFormatName)
    refuseState("is not an orvanta saved state: it does not start with the format name");
  if (got < stateHeaderSize) refuseState("is truncated inside its header");
  const std::uint64_t length = wordAt(state, 16);
  if (length > largestStateBody || length % 8 != 0)
    refuseState("is damaged: its length " + std::to_string(length) + " is impossible");
  // Read in pieces, so that a damaged length costs no more memory than the
  // bytes really there.
  const std::size_t total = stateHeaderSize + length + stateChecksumSize;
  while (state.size() < total) {
    const std::size_t before = state.size();
    const std::size_t piece = std::min<std::size_t>(total - before, std::size_t{1} << 20);
    state.resize(before + piece);
    in.read(state.data() + before, static_cast<std::streamsize>(piece));
    if (static_cast<std::size_t>(in.gcount()) != piece)
      refuseState("is truncated: " + std::to_string(before + in.gcount()) + " of " +
                  std::to_string(total) + " bytes");
  }
  const std::string_view whole(state);
  const std::uint64_t stored = wordAt(whole, total - stateChecksumSize);
  if (stored != crc32c(whole.substr(0, total - stateChecksumSize)))
    refuseState("is damaged: its checksum does not match");
  version = wordAt(whole, 8);
  if (version > stateFormatVersion)
    refuseState("has format version " + std::to_string(version) +
                ", newer than this library reads (" + std::to_string(stateFormatVersion) + ")");
  if (version < 1) refuseState("has format version 0, which does not exist");
  return state.substr(stateHeaderSize, length);
}

}  // namespace orvanta::detail

#include <orvanta/detail/exact_arithmetic_end.hpp>

#endif
