// The README's walk from the example's samples to a kriged model, done by
// the routines the dialogs call, in the current folder:
//
//   make_kriging [LANGUAGE_BUNDLE]
//
// 1. imports the samples of dome.xyz as a point dataset;
// 2. computes their experimental semivariogram as Analysis > Variogram
//    does, in lags of 20 ft to a third of the box's diagonal, along north,
//    east and down (each within 10 degrees), and fits a spherical model to
//    it by weighted least squares (N(h) / h^2), the vertical range free;
//    keeps the model with the dataset;
// 3. cross-validates ordinary kriging in a moving neighbourhood of 32
//    samples as Grid Scattered Points > Cross-validate does, and prints the
//    figures;
// 4. grids the porosity by the same kriging onto the example's 41 x 41 x 31
//    lattice (porosity and porosity_variance), writes it to kriging.hdf and
//    shows a horizontal slice coloured by the kriging standard deviation (a
//    shader whose levels are the squares of the deviations labelled);
// 5. saves everything as kriging.qux.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_kinds.h"
#include "display/display_record.h"
#include "exchange/points/point_file.h"
#include "exchange/workspace/workspace_file.h"
#include "gridding/interp/point_gridding.h"
#include "gridding/interp/variogram.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/variogram_models.h"
#include "model/volume_io.h"
#include "model/workspace.h"
#include "platform/res/bundle.h"
#include "platform/sys/process.h"
#include "shading/model_hooks.h"
#include "shading/shader.h"

