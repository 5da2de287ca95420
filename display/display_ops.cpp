// Creation, linking, copying and re-validation of displays; shader
// replacement, draw modes, the layer mask and the display plane.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/display_kinds.h"
#include "display/display_params.h"
#include "display/display_record.h"
#include "display/graphics_cache.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/sys/fail_inject.h"
#include "shading/shader.h"

namespace fail = quandor::sys::fail;

// The mode given to new displays; VMset_draw_mode changes it together with the existing displays.
int g_defaultDrawMode = 0;
int g_currentLayer = 1;

namespace {

constexpr int kStatusNullDataset = 28125;
constexpr int kStatusBadKind = 28006;

// Stores the code, shows its message unless it is success, and hands it back so that a caller can
// return in one statement.
int report(int code, int* status) {
  if (status) *status = code;
  if (code != kStatusSuccess) ShowMessage(code, 0, 0, nullptr);
  return code;
}

// Calls f on each display of each dataset in the workspace, and does nothing when there is no
// workspace. The displays form a ring, so the walk ends when the next one is the head again; a
// null link ends it too.
template <class F>
void for_each_display(F&& f) {
  Workspace* ws = nullptr;
  int code = 0;
  if (VMget_workspace(&ws, &code) != kStatusSuccess || !ws) return;
  Dataset* d = ws->datasets;
  for (int n = 0; n < ws->ndatasets && d; ++n, d = d->next) {
    DisplayRecord* head = d->displays;
    for (DisplayRecord* p = head; p;) {
      // Read before the call, so the step onward does not depend on what f does to the links of p.
      DisplayRecord* next = p->next;
      f(p);
      if (next == head) break;
      p = next;
    }
  }
}

const StructuredGrid* structured(const Dataset* d) {
  // The type test is what makes the downcast valid; other grids give null, which callers take as
  // "no index dimensions".
  return (d && d->grid && d->grid->type == kGridStructured) ? static_cast<const StructuredGrid*>(d->grid) : nullptr;
}

// Dimensions in block order (ni, nj, nk).
void block_dims(const StructuredGrid* g, unsigned out[3]) {
  // The grid stores its dimensions in the opposite order: dims {5, 20, 30} come out as {30, 20,
  // 5}.
  out[0] = g->dims[2];
  out[1] = g->dims[1];
  out[2] = g->dims[0];
}

bool grid_moved(const Dataset* d) {
  const StructuredGrid* g = structured(d);
  return g && (g->flags & kGridTransformChanged);
}

// A new display's parameters: zero, then its kind's defaults.
void fill_defaults(DisplayRecord* d, Dataset* ds) {
  // The zeros are the final values for a kind without a defaults function.
  std::memset(d->params, 0, sizeof d->params);
  const DisplayParamOps* ops = VMdisplay_kind_row(d->kind)->params;
  if (!ops || !ops->defaults) return;
  DisplayDefaults from{};
  from.dataset = ds;
  // The current field is preferred, then the first one; with no field at all the range below
  // becomes 0 to 0.
  from.field = ds->current_field ? ds->current_field : (ds->nfields > 0 ? ds->fields[0] : nullptr);
  from.low = from.field ? from.field->low : 0.0;
  from.high = from.field ? from.field->high : 0.0;
  if (const StructuredGrid* g = structured(ds)) VMfull_index_block(&from.block, g);
  from.z_scale = z_scale;
  ops->defaults(d, from);
}

}  // namespace

