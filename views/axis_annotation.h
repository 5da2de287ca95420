// Axis annotation: a scale along up to three edges of the model box in
// every view: the edge line, tick marks at regular spacing and a number at
// each tick, in one colour, with labels drawn from bitmap glyph display
// lists (codes 0..255 at list base 2000) rasterised from a system font.
//
// Label positions: n = integer part of |extent / spacing|, n + 2 labels at
// start + i x spacing, the last moved to the end of the edge. A spacing
// that is not positive, or one that would give more than kMaxAxisLabels
// labels, draws the edge alone (no ticks, no labels). Labels show the box's
// own (storage) coordinates, or with the display-units setting the working
// coordinates of the same places, as the program shows positions elsewhere.
// The z labels are in exaggerated units when the vertical exaggeration is
// not 1 (the box comes in exaggerated and the labels are taken from it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/annotation_defaults.h"
#include "model/workspace.h"

struct AxisAnnotationSettings {
  std::uint8_t display_units = 0;  // 1: labels in working units
  std::uint8_t level = 1;
  std::int32_t valid = 0;
  std::int32_t axis_on[3] = {0, 0, 0};
  std::int32_t label_precision[3] = {kAnnotationDefaultDigits, kAnnotationDefaultDigits, kAnnotationDefaultDigits};
  float tick_spacing[3] = {0.5f, 0.5f, 0.5f};
  float label_scale = 0.2f;
  float color[4] = {1, 1, 1, 1};
};

struct AxisLabel {
  float position[3];
  std::string text;
};

// One axis as drawn: the edge and its labels (ticks at all but the last).
struct AxisLayout {
  float edge[2][3];
  std::vector<AxisLabel> labels;
  bool refused = false;  // spacing refused: edge only
};

inline constexpr int kMaxAxisLabels = 4096;

class CAxisAnnotation {
 public:
  CAxisAnnotation() = default;
  // Draws the annotation with the active settings and the view's context
  // current; `box` is min x, y, z, max x, y, z relative to `origin` (the
  // view's origin: null for 0), and the corners the window coordinates of
  // its minimum and maximum corner. Returns 0, or the number of axes drawn.
  int Draw(void* dc, const float box[6], const double wmin[3], const double wmax[3],
           const double origin[3] = nullptr);
  // The settings belong to the workspace that was current when they were
  // made (or to the time without one, when drawings alone are shown): once
  // another workspace (or none) is current they are forgotten. On the first
  // read for a workspace they are the annotation its file brought, else the
  // defaults with tick spacings of a tenth of the box DefaultBox gives.
  void GetSettings(AxisAnnotationSettings* out);
  void SetSettings(const AxisAnnotationSettings& settings);
  // What a frame draws with: the settings made for the current workspace
  // (or for none) when they, or the workspace's own annotation record, are
  // marked valid; else the workspace's record when it is valid. False when
  // nothing asks for an annotation.
  bool ActiveSettings(AxisAnnotationSettings* out);
  // The box (min x, y, z, max x, y, z, storage units, not exaggerated) the
  // default spacings and the spacing dialog refer to: the workspace's world
  // box while it holds datasets, else the attached drawings' box, else the
  // workspace's world box; false with neither workspace nor drawing.
  static bool DefaultBox(double box[6]);
  static bool DefaultBox(float box[6]);
  // Stores the active settings as the workspace's own annotation record
  // (what the workspace file keeps); nothing when the workspace asks for
  // no annotation.
  void StoreInWorkspace();
  int ChooseLabelFont();

  // The workspace's annotation record (what its file keeps) as settings,
  // opaque, and back.
  static AxisAnnotationSettings FromRecord(const AnnotationSettings& record);
  static AnnotationSettings ToRecord(const AxisAnnotationSettings& settings);

  // The layout of axis 0 (x), 1 (y) or 2 (z); false when memory ran out.
  // Positions are relative to `origin` as `box` is; the labels show the
  // places themselves (origin added).
  static bool BuildAxis(int axis, const AxisAnnotationSettings& settings, const float box[6],
                        const double wmin[3], const double wmax[3], AxisLayout* out,
                        const double origin[3] = nullptr);

  int font_chosen = 0;
  int font_changed = 0;
  int lists_built = 0;
  int list_base = 2000;
  int first_glyph = 0;
  int glyph_count = 256;
  int font_selected = 0;
  // The label font: a font file, or "monospace" for the standard one (the
  // built-in glyphs serve when no font is found), at kLabelPixelSize.
  std::string label_font_family = "monospace";
  static constexpr int kLabelPixelSize = 13;
  std::uint8_t settings_made = 0;
  AxisAnnotationSettings settings;
  // The workspace serial (VMworkspace_serial) the settings were made for.
  unsigned long settings_workspace = 0;
  // 1 when the dialog confirmed the settings while no workspace was current
  // (attached drawings shown alone).
  std::uint8_t confirmed_without_workspace = 0;

 private:
  // Forgets settings made for another workspace; settings confirmed for
  // drawings shown alone go on with the workspace an import then makes.
  // The annotation a workspace file brought becomes the views' own as soon
  // as it is seen, since the workspace's record goes at the next change of
  // its world box (a dataset added, resampled or moved).
  void FollowWorkspace();
  float saved_modelview[16] = {};
};

extern CAxisAnnotation g_axisAnnotation;
