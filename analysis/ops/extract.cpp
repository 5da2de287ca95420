#include "analysis/ops/extract.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "analysis/ops/ops_common.h"
#include "model/extents.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status_codes.h"
#include "model/workspace.h"

namespace {

using quandor::analysis::ops::copy_field_texts;
using quandor::analysis::ops::FloatRange;
using quandor::analysis::ops::fits_memory_budget;
using quandor::analysis::ops::structured_grid_of;

// Every attribute field is copied, a constant one too (its values repeated
// at every node); only coordinate fields are left to be made anew.
bool is_copied_field(const Field* f) { return f && !(f->flags & kFieldCoordinate); }

// Copies the block's coordinates array by array: each array is walked only
// along the axes where it varies (byte stride not 0), so a rectilinear
// grid's one-dimensional arrays cost one element per index.
void copy_coordinates(StructuredGrid* to, const StructuredGrid* from, const int first[3]) {
  for (int a = 0; a < 3; ++a) {
    // strides[a][0] is the slow index (dims[2]), [2] the fast one (dims[0]).
    const std::int64_t ext_i = to->strides[a][0] ? to->dims[2] : 1;
    const std::int64_t ext_j = to->strides[a][1] ? to->dims[1] : 1;
    const std::int64_t ext_k = to->strides[a][2] ? to->dims[0] : 1;
    const char* src = reinterpret_cast<const char*>(from->coords[a]);
    char* dst = reinterpret_cast<char*>(to->coords[a]);
    for (std::int64_t i = 0; i < ext_i; ++i)
      for (std::int64_t j = 0; j < ext_j; ++j)
        for (std::int64_t k = 0; k < ext_k; ++k) {
          const std::int64_t s = (i + first[2]) * from->strides[a][0] + (j + first[1]) * from->strides[a][1] +
                                 (k + first[0]) * from->strides[a][2];
          const std::int64_t d = i * to->strides[a][0] + j * to->strides[a][1] + k * to->strides[a][2];
          std::memcpy(dst + d, src + s, sizeof(float));
        }
  }
}

// Copies the block of one field into a new 32-bit float field; plain float
// sources are copied row by row, every other kind through the accessors.
// Sets *range_taken when the copy also gave the new field's range.
void copy_field_values(Field* to, const Field* from, const StructuredGrid* g, const int first[3], const unsigned n[3],
                       bool* range_taken) {
  *range_taken = false;
  const std::size_t order = static_cast<std::size_t>(from->order);
  const std::size_t a = g->dims[0], b = g->dims[1];
  const bool plain_float = from->number_type == kNumberFloat32 && !(from->flags & (kFieldConstant | kFieldMult)) &&
                           from->values != nullptr;
  float* out = static_cast<float*>(to->values);
  if (plain_float) {
    const float* in = static_cast<const float*>(from->values);
    const std::size_t row = n[0] * order;
    const std::uint64_t work = std::uint64_t(row) * n[1] * n[2];
    // Each slice takes the range of the rows it copies while they are still
    // in the cache: the new field needs no second pass over its values.
    std::vector<FloatRange> ranges(n[2]);
    quandor::analysis::ops::parallel_slices(int(n[2]), work, [&](int from3, int to3) {
      for (unsigned i3 = unsigned(from3); i3 < unsigned(to3); ++i3)
        for (unsigned i2 = 0; i2 < n[1]; ++i2) {
          const std::size_t s = (first[0] + a * (first[1] + i2 + b * (first[2] + i3))) * order;
          float* dst = out + (std::size_t(i3) * n[1] + i2) * row;
          std::memcpy(dst, in + s, row * sizeof(float));
          ranges[i3].widen(dst, row);
        }
    });
    FloatRange range;
    for (const FloatRange& r : ranges) range.widen(r);
    *range_taken = row > 0 && range.take(&to->low, &to->high);
    return;
  }
  // A constant field holds its components once, for every node.
  const bool constant = (from->flags & kFieldConstant) != 0;
  const bool has_void = (from->flags & kFieldVoid) != 0;
  const double void_read = (from->flags & kFieldMult) ? from->void_value * from->multiplier : from->void_value;
  const float void_out = static_cast<float>(from->void_value);
  std::size_t e = 0;
  for (unsigned i3 = 0; i3 < n[2]; ++i3)
    for (unsigned i2 = 0; i2 < n[1]; ++i2)
      for (unsigned i1 = 0; i1 < n[0]; ++i1) {
        const std::size_t node = first[0] + i1 + a * (first[1] + i2 + b * (first[2] + i3));
        for (std::size_t c = 0; c < order; ++c) {
          const double v = from->get_value(from, constant ? c : node * order + c);
          out[e++] = (has_void && v == void_read) ? void_out : static_cast<float>(v);
        }
      }
}

}  // namespace

