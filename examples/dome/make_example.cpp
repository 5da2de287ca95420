// Builds the example workspace from dome.xyz, in the current folder:
//
//   make_example [LANGUAGE_BUNDLE]
//
// 1. imports the scattered samples of dome.xyz (make_points.py) as a point
//    dataset;
// 2. grids their porosity onto a 41 x 41 x 31 volume over the samples' box
//    with the gridding engine (multiquadric) and writes it to dome.hdf;
// 3. shows the volume with an isosurface, a slice and a block, coloured by
//    a porosity shader (the samples stay in the workspace as a point
//    dataset); keeps a legend of the shader;
// 4. saves everything as example.qux (the files by their names in this
//    folder, so the example opens from wherever it lies).
//
// The language bundle (lang0409.qrb beside the program unless given) names
// the display kinds in the workspace file.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_kinds.h"
#include "display/display_record.h"
#include "exchange/points/point_file.h"
#include "exchange/workspace/workspace_file.h"
#include "gridding/interp/gridding.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/volume_io.h"
#include "model/workspace.h"
#include "platform/res/bundle.h"
#include "platform/sys/process.h"
#include "shading/model_hooks.h"
#include "shading/shader.h"

namespace {

constexpr unsigned kDims[3] = {41, 41, 31};

int fail(const char* what, int status) {
  std::fprintf(stderr, "make_example: %s (status %d)\n", what, status);
  return 1;
}

// The porosity shader: five levels from tight (blue) to porous (red).
Shader* porosity_shader() {
  Shader* s = nullptr;
  if (DuplicateShader(&s, nullptr) != kStatusSuccess) return nullptr;
  std::free(s->name);
  s->name = strdup("Porosity");
  if (ResizeShaderLevels(s, 5) != kStatusSuccess) return nullptr;
  const float levels[5] = {0.09f, 0.13f, 0.17f, 0.21f, 0.25f};
  const float colors[5][3] = {{0.15f, 0.25f, 0.75f}, {0.2f, 0.65f, 0.8f}, {0.3f, 0.75f, 0.3f}, {0.95f, 0.8f, 0.2f},
                              {0.85f, 0.2f, 0.15f}};
  const char* labels[5] = {"tight", "", "medium", "", "porous"};
  for (int i = 0; i < 5; ++i) {
    s->level[i] = levels[i];
    for (int c = 0; c < 3; ++c) s->color[i][c] = colors[i][c];
    std::snprintf(s->label[i], kShaderLabelSize, "%s", labels[i]);
  }
  for (int c = 0; c < 3; ++c) {
    s->below_color[c] = colors[0][c];
    s->above_color[c] = colors[4][c];
  }
  s->flags = kShaderModeSmooth | kShaderValues | kShaderNormals | kShaderEdited;
  // Bright enough on the sides turned away from the light.
  s->lighting.ambient = 0.5f;
  s->lighting.diffuse = 0.6f;
  BuildShaderRamp(s);
  Shader* tail = &DefaultShader;
  while (tail->next) tail = tail->next;
  tail->next = s;
  s->prev = tail;
  SetActiveShader(s);
  return s;
}

DisplayRecord* add_display(Dataset* ds, int kind, Shader* shader) {
  DisplayRecord* d = nullptr;
  int st = 0;
  if (VMcreate_display(kind, ds, &d, &st) != kStatusSuccess || !d) return nullptr;
  d->shader = shader;
  if (VMadd_display(ds, d, &st) != kStatusSuccess) return nullptr;
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bundle_path = argc > 1 ? argv[1] : quandor::sys::program_folder() + "/lang0409.qrb";
  std::string error;
  auto bundle = quandor::res::Bundle::load_file(bundle_path, error);
  if (!bundle) {
    std::fprintf(stderr, "make_example: %s: %s\n", bundle_path.c_str(), error.c_str());
    return 1;
  }
  quandor::res::set_current(std::move(bundle));
  VMload_display_kind_names();
  quandor::display::install_model_hooks();
  quandor::shading::install_model_hooks();

  // 1. The samples.
  const char* names[1] = {"porosity"};
  const int columns[1] = {1};
  int st = 0;
  ImportPointFiles("dome.xyz", "dome samples", names, columns, 1, 1, &st);
  if (st != kStatusSuccess) return fail("dome.xyz cannot be imported", st);
  Dataset* samples = nullptr;
  VMget_current_dataset(&samples, &st);
  const auto* points = static_cast<const PointGrid*>(samples->grid);
  const Field* porosity = samples->fields[0];
  const int n = points->node_count;
  std::vector<double> x(n), y(n), z(n), v(n);
  for (int i = 0; i < n; ++i) {
    x[i] = points->nodes[3 * i];
    y[i] = points->nodes[3 * i + 1];
    z[i] = points->nodes[3 * i + 2];
    v[i] = static_cast<const float*>(porosity->values)[i];
  }
  float box[6] = {static_cast<float>(x[0]), static_cast<float>(x[0]), static_cast<float>(y[0]),
                  static_cast<float>(y[0]), static_cast<float>(z[0]), static_cast<float>(z[0])};
  for (int i = 0; i < n; ++i) {
    const double p[3] = {x[i], y[i], z[i]};
    for (int a = 0; a < 3; ++a) {
      box[2 * a] = std::min(box[2 * a], static_cast<float>(p[a]));
      box[2 * a + 1] = std::max(box[2 * a + 1], static_cast<float>(p[a]));
    }
  }

  // 2. The volume, gridded from the samples.
  StructuredGrid* grid = nullptr;
  const int methods[3] = {kIndexDelta, kIndexDelta, kIndexDelta};
  if ((st = VMcreate_grid(&grid, box, kDims, methods)) != kStatusSuccess) return fail("no grid", st);
  std::vector<double> results(static_cast<std::size_t>(grid->node_count));
  GriddingJob job{};
  job.method = 2;  // multiquadric
  job.power = 2.0;
  // Layers run far sideways and change fast downwards: depth counts ten
  // times as much as distance along the ground.
  job.axis_scaling = 2;
  job.axis_factor[0] = job.axis_factor[1] = 1.0;
  job.axis_factor[2] = 10.0;
  for (int i = 0; i < 6; ++i) job.target_box[i] = box[i];
  job.target_kind = 1;
  job.nx = static_cast<int>(kDims[0]);
  job.ny = static_cast<int>(kDims[1]);
  job.nz = static_cast<int>(kDims[2]);
  job.point_count = n;
  job.point_x = x.data();
  job.point_y = y.data();
  job.point_z = z.data();
  job.point_value = v.data();
  job.results = results.data();
  job.thread_count = 0;
  job.progress_interval = 10.0f;
  if ((st = VMgrid_scattered_data(&job)) != kStatusSuccess) return fail("the gridding failed", st);
  Dataset* volume = nullptr;
  if ((st = VMcreate_dataset(&volume, "dome", "porosity gridded from dome.xyz", kGridStructured, grid, 11, 0)) !=
      kStatusSuccess)
    return fail("no volume dataset", st);
  Field* f = nullptr;
  if ((st = VMcreate_field(&f, grid, 0, kNumberFloat32, 1, grid->node_count)) != kStatusSuccess)
    return fail("no field", st);
  VMset_field_name(f, "porosity");
  auto* values = static_cast<float*>(f->values);
  for (std::size_t i = 0; i < results.size(); ++i) values[i] = static_cast<float>(results[i]);
  VMupdate_field_range(f);
  volume->fields[0] = f;
  if ((st = VMadd_coordinate_fields_at(volume, 1)) != kStatusSuccess) return fail("no coordinate fields", st);
  volume->current_field = f;
  WriteDatasetVolume("dome.hdf", volume, 1, 4, &st);
  if (st != kStatusSuccess) return fail("dome.hdf cannot be written", st);
  VMfree_dataset(volume);
  LoadVolumeFile("dome.hdf", &st);
  if (st != kStatusSuccess) return fail("dome.hdf cannot be read back", st);
  VMget_current_dataset(&volume, &st);
  Field* field = nullptr;
  if (!volume || !VMfind_field(volume, "porosity", 0, &field)) return fail("dome.hdf holds no porosity", 0);

  // 3. The displays.
  Shader* shader = porosity_shader();
  if (!shader) return fail("no shader", kStatusNoMemory);
  // Display blocks run i (slowest grid dimension, z here), j (y), k (x).
  const unsigned ni = kDims[2] - 1, nj = kDims[1] - 1, nk = kDims[0] - 1;
  // A block of the south-west quarter, the porous layers as isosurfaces
  // over the northern half, and a slice through the east side.
  DisplayRecord* d = add_display(volume, kDisplayBlock, shader);
  if (!d) return fail("no block", 0);
  auto* block = VMdisplay_params<BlockParams>(d);
  block->block = IndexBlock{0, ni, 0, nj / 2, 0, nk / 2};
  block->shade_field = field;
  d = add_display(volume, kDisplayIsosurface, shader);
  if (!d) return fail("no isosurface", 0);
  auto* iso = VMdisplay_params<IsosurfaceParams>(d);
  iso->block = IndexBlock{0, ni, nj / 2, nj, 0, nk};
  iso->iso_field = field, iso->shade_field = field, iso->threshold = 0.22;
  d = add_display(volume, kDisplaySlice, shader);
  if (!d) return fail("no slice", 0);
  auto* slice = VMdisplay_params<SliceParams>(d);
  slice->block = IndexBlock{0, ni, 0, nj, 0, nk};
  // The slice across x, the fastest grid dimension (slice axis 0).
  slice->shade_field = field, slice->axis = 0, slice->index = nk;

  // The legend of the porosity shader.
  WorkspaceLegend& legend = VMws_legend();
  legend = WorkspaceLegend();
  legend.present = true;
  legend.title = "Porosity";
  legend.bottom_label = "fraction of the rock volume";
  legend.vertical = 1;
  legend.precision = 2;
  legend.shader_name = "Porosity";

  // 4. The workspace.
  if ((st = VMws_save("example.qux")) != kStatusSuccess) return fail("example.qux cannot be written", st);
  std::printf("example.qux: %d samples gridded onto %u x %u x %u nodes, porosity %.3f to %.3f\n", n, kDims[0],
              kDims[1], kDims[2], field->low, field->high);
  return 0;
}
