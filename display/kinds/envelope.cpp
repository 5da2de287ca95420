// The envelope (kind 13): where a field lies within a tolerance of a value.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/emitters.h"
#include "display/draw_context.h"
#include "display/draw_table.h"
#include "display/graphics_cache.h"
#include "display/kinds/kind_support.h"
#include "display/kinds/kinds.h"
#include "display/lines/grid_lines.h"
#include "display/mesh/fem_draw.h"
#include "display/structured/isopara.h"
#include "model/fem_mesh.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/fail_inject.h"
#include "shading/shader.h"

using namespace quandor::display::kinds;

namespace {

// --- kind 13 envelope ---

void envelope_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  // Both fields start as the default field, and the value starts mid-range: limits of 2 and 6 give
  // 4. The tolerance is 0.5, and the flag of 0 selects the indicator path in the draw function.
  params<EnvelopeParams>(d) = {f.field, f.field, f.block, (f.low + f.high) / 2, 0.5, 0};
}

bool envelope_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<EnvelopeParams>(d);
  // Either field can make the display stale: one decides where the envelope lies, the other its
  // colours.
  bool changed = c.moved || field_changed(p.blob_field) || field_changed(p.shade_field);
  clamp_block(p.block, c, changed);
  return changed;
}


// The temporary indicator field of an envelope over the grid's nodes.
void make_indicator(Field* f, const StructuredGrid* grid, const EnvelopeParams* p) {
  // Clears the members that are not set below, since the caller passes an uninitialised Field from
  // its stack.
  std::memset(f, 0, sizeof *f);
  f->number_type = kNumberFloat32;
  f->order = 1;
  f->count = grid->node_count;
  f->grid = const_cast<StructuredGrid*>(grid);
  f->multiplier = 1.0;
  // The limits are the two values that the indicator can take.
  f->low = 0.0;
  f->high = 1.0;
  f->get_value = VMenvelope_indicator_value;
  f->get_int = VMenvelope_indicator_int;
  std::strcpy(f->name, "envelope");
  // The callback receives just a field and a node, so the envelope's parameters reach it through
  // these globals. A second call replaces them, so two indicators cannot be in use with different
  // envelopes at once.
  g_envelopeBlobField = p->blob_field;
  g_envelopeValue = p->value;
  g_envelopeTolerance = p->tolerance;
}

}  // namespace

const DisplayParamOps kEnvelopeParams = {envelope_defaults, envelope_revalidate, shade_field_of<EnvelopeParams>,
                                         block_of<EnvelopeParams>, nullptr, nullptr, nullptr};

// Set by make_indicator and cleared after drawing or outlining; while it is null the indicator is
// 0 at any node.
const Field* g_envelopeBlobField = nullptr;
double g_envelopeValue = 0.0;
double g_envelopeTolerance = 0.0;

double VMenvelope_indicator_value(const Field*, std::size_t node) {
  const Field* b = g_envelopeBlobField;
  if (!b) return 0.0;
  // The comparison is strict. With value 4 and tolerance 0.5, a node at 4.25 gives 1 and a node at
  // 4.5 gives 0; a tolerance of 0 selects nothing, and a NaN gives 0.
  return std::fabs(b->get_value(b, node) - g_envelopeValue) < g_envelopeTolerance ? 1.0 : 0.0;
}
int VMenvelope_indicator_int(const Field* f, std::size_t node) { return VMenvelope_indicator_value(f, node) > 0.5; }

void VMdraw_envelope_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<EnvelopeParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  shading(d, c, p->shade_field, g);
  if (!p->blob_field) return log_failure(kStatusBadArgument);
  // A non-zero flag draws straight from the blob field with its value and tolerance. Otherwise the
  // envelope is first reduced to a 0 or 1 indicator and drawn as an isosurface.
  if (p->flag) {
    c.set_normals(false);
    if (VMstart_isopara_thread() == kStatusSuccess) {
      // Draws the envelope's part on the block's faces. In a block one node thick the upper face
      // is skipped, so four or fewer of the six may remain only when several axes are that thin.
      for (const BlockFace& f : kBlockFaces)
        if (!repeats_lower_face(&blk, f))
          VMdraw_envelope_face(g, p->blob_field, p->shade_field, &blk, p->value, p->tolerance,
                               int(bound(&blk, f.bound)), f.a, f.b, f.c);
    }
    VMstop_isopara_thread();
    const int s = VMdraw_envelope(g, p->blob_field, p->shade_field, &blk, p->value, p->tolerance);
    if (s != kStatusSuccess) log_failure(s);
    return;
  }
  Field indicator;
  make_indicator(&indicator, g, p);
  // The level 0.5 lies between the indicator's two values, so it separates nodes inside the
  // envelope from those outside. The faces use the same level as their lower limit, so they meet
  // the surface where it reaches the block's sides.
  band_faces(g, &indicator, p->shade_field, &blk, 0.5, 1.0);
  const int s = VMdraw_isosurface(g, &indicator, p->shade_field, &blk, 0.5);
  if (s != kStatusSuccess) log_failure(s);
  // From here the callback returns 0 instead of reading a blob field left over from this display.
  g_envelopeBlobField = nullptr;
}

void VMoutline_envelope_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<EnvelopeParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  // A missing blob field ends the outline quietly, before any state is changed; the draw function
  // logs it.
  if (!p->blob_field) return;
  OutlineState state(d, c);
  Field indicator;
  make_indicator(&indicator, g, p);
  // The contours on the three axes come from the indicator even when the flag selects the other
  // way of drawing.
  for (int a = 0; a < 3; ++a) VMoutline_iso_contours(g, &indicator, &blk, a, 0.5);
  g_envelopeBlobField = nullptr;
}

// ---- workspace values ----

void VMsave_envelope_display(const DisplayRecord* d, DisplayItemWriter& out) {
  const auto* p = VMdisplay_params<EnvelopeParams>(d);
  out.put_block(p->block);
  out.put_field(kItemBlobField, p->blob_field);
  out.put_field(kItemShadeField, p->shade_field);
  out.put_real(kItemEnvelopeValue, p->value);
  out.put_real(kItemEnvelopeTolerance, p->tolerance);
  out.put_integer(kItemEnvelopeFlag, p->flag);
}

void VMload_envelope_display(DisplayRecord* d, const DisplayItemReader& in) {
  auto* p = VMdisplay_params<EnvelopeParams>(d);
  p->block = in.get_block();
  p->blob_field = in.get_field(kItemBlobField);
  p->shade_field = in.get_field(kItemShadeField);
  p->value = in.get_real(kItemEnvelopeValue);
  p->tolerance = in.get_real(kItemEnvelopeTolerance);
  // Narrowed to eight bits; drawing tests it just for zero or non-zero.
  p->flag = static_cast<std::uint8_t>(in.get_integer(kItemEnvelopeFlag));
}