// Makes a display but does not link it into the dataset: VMadd_display does that, and until then
// the caller holds the only pointer. Its parameters come from the newest suitable display of the
// same kind in the dataset, or from the kind's defaults when there is none.
int VMcreate_display(int kind, Dataset* dataset, DisplayRecord** out, int* status) {
  if (out) *out = nullptr;
  if (!dataset) return report(kStatusNullDataset, status);
  if (kind < 0 || kind >= kDisplayKindCount) {
    if (status) *status = kStatusBadKind;
    // Shown directly rather than through report, because this message takes the kind number as an
    // argument.
    ShowMessage(kStatusBadKind, 0, 0, "%d", kind);
    return kStatusBadKind;
  }
  // A dataset without a grid is judged by its own type.
  const int grid_type = dataset->grid ? dataset->grid->type : dataset->type;
  if (!VMdisplay_kind_allows_grid(kind, grid_type)) {
    const int refusal = VMdisplay_kind_refusal(grid_type);
    return report(refusal ? refusal : kStatusBadArgument, status);
  }
  auto* d = static_cast<DisplayRecord*>(fail::calloc(1, sizeof(DisplayRecord)));
  auto* saved = static_cast<DisplayRecord*>(fail::calloc(1, sizeof(DisplayRecord)));
  // Either allocation may have failed; freeing a null pointer does nothing, so both can be
  // released without asking which.
  if (!d || !saved) {
    std::free(d);
    std::free(saved);
    return report(kStatusNoMemory, status);
  }
  d->kind = static_cast<std::int8_t>(kind);
  // -1 stands for "not drawn on a level"; VMvalidate_display, VMreplace_shader and the layer mask
  // rely on it.
  d->drawn_level = -1;
  d->flags = kDisplayChanged | kDisplayVisible;
  d->dataset = dataset;
  d->saved_copy = saved;
  d->mode = g_defaultDrawMode;
  if (VMdisplay_kind_row(kind)->lines_only) {
    d->lines_only = 1;
    // Mode 0 is not available to a kind that draws only lines, so a default of 0 becomes 1 here.
    if (d->mode == 0) d->mode = 1;
  }
  d->shader = ActiveShader ? ActiveShader : &DefaultShader;
  d->level = static_cast<std::uint8_t>(g_currentLayer);

  // Template: the newest display of the same kind that may serve as one
  // (a crossplot selection never does).
  const DisplayParamOps* ops = VMdisplay_kind_row(kind)->params;
  const DisplayRecord* templ = nullptr;
  if (DisplayRecord* head = dataset->displays) {
    // The head's prev is the tail, where VMadd_display puts new displays, so walking backwards
    // meets the newest first.
    DisplayRecord* p = head->prev ? head->prev : head;
    for (DisplayRecord* start = p;;) {
      if (p->kind == kind && (!ops || !ops->may_template || ops->may_template(p))) {
        templ = p;
        break;
      }
      p = p->prev;
      if (!p || p == start) break;
    }
  }
  if (templ) {
    std::memcpy(d->params, templ->params, sizeof d->params);
    // The copy above is bytewise, so a pointer in the parameters would be shared with the
    // template; this hook runs on the new display to deal with that.
    if (ops && ops->own_copy) ops->own_copy(d);
  } else {
    fill_defaults(d, dataset);
  }
  *out = d;
  if (status) *status = kStatusSuccess;
  return kStatusSuccess;
}

// Appends at the tail of the ring and makes the display current. The display must not be linked
// already, since its links are overwritten.
int VMadd_display(Dataset* dataset, DisplayRecord* display, int* status) {
  if (!dataset || !display) {
    if (status) *status = kStatusBadArgument;
    return kStatusBadArgument;
  }
  DisplayRecord* head = dataset->displays;
  if (!head) {
    display->next = display->prev = display;
    dataset->displays = display;
  } else {
    // Every display has both links set, and the head's prev gives the tail without a walk.
    DisplayRecord* tail = head->prev;
    tail->next = display;
    display->prev = tail;
    display->next = head;
    head->prev = display;
  }
  display->dataset = dataset;
  dataset->current_display = display;
  if (status) *status = kStatusSuccess;
  return kStatusSuccess;
}

// Only unlinks; the record and its caches are not freed and stay the caller's concern.
void VMremove_display(DisplayRecord* display) {
  if (!display) return;
  Dataset* ds = display->dataset;
  if (display->next == display || !display->next) {
    if (ds) {
      if (ds->displays == display) ds->displays = nullptr;
      if (ds->current_display == display) ds->current_display = nullptr;
    }
  } else {
    display->prev->next = display->next;
    display->next->prev = display->prev;
    if (ds) {
      if (ds->displays == display) ds->displays = display->next;
      // The next display takes over as current; after the tail that is the head.
      if (ds->current_display == display) ds->current_display = display->next;
    }
  }
  display->next = display->prev = nullptr;
}

int VMcopy_display(DisplayRecord* destination, const DisplayRecord* source) {
  if (!destination || !source) return 0;
  // Copies the whole record, including links, dataset, caches and saved_copy. Both records then
  // point to the same objects, so a caller must restore whatever the destination has to keep as
  // its own.
  std::memcpy(destination, source, sizeof(DisplayRecord));
  return 1;
}

void VMfull_index_block(IndexBlock* block, const StructuredGrid* grid) {
  if (!block || !grid) return;
  unsigned n[3];
  // Ranges are inclusive: a dimension of 30 gives 0..29, and an empty one gives 0..0 instead of
  // wrapping below zero.
  block_dims(grid, n);
  *block = {0, n[0] ? n[0] - 1 : 0, 0, n[1] ? n[1] - 1 : 0, 0, n[2] ? n[2] - 1 : 0};
}