namespace {

int fail(const char* what, int status, const std::string& why = "") {
  std::fprintf(stderr, "make_kriging: %s (status %d) %s\n", what, status, why.c_str());
  return 1;
}

// Five levels of standard deviation from `low` to `high`, on the variance
// (the levels are their squares, labelled with the deviations).
Shader* deviation_shader(double low, double high) {
  Shader* s = nullptr;
  if (DuplicateShader(&s, nullptr) != kStatusSuccess) return nullptr;
  std::free(s->name);
  s->name = strdup("Kriging std. dev.");
  if (ResizeShaderLevels(s, 5) != kStatusSuccess) return nullptr;
  const float colors[5][3] = {{0.15f, 0.35f, 0.75f}, {0.3f, 0.7f, 0.8f}, {0.5f, 0.8f, 0.35f}, {0.95f, 0.8f, 0.2f},
                              {0.85f, 0.2f, 0.15f}};
  for (int i = 0; i < 5; ++i) {
    const double sd = low + (high - low) * i / 4.0;
    s->level[i] = static_cast<float>(sd * sd);
    for (int c = 0; c < 3; ++c) s->color[i][c] = colors[i][c];
    std::snprintf(s->label[i], kShaderLabelSize, "%.3g", sd);
  }
  for (int c = 0; c < 3; ++c) {
    s->below_color[c] = colors[0][c];
    s->above_color[c] = colors[4][c];
  }
  s->flags = kShaderModeSmooth | kShaderValues | kShaderNormals | kShaderEdited;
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

}  // namespace

int main(int argc, char** argv) {
  const std::string bundle_path = argc > 1 ? argv[1] : quandor::sys::program_folder() + "/lang0409.qrb";
  std::string error;
  auto bundle = quandor::res::Bundle::load_file(bundle_path, error);
  if (!bundle) {
    std::fprintf(stderr, "make_kriging: %s: %s\n", bundle_path.c_str(), error.c_str());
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
  Field* porosity = samples->fields[0];

  // 2. The variogram, in working units as the dialog shows it.
  PointSamples s;
  if (!CollectPointSamples(samples, &s)) return fail("no samples", 0);
  double scale[3];
  PointWorkingScale(scale);
  std::vector<double> x, y, z, v;
  for (int i = 0; i < s.size(); ++i) {
    x.push_back(s.x[i] / scale[0]);
    y.push_back(s.y[i] / scale[1]);
    z.push_back(s.z[i] / scale[2]);
    v.push_back(porosity->get_value(porosity, static_cast<std::size_t>(i)));
  }
  const double e[3] = {(s.box[1] - s.box[0]) / scale[0], (s.box[3] - s.box[2]) / scale[1],
                       (s.box[5] - s.box[4]) / scale[2]};
  const double diagonal = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  geostat::ExperimentalSettings es;
  // Lags as short as the wells' sampling (20 ft) up to about a third of the
  // box's diagonal: the vertical variogram needs them.
  es.lag_width = 20.0;
  es.lag_count = static_cast<int>(std::lround(diagonal / 3.0 / es.lag_width));
  // Along north, east and down, each within 10 degrees: the layers change
  // far faster downwards than sideways, and a wider cone sideways would
  // take pairs across the layers.
  es.direction_count = 3;
  es.directions[0].azimuth = 0.0, es.directions[0].tolerance = 10.0;
  es.directions[1].azimuth = 90.0, es.directions[1].tolerance = 10.0;
  es.directions[2].dip = 90.0, es.directions[2].tolerance = 10.0;
  geostat::ExperimentalVariogram ev;
  const geostat::SampleView view{s.size(), x.data(), y.data(), z.data(), v.data()};
  std::string why;
  if ((st = geostat::ComputeExperimentalVariogram(view, es, &ev, &why)) != geostat::status::kSuccess)
    return fail("no experimental variogram", st, why);
  geostat::VariogramModel start = geostat::InitialModel(ev);
  geostat::FitFreedom freedom;
  freedom.range_vertical[0] = true;
  geostat::FitResult fit;
  if ((st = geostat::FitVariogram(ev, start, freedom, &fit, &why)) != geostat::status::kSuccess)
    return fail("the fit failed", st, why);
  const std::string model = geostat::FormatModel(fit.model);
  VMset_variogram_model(samples, porosity->name, model);
  std::printf("lag width %.6g, %d lags; fitted model: %s (weighted sum of squares %.6g)\n", es.lag_width,
              es.lag_count, model.c_str(), fit.weighted_sse);

  // 3. Cross-validation of ordinary kriging, 32 samples a node.
  PointGriddingSettings gs;
  gs.source = samples;
  gs.fields = {porosity};
  gs.method = kOrdinaryKriging;
  gs.kriging.kind = geostat::KrigingKind::kOrdinary;
  gs.kriging.model = fit.model;
  gs.kriging.neighbourhood.global = false;
  gs.kriging.neighbourhood.max_samples = 32;
  gs.kriging.neighbourhood.min_samples = 4;
  gs.threads = 0;
  gs.counts[0] = 41, gs.counts[1] = 41, gs.counts[2] = 31;
  gs.name = "dome kriged";
  PointValidationPtr validation;
  if ((st = PreparePointValidation(gs, &validation, &why)) != kStatusSuccess) return fail("no validation", st, why);
  if ((st = RunPointValidation(*validation, {})) != kStatusSuccess)
    return fail("the validation failed", st, PointValidationRefusal(*validation));
  std::printf("%s", PointValidationReport(*validation, 5).c_str());

  // 4. The kriged model.
  PointGriddingRunPtr run;
  if ((st = PreparePointGridding(gs, &run, &why)) != kStatusSuccess) return fail("no run", st, why);
  if ((st = RunPointGridding(*run, {})) != kStatusSuccess) return fail("the kriging failed", st, PointGriddingRefusal(*run));
  Dataset* made = nullptr;
  if ((st = CommitPointGridding(std::move(run), &made)) != kStatusSuccess) return fail("nothing made", st);
  WriteDatasetVolume("kriging.hdf", made, 1, 4, &st);
  if (st != kStatusSuccess) return fail("kriging.hdf cannot be written", st);
  VMfree_dataset(made);
  LoadVolumeFile("kriging.hdf", &st);
  if (st != kStatusSuccess) return fail("kriging.hdf cannot be read back", st);
  Dataset* volume = nullptr;
  VMget_current_dataset(&volume, &st);
  Field* variance = nullptr;
  // The variance follows the estimate (a volume file keeps 16 characters
  // of a field's name: "porosity_varianc").
  if (volume && volume->nfields > 1) variance = volume->fields[1];
  if (!variance) return fail("no variance field", 0);
  VMupdate_field_range(variance);
  const double sd_low = std::sqrt(std::max(0.0, static_cast<double>(variance->low)));
  const double sd_high = std::sqrt(std::max(0.0, static_cast<double>(variance->high)));
  std::printf("kriging standard deviation %.4g to %.4g\n", sd_low, sd_high);
  Shader* shader = deviation_shader(sd_low, sd_high);
  if (!shader) return fail("no shader", kStatusNoMemory);
  DisplayRecord* d = nullptr;
  if (VMcreate_display(kDisplaySlice, volume, &d, &st) != kStatusSuccess || !d) return fail("no slice", st);
  d->shader = shader;
  if (VMadd_display(volume, d, &st) != kStatusSuccess) return fail("no slice", st);
  auto* slice = VMdisplay_params<SliceParams>(d);
  slice->block = IndexBlock{0, 30, 0, 40, 0, 40};
  // Across z (the slowest grid dimension), half-way down.
  slice->shade_field = variance, slice->axis = 2, slice->index = 15;
  WorkspaceLegend& legend = VMws_legend();
  legend = WorkspaceLegend();
  legend.present = true;
  legend.title = "Kriging std. dev.";
  legend.bottom_label = "porosity";
  legend.vertical = 1;
  legend.precision = 3;
  legend.shader_name = "Kriging std. dev.";

  // 5. The workspace.
  if ((st = VMws_save("kriging.qux")) != kStatusSuccess) return fail("kriging.qux cannot be written", st);
  std::printf("kriging.qux written\n");
  return 0;
}
