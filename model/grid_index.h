// Node numbering of structured grids and checked size arithmetic.
//
// A structured grid has three dimensions: dims[0] nodes along the fastest-
// varying index, dims[1] along the middle one and dims[2] along the slowest.
// Node n lies at fast = n mod dims[0], middle = (n div dims[0]) mod dims[1],
// slow = n div (dims[0] dims[1]); so n = (slow dims[1] + middle) dims[0] + fast.
//
// The model code calls the three indices (i, j, k) = (slow, middle, fast)
// while the display code calls the fastest index i; both go through these
// helpers, whose names say which index is which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

struct GridNodeIndex {
  std::uint64_t slow;
  std::uint64_t middle;
  std::uint64_t fast;
};

// Node number of (slow, middle, fast); dims as described above.
constexpr std::uint64_t grid_node_number(const unsigned dims[3], std::uint64_t slow, std::uint64_t middle,
                                         std::uint64_t fast) {
  return (slow * dims[1] + middle) * dims[0] + fast;
}

// The three indices of node n. Dimensions of 0 give all-zero indices.
constexpr GridNodeIndex grid_node_indices(const unsigned dims[3], std::uint64_t node) {
  if (dims[0] == 0 || dims[1] == 0) return {0, 0, 0};
  const std::uint64_t fast = node % dims[0];
  const std::uint64_t rest = node / dims[0];
  return {rest / dims[1], rest % dims[1], fast};
}

// Largest count that the model's int-typed counts (node, element, face,
// field element counts) can hold.
inline constexpr std::uint64_t kMaxModelCount = static_cast<std::uint64_t>(std::numeric_limits<int>::max());

// a * b in 64 bits; false when it overflows.
constexpr bool checked_mul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return !__builtin_mul_overflow(a, b, &out);
}
// a + b in 64 bits; false when it overflows.
constexpr bool checked_add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return !__builtin_add_overflow(a, b, &out);
}
// a * b * c within kMaxModelCount; false when larger.
constexpr bool checked_count3(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t& out) {
  std::uint64_t ab = 0;
  return checked_mul(a, b, ab) && checked_mul(ab, c, out) && out <= kMaxModelCount;
}

// Bytes of `count` records of `per` items of `size` bytes; false when the
// item count exceeds kMaxModelCount, the count is negative or the product
// overflows.
constexpr bool checked_array_bytes(std::int64_t count, std::uint64_t per, std::uint64_t size, std::size_t& bytes) {
  if (count < 0) return false;
  std::uint64_t items = 0, b = 0;
  if (!checked_mul(static_cast<std::uint64_t>(count), per, items) || items > kMaxModelCount) return false;
  if (!checked_mul(items, size, b) || b > std::numeric_limits<std::size_t>::max()) return false;
  bytes = static_cast<std::size_t>(b);
  return true;
}
