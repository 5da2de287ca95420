/*
 * Sends each captured strip either to a running byte estimate or to the design-file writer, as
 * filled faces, outlines or both, under two flags that hold until they are set again.
 */
#include "exchange/design/reference/reference_capture.h"

void DesignExportCapture::SetCaptureFlags(int shape_flag, int filled_flag) {
  m_shapeFlag = shape_flag;
  m_filledFlag = filled_flag;
}

void DesignExportCapture::PlaceDataset(const Dataset* dataset) {
  if (m_cadFile) m_cadFile->PlaceDataset(dataset);
}

void DesignExportCapture::CaptureTriangles(const StripCapture& strip, int has_normals, int has_colors) {
  if (m_estimating) {
    m_estimateBytes += CadEstimateStripBytes(m_estimateKind, strip.count, m_shapeFlag);
    return;
  }
  if (!m_cadFile) return;
  // With both flags set the strip is written twice, faces before outlines.
  if (m_filledFlag) m_cadFile->WriteTriangleStrips(strip, has_normals, has_colors);
  if (m_shapeFlag) m_cadFile->WriteTriangles(strip, has_normals, has_colors);
}

void DesignExportCapture::CaptureLineString(const LineCapture& lines, int has_colors) {
  if (m_estimating) {
    m_estimateBytes += CadEstimateLineBytes(lines.count, m_shapeFlag);
    return;
  }
  if (m_cadFile && m_shapeFlag) m_cadFile->WriteLineString(lines, has_colors);
}
