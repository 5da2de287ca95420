// Drawing one cell primitive by colouring mode, and flat normals of strips.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/structured/internal.h"

// Turns the vertex slots of a cell into strips or separate triangles and draws them by the current
// colour mode. Control runs from draw_case_groups, which gathers each primitive's vertices,
// through optional flat normals and optional finishing, to draw_cell_primitive. Facet normals are
// plain cross products, so their length is twice the triangle's area and sums of them weigh large
// triangles more. Finishing has to follow the flat normals because it turns and scales whatever
// normal the vertex then holds.
void VMfacet_normal(float out[3], const float a[3], const float b[3], const float c[3]) {
  const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  out[0] = u[1] * v[2] - u[2] * v[1];
  out[1] = u[2] * v[0] - u[0] * v[2];
  out[2] = u[0] * v[1] - u[1] * v[0];
}

// Flags strip triangles that have two corners on the same cell corner and so no area. Marks are
// looked up by slot number through slot_list, not by place in the strip. The result is the strip's
// triangle count n - 2, whether or not any were flagged.
int VMmark_collapsed_triangles(NodeVertex* const* slots, const CornerMark* marks, const int* slot_list,
                               int primitive_type, int n, int mark_count, std::uint8_t out_flags[12]) {
  (void)slots;
  (void)primitive_type;
  std::memset(out_flags, 0, 12);
  // A collapse takes two coinciding points, so with fewer than two marks the cleared flags already
  // hold the answer.
  if (mark_count <= 1 || !marks || !slot_list) return n - 2;
  for (int m = 0; m + 2 < n && m < 12; ++m) {
    const CornerMark* t[3] = {&marks[slot_list[m]], &marks[slot_list[m + 1]], &marks[slot_list[m + 2]]};
    int marked = 0;
    for (auto* x : t) marked += x->coincides;
    if (marked < 2) continue;
    bool same = false;
    for (int a = 0; a < 3; ++a)
      for (int b = a + 1; b < 3; ++b)
        if (t[a]->coincides && t[b]->coincides && t[a]->corner == t[b]->corner) same = true;
    if (same) out_flags[m] = 1;
  }
  return n - 2;
}

// Overwrites the vertex's normal with the unnormalised sum of the unflagged facets first to first
// + count - 1. If all of them are flagged the normal becomes zero.
void VMsum_facet_normals(NodeVertex* vertex, const std::uint8_t* flags, const float (*facet_normals)[3], int first,
                         int count) {
  float s[3] = {0, 0, 0};
  for (int f = first; f < first + count; ++f)
    if (!flags[f])
      for (int x = 0; x < 3; ++x) s[x] += facet_normals[f][x];
  std::copy(s, s + 3, vertex->normal);
}

