// The parameter layouts of the display kinds over DisplayRecord::params,
// one per kind or group of kinds that share one; kKinds names the kinds
// whose parameters each layout is. Their defaults, re-validation, workspace
// values, drawing and outline are in the kind's own file in display/kinds/.
// Reached through display/display_record.h (VMdisplay_params).
#pragma once

#include <cstdint>

#include "display/display_record.h"

// Parameters of a mesh isosurface (kind 16): the three element lists are
// owned by the display.
struct MeshIsosurfaceParams {
  static constexpr unsigned kKinds = kind_bit(kDisplayMeshIsosurface);
  Field* iso_field;
  Field* shade_field;
  double threshold;
  void* element_lists[3];
};
static_assert(sizeof(MeshIsosurfaceParams) <= kDisplayParamBytes);

struct ColorParams {  // kinds 1 box, 9 grid outline
  static constexpr unsigned kKinds = kind_bit(kDisplayBox) | kind_bit(kDisplayGridOutline);
  float color[3];
};
struct IsosurfaceParams {  // kind 2
  static constexpr unsigned kKinds = kind_bit(kDisplayIsosurface);
  Field* iso_field;
  Field* shade_field;
  IndexBlock block;
  double threshold;
};
struct SliceParams {  // kind 3
  static constexpr unsigned kKinds = kind_bit(kDisplaySlice);
  Field* shade_field;
  IndexBlock block;
  std::uint32_t index;
  std::uint8_t axis;
};
struct ValueBandParams {  // kind 4
  static constexpr unsigned kKinds = kind_bit(kDisplayValueBand);
  Field* iso_field;
  Field* shade_field;
  IndexBlock block;
  double low;
  double high;
};
struct CutawayParams {  // kind 5
  static constexpr unsigned kKinds = kind_bit(kDisplayCutaway);
  Field* shade_field;
  IndexBlock block;
  std::uint32_t cx, cy, cz;
  std::uint8_t corner;
};
struct BlockParams {  // kinds 6 block, 7 boundary, 10 sub-block
  static constexpr unsigned kKinds = kind_bit(kDisplayBlock) | kind_bit(kDisplayBoundary) | kind_bit(kDisplaySubBlock);
  Field* shade_field;
  IndexBlock block;
};
struct PlaneParams {  // kind 8
  static constexpr unsigned kKinds = kind_bit(kDisplayPlane);
  Field* shade_field;
  IndexBlock block;
  double pitch, yaw, distance;
  double plane[4];
  float plane_z_scale;
};
struct RangeSliceParams {  // kind 11
  static constexpr unsigned kKinds = kind_bit(kDisplayRangeSlice);
  Field* iso_field;
  Field* shade_field;
  IndexBlock block;
  double low;
  double high;
  std::uint32_t index;
  std::uint8_t axis;
};
struct ProbeParams {  // kind 12
  static constexpr unsigned kKinds = kind_bit(kDisplayProbeLines);
  std::uint32_t probe_k, probe_j, probe_i;
  std::uint8_t planes;
};
struct EnvelopeParams {  // kind 13
  static constexpr unsigned kKinds = kind_bit(kDisplayEnvelope);
  Field* blob_field;
  Field* shade_field;
  IndexBlock block;
  double value;
  double tolerance;
  std::uint8_t flag;
};
struct MeshPlaneParams {  // kinds 15 mesh cut, 18 mesh section
  static constexpr unsigned kKinds = kind_bit(kDisplayMeshCut) | kind_bit(kDisplayMeshSection);
  Field* shade_field;
  double pitch, yaw, distance;
  double plane[4];
  float plane_z_scale;
  float cut_side;  // kind 15 only
};
struct MeshFieldsParams {  // kinds 17 (two unused fields), 19 (shade field first)
  static constexpr unsigned kKinds = kind_bit(kDisplayMeshOnly) | kind_bit(kDisplayMeshBoundary);
  Field* fields[2];
};
struct SourcePointParams {  // kind 20
  static constexpr unsigned kKinds = kind_bit(kDisplaySourcePoints);
  Field* shade_field;
  Field* select_field[2];
  double value_min, value_max, weight_min, weight_max;
  double select_range[2][2];
  double z_scale;
  std::uint8_t crossplot;
};
static_assert(sizeof(PlaneParams) <= kDisplayParamBytes && sizeof(SourcePointParams) <= kDisplayParamBytes &&
              sizeof(RangeSliceParams) <= kDisplayParamBytes && sizeof(MeshPlaneParams) <= kDisplayParamBytes);
