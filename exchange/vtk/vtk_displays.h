// What the views draw as VTK polydata: the primitive sink of Export
// Displays as VTK. While the command redraws the displays of a view with
// the export capture on (ExportCaptureMode 1, ActiveCadExporter this
// sink), every triangle strip and line strip a display draws is collected
// into polydata: the strips' triangles as polygons and the line strips as
// lines, every vertex placed where the display's dataset stands, in
// working units (double precision, its origin added), with a "Normals"
// array (the emitted normals turned with the dataset and the units; the face's normal where a strip has
// none; 0 on lines) and an RGBA "Colors" array of bytes (the emitted
// colours, else the colour in force when the strip was drawn).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "display/graphics_cache.h"
#include "exchange/vtk/vtk_file.h"

struct Dataset;

class VtkDisplayCapture final : public PrimitiveSink {
 public:
  // The colour in force when a strip without colours is drawn (the GL
  // colour); grey without one.
  std::function<void(float rgba[4])> current_color;

  // The display drawn next belongs to `dataset` and is called `name`: its
  // primitives go into a polydata of their own.
  void Begin(const Dataset* dataset, const std::string& name);
  // The polydata of the display begun last; false when it drew nothing.
  bool End(VtkData* out, std::string* name);

  void CaptureTriangles(const StripCapture& strip, int has_normals, int has_colors) override;
  void CaptureLineString(const LineCapture& lines, int has_colors) override;

 private:
  void add_point(const float* p, const float* normal, const float* rgba);
  const Dataset* dataset_ = nullptr;
  std::string name_;
  VtkData data_;
  std::vector<float> normals_;
  std::vector<unsigned char> colors_;
  double matrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Writes displays' polydata: one file each (`path` names the first; the
// others are `path` with "_2", "_3", ... before the extension, and with
// multiblock the files go into a folder named after the .vtm beside it,
// which names them). `written` receives the files made.
VtkStatus VtkWriteDisplays(const std::vector<VtkData>& displays, const std::vector<std::string>& names,
                           const std::string& path, bool multiblock, std::vector<std::string>* written);
