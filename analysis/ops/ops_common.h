// Small helpers shared by the dataset operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct Dataset;
struct Field;
struct StructuredGrid;

namespace quandor::analysis::ops {

// The dataset's structured grid, or null (no dataset, another grid type).
StructuredGrid* structured_grid_of(Dataset* dataset);
// A field with values of its own per node (not constant, not a coordinate field).
bool is_value_field(const Field* field);
// True when `bytes` more may be allocated under quandor::sys::memory_budget().
bool fits_memory_budget(std::uint64_t bytes);
// Why `bytes` are refused, for the user: "The new dataset would need
// 7.45 GiB, more than the memory budget of 3.88 GiB (...)".
std::string memory_budget_refusal(std::uint64_t bytes);
// Copies name, units and description; false when the description cannot be had.
bool copy_field_texts(Field* to, const Field* from);
// Runs body(begin, end) over [0, count) split into slices on up to four
// threads when `work` (elements touched) is large enough to pay for them,
// else once on the calling thread. Slices write disjoint outputs, so the
// result does not depend on the split.
void parallel_slices(int count, std::uint64_t work, const std::function<void(int, int)>& body);

// The range of float values taken while they are written, so that a new
// field needs no separate pass over its values: widen() folds values in
// (in any order and split; values that are not numbers are passed over),
// and take() gives the range exactly as the model's range scan of the whole
// array gives it, or false when that scan must be run instead (an extreme
// is zero, whose sign the scan takes from the first such value in array
// order, or infinite, or no value is a number).
struct FloatRange {
  float low = __builtin_inff();
  float high = -__builtin_inff();
  void widen(const float* v, std::size_t n);
  void widen(const FloatRange& other);
  bool take(double* out_low, double* out_high) const;
};

}  // namespace quandor::analysis::ops
