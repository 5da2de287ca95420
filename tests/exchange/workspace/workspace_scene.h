// A scene that uses everything a workspace file keeps, and a text that
// describes a loaded scene for comparison: every dataset's file and fields,
// every display's kind, level, flags, shader and parameters (fields by
// name), the shaders, the annotation, the working units and the
// preferences.
#pragma once

#include <cstdio>
#include <string>

#include "tests/exchange/workspace/workspace_fixture.h"

namespace wstest {

// Fields are compared by name because the objects behind the pointers are new after a load. A null
// pointer becomes "(none)", so a display that lost its field shows up as a difference in the text
// instead of crashing the test.
inline std::string field_name(const Field* f) { return f ? f->name : "(none)"; }

// i from 1 to 4, j from 0 to 3 and k from 0 to 2 give "[1..4 0..3 0..2]". Six ten-digit numbers
// with the punctuation and terminator take 71 bytes, so the buffer has room.
inline std::string block_text(const IndexBlock& b) {
  char s[128];
  std::snprintf(s, sizeof s, "[%u..%u %u..%u %u..%u]", b.i0, b.i1, b.j0, b.j1, b.k0, b.k1);
  return s;
}

// Seventeen significant digits tell any two different doubles apart, so a value that changed in
// its last bit changes the text. A float is widened first: 0.1f prints as 0.10000000149011612, not
// 0.1.
inline std::string real(double v) {
  char s[40];
  std::snprintf(s, sizeof s, "%.17g", v);
  return s;
}

// `flag_mask`: the display flag bits compared (a load sets changed,
// visible and drawn and clears under-edit).
inline std::string describe_display(const DisplayRecord* d, std::uint32_t flag_mask) {
  // The part common to all kinds comes first. A display without a shader and one whose shader has
  // no name both give "?".
  std::string s = "display kind " + std::to_string(d->kind) + " level " + std::to_string(d->level) + " flags " +
                  std::to_string(d->flags & flag_mask) + " shader " + (d->shader && d->shader->name ? d->shader->name : "?") +
                  " mode " + std::to_string(d->mode) + " transparency " + real(d->transparency) + ":";
  // The kind decides which struct the parameters are read as, so each case must name the struct
  // that belongs to its kind.
  switch (d->kind) {
    case kDisplayBox:
    case kDisplayGridOutline: {
      const auto* p = VMdisplay_params<ColorParams>(d);
      s += " color " + real(p->color[0]) + " " + real(p->color[1]) + " " + real(p->color[2]);
      break;
    }
    case kDisplayIsosurface: {
      const auto* p = VMdisplay_params<IsosurfaceParams>(d);
      s += " " + block_text(p->block) + " iso " + field_name(p->iso_field) + " shade " + field_name(p->shade_field) +
           " threshold " + real(p->threshold);
      break;
    }
    case kDisplaySlice: {
      const auto* p = VMdisplay_params<SliceParams>(d);
      s += " " + block_text(p->block) + " shade " + field_name(p->shade_field) + " index " + std::to_string(p->index) +
           " axis " + std::to_string(p->axis);
      break;
    }
    case kDisplayValueBand: {
      const auto* p = VMdisplay_params<ValueBandParams>(d);
      s += " " + block_text(p->block) + " iso " + field_name(p->iso_field) + " shade " + field_name(p->shade_field) +
           " " + real(p->low) + ".." + real(p->high);
      break;
    }
    case kDisplayCutaway: {
      const auto* p = VMdisplay_params<CutawayParams>(d);
      s += " " + block_text(p->block) + " shade " + field_name(p->shade_field) + " corner " + std::to_string(p->cx) +
           "," + std::to_string(p->cy) + "," + std::to_string(p->cz) + " octant " + std::to_string(p->corner);
      break;
    }
    // These three kinds share one parameter struct; in the text they differ by the kind number
    // written at the start.
    case kDisplayBlock:
    case kDisplayBoundary:
    case kDisplaySubBlock: {
      const auto* p = VMdisplay_params<BlockParams>(d);
      s += " " + block_text(p->block) + " shade " + field_name(p->shade_field);
      break;
    }
    case kDisplayPlane: {
      const auto* p = VMdisplay_params<PlaneParams>(d);
      s += " " + block_text(p->block) + " shade " + field_name(p->shade_field) + " pitch " + real(p->pitch) + " yaw " +
           real(p->yaw) + " distance " + real(p->distance) + " plane " + real(p->plane[0]) + " " + real(p->plane[1]) +
           " " + real(p->plane[2]) + " " + real(p->plane[3]);
      break;
    }
    case kDisplayRangeSlice: {
      const auto* p = VMdisplay_params<RangeSliceParams>(d);
      s += " " + block_text(p->block) + " iso " + field_name(p->iso_field) + " shade " + field_name(p->shade_field) +
           " " + real(p->low) + ".." + real(p->high) + " index " + std::to_string(p->index) + " axis " +
           std::to_string(p->axis);
      break;
    }
    case kDisplayEnvelope: {
      const auto* p = VMdisplay_params<EnvelopeParams>(d);
      s += " " + block_text(p->block) + " blob " + field_name(p->blob_field) + " shade " + field_name(p->shade_field) +
           " value " + real(p->value) + " tolerance " + real(p->tolerance) + " flag " + std::to_string(p->flag);
      break;
    }
    case kDisplaySourcePoints: {
      const auto* p = VMdisplay_params<SourcePointParams>(d);
      s += " shade " + field_name(p->shade_field) + " values " + real(p->value_min) + ".." + real(p->value_max) +
           " weights " + real(p->weight_min) + ".." + real(p->weight_max);
      break;
    }
    // A kind without a case adds nothing after the colon, so a difference in its parameters would
    // not be noticed. A new kind with parameters to compare needs a case of its own.
    default:
      break;
  }
  return s;
}

inline std::string describe_shader(const Shader* s) {
  // The edited and changed bits are masked out, so two shaders that differ in nothing else give
  // the same text.
  std::string t = std::string("shader ") + (s->name ? s->name : "") + " flags " +
                  std::to_string(s->flags & ~static_cast<std::uint32_t>(kShaderEdited | kShaderChanged)) + " lighting";
  // The lighting values are read as eleven consecutive floats starting at ambient. The loop
  // therefore depends on the order and type of the struct's members and must be revised together
  // with them.
  const float* l = &s->lighting.ambient;
  for (int i = 0; i < 11; ++i) t += " " + real(l[i]);
  t += " below " + real(s->below_color[0]) + " " + real(s->below_color[1]) + " " + real(s->below_color[2]) + " '" +
       s->below_label + "' above " + real(s->above_color[0]) + " " + real(s->above_color[1]) + " " +
       real(s->above_color[2]) + " '" + s->above_label + "' blend " + real(s->blend_color[0]) + " " +
       real(s->blend_color[1]) + " " + real(s->blend_color[2]) + " levels";
  // Each level is written as value(red,green,blue)'label', so level 0.5 in pure red labelled hi
  // reads 0.5(1,0,0)'hi'.
  for (int i = 0; i < s->nlevels; ++i)
    t += " " + real(s->level[i]) + "(" + real(s->color[i][0]) + "," + real(s->color[i][1]) + "," +
         real(s->color[i][2]) + ")'" + s->label[i] + "'";
  return t;
}

// Everything a workspace file keeps, as text.
inline std::string describe_scene(std::uint32_t flag_mask = 0xFF) {
  std::string t;
  Workspace* ws = nullptr;
  int code = 0;
  if (VMget_workspace(&ws, &code) != kStatusSuccess) return "(no workspace)";
  // The walk starts after DefaultShader, so the default shader itself is not described. The text
  // follows list order: the same shaders in another order compare as different.
  for (const Shader* s = DefaultShader.next; s; s = s->next) t += describe_shader(s) + "\n";
  Dataset* ds = ws->datasets;
  // The walk ends at the count or at the end of the list, whichever comes first.
  for (int n = 0; n < ws->ndatasets && ds; ++n, ds = ds->next) {
    t += std::string("dataset type ") + std::to_string(ds->type) + " file " + ds->volume_file + " fields";
    // Coordinate fields by their kind: a dataset made in the program and
    // the same dataset loaded from its volume file spell them differently.
    for (int f = 0; f < ds->nfields; ++f)
      if (const Field* field = ds->fields[f])
        t += (field->flags & kFieldCoordinate) ? " coordinate" + std::to_string(coordinate_kind(field->flags))
                                               : std::string(" ") + field->name + "(" +
                                                     std::to_string(field->source_column) + ")";
    t += "\n";
    // The current display is kept as its position in the list, since pointers cannot be compared
    // between two scenes. It is 1 when the second display is current, and stays -1 when none in
    // the list is.
    int position = 0, current = -1;
    if (ds->displays) {
      const DisplayRecord* d = ds->displays;
      // The displays form a ring, so the test for being back at the head must come after the first
      // one is described; tested before, it would end the walk at once. The null check also ends a
      // list that is not closed.
      do {
        if (d == ds->current_display) current = position;
        t += "  " + describe_display(d, flag_mask) + "\n";
        ++position;
        d = d->next;
      } while (d && d != ds->displays);
    }
    t += "  current display " + std::to_string(current) + "\n";
  }
  // Without annotation settings no line is written, so having none differs from having default
  // ones.
  if (ws->annotation) {
    const AnnotationSettings& a = *ws->annotation;
    t += "annotation units " + std::to_string(a.display_units) + " level " + std::to_string(a.level) + " scale " +
         real(a.text_scale) + " color " + real(a.color[0]) + " " + real(a.color[1]) + " " + real(a.color[2]);
    // Tick spacing and digits are written just for axes that are on; values left over on an axis
    // that is off do not count as a difference.
    for (int i = 0; i < 3; ++i)
      t += " axis" + std::to_string(i) + " " + std::to_string(a.axis_on[i]) +
           (a.axis_on[i] ? " " + real(a.tick_delta[i]) + " " + std::to_string(a.significant_digits[i]) : "");
    t += "\n";
  }
  const WorkingUnits& u = VMworking_units();
  t += "units '" + u.xy_unit_name + "' '" + u.z_unit_name + "' " + real(u.xy_storage_units) + " " +
       real(u.z_storage_units) + " origin " + real(u.origin[0]) + " " + real(u.origin[1]) + " " + real(u.origin[2]) +
       " from file " + std::to_string(u.units_flags) + "\n";
  int caching = 0;
  VMget_graphics_caching(&caching);
  t += "z scale " + real(z_scale) + " caching " + std::to_string(caching) + "\n";
  // The legend's contents count only while it is present.
  const WorkspaceLegend& l = VMws_legend();
  if (l.present)
    t += "legend '" + l.title + "' '" + l.bottom_label + "' " + std::to_string(l.vertical) + " " +
         std::to_string(l.precision) + " '" + l.shader_name + "'\n";
  return t;
}

// What New does to the engine's state (the command also clears the views).
inline void new_workspace() {
  // The scale, layer, active shader, legend and units are reset separately from the workspace.
  // describe_scene reads the scale, legend and units, so values left from the saved scene could
  // hide that a load did not restore them.
  int code = 0;
  VMset_workspace(nullptr, &code);
  z_scale = 1.0f;
  g_currentLayer = 1;
  SetActiveShader(nullptr);
  VMws_legend() = WorkspaceLegend();
  VMreset_working_units();
}

}  // namespace wstest
