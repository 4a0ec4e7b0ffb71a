// Ranking a generation: a stable sort of integer keys, which is what the
// shaped strategy does once a generation with up to thousands of foragers.
// A value's key orders as the value does, so comparisons are integer ones,
// and the sort (a counting pass into buckets by key, then insertion sort;
// merges or radix passes for what gathers in one bucket) moves plain
// 16-byte entries; it is stable, so that entries with equal keys keep the
// order they were given in.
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

// Sorts by key, stably, by insertion: for a few dozen entries, or for more
// that lie no further than that from their place. Into out, when given,
// which then must not overlap the entries.
inline void insertionSort(const KeyedEntry* entries, std::size_t count, KeyedEntry* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const KeyedEntry moving = entries[i];
    std::size_t j = i;
    for (; j > 0 && out[j - 1].key > moving.key; --j) out[j] = out[j - 1];
    out[j] = moving;
  }
}
inline void insertionSort(KeyedEntry* entries, std::size_t count) {
  insertionSort(entries, count, entries);
}

// Sorts by key, stably: insertion sort on runs of 16, then merges into
// the buffer and back, for what a bucket of bucketSort holds.
inline void mergeSort(KeyedEntry* entries, std::size_t count, std::vector<KeyedEntry>& buffer) {
  if (count >= 256) return radixSort(entries, count, buffer);
  constexpr std::size_t run = 16;
  for (std::size_t start = 0; start < count; start += run)
    insertionSort(entries + start, std::min(run, count - start));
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

// Sorts by key, stably, in one counting pass: each entry goes to the bucket
// of its key's place between the least and the greatest key, about one
// bucket for every one or two entries (at most 4096 buckets), and then
// each bucket is sorted. A generation's values spread over their range, so
// a bucket holds a few entries and the pass is most of the work: a fraction
// of what a radix pass a byte costs, or merging. Short buckets are sorted
// by one insertion sort over the whole array, on the way back from the
// buffer, which moves an entry only within its bucket; keys bunched into a
// few buckets (a distant outlier among close values) leave a long bucket
// to mergeSort, which is what sorting them without the pass would have cost.
inline void bucketSort(KeyedEntry* entries, std::size_t count, std::vector<KeyedEntry>& buffer) {
  std::uint64_t least = entries[0].key, greatest = least;
  for (std::size_t i = 1; i < count; ++i) {
    least = std::min(least, entries[i].key);
    greatest = std::max(greatest, entries[i].key);
  }
  if (least == greatest) return;  // all tied: already in order
  constexpr int mostBits = 12;
  constexpr std::uint32_t longBucket = 32;
  const int bits = std::min(mostBits, static_cast<int>(std::bit_width(count)) - 1);
  const int shift = std::max(0, static_cast<int>(std::bit_width(greatest - least)) - bits);
  const auto bucketOf = [&](std::uint64_t key) {
    return static_cast<std::size_t>((key - least) >> shift);
  };
  const std::size_t buckets = bucketOf(greatest) + 1;
  // ends[b + 1] counts bucket b, then becomes where it starts, then where it ends.
  std::array<std::uint32_t, (std::size_t{1} << mostBits) + 1> ends;
  std::fill(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(buckets) + 1, 0u);
  for (std::size_t i = 0; i < count; ++i) ++ends[bucketOf(entries[i].key) + 1];
  std::uint32_t longest = 0;
  for (std::size_t b = 1; b <= buckets; ++b) {
    longest = std::max(longest, ends[b]);
    ends[b] += ends[b - 1];
  }
  buffer.resize(count);
  KeyedEntry* spread = buffer.data();
  for (std::size_t i = 0; i < count; ++i) spread[ends[bucketOf(entries[i].key)]++] = entries[i];
  if (longest <= longBucket) return insertionSort(spread, count, entries);
  std::copy(spread, spread + count, entries);
  std::size_t begin = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::size_t end = ends[b];
    mergeSort(entries + begin, end - begin, buffer);
    begin = end;
  }
}

// Sorts the count entries by key, stably; buffer is scratch, grown as needed.
inline void sortStably(KeyedEntry* entries, std::size_t count, std::vector<KeyedEntry>& buffer) {
  if (count <= 16) return insertionSort(entries, count);
  bucketSort(entries, count, buffer);
}

}  // namespace orvanta::detail

#include <orvanta/detail/exact_arithmetic_end.hpp>

#endif
