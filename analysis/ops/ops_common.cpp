#include "analysis/ops/ops_common.h"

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

}  // namespace quandor::analysis::ops
