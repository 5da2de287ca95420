#include "analysis/ops/ops_common.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/sys/memory.h"

namespace quandor::analysis::ops {

StructuredGrid* structured_grid_of(Dataset* dataset) {
  if (!dataset || dataset->type != kGridStructured || !dataset->grid || dataset->grid->type != kGridStructured)
    return nullptr;
  return static_cast<StructuredGrid*>(dataset->grid);
}

bool is_value_field(const Field* field) {
  return field && !(field->flags & (kFieldCoordinate | kFieldConstant));
}

bool fits_memory_budget(std::uint64_t bytes) { return bytes <= quandor::sys::memory_budget(); }

bool copy_field_texts(Field* to, const Field* from) {
  VMset_field_name(to, from->name);
  VMset_field_units(to, from->units);
  return !from->description || VMset_field_description(to, from->description) == kStatusSuccess;
}

void parallel_slices(int count, std::uint64_t work, const std::function<void(int, int)>& body) {
  constexpr std::uint64_t kWorkPerThread = 1u << 20;
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const int threads = static_cast<int>(std::min<std::uint64_t>({4, hw, std::uint64_t(std::max(count, 1)),
                                                                 std::max<std::uint64_t>(1, work / kWorkPerThread)}));
  if (threads <= 1) {
    body(0, count);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  const int step = (count + threads - 1) / threads;
  for (int t = 1; t < threads; ++t) {
    const int b = t * step, e = std::min(count, b + step);
    if (b < e) pool.emplace_back(body, b, e);
  }
  body(0, std::min(count, step));
  for (auto& th : pool) th.join();
}

}  // namespace quandor::analysis::ops
