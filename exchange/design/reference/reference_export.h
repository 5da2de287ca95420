// The design-file writer of the scene export: CCadFile drives the writer
// component of a design-file kind (exchange/design/translator.h) and turns
// the captured triangle strips and line strips of the displays into
// written elements: every triangle of a strip one closed shape (filled, or
// outline), every line strip one line string. A filled triangle of no area
// (its corners in one place or on a line) is left out.
//
// Coordinates: the displays draw in their dataset's grid coordinates, and
// a dataset that was moved, rotated or scaled is drawn where its 4 x 4
// transform puts it, the vertical exaggeration z_scale (read at each
// write) applied before the transform, as the views apply it. That
// placement, set per dataset (PlaceDataset), is applied to every captured
// vertex here, in double precision: the export writes the scene where it
// is drawn. The file holds working coordinates in its own unit (a DGN file
// its seed's master unit, a drawing the working unit, which its header
// names), the inverse of the attach's DesignStorageMap
// (reference_access.h): x and y times s = 1 / (unit factor x unit count)
// plus the origin, z alike with its own storage units. The unit factor is
// one file unit in working units (through the unit table; 1 for drawings
// and for names the table does not know), the unit count the xy storage
// units per working unit. The range given at Create is the box of the
// scene as the export will draw it (its vertical exaggeration included),
// written with the same factors as the elements.
//
// Failures: the first write the component refuses is remembered and no
// further element is written; Close then abandons the file (the component
// writes beside its target and renames only a complete file), so the
// target is never left half-written.
#pragma once

#include <cstdint>
#include <string>

#include "display/graphics_cache.h"
#include "exchange/design/translator.h"

struct Dataset;

// The design-file level that the writers put on every element (set from
// the export dialog at the start of every view's export).
extern int g_cadExportLevel;

class CCadFile {
 public:
  CCadFile() = default;
  ~CCadFile();
  CCadFile(const CCadFile&) = delete;
  CCadFile& operator=(const CCadFile&) = delete;

  // Starts writing `path` (its kind from its extension) from `seed` (the
  // file the export extends; "" for the default seed). `z_factor` is the
  // vertical exaggeration the elements will be written with. 28433; 28135
  // when a component is missing or refuses the settings, the file or the
  // range; 28531 for a kind no component writes (DWG, unknown). The
  // component's reason is kept in last_error(). Both kinds take working
  // coordinates (storage / storage units + origin, z with its own storage
  // units): DGN files in their master unit, drawing files (DXF) in the
  // working unit, the range naming it.
  int Create(const std::string& path, const std::string& seed, float z_factor = 1.0f);
  // Finishes the file: 28433 when it was written whole, else 28060 (the
  // target is then untouched). Nothing to do without a component.
  int Close();
  // Abandons the file being written (nothing is left at its path).
  void Abandon();

  // The displays drawn next belong to `dataset`: their vertices are placed
  // by its grid's transform (grid-local to storage). Null, or a dataset
  // without a grid, places nothing (the identity).
  void PlaceDataset(const Dataset* dataset);
  // The placement itself: a row-major 4 x 4 matrix from the drawn
  // coordinates to the scene's (storage) ones.
  void SetPlacement(const double matrix[16]);

  int WriteTriangleStrips(const StripCapture& strip, int has_normals, int has_colors);
  int WriteTriangles(const StripCapture& strip, int has_normals, int has_colors);
  int WriteLineString(const LineCapture& lines, int has_colors);

  bool open() const { return writer_ != nullptr; }
  // The first write error (0 none) and the component's words for it.
  int write_error() const { return write_error_; }
  const std::string& last_error() const { return last_error_; }
  double unit_factor() const { return unit_factor_; }
  double unit_count() const { return unit_count_; }
  // A scene (storage) position as written: x and y times s, z times sz,
  // in the file's units.
  DesignPoint Written(double x, double y, double z, double s, double sz) const {
    return {x * s + offset_[0], y * s + offset_[1], z * sz * z_units_ratio_ + offset_[2]};
  }
  // A drawn vertex (three floats, the current dataset's coordinates) as
  // written: exaggerated by z_scale, placed, then scaled by s.
  DesignPoint Exported(const float* vertex, double s) const;
  // Elements written so far (tests, reports).
  long long elements_written() const { return written_; }

 private:
  int write_shapes(const StripCapture& strip, int has_colors, bool filled);
  // A scene position before placement (z exaggerated already), placed and
  // written with the factor s.
  DesignPoint placed(double x, double y, double z, double s) const;
  void scene_range(float z_factor, DesignRange& range);
  int write(TranslatorElement* const* records, int count);

  DesignWriter* writer_ = nullptr;
  std::string settings_path_;
  int context_ = 1;
  std::string seed_path_;
  double unit_factor_ = 1.0;
  double unit_count_ = 1.0;
  // z takes its own storage units and unit (this ratio of the xy scale to
  // the z one), every axis the working origin in the file's unit.
  double z_units_ratio_ = 1.0;
  double offset_[3] = {0.0, 0.0, 0.0};
  // The current dataset's placement (row-major) and whether it is the
  // identity.
  double placement_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  bool placed_ = false;
  int write_error_ = 0;
  std::string last_error_;
  long long written_ = 0;
};

// Makes the writer component of a kind (CreateDesignWriter; tests install
// a recording writer).
using CadWriterFactory = int (*)(int kind, int context, DesignWriter** writer);
CadWriterFactory& cad_writer_factory();

// The running number of written line strings (for the whole run; the first
// is 1). Tests reset it.
extern std::int32_t g_cadLineStringNumber;

// Size estimate of an export, by the design-file kind of the output file:
// the bytes a file starts with, what a captured triangle strip of n
// vertices and a line strip of n vertices add, and the 512-byte blocks
// shown for a byte count (count / 512 + 1).
long long CadEstimateStartBytes(int kind);
long long CadEstimateStripBytes(int kind, int n, int shape_flag);
long long CadEstimateLineBytes(int n, int shape_flag);
long long CadEstimateBlocks(long long bytes);
