// The design-file capture: the primitive sink of a scene export. While a
// design-file export redraws the chosen displays (ExportCaptureMode 1) the
// display engine hands every captured triangle strip and line strip to the
// sink in ActiveCadExporter; this one writes them through its design-file
// writer (CCadFile: a strip's triangles as filled shapes and/or outlines,
// a line strip as a line string), or, while estimating, only adds up the
// bytes they would take. Which of shapes and filled shapes a display is
// written as is set per display before it is drawn.
#pragma once

#include <memory>

#include "display/graphics_cache.h"
#include "exchange/design/reference/reference_export.h"

class DesignExportCapture final : public PrimitiveSink {
 public:
  // The flags of the display drawn next (each 0 or 1).
  void SetCaptureFlags(int shape_flag, int filled_flag);
  // The displays drawn next belong to `dataset` (null: none): the writer
  // places what they draw where the dataset's transform puts it.
  void PlaceDataset(const Dataset* dataset);
  void CaptureTriangles(const StripCapture& strip, int has_normals, int has_colors) override;
  void CaptureLineString(const LineCapture& lines, int has_colors) override;

  int m_estimating = 0;  // 1: count bytes, write nothing
  long long m_estimateBytes = 0;
  int m_estimateKind = 0;  // the design-file kind the estimate is for
  int m_shapeFlag = 0;     // current, set per display
  int m_filledFlag = 0;    // current, set per display
  std::unique_ptr<CCadFile> m_cadFile;
};
