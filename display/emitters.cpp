/*
 * Draws coloured triangles and level lines for the shader in g_drawShader, sending each primitive
 * to OpenGL at once and then, where set, to an observer and a capture. The two class emitters
 * reduce the corner classes to slabs, walk the slabs or levels that the triangle spans, and cut
 * its edges with edge_point, which interpolates position and normal through the two lerp
 * functions. Band pieces leave through emit_strip, while lines are drawn directly. The shader, the
 * transparency and the corner colours must be set before a call; without a shader or levels
 * nothing is drawn.
 */
#include "display/emitters.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>

#include "model/status_codes.h"
#include "shading/shader.h"

namespace {

EmitObserver g_observer = nullptr;
void* g_observerContext = nullptr;

constexpr float kHiddenRed = -0.005f;

bool capturing() { return g_graphicsCaching == 1 || ExportCaptureMode == 1; }

int level_count() { return g_drawShader ? g_drawShader->nlevels : 0; }

// The slab of a class: -1 below level 0, s between level s and s + 1, and
// nlevels - 1 at or above the top level (the class above the levels).
int slab(int cls) {
  const int n = level_count();
  if (cls < 0) return -1;
  // With 5 levels, classes 4 and 5 both fall into slab 4, which slab_class turns into class 5, so
  // the top slab takes above_color.
  return std::min(cls, n - 1);
}

// The class whose colour a slab shows.
int slab_class(int s) {
  const int n = level_count();
  return (s >= n - 1) ? n : s;
}

const float* band_start_color(int cls) {
  const Shader* sh = g_drawShader;
  if (cls < 0) return sh->below_color;
  if (cls >= sh->nlevels) return sh->above_color;
  // Only classes 0 to nlevels - 1 reach this line, so the help index runs from 1 to nlevels.
  return sh->help[cls + 1].start_color;
}

const float* band_end_color(int cls) {
  const Shader* sh = g_drawShader;
  if (cls < 0) return sh->below_color;
  if (cls >= sh->nlevels) return sh->above_color;
  return sh->help[cls + 1].end_color;
}

bool band_drawn(int cls) { return band_start_color(cls)[0] >= kHiddenRed; }

// The point on the edge from `start` to `end` where the field value is
// `boundary`, always computed from the start: both triangles sharing the
// edge start from its vertex of lower class, so their points agree bit for bit.
NodeVertex edge_point(const NodeVertex& start, const NodeVertex& end, float boundary) {
  const float hi = std::max(start.field_value, end.field_value);
  if (boundary > hi) boundary = hi;
  const float span = end.field_value - start.field_value;
  // A boundary of 3 between values 2 and 6 gives t = 0.25. Equal values give t = 0 instead of a
  // division by zero, and the clamp keeps the point on the edge when a corner's class and field
  // value disagree.
  float t = span != 0.0f ? (boundary - start.field_value) / span : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  // The copy hands start's class, grid index and colour to the cut point; a caller that needs
  // another colour sets it afterwards.
  NodeVertex out = start;
  VMlerp_point(&start, &end, &out, t);
  VMlerp_normal(&start, &end, &out, t);
  out.field_value = boundary;
  return out;
}

void set_color(NodeVertex& v, const float* rgb, float alpha) {
  v.color[0] = rgb[0];
  v.color[1] = rgb[1];
  v.color[2] = rgb[2];
  v.color[3] = alpha;
}

void emit_strip(const NodeVertex* const* v, int n, StripCapture* capture) {
  glBegin(GL_TRIANGLE_STRIP);
  for (int i = 0; i < n; ++i) {
    glColor4fv(v[i]->color);
    glNormal3fv(v[i]->normal);
    glVertex3fv(v[i]->position);
  }
  glEnd();
  if (g_observer) {
    // A strip has at most six vertices: this copy and the callers' order arrays are sized for
    // that.
    NodeVertex copy[6];
    for (int i = 0; i < n; ++i) copy[i] = *v[i];
    g_observer(copy, n, g_observerContext);
  }
  // All three arrays are needed because the strip is handed on with both normals and colours. The
  // count is set only for the hand-over, so the same arrays serve the next band.
  if (capture && capturing() && capture->positions && capture->normals && capture->colors) {
    for (int i = 0; i < n; ++i) {
      std::copy(v[i]->position, v[i]->position + 3, capture->positions + 3 * i);
      std::copy(v[i]->normal, v[i]->normal + 3, capture->normals + 3 * i);
      std::copy(v[i]->color, v[i]->color + 4, capture->colors + 4 * i);
    }
    capture->count = n;
    VMcapture_strip(capture, 1, 1);
    capture->count = 0;
  }
}

// A convex polygon as one strip: 0, 1, n-1, 2, n-2, ...
void emit_polygon(const NodeVertex* poly, int n, StripCapture* capture) {
  if (n < 3) return;
  // VMemit_strip6 unwinds this record to corners 0, 1, 5, 2, 4, 3, the same zigzag that the loop
  // below makes.
  if (n == 6) {
    // The strip record is read second, third, first, fourth, sixth, fifth.
    Strip6 s{{&poly[5], &poly[0], &poly[1], &poly[2], &poly[3], &poly[4]}};
    VMemit_strip6(&s, capture);
    return;
  }
  const NodeVertex* order[6];
  int lo = 0, hi = n - 1, k = 0;
  order[k++] = &poly[lo++];
  // Takes corners from both ends in turn until they meet; five corners come out as 0, 1, 4, 2, 3.
  while (lo <= hi) {
    order[k++] = &poly[lo++];
    if (lo <= hi) order[k++] = &poly[hi--];
  }
  emit_strip(order, n, capture);
}

}  // namespace

