#include "views/axis_annotation.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/gl/glyph_font.h"
#include "views/views.h"

CAxisAnnotation g_axisAnnotation;

namespace {

// Fallback glyphs when no system font can be rasterised: a 5 x 7 bitmap
// font for the characters that labels carry (digits, sign, point,
// exponent); other codes draw as blanks of the same advance. Rows
// top-down, bit 4 = leftmost pixel.
struct Glyph {
  char code;
  unsigned char rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
};

void build_fallback_lists(int base) {
  for (int code = 0; code < 256; ++code) {
    unsigned char bitmap[7] = {};
    for (const Glyph& g : kGlyphs)
      if (static_cast<unsigned char>(g.code) == code)
        for (int r = 0; r < 7; ++r) bitmap[r] = static_cast<unsigned char>(g.rows[6 - r] << 3);  // bottom-up, MSB left
    glNewList(base + code, GL_COMPILE);
    glBitmap(8, 7, 0, 0, 6, 0, bitmap);
    glEndList();
  }
}

// The number a label at `value` along `axis` of `box` shows: the value
// itself, or in working units with the display-units setting (the value
// itself when it cannot be converted).
double label_value(const AxisAnnotationSettings& s, int axis, const float box[6], float value,
                   const double origin[3]) {
  const double place = value + origin[axis];
  if (!s.display_units) return place;
  // The box's minimum corner moved along the axis to the label, in working
  // units (a coordinate system may mix the axes, so the whole point).
  double storage[3] = {box[0] + origin[0], box[1] + origin[1], box[2] + origin[2]};
  storage[axis] = place;
  double working[3];
  int code = 0;
  if (VMstorage_to_working_points(storage, 1, working, &code) != kStatusSuccess || !std::isfinite(working[axis]))
    return place;
  return working[axis];
}

Workspace* annotated_workspace() {
  Workspace* ws = nullptr;
  int code = 0;
  VMget_workspace(&ws, &code);
  return ws;
}

// The workspace's own annotation record when it is marked valid.
const AnnotationSettings* valid_record(const Workspace* ws) {
  return ws && ws->annotation && ws->annotation->valid ? ws->annotation : nullptr;
}

}  // namespace

bool CAxisAnnotation::BuildAxis(int axis, const AxisAnnotationSettings& s, const float box[6], const double wmin[3],
                                const double wmax[3], AxisLayout* out, const double origin_in[3]) {
  const double none[3] = {0, 0, 0};
  const double* origin = origin_in ? origin_in : none;
  const float x0 = box[0], y0 = box[1], z0 = box[2], x1 = box[3], y1 = box[4], z1 = box[5];
  auto offset = [](float v) { return v > 0 ? v * 0.95f : v * 1.05f; };
  const float yp = offset(wmin[1] > wmax[1] ? y0 : y1);
  const float xp = offset(wmax[0] >= wmin[0] ? x1 : x0);
  float start[3], end[3];
  switch (axis) {
    case 0: start[0] = x0; start[1] = yp; start[2] = z0; end[0] = x1; end[1] = yp; end[2] = z0; break;
    case 1: start[0] = xp; start[1] = y0; start[2] = z0; end[0] = xp; end[1] = y1; end[2] = z0; break;
    default: start[0] = x0; start[1] = yp; start[2] = z0; end[0] = x0; end[1] = yp; end[2] = z1; break;
  }
  for (int i = 0; i < 3; ++i) {
    out->edge[0][i] = start[i];
    out->edge[1][i] = end[i];
  }
  out->labels.clear();
  out->refused = false;
  const int a = axis < 0 ? 0 : (axis > 2 ? 2 : axis);
  const double d = s.tick_spacing[a];
  const double extent = static_cast<double>(end[a]) - start[a];
  const double count = (d > 0 && std::isfinite(d)) ? std::fabs(extent / d) : -1.0;
  if (!(count >= 0) || count + 2 > kMaxAxisLabels) {
    out->refused = true;
    return true;
  }
  const int n = static_cast<int>(count);
  // The x axis's digits serve all three axes.
  const int precision = std::clamp(s.label_precision[0], 0, kAnnotationMaxDigits);
  try {
    out->labels.resize(static_cast<std::size_t>(n) + 2);
  } catch (const std::bad_alloc&) {
    out->labels.clear();
    return false;
  }
  for (int i = 0; i <= n + 1; ++i) {
    AxisLabel& label = out->labels[static_cast<std::size_t>(i)];
    for (int k = 0; k < 3; ++k) label.position[k] = start[k];
    label.position[a] = (i == n + 1) ? end[a] : static_cast<float>(start[a] + i * d);
    char text[64];
    std::snprintf(text, sizeof text, "%*.*e", precision + 8, precision, label_value(s, a, box, label.position[a], origin));
    label.text = text;
  }
  return true;
}

