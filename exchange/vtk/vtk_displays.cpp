// What the views draw as VTK polydata (see vtk_displays.h).
#include "exchange/vtk/vtk_displays.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "exchange/vtk/vtk_dataset.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"

// Collects what a display draws into one polydata and writes a list of such polydata to files.
// Begin empties the state and picks the dataset, the capture calls then append to it, and End
// converts the result to working units and hands it over, so a display needs the calls in that
// order. Both capture methods go through add_point, which adds one place, one normal and one
// colour at a time; the three lists therefore stay in step, and cells refer to points by their
// index. VtkWriteDisplays takes the finished polydata and names the files.
void VtkDisplayCapture::Begin(const Dataset* dataset, const std::string& name) {
  dataset_ = dataset;
  name_ = name;
  data_ = VtkData{};
  data_.form = VtkForm::kPolyData;
  normals_.clear();
  colors_.clear();
  // Without a grid the matrix is the identity: of the indices 0 to 15 only 0, 5, 10 and 15 divide
  // by 5, and these are the diagonal of a 4 x 4 matrix.
  if (dataset && dataset->grid)
    VMgrid_matrix(dataset->grid, matrix_);
  else
    for (int i = 0; i < 16; ++i) matrix_[i] = i % 5 == 0 ? 1.0 : 0.0;
}

bool VtkDisplayCapture::End(VtkData* out, std::string* name) {
  if (data_.points.empty()) return false;
  // The places in working units, where the user's other data lie; normals
  // turn with the storage-to-working matrix (its inverse transpose: the
  // cofactors), so they stay normal where xy and z units differ.
  VtkConvertPoints(data_.points, VtkUnitsWay::kToWorking);
  double S[16];
  VMstorage_to_working_matrix(S);
  // The indices wrap round within the upper 3 x 3 block, so r + 1 and r + 2 name the other two
  // rows. Taken in this cyclic order the 2 x 2 products already carry the sign of each cofactor.
  auto at = [&](int r, int c) { return S[4 * ((r + 3) % 3) + (c + 3) % 3]; };
  double cof[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      cof[3 * r + c] = at(r + 1, c + 1) * at(r + 2, c + 2) - at(r + 1, c + 2) * at(r + 2, c + 1);
  // Units that scale x and y by 2 and z by 1 give the cofactors 2, 2, 4 on the diagonal: a normal
  // along (1, 0, 1) becomes (2, 0, 4) and, at unit length, about (0.447, 0, 0.894). The zero
  // normals of lines have no length to divide by and stay zero.
  for (std::size_t v = 0; v + 2 < normals_.size(); v += 3) {
    double t[3] = {0, 0, 0};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) t[r] += cof[3 * r + k] * normals_[v + static_cast<std::size_t>(k)];
    const double len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    for (int r = 0; r < 3; ++r) normals_[v + static_cast<std::size_t>(r)] = len > 0 ? static_cast<float>(t[r] / len) : 0.0f;
  }
  VtkArray n;
  n.name = "Normals";
  n.role = "Normals";
  n.type = VtkType::kFloat32;
  n.components = 3;
  n.bytes.resize(normals_.size() * sizeof(float));
  std::memcpy(n.bytes.data(), normals_.data(), n.bytes.size());
  VtkArray c;
  c.name = "Colors";
  c.role = "Scalars";
  c.type = VtkType::kUInt8;
  c.components = 4;
  c.bytes = colors_;
  // The order in this list is free: the writer finds the active arrays by their role.
  data_.point_data = {std::move(n), std::move(c)};
  *out = std::move(data_);
  *name = name_;
  // A moved-from value need not be empty, so it is reset here. A second End without a Begin then
  // finds no points and returns false.
  data_ = VtkData{};
  normals_.clear();
  colors_.clear();
  return true;
}

void VtkDisplayCapture::add_point(const float* p, const float* normal, const float* rgba) {
  const double local[3] = {p[0], p[1], p[2]};
  double place[3];
  if (dataset_ && dataset_->grid)
    VMgrid_place(dataset_->grid, local, place);
  else
    std::copy(local, local + 3, place);
  data_.points.insert(data_.points.end(), place, place + 3);
  // Normals turn with the dataset's matrix (its inverse transpose; for the
  // rotations and scalings of the transform tools the matrix itself, renormalised).
  double t[3] = {0, 0, 0};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) t[r] += matrix_[4 * r + k] * normal[k];
  const double len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  for (int r = 0; r < 3; ++r) normals_.push_back(len > 0 ? static_cast<float>(t[r] / len) : 0.0f);
  for (int k = 0; k < 4; ++k) {
    // Colours outside 0 to 1 are clamped before the cast to a byte, and fmax turns a NaN into 0. A
    // value of 0.5 gives 127.5, which rounds to 128.
    const float v = std::fmin(1.0f, std::fmax(0.0f, rgba[k]));
    colors_.push_back(static_cast<unsigned char>(std::lround(v * 255.0f)));
  }
}