void VMset_emit_observer(EmitObserver observer, void* context) {
  g_observer = observer;
  g_observerContext = context;
}

void VMlerp_point(const NodeVertex* a, const NodeVertex* b, NodeVertex* out, float t) {
  for (int c = 0; c < 3; ++c) {
    const float d = b->position[c] - a->position[c];
    // With t = -0.25 this gives b - 0.75 d, the point of t = 0.25 measured from b.
    out->position[c] = t >= 0 ? a->position[c] + t * d : b->position[c] - (1.0f + t) * d;
  }
}

void VMlerp_normal(const NodeVertex* a, const NodeVertex* b, NodeVertex* out, float t) {
  for (int c = 0; c < 3; ++c) {
    const float d = b->normal[c] - a->normal[c];
    out->normal[c] = t >= 0 ? a->normal[c] + t * d : b->normal[c] - (1.0f + t) * d;
  }
}

void VMemit_strip6(const Strip6* strip, StripCapture* capture) {
  if (!strip) return;
  const NodeVertex* order[6] = {strip->v[1], strip->v[2], strip->v[0], strip->v[3], strip->v[5], strip->v[4]};
  emit_strip(order, 6, capture);
}

void VMemit_class_triangle(NodeVertex p, NodeVertex q, NodeVertex r, StripCapture* capture) {
  if (!g_drawShader || level_count() <= 0) return;
  const NodeVertex* tri[3] = {&p, &q, &r};
  int s[3];
  for (int i = 0; i < 3; ++i) s[i] = slab(tri[i]->cls);
  const int smin = std::min({s[0], s[1], s[2]});
  const int smax = std::max({s[0], s[1], s[2]});
  // Cut points take p's alpha, while the corners keep their own colour and alpha.
  const float alpha = p.color[3];
  const int n = level_count();
  if (smin == smax) {
    if (!band_drawn(slab_class(smin))) return;
    const NodeVertex* order[3] = {&p, &q, &r};
    emit_strip(order, 3, capture);
    return;
  }
  for (int band = smin; band <= smax; ++band) {
    const int cls = slab_class(band);
    if (!band_drawn(cls)) continue;  // a hole in the surface
    NodeVertex poly[8];
    int count = 0;
    for (int e = 0; e < 3; ++e) {
      const NodeVertex& a = *tri[e];
      const NodeVertex& b = *tri[(e + 1) % 3];
      const int sa = s[e], sb = s[(e + 1) % 3];
      // A corner is added when the edge starting at it is visited, so poly keeps the triangle's
      // winding.
      if (sa == band) poly[count++] = a;
      if (sa == sb) continue;
      // Walk the edge from its vertex of lower class.
      const bool forward = sa < sb;
      const NodeVertex& start = forward ? a : b;
      const NodeVertex& end = forward ? b : a;
      const int lo = std::min(sa, sb), hi = std::max(sa, sb);
      NodeVertex cut[2];
      int cuts = 0;
      // Lower boundary: level `band`; upper boundary: level `band + 1`.
      if (lo < band && band <= hi) {
        cut[cuts] = edge_point(start, end, g_drawShader->level[band]);
        set_color(cut[cuts++], band_start_color(cls), alpha);
      }
      // The first test keeps the index inside the levels, as the top slab has no upper boundary.
      // The next band cuts the same point as its lower boundary but with its own start colour, so
      // colours can jump at a level without a gap.
      if (band + 1 <= n - 1 && lo < band + 1 && band + 1 <= hi) {
        cut[cuts] = edge_point(start, end, g_drawShader->level[band + 1]);
        set_color(cut[cuts++], band_end_color(cls), alpha);
      }
      // Order the cut points along the walk from a to b.
      if (cuts == 2 && !forward) std::swap(cut[0], cut[1]);
      for (int c = 0; c < cuts; ++c) poly[count++] = cut[c];
    }
    // Corners in slabs -1, 0 and 1 give band 0 five points: one corner and four cuts.
    if (count >= 3 && count <= 6) emit_polygon(poly, count, capture);
  }
}