int CAxisAnnotation::Draw(void* dc, const float box[6], const double wmin[3], const double wmax[3],
                          const double origin[3]) {
  (void)dc;
  AxisAnnotationSettings active;
  if (!ActiveSettings(&active) || !(active.axis_on[0] == 1 || active.axis_on[1] == 1 || active.axis_on[2] == 1))
    return 0;
  glGetFloatv(GL_MODELVIEW_MATRIX, saved_modelview);
  lists_built = 0;
  font_changed = 0;
  std::vector<quandor::gl::GlyphBitmap> glyphs;
  if (quandor::gl::rasterise_font(label_font_family, kLabelPixelSize, &glyphs)) {
    quandor::gl::build_glyph_lists(glyphs, list_base);
    font_selected = 1;
  } else {
    build_fallback_lists(list_base);
  }
  lists_built = 1;
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
  glDisable(GL_LIGHTING);
  glColor4fv(active.color);
  int drawn = 0;
  AxisLayout layout;
  for (int axis = 0; axis < 3; ++axis) {
    if (active.axis_on[axis] != 1) continue;
    const bool ok = BuildAxis(axis, active, box, wmin, wmax, &layout, origin);
    glBegin(GL_LINE_STRIP);
    glVertex3fv(layout.edge[0]);
    glVertex3fv(layout.edge[1]);
    glEnd();
    ++drawn;
    if (!ok || layout.refused) continue;
    for (std::size_t i = 0; i + 1 < layout.labels.size(); ++i) {
      const float* p = layout.labels[i].position;
      glBegin(GL_LINE_STRIP);
      if (axis == 1) {
        glVertex3f(0.95f * p[0], p[1], p[2]);
        glVertex3f(1.05f * p[0], p[1], p[2]);
      } else {
        glVertex3f(p[0], 0.95f * p[1], p[2]);
        glVertex3f(p[0], 1.05f * p[1], p[2]);
      }
      glEnd();
    }
    for (const AxisLabel& label : layout.labels) {
      glLoadMatrixf(saved_modelview);
      glRasterPos3fv(label.position);
      glListBase(static_cast<GLuint>(list_base));
      glCallLists(static_cast<GLsizei>(label.text.size()), GL_UNSIGNED_BYTE, label.text.data());
    }
    glLoadMatrixf(saved_modelview);
  }
  glPopAttrib();
  if (lists_built) {
    glDeleteLists(static_cast<GLuint>(list_base), 256);
    lists_built = 0;
  }
  font_selected = 0;
  glListBase(0);
  glLoadMatrixf(saved_modelview);
  return drawn;
}

namespace {

// Hands `copy` each field of the views' settings with its field of the
// workspace's record (the two records match field for field).
template <class Settings, class Record, class Copy>
void for_each_field_pair(Settings& s, Record& r, Copy copy) {
  copy(s.display_units, r.display_units);
  copy(s.level, r.level);
  copy(s.valid, r.valid);
  for (int i = 0; i < 3; ++i) {
    copy(s.axis_on[i], r.axis_on[i]);
    copy(s.label_precision[i], r.significant_digits[i]);
    copy(s.tick_spacing[i], r.tick_delta[i]);
    copy(s.color[i], r.color[i]);
  }
  copy(s.label_scale, r.text_scale);
}

template <class To, class From>
void assign(To& to, const From& from) {
  to = static_cast<To>(from);
}

}  // namespace