int VMclamp_index_block(IndexBlock* block, const unsigned dimensions[3]) {
  if (!block || !dimensions) return 0;
  std::uint32_t* v = &block->i0;
  int changed = 0;
  for (int a = 0; a < 3; ++a) {
    std::uint32_t& lo = v[2 * a];
    std::uint32_t& hi = v[2 * a + 1];
    // The upper end goes first, because the lower end is then limited to it. With dimension 10 the
    // range 12..15 becomes 12..9 and then 9..9. A zero dimension leaves the upper end alone.
    if (dimensions[a] > 0 && hi >= dimensions[a]) hi = dimensions[a] - 1, changed = 1;
    if (lo > hi) lo = hi, changed = 1;
  }
  return changed;
}

// Returns the level the display was last drawn on when it needs redrawing, else -1. A changed
// display that was never drawn also gives -1, so the result alone does not say that nothing
// changed.
int VMvalidate_display(DisplayRecord* d) {
  if (!d) return -1;
  DisplayRevalidation context{};
  context.dataset = d->dataset;
  context.grid = structured(d->dataset);
  // Without a structured grid each axis counts as one node.
  context.dims[0] = context.dims[1] = context.dims[2] = 1;
  if (context.grid) block_dims(context.grid, context.dims);
  context.moved = grid_moved(d->dataset);
  context.z_scale = z_scale;
  const DisplayKindRow* row = VMdisplay_kind_row(d->kind);
  const DisplayParamOps* ops = row ? row->params : nullptr;
  bool changed = ops && ops->revalidate && ops->revalidate(d, context);
  // The shader's flag is only read here, since other displays may share the shader and still have
  // to see it.
  if (d->shader && (d->shader->flags & kShaderChanged)) changed = true;
  if (changed) d->flags |= kDisplayChanged;
  if (d->flags & kDisplayChanged) {
    // kDisplayChanged stays set, so further calls keep dropping both caches until other code
    // clears it.
    d->flags &= ~std::uint32_t(kDisplayBodyCacheValid | kDisplayOutlineCacheValid);
    return d->drawn_level;
  }
  return -1;
}

int VMreplace_shader(Shader* old_shader, Shader* new_shader) {
  Workspace* ws = nullptr;
  int code = 0;
  if (VMget_workspace(&ws, &code) != kStatusSuccess || !ws) return 0;
  Shader* target = new_shader ? new_shader : &DefaultShader;
  // Passing the same shader twice is meaningful when it was edited: its displays must then be
  // drawn again.
  if (old_shader == target && !(target->flags & kShaderChanged)) return 0;
  int drawn = 0;
  for_each_display([&](DisplayRecord* d) {
    if (d->shader != old_shader) return;
    d->shader = target;
    d->flags &= ~std::uint32_t(kDisplayBodyCacheValid);
    d->flags |= kDisplayChanged;
    if (d->drawn_level != -1) ++drawn;
  });
  // Cleared after the walk, once the displays concerned carry their own changed flag. The default
  // shader keeps its flag.
  if (target != &DefaultShader) target->flags &= ~std::uint32_t(kShaderChanged);
  return drawn;
}

void VMset_default_draw_mode(int mode) { g_defaultDrawMode = mode; }
int VMget_default_draw_mode() { return g_defaultDrawMode; }

void VMset_draw_mode(int mode) {
  g_defaultDrawMode = mode;
  for_each_display([&](DisplayRecord* d) {
    if (d->mode == mode) return;
    const int wanted = (d->lines_only && mode == 0) ? 1 : mode;
    // Switching between modes 0 and 1 keeps the recorded body; any other change, such as 1 to 2,
    // drops it. A lines-only display asked for 0 gets 1 and loses its body cache.
    const bool keep_cache = !(d->lines_only && mode == 0) &&
                            ((d->mode == 0 && wanted == 1) || (d->mode == 1 && wanted == 0));
    if (!keep_cache) d->flags &= ~std::uint32_t(kDisplayBodyCacheValid);
    d->mode = wanted;
    d->flags |= kDisplayChanged;
  });
}

void VMdisplay_layer_mask(std::uint16_t mask[4], const Workspace* ws) {
  for (int w = 0; w < 4; ++w) mask[w] = 0;
  auto set = [&](int level) {
    if (level < 1 || level > 64) return;
    // Levels count from 1 and fill four words of 16 bits: level 18 is bit 1 of mask[1].
    mask[(level - 1) / 16] |= std::uint16_t(1u << ((level - 1) % 16));
  };
  if (ws) {
    const Dataset* ds = ws->datasets;
    for (int n = 0; n < ws->ndatasets && ds; ++n, ds = ds->next) {
      const DisplayRecord* head = ds->displays;
      for (const DisplayRecord* p = head; p; p = p->next) {
        if ((p->flags & (kDisplayHighlightDrawn | kDisplayDrawn)) && p->drawn_level != -1) set(p->drawn_level);
        if (p->next == head) break;
      }
    }
  }
  // The annotation's level comes from the current workspace, not from ws, so it is set even when
  // ws is null.
  Workspace* current = nullptr;
  int code = 0;
  if (VMget_workspace(&current, &code) == kStatusSuccess && current && current->annotation &&
      current->annotation->valid)
    set(current->annotation->level);
}