// Sides are decided by slab, as in the band emitter, and the points come from the same edge_point
// calculation, so each line lies exactly on the border between two bands.
void VMemit_class_contours(NodeVertex p, NodeVertex q, NodeVertex r) {
  if (!g_drawShader || level_count() <= 0) return;
  const NodeVertex* tri[3] = {&p, &q, &r};
  int s[3];
  for (int i = 0; i < 3; ++i) s[i] = slab(tri[i]->cls);
  const int smin = std::min({s[0], s[1], s[2]});
  const int smax = std::max({s[0], s[1], s[2]});
  if (smin == smax) return;
  LineCapture lines{nullptr, nullptr, 0, 4};
  // With null arrays this allocates the preset capacity of 4, enough for the two points of a line.
  // If it fails, the lines are still drawn but not captured.
  const bool capture = capturing() && VMgrow_line_capture(&lines) == kStatusSuccess;
  const Shader* sh = g_drawShader;
  for (int l = smin + 1; l <= smax; ++l) {
    const float* rgb = l < 0 ? sh->below_color : (l >= sh->nlevels ? sh->above_color : sh->color[l]);
    if (rgb[0] < kHiddenRed) continue;
    NodeVertex pts[2];
    int found = 0;
    for (int e = 0; e < 3 && found < 2; ++e) {
      const int a = e, b = (e + 1) % 3;
      if ((s[a] >= l) == (s[b] >= l)) continue;
      const bool forward = s[a] < s[b];
      pts[found++] = edge_point(forward ? *tri[a] : *tri[b], forward ? *tri[b] : *tri[a], sh->level[l]);
    }
    if (found != 2) continue;
    const float alpha = 1.0f - g_drawTransparency;
    glBegin(GL_LINE_STRIP);
    glColor4f(rgb[0], rgb[1], rgb[2], alpha);
    glVertex3fv(pts[0].position);
    glVertex3fv(pts[1].position);
    glEnd();
    if (g_observer) {
      for (auto& v : pts) set_color(v, rgb, alpha);
      g_observer(pts, 2, g_observerContext);
    }
    if (capture) {
      // Starting again at 0 makes each level a separate two-point record in the same arrays.
      lines.count = 0;
      VMadd_line_vertex(pts[0].position, rgb[0], rgb[1], rgb[2], alpha, &lines);
      VMadd_line_vertex(pts[1].position, rgb[0], rgb[1], rgb[2], alpha, &lines);
      VMcapture_lines(&lines, 1);
    }
  }
  // Both pointers may be null, and positions may exist alone if the colour allocation failed; free
  // accepts either case.
  std::free(lines.positions);
  std::free(lines.colors);
}