AxisAnnotationSettings CAxisAnnotation::FromRecord(const AnnotationSettings& record) {
  AxisAnnotationSettings s;
  for_each_field_pair(s, record, [](auto& to, const auto& from) { assign(to, from); });
  s.color[3] = 1.0f;  // the record has no alpha: opaque
  return s;
}

AnnotationSettings CAxisAnnotation::ToRecord(const AxisAnnotationSettings& settings) {
  AnnotationSettings r{};
  for_each_field_pair(settings, r, [](const auto& from, auto& to) { assign(to, from); });
  return r;
}

void CAxisAnnotation::FollowWorkspace() {
  const unsigned long serial = VMworkspace_serial();
  Workspace* ws = annotated_workspace();
  if (settings_workspace != serial) {
    // Settings confirmed for drawings shown without a workspace go on with the
    // workspace that the next dataset brings (one change of workspace: New and
    // Open clear the workspace first, which counts as a change of its own),
    // unless that workspace carries an annotation of its own.
    const bool carry = confirmed_without_workspace && serial == settings_workspace + 1 && ws && !valid_record(ws);
    settings_workspace = serial;
    confirmed_without_workspace = 0;
    if (carry) return;
    settings = AxisAnnotationSettings{};
    settings_made = 0;
  }
  if (const AnnotationSettings* record = valid_record(ws); record && !settings_made) {
    settings = FromRecord(*record);
    settings_made = 1;
  }
}

bool CAxisAnnotation::DefaultBox(double box[6]) {
  Workspace* ws = annotated_workspace();
  const bool datasets = ws && ws->ndatasets > 0 && ws->datasets;
  const quandor::views::ReferenceGeometry* drawings = quandor::views::reference_geometry();
  if (!datasets && drawings && drawings->extents(box)) return true;
  if (!ws) return false;
  std::copy(ws->world_box, ws->world_box + 6, box);
  return true;
}

bool CAxisAnnotation::DefaultBox(float box[6]) {
  double wide[6];
  if (!DefaultBox(wide)) return false;
  std::copy(wide, wide + 6, box);
  return true;
}

void CAxisAnnotation::GetSettings(AxisAnnotationSettings* out) {
  FollowWorkspace();
  if (!settings_made) {
    double box[6];
    if (DefaultBox(box)) {
      for (int i = 0; i < 3; ++i) settings.tick_spacing[i] = VMdefault_tick_spacing(box, i);
      settings_made = 1;
    }
  }
  if (out) *out = settings;
}

void CAxisAnnotation::SetSettings(const AxisAnnotationSettings& in) {
  FollowWorkspace();
  settings = in;
  settings_made = 1;
  confirmed_without_workspace = annotated_workspace() == nullptr ? 1 : 0;
}

bool CAxisAnnotation::ActiveSettings(AxisAnnotationSettings* out) {
  FollowWorkspace();
  Workspace* ws = annotated_workspace();
  const AnnotationSettings* record = valid_record(ws);
  if (settings_made && (settings.valid || record)) {
    *out = settings;
    return true;
  }
  if (!record) return false;
  *out = FromRecord(*record);
  return true;
}

void CAxisAnnotation::StoreInWorkspace() {
  AxisAnnotationSettings active;
  if (!ActiveSettings(&active)) return;
  const AnnotationSettings record = ToRecord(active);
  VMset_annotation_settings(&record);
}

int CAxisAnnotation::ChooseLabelFont() {
  // No font chooser is wired to the views yet: the labels keep the built-in glyphs.
  font_chosen = 0;
  return 0;
}