// Gives a, b, c, d of the plane ax + by + cz + d = 0 with a unit normal. Angles are in degrees;
// distance is measured from the centre of the grid's box, in units of half its diagonal divided by
// the length of the unnormalised normal.
void VMcalc_display_plane(double plane[4], const Dataset* dataset, double distance, double pitch, double yaw) {
  constexpr double kDeg = 0.0174532925199;
  const double p = pitch * kDeg, y = yaw * kDeg, zs = z_scale;
  const double s = std::sin(p);
  double n[3] = {-s * std::sin(y), s * std::cos(y), std::cos(p) * zs};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // The length is zero only in degenerate cases such as pitch 0 with z_scale 0; the division is
  // then skipped.
  if (len > 0)
    for (double& c : n) c /= len;
  double box[6] = {0, 0, 0, 0, 0, 0};
  if (dataset && dataset->grid)
    for (int i = 0; i < 6; ++i) box[i] = dataset->grid->box[i];
  const double dx = box[1] - box[0], dy = box[3] - box[2], dz = box[5] - box[4];
  const double w = 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
  // Equals len above, written in terms of the pitch alone.
  const double denom = std::sqrt(std::cos(p) * std::cos(p) * (zs * zs - 1) + 1);
  const double f = denom > 0 ? w / denom : 0;
  const double c[3] = {(box[0] + box[1]) / 2, (box[2] + box[3]) / 2, (box[4] + box[5]) / 2};
  plane[0] = n[0];
  plane[1] = n[1];
  plane[2] = n[2];
  // Puts the shifted centre on the plane. With pitch 0, z_scale 1 and a box 0..2, 0..3, 0..6, the
  // diagonal is 7 and f is 3.5; distance 0.5 moves the centre from z = 3 to 4.75, so plane[3] is
  // -4.75.
  plane[3] = -(n[0] * (c[0] + n[0] * f * distance) + n[1] * (c[1] + n[1] * f * distance) +
               n[2] * (c[2] + n[2] * f * distance));
}

void VMset_graphics_caching(int value) { g_graphicsCaching = value; }
void VMget_graphics_caching(int* value) {
  if (value) *value = g_graphicsCaching;
}
int VMviews_loaded_hook(int) { return 0; }

namespace {
// Makes VMdraw_display_cached record afresh, but does not set kDisplayChanged.
void drawings_outdated(DisplayRecord* d) { d->flags &= ~(kDisplayBodyCacheValid | kDisplayOutlineCacheValid); }
}  // namespace

void VMset_slice_position(DisplayRecord* d, int axis, int index) {
  auto* p = VMdisplay_params<SliceParams>(d);
  // Bad input leaves the display as it was. The index has no upper test here, so the caller must
  // keep it within the grid.
  if (!p || axis < 0 || axis > 2 || index < 0) return;
  p->axis = static_cast<std::uint8_t>(axis);
  p->index = static_cast<std::uint32_t>(index);
  drawings_outdated(d);
}

void VMset_probe_node(DisplayRecord* d, const int node[3], int planes) {
  auto* p = VMdisplay_params<ProbeParams>(d);
  if (!p || node[0] < 0 || node[1] < 0 || node[2] < 0) return;
  // The node is given as k, j, i, the reverse of the block order.
  p->probe_k = static_cast<std::uint32_t>(node[0]);
  p->probe_j = static_cast<std::uint32_t>(node[1]);
  p->probe_i = static_cast<std::uint32_t>(node[2]);
  p->planes = static_cast<std::uint8_t>(planes);
  drawings_outdated(d);
}

void VMset_block_ranges(DisplayRecord* d, const int r[6]) {
  auto* p = VMdisplay_params<BlockParams>(d);
  if (!p) return;
  // All six values are tested before any is stored, so a negative one leaves the old block whole.
  for (int n = 0; n < 6; ++n)
    if (r[n] < 0) return;
  // Slowest dimension first, as the block keeps them.
  p->block = IndexBlock{static_cast<std::uint32_t>(r[0]), static_cast<std::uint32_t>(r[1]),
                        static_cast<std::uint32_t>(r[2]), static_cast<std::uint32_t>(r[3]),
                        static_cast<std::uint32_t>(r[4]), static_cast<std::uint32_t>(r[5])};
  drawings_outdated(d);
}
