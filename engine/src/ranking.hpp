// Ranking a generation: a stable sort of integer keys, which is what the
// shaped strategy does once a generation with up to thousands of foragers.
// A value's key orders as the value does, so comparisons are integer ones,
// and the sort (insertion sort on short runs, then merges into a buffer
// allocated once; a radix sort for large generations) moves plain 16-byte
// entries; it is stable, so that entries with equal keys keep the order they
// were given in.
#ifndef ORVANTA_RANKING_HPP
#define ORVANTA_RANKING_HPP

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <orvanta/detail/cplusplus20.hpp>
#include <orvanta/detail/exact_arithmetic_begin.hpp>
#include <utility>
#include <vector>

namespace orvanta::detail {

struct KeyedEntry {
  std::uint64_t key;
  int index;
};

// A key that orders as the value does, the smallest value first; equal
// values (0 and -0 among them) get equal keys. Not for NaN.
inline std::uint64_t ascendingKey(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value);
  return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}
// The largest value first.
inline std::uint64_t descendingKey(double value) { return ~ascendingKey(value); }

// Sorts a large generation's entries by key, stably: a least-significant-
// digit radix sort, a byte a pass, that skips the bytes all keys share (the
// sign and exponent of values of one magnitude).
inline void radixSort(KeyedEntry* entries, std::size_t count, std::vector<KeyedEntry>& buffer) {
  std::array<std::array<std::uint32_t, 256>, 8> histogram{};
  for (std::size_t i = 0; i < count; ++i)
    for (int d = 0; d < 8; ++d) ++histogram[d][(entries[i].key >> (8 * d)) & 255];
  buffer.resize(count);
  KeyedEntry* from = entries;
  KeyedEntry* to = buffer.data();
  for (int d = 0; d < 8; ++d) {
    std::array<std::uint32_t, 256>& offsets = histogram[d];
    if (offsets[(from[0].key >> (8 * d)) & 255] == count) continue;
    std::uint32_t sum = 0;
    for (std::uint32_t& offset : offsets) sum += std::exchange(offset, sum);
    for (std::size_t i = 0; i < count; ++i) to[offsets[(from[i].key >> (8 * d)) & 255]++] = from[i];
    std::swap(from, to);
  }
  if (from != entries) std::copy(from, from + count, entries);
}

// Sorts the count entries by key, stably; buffer is scratch, grown as needed.
inline void sortStably(KeyedEntry* entries, std::size_t count, std::vector<KeyedEntry>& buffer) {
  if (count >= 256) return radixSort(entries, count, buffer);
  constexpr std::size_t run = 16;
  for (std::size_t start = 0; start < count; start += run) {
    const std::size_t end = std::min(count, start + run);
    for (std::size_t i = start + 1; i < end; ++i) {
      const KeyedEntry moving = entries[i];
      std::size_t j = i;
      for (; j > start && entries[j - 1].key > moving.key; --j) entries[j] = entries[j - 1];
      entries[j] = moving;
    }
  }
  if (count <= run) return;
  buffer.resize(count);
  KeyedEntry* from = entries;
  KeyedEntry* to = buffer.data();
  for (std::size_t width = run; width < count; width *= 2) {
    for (std::size_t start = 0; start < count; start += 2 * width) {
      const std::size_t middle = std::min(count, start + width);
      const std::size_t end = std::min(count, start + 2 * width);
      std::size_t left = start, right = middle, out = start;
      while (left < middle && right < end)
        to[out++] = from[right].key < from[left].key ? from[right++] : from[left++];
      while (left < middle) to[out++] = from[left++];
      while (right < end) to[out++] = from[right++];
    }
    std::swap(from, to);
  }
  if (from != entries) std::copy(from, from + count, entries);
}

}  // namespace orvanta::detail

#include <orvanta/detail/exact_arithmetic_end.hpp>

#endif