namespace quandor::display::detail {

void flat_normals(NodeVertex* const* v, int n, bool strip, const CornerMark* marks, const int* slot_list,
                  int mark_count) {
  if (n < 3) return;
  // One triangle needs no marks, so callers may pass null for them here.
  if (!strip || n == 3) {
    float nrm[3];
    VMfacet_normal(nrm, v[0]->position, v[1]->position, v[2]->position);
    for (int k = 0; k < 3; ++k) std::copy(nrm, nrm + 3, v[k]->normal);
    return;
  }
  if (n > 6) return;  // keeps the normals it has
  std::uint8_t flags[12];
  VMmark_collapsed_triangles(v, marks, slot_list, 1, n, mark_count, flags);
  float facets[6][3];
  for (int m = 0; m + 2 < n; ++m) {
    // Every second strip triangle runs the other way round, so its ends are swapped to keep all
    // facet normals on one side.
    if (m % 2 == 0)
      VMfacet_normal(facets[m], v[m]->position, v[m + 1]->position, v[m + 2]->position);
    else
      VMfacet_normal(facets[m], v[m + 2]->position, v[m + 1]->position, v[m]->position);
  }
  const int last = std::max(n - 3, 1);  // n is 4 to 6 here
  // An end vertex belongs to one triangle only; if that one collapsed, the neighbouring facet
  // lends its normal.
  const float* first_n = flags[0] ? facets[1] : facets[0];
  const float* last_n = flags[last] ? facets[last - 1] : facets[last];
  float f0[3], fl[3];
  std::copy(first_n, first_n + 3, f0);
  std::copy(last_n, last_n + 3, fl);
  for (int k = 1; k < n - 1; ++k) {
    // Inner vertex k lies on triangles k - 2 to k, cut to those that exist. With n = 5, last is 2:
    // vertex 1 sums facets 0 and 1, vertex 2 facets 0 to 2, vertex 3 facets 1 and 2.
    const int lo = std::max(0, k - 2), hi = std::min(k, last);
    VMsum_facet_normals(v[k], flags, facets, lo, hi - lo + 1);
  }
  std::copy(f0, f0 + 3, v[0]->normal);
  std::copy(fl, fl + 3, v[n - 1]->normal);
}

namespace {

// One strip of a cell, drawn and captured as StripWriter draws and
// captures it (normals always; colours per vertex, or `one_color` once
// after the strip's start), but recorded straight into the graphics cache:
// a cell's strip has at most six vertices, so its record is reserved
// before it is drawn and filled in place.
void cell_strip(NodeVertex* const* v, int n, bool colors, const float* one_color, StripCapture* capture) {
  if (!capture || !capture->positions || ExportCaptureMode == 1 || g_graphicsCaching != 1) {
    // Not recording into a cache: through the capture (the exporter's path).
    StripWriter w(capture, true, colors);
    w.begin();
    if (one_color) w.color(one_color);
    for (int k = 0; k < n; ++k) w.vertex(*v[k]);
    return;
  }
  // A record takes 6 floats per vertex, or 10 with colours, so a coloured strip of 4 fills 40. A
  // null result skips the recording, but the strip is still drawn.
  float* d = VMcache_reserve_strip(std::uint32_t(n), 1, colors ? 1 : 0);
  glBegin(GL_TRIANGLE_STRIP);
  if (one_color) glColor4fv(one_color);
  for (int k = 0; k < n; ++k) {
    const NodeVertex& x = *v[k];
    // The single colour is sent to GL once, yet written into the record for each vertex.
    const float* c = one_color ? one_color : x.color;
    if (colors && !one_color) glColor4fv(c);
    glNormal3fv(x.normal);
    glVertex3fv(x.position);
    if (d) {
      if (colors) d[0] = c[0], d[1] = c[1], d[2] = c[2], d[3] = c[3], d += 4;
      d[0] = x.normal[0], d[1] = x.normal[1], d[2] = x.normal[2];
      d[3] = x.position[0], d[4] = x.position[1], d[5] = x.position[2];
      d += 6;
    }
  }
  glEnd();
}

}  // namespace

void draw_cell_primitive(NodeVertex* const* v, int n, const float* one_color, StripCapture* capture) {
  const int mode = g_drawColorMode;
  switch (mode) {
    case 1:
      cell_strip(v, n, false, nullptr, capture);
      break;
    case 2:
    case 3:
    case 4:
    case 5: {
      bool one = true;
      // Vertices of one class can go out as a single strip; mixed classes are split triangle by
      // triangle, with odd ones reversed to keep the winding.
      for (int k = 1; k < n; ++k) one = one && v[k]->cls == v[0]->cls;
      if (one) {
        cell_strip(v, n, true, nullptr, capture);
      } else {
        for (int m = 0; m + 2 < n; ++m) {
          if (m % 2 == 0)
            VMemit_class_triangle(*v[m], *v[m + 1], *v[m + 2], capture);
          else
            VMemit_class_triangle(*v[m + 2], *v[m + 1], *v[m], capture);
        }
      }
      break;
    }
    case 6:
      glDisable(GL_LIGHTING);
      for (int m = 0; m + 2 < n; ++m) VMemit_class_contours(*v[m], *v[m + 1], *v[m + 2]);
      break;
    case 7:
    case 8:
      cell_strip(v, n, true, one_color, capture);
      break;
    default:
      break;
  }
}

namespace {

// Scales each normal to unit length and applies the flip. With facets set, a normal pointing
// against the summed uphill vectors of the primitive's edges is turned once more.
void finish_normals(NodeVertex* const* p, int count, const int* edges, const NormalFinish& f) {
  float up[3] = {0, 0, 0};
  if (f.facets)
    for (int q = 0; q < count; ++q)
      for (int x = 0; x < 3; ++x) up[x] += f.uphill[edges[q]][x];
  for (int q = 0; q < count; ++q) {
    float* n = p[q]->normal;
    float sign = f.flip;
    if (f.facets && n[0] * up[0] + n[1] * up[1] + n[2] * up[2] < 0.0f) sign = -sign;
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A zero normal stays zero, which avoids a division by zero.
    if (length > 0.0f)
      for (int x = 0; x < 3; ++x) n[x] *= sign / length;
  }
}

// Points p at copies of its vertices: finishing turns and scales normals,
// and a slot's vertex may be drawn again by the next cell (shared edges),
// which must see the normal as it was made, not as it was finished.
void ready_copies(NodeVertex** p, NodeVertex* ready, int count) {
  for (int q = 0; q < count; ++q) ready[q] = *p[q], p[q] = &ready[q];
}

}  // namespace

// Walks both groups with one running position in numbers: a strip uses count entries, separate
// triangles three each, and other kinds none. A strip may have at most 6 vertices, the size of the
// local arrays. Without finish, flat normals are written into the slots themselves.
void draw_case_groups(const std::int8_t (*group)[2], const std::int8_t* numbers, NodeVertex* slots, bool flat,
                      const CornerMark* marks, int mark_count, const float* color, StripCapture* capture,
                      const NormalFinish* finish) {
  int at = 0;
  for (int g = 0; g < 2; ++g) {
    const int kind = group[g][0], count = group[g][1];
    if (kind == 1) {
      NodeVertex* p[6];
      int list[6];
      // The slot numbers are kept beside the pointers because marks and uphill vectors are indexed
      // by them.
      for (int q = 0; q < count; ++q) list[q] = numbers[at + q], p[q] = &slots[list[q]];
      NodeVertex ready[6];
      if (finish) ready_copies(p, ready, count);
      if (flat) flat_normals(p, count, true, marks, list, mark_count);
      if (finish) finish_normals(p, count, list, *finish);
      draw_cell_primitive(p, count, color, capture);
      at += count;
    } else if (kind == 2) {
      for (int t = 0; t < count; ++t) {
        NodeVertex* p[3];
        int list[3];
        for (int q = 0; q < 3; ++q) list[q] = numbers[at + q], p[q] = &slots[list[q]];
        NodeVertex ready[3];
        if (finish) ready_copies(p, ready, 3);
        if (flat) flat_normals(p, 3, false, nullptr, nullptr, 0);
        if (finish) finish_normals(p, 3, list, *finish);
        draw_cell_primitive(p, 3, color, capture);
        at += 3;
      }
    }
  }
}

}  // namespace quandor::display::detail