int ExtractSubVolume(Dataset* dataset, const SubVolumeRequest& request, int* status) {
  auto done = [status](int code) {
    if (status) *status = code;
    return code;
  };
  StructuredGrid* g = structured_grid_of(dataset);
  if (!g) return done(kStatusBadArgument);
  const int first[3] = {request.first1, request.first2, request.first3};
  const int last[3] = {request.last1, request.last2, request.last3};
  unsigned n[3];
  for (int d = 0; d < 3; ++d) {
    if (first[d] < 0 || last[d] < first[d] || static_cast<unsigned>(last[d]) >= g->dims[d])
      return done(kStatusBadArgument);
    n[d] = static_cast<unsigned>(last[d] - first[d] + 1);
  }

  // Everything the new dataset holds, against the budget before allocating.
  const std::uint64_t nodes = std::uint64_t{n[0]} * n[1] * n[2];
  StructuredGrid probe = *g;
  for (int d = 0; d < 3; ++d) probe.dims[d] = n[d];
  std::uint64_t bytes = 0;
  for (int a = 0; a < 3; ++a) bytes += VMaxis_array_length(&probe, a, g->methods[a]) * sizeof(float);
  int value_fields = 0;
  for (int s = 0; s < dataset->nfields; ++s)
    if (is_copied_field(dataset->fields[s])) {
      ++value_fields;
      bytes += nodes * static_cast<std::uint64_t>(dataset->fields[s]->order) * sizeof(float);
    }
  if (!fits_memory_budget(bytes)) return done(kStatusNoMemory);

  const float inf = std::numeric_limits<float>::infinity();
  const float empty_box[6] = {inf, -inf, inf, -inf, inf, -inf};
  StructuredGrid* ng = nullptr;
  int code = VMcreate_grid(&ng, empty_box, n, g->methods);
  if (code != kStatusSuccess || !ng) {
    VMupdate_workspace_extents();
    return done(code == kStatusSuccess ? kStatusNoMemory : code);
  }
  ng->type = g->type;
  VMcopy_grid_placement(ng, g);
  copy_coordinates(ng, g, first);
  VMgrid_coordinate_box(ng->box, ng);

  Dataset* previous = nullptr;
  int ignored = 0;
  VMget_current_dataset(&previous, &ignored);
  Dataset* nd = nullptr;
  code = VMcreate_dataset(&nd, request.name, request.description, kGridStructured, ng, value_fields + 9, 1);
  if (code != kStatusSuccess || !nd) {
    VMfree_grid(ng);  // the model leaves the grid to the caller on failure
    VMupdate_workspace_extents();
    return done(code == kStatusSuccess ? kStatusNoMemory : code);
  }
  nd->flags |= kDatasetDerived;
  nd->volume_file[0] = '\0';
  VMupdate_workspace_extents();

  int slot = 0;
  for (int s = 0; s < dataset->nfields; ++s) {
    const Field* f = dataset->fields[s];
    if (!is_copied_field(f)) continue;
    Field* nf = nullptr;
    const std::uint32_t flags = f->flags & kFieldVoid;
    if (VMcreate_field_unset(&nf, ng, flags, kNumberFloat32, f->order, static_cast<int>(nodes)) != kStatusSuccess || !nf ||
        !copy_field_texts(nf, f)) {
      VMfree_field(nf);
      VMfree_dataset(nd);  // frees the grid with it
      if (previous) VMset_current_dataset(previous, &ignored);
      VMupdate_workspace_extents();
      return done(kStatusNoMemory);
    }
    nf->void_value = static_cast<float>(f->void_value);
    bool range_taken = false;
    copy_field_values(nf, f, g, first, n, &range_taken);
    if (!range_taken) VMupdate_field_range(nf);
    nd->fields[slot++] = nf;
  }
  VMadd_coordinate_fields_at(nd, slot);
  nd->current_field = nd->fields[0];
  VMset_current_dataset(nd, &ignored);
  return done(kStatusSuccess);
}
