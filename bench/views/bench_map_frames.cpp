// What drawing at map coordinates costs: frames of a headless view (EGL,
// 512 x 512) showing an isosurface, or a slice, of a 128^3 lattice, drawn
// afresh every frame (draw function and recording), once with the lattice
// at the storage origin and once with the same lattice 1e7 ft out (its
// coordinates kept relative to an origin of its own, the view drawing
// relative to its own origin). Both ways draw the same triangles with
// other matrices; the pictures are compared first and must match.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "display/display_kinds.h"
#include "display/display_record.h"
#include "display/draw_context.h"
#include "display/graphics_cache.h"
#include "display/kinds/kind_params.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "views/ogl_view.h"
#include "views/view_settings.h"

namespace {

constexpr unsigned kN = 128;
// The far place: 1e7 ft at 100 storage units per foot, 1000 ft up.
constexpr double kFar[3] = {1e9, 1e9, 1e5};

struct Scene {
  std::unique_ptr<quandor::gl::ViewSurface> surface;
  std::unique_ptr<COglView> view;
  Dataset* datasets[2] = {nullptr, nullptr};            // at the origin, far out
  DisplayRecord* displays[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};  // [place][isosurface, slice]
  bool ok = false;

  Dataset* lattice(const char* name, const double origin[3]) {
    const float box[6] = {0, 100.0f * (kN - 1), 0, 100.0f * (kN - 1), 0, 100.0f * (kN - 1)};
    const unsigned dims[3] = {kN, kN, kN};
    const int methods[3] = {0, 0, 0};
    StructuredGrid* grid = nullptr;
    if (VMcreate_grid(&grid, box, dims, methods) != kStatusSuccess) return nullptr;
    for (int a = 0; a < 3; ++a) grid->origin[a] = origin[a];
    Dataset* ds = nullptr;
    if (VMcreate_dataset(&ds, name, nullptr, kGridStructured, grid, 10, 0) != kStatusSuccess) return nullptr;
    Field* f = nullptr;
    if (VMcreate_field(&f, grid, 0, kNumberFloat32, 1, grid->node_count) != kStatusSuccess) return nullptr;
    VMset_field_name(f, "distance");
    auto* v = static_cast<float*>(f->values);
    const double c = 0.5 * (kN - 1);
    for (unsigned i = 0; i < kN; ++i)
      for (unsigned j = 0; j < kN; ++j)
        for (unsigned k = 0; k < kN; ++k)
          v[(i * kN + j) * kN + k] = static_cast<float>(
              std::sqrt((k - c) * (k - c) + 1.3 * (j - c) * (j - c) + 0.8 * (i - c) * (i - c)) / c);
    VMupdate_field_range(f);
    ds->fields[0] = f;
    ds->current_field = f;
    VMadd_coordinate_fields_at(ds, 1);
    return ds;
  }

  DisplayRecord* display(Dataset* ds, DisplayKind kind, int level) {
    DisplayRecord* d = nullptr;
    int st = 0;
    if (VMcreate_display(kind, ds, &d, &st) != kStatusSuccess) return nullptr;
    d->mode = 0;
    d->level = static_cast<std::uint8_t>(level);
    if (kind == kDisplayIsosurface) VMdisplay_params<IsosurfaceParams>(d)->threshold = 0.7;
    if (kind == kDisplaySlice) {
      VMdisplay_params<SliceParams>(d)->axis = 2;
      VMdisplay_params<SliceParams>(d)->index = kN / 3;
    }
    VMadd_display(ds, d, &st);
    return d;
  }

  Scene() {
    g_viewSettings.backing_store = 0;
    g_graphicsCaching = 1;
    surface = quandor::gl::make_headless_surface(512, 512);
    if (!surface) return;
    Workspace* ws = nullptr;
    VMcreate_workspace(&ws, nullptr);
    int code = 0;
    VMset_workspace(ws, &code);
    const double home[3] = {0, 0, 0};
    datasets[0] = lattice("home", home);
    datasets[1] = lattice("far", kFar);
    if (!datasets[0] || !datasets[1]) return;
    // Each display on a layer of its own: a frame shows one of them.
    for (int place = 0; place < 2; ++place)
      for (int what = 0; what < 2; ++what)
        displays[place][what] =
            display(datasets[place], what == 0 ? kDisplayIsosurface : kDisplaySlice, 1 + 2 * place + what);
    view = std::make_unique<COglView>();
    view->Init(nullptr, surface.get());
    view->SelectStandardView(7);
    ok = true;
  }

  // Shows one display alone, fitted to its dataset.
  DisplayRecord* show(int place, int what) {
    const int layer = 1 + 2 * place + what;
    std::uint16_t mask[4] = {0, 0, 0, 0};
    mask[(layer - 1) / 16] = static_cast<std::uint16_t>(1u << ((layer - 1) % 16));
    view->SetLayerMask(mask, 1);
    VMset_current_dataset(datasets[place], nullptr);
    view->FitToCurrentDataset();
    return displays[place][what];
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void frames(benchmark::State& state, int place, int what) {
  Scene& s = scene();
  if (!s.ok) {
    state.SkipWithError("no headless OpenGL");
    return;
  }
  DisplayRecord* d = s.show(place, what);
  for (auto _ : state) {
    d->flags &= ~kDisplayBodyCacheValid;
    s.view->RenderFrame();
    s.view->MakeCurrent();
    glFinish();
    s.view->ReleaseContext();
  }
}

void BM_IsosurfaceFrame_origin(benchmark::State& state) { frames(state, 0, 0); }
void BM_IsosurfaceFrame_map(benchmark::State& state) { frames(state, 1, 0); }
void BM_SliceFrame_origin(benchmark::State& state) { frames(state, 0, 1); }
void BM_SliceFrame_map(benchmark::State& state) { frames(state, 1, 1); }
BENCHMARK(BM_IsosurfaceFrame_origin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsosurfaceFrame_map)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliceFrame_origin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliceFrame_map)->Unit(benchmark::kMillisecond);

}  // namespace

// Both places must give the same picture.
bool check_pictures() {
  Scene& s = scene();
  if (!s.ok) return true;
  bool same = true;
  for (int what = 0; what < 2; ++what) {
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int place = 0; place < 2; ++place) {
      s.show(place, what)->flags &= ~kDisplayBodyCacheValid;
      s.view->RenderFrame();
      pictures.push_back(s.view->ReadImage());
    }
    std::size_t differ = 0, lit = 0;
    for (std::size_t i = 0; i + 3 < pictures[0].size(); i += 4) {
      differ += pictures[0][i] != pictures[1][i] || pictures[0][i + 1] != pictures[1][i + 1] ||
                pictures[0][i + 2] != pictures[1][i + 2];
      lit += pictures[0][i] || pictures[0][i + 1] || pictures[0][i + 2];
    }
    std::printf("%s: %zu pixels lit, %zu differ between the origin and 1e7 ft\n", what == 0 ? "isosurface" : "slice",
                lit, differ);
    same = same && differ == 0;
  }
  return same;
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!check_pictures()) std::printf("the pictures differ\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
