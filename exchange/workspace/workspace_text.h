// What the workspace writer and reader share: the tag numbers, the longest
// line, and the index fractions.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "model/grid.h"
#include "model/view_record.h"
#include "model/workspace.h"

namespace quandor::exchange::workspace_text {

// Lines longer than this are cut (the rest of the line is skipped).
inline constexpr std::size_t kMaxLineBytes = 4096;

// Indices of WorkspaceTagTable.
enum Tag : int {
  kTagView = 0, kTagViewId = 1, kTagViewState = 2, kTagViewX = 3, kTagViewY, kTagViewWidth, kTagViewHeight, kTagViewLevel, kTagViewMbc,
  kTagViewCamera, kTagViewVrp, kTagViewVpn, kTagViewVup, kTagViewLightDirection = 16, kTagViewFlags = 21,
  kTagViewZScale = 30, kTagViewStandard = 31, kTagViews = 33, kTagViewActive, kTagViewProjection,
  kTagViewPlaneLimits, kTagViewFrontPlane, kTagViewBackPlane = 39,
  kTagShader = 40, kTagShaderName, kTagShaderFlags, kTagShaderAmbient, kTagShaderDiffuse, kTagShaderHighlight,
  kTagShaderHighlightColor, kTagShaderGloss, kTagShaderAlpha, kTagShaderObjectColor, kTagShaderNLevels,
  kTagShaderBelow, kTagShaderAbove, kTagShaderBlend, kTagShaderColor,
  kTagDataset = 55, kTagDatasetFilename, kTagActiveGc, kTagSrcptNcols, kTagSrcptCol, kTagSrcptColName,
  kTagDisplay = 61, kTagDisplayType, kTagDisplayLevel, kTagDisplayColor, kTagDisplayFlags, kTagDisplayShaderNum,
  kTagDisplayBlock, kTagDisplayThreshold, kTagDisplayParameter, kTagDisplayAxis, kTagDisplayLow, kTagDisplayHigh,
  kTagDisplayCx, kTagDisplayCy, kTagDisplayCz, kTagDisplayCorner, kTagDisplayPlane, kTagDisplayEnvelopVal,
  kTagDisplayEnvelopTol, kTagDisplayEnvelopFlag, kTagDisplayIsoField, kTagDisplayShadeField, kTagDisplayBlobField,
  kTagDisplayPlanePitch, kTagDisplayPlaneYaw, kTagDisplayPlaneDist, kTagDisplaySrcValMin, kTagDisplaySrcValMax,
  kTagDisplaySrcWgtMin, kTagDisplaySrcWgtMax, kTagDisplayMode, kTagDisplayTransparency,
  kTagLegend = 93, kTagLegendTitle, kTagLegendLabel, kTagLegendOrient, kTagLegendPrecision, kTagLegendShader,
  kTagUserPref = 99, kTagPrefCache, kTagPrefCascade, kTagPrefZScale,
  kTagAnnotation = 103, kTagAnnoColor, kTagAnnoTextScale, kTagAnnoLevel, kTagAnnoDispUnits, kTagAnnoAxis,
  kTagAnnoAxisDelta, kTagAnnoAxisSigDig,
  kTagWorkingUnits = 111, kTagUnitsFlags, kTagUnitsFilename, kTagUnitsXyUnits, kTagUnitsZUnits, kTagUnitsXyUors,
  kTagUnitsZUors, kTagUnitsXOrigin, kTagUnitsYOrigin, kTagUnitsZOrigin,
  kTagEnd = 121,
};

// A node index on an axis of `nodes` nodes as the file keeps it: its
// fraction of the axis, 0 on an axis of a single node.
inline double index_fraction(std::uint32_t index, unsigned nodes) {
  return nodes > 1 ? static_cast<double>(index) / static_cast<double>(nodes - 1) : 0.0;
}

// The nearest index to a fraction on an axis of `nodes` nodes; fractions
// outside 0..1 (or not numbers) give the nearest end.
inline std::uint32_t fraction_index(double fraction, unsigned nodes) {
  if (nodes <= 1 || !(fraction > 0.0)) return 0;
  if (fraction >= 1.0) return nodes - 1;
  const double v = static_cast<double>(nodes - 1) * fraction + 0.5;
  const auto i = static_cast<std::uint32_t>(v);
  return i < nodes ? i : nodes - 1;
}

// Node counts of the display index axes 0 (i), 1 (j), 2 (k): the grid's
// slowest, middle and fastest dimension; 1 each for a grid that is not
// structured.
inline void axis_counts(const Dataset* ds, unsigned n[3]) {
  n[0] = n[1] = n[2] = 1;
  if (!ds || !ds->grid || ds->grid->type != kGridStructured) return;
  const auto* g = static_cast<const StructuredGrid*>(ds->grid);
  n[0] = g->dims[2];
  n[1] = g->dims[1];
  n[2] = g->dims[0];
}

// VIEW.FLAGS bits.
inline constexpr int kViewFlagUserCentre = 1;

// Why a view record cannot be kept or taken back: the tag of its first
// value that is out of range or disagrees with the others, or null when
// it is sound. The writer keeps no views when one is not; the reader
// takes none from a file where one is not.
const char* view_record_fault(const ViewRecord& view);

}  // namespace quandor::exchange::workspace_text