void VtkDisplayCapture::CaptureTriangles(const StripCapture& strip, int has_normals, int has_colors) {
  const int n = strip.count;
  if (n < 3 || !strip.positions) return;
  float fallback[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  // The colour in force is asked for once per strip and only when the strip brings no colours;
  // grey stays when no callback is set.
  if (!(has_colors && strip.colors) && current_color) current_color(fallback);
  // Strips share one point list, so the strip's own vertex numbers are shifted by the points
  // already there. This must be read before add_point makes the list longer.
  const std::int64_t first = static_cast<std::int64_t>(data_.points.size() / 3);
  const float* p = strip.positions;
  for (int v = 0; v < n; ++v) {
    float normal[3] = {0, 0, 0};
    if (has_normals && strip.normals) {
      std::memcpy(normal, strip.normals + 3 * v, sizeof normal);
    } else {
      // The face's normal: of the triangle the vertex begins (the last two
      // end the strip's last triangle), its winding as the strip turns.
      const int k = v < n - 2 ? v : n - 3;
      const float* a = p + 3 * k;
      const float* b = p + 3 * (k + 1);
      const float* c = p + 3 * (k + 2);
      const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
      const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
      double x[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      // With 5 vertices, vertices 0, 1 and 2 take triangles 0, 1 and 2, and vertices 3 and 4 take
      // triangle 2 again. Odd triangles wind the other way, so their cross product is negated to
      // face the same side. Its length does not matter, as add_point normalises it.
      const double s = (k % 2 ? -1.0 : 1.0);
      for (int i = 0; i < 3; ++i) normal[i] = static_cast<float>(s * x[i]);
    }
    add_point(p + 3 * v, normal, has_colors && strip.colors ? strip.colors + 4 * v : fallback);
  }
  // The strip's triangles, every other one turned back so that all keep
  // the strip's facing; triangles of no area are left out.
  for (int k = 0; k + 2 < n; ++k) {
    const std::int64_t a = first + k, b = first + k + 1, c = first + k + 2;
    const float* pa = p + 3 * k;
    const float* pb = p + 3 * (k + 1);
    const float* pc = p + 3 * (k + 2);
    // The 12 bytes are the three floats of a position, so a triangle goes when two of its corners
    // are bit for bit the same. Its vertices stay in the point list, which keeps first + k right
    // for the triangles after it.
    if (std::memcmp(pa, pb, 12) == 0 || std::memcmp(pb, pc, 12) == 0 || std::memcmp(pa, pc, 12) == 0) continue;
    // Triangle 0 is written as 0, 1, 2 and triangle 1 as 2, 1, 3.
    if (k % 2 == 0)
      data_.polys.connectivity.insert(data_.polys.connectivity.end(), {a, b, c});
    else
      data_.polys.connectivity.insert(data_.polys.connectivity.end(), {b, a, c});
    // An offset is the end of its cell in the connectivity, so this comes after the insert: 3, 6,
    // 9 and so on.
    data_.polys.offsets.push_back(static_cast<std::int64_t>(data_.polys.connectivity.size()));
  }
}

void VtkDisplayCapture::CaptureLineString(const LineCapture& lines, int has_colors) {
  const int n = lines.count;
  if (n < 2 || !lines.positions) return;
  float fallback[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  if (!(has_colors && lines.colors) && current_color) current_color(fallback);
  const std::int64_t first = static_cast<std::int64_t>(data_.points.size() / 3);
  const float none[3] = {0, 0, 0};
  for (int v = 0; v < n; ++v)
    add_point(lines.positions + 3 * v, none, has_colors && lines.colors ? lines.colors + 4 * v : fallback);
  // The whole strip is one polyline cell, so it adds n point indices but a single offset.
  for (int v = 0; v < n; ++v) data_.lines.connectivity.push_back(first + v);
  data_.lines.offsets.push_back(static_cast<std::int64_t>(data_.lines.connectivity.size()));
}

VtkStatus VtkWriteDisplays(const std::vector<VtkData>& displays, const std::vector<std::string>& names,
                           const std::string& path, bool multiblock, std::vector<std::string>* written) {
  namespace fs = std::filesystem;
  written->clear();
  if (displays.empty()) return VtkMakeStatus(kMsgVtkNoDisplays, {});
  const fs::path target(path);
  const std::string stem = target.stem().string();
  fs::path folder = target.parent_path();
  std::vector<std::string> relative;
  if (multiblock) {
    // The blocks in a folder named after the index, as VTK keeps them.
    std::error_code ec;
    fs::create_directories(folder / stem, ec);
    if (ec) return VtkMakeStatus(kMsgVtkNotWritten, {(folder / stem).string()});
  }
  for (std::size_t i = 0; i < displays.size(); ++i) {
    // Separate files are called stem, stem_2, stem_3; blocks count from 0 as stem_0, stem_1. The
    // extension is .vtp whatever the one in path.
    const std::string file = stem + (i == 0 && !multiblock ? std::string() : "_" + std::to_string(i + (multiblock ? 0 : 1))) + ".vtp";
    const fs::path at = multiblock ? folder / stem / file : folder / file;
    const VtkStatus s = VtkWriteFile(displays[i], at.string());
    // Files written before a failure stay on disk and are listed in `written`.
    if (!s.ok()) return s;
    written->push_back(at.string());
    relative.push_back(multiblock ? stem + "/" + file : file);
  }
  // The index is written last, when each file it names has been written. Its entries are relative
  // to its own folder, so index and folder can be moved together.
  if (multiblock) {
    const VtkStatus s = VtkWriteMultiBlock(path, relative, names);
    if (!s.ok()) return s;
    written->push_back(path);
  }
  return VtkMakeStatus(kStatusSuccess, {path});
}
