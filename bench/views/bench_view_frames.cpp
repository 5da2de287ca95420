// Frames per second of a headless view (EGL, 512 x 512) showing one heavy
// display, drawn afresh every frame (draw function + recording) against
// replayed from its graphics cache: the isosurface of the 256^3 test
// dataset once the isosurface drawing is in the display draw table; until
// then a captured test surface of comparable size, a wavy 512 x 512 sheet
// of coloured, lit triangle strips (about half a million triangles) drawn
// the way the emitters draw and record. Prints the replay / fresh ratio.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <vector>

#include "display/draw_context.h"
#include "views/ogl_view.h"
#include "views/view_settings.h"
#include "display/display_kinds.h"
#include "display/display_record.h"
#include "display/graphics_cache.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/test_dataset.h"
#include "model/workspace.h"

namespace {

constexpr int kSheet = 512;

void draw_sheet(DisplayRecord*, DrawContext&) {
  std::vector<float> positions(2 * kSheet * 3), normals(2 * kSheet * 3), colors(2 * kSheet * 4);
  for (int row = 0; row + 1 < kSheet; ++row) {
    for (int i = 0; i < kSheet; ++i)
      for (int s = 0; s < 2; ++s) {
        const int v = 2 * i + s;
        const float x = -1 + 2.0f * i / (kSheet - 1), y = -1 + 2.0f * (row + s) / (kSheet - 1);
        const float z = 0.2f * std::sin(6 * x) * std::cos(5 * y);
        positions[3 * v] = x;
        positions[3 * v + 1] = y;
        positions[3 * v + 2] = z;
        normals[3 * v] = -1.2f * std::cos(6 * x) * std::cos(5 * y);
        normals[3 * v + 1] = 1.0f * std::sin(6 * x) * std::sin(5 * y);
        normals[3 * v + 2] = 1;
        colors[4 * v] = 0.5f + z;
        colors[4 * v + 1] = 0.5f;
        colors[4 * v + 2] = 0.5f - z;
        colors[4 * v + 3] = 1;
      }
    glBegin(GL_TRIANGLE_STRIP);
    for (int v = 0; v < 2 * kSheet; ++v) {
      glColor4fv(&colors[4 * v]);
      glNormal3fv(&normals[3 * v]);
      glVertex3fv(&positions[3 * v]);
    }
    glEnd();
    StripCapture strip{positions.data(), normals.data(), colors.data(), 2 * kSheet};
    VMcapture_strip(&strip, 1, 1);
  }
}

struct Scene {
  std::unique_ptr<quandor::gl::ViewSurface> surface;
  std::unique_ptr<COglView> view;
  DisplayRecord* display = nullptr;
  bool ok = false;

  const char* geometry = "none";

  Scene() {
    g_viewSettings.backing_store = 0;
    g_graphicsCaching = 1;
    surface = quandor::gl::make_headless_surface(512, 512);
    if (!surface) return;
    const DisplayKindRow* row = VMdisplay_kind_row(kDisplayIsosurface);
    Dataset* ds = nullptr;
    int status = 0;
    if (row && row->draw) {
      // The isosurface of the 256 x 256 x 256 test dataset, as the table draws it.
      if (VMmake_test_dataset(256, 256, 256) != kStatusSuccess) return;
      int code = 0;
      if (VMget_current_dataset(&ds, &code) != kStatusSuccess) return;
      geometry = "isosurface of the 256^3 test dataset";
    } else {
      Workspace* ws = nullptr;
      VMcreate_workspace(&ws, nullptr);
      int code = 0;
      VMset_workspace(ws, &code);
      const float box[6] = {-1, 1, -1, 1, -1, 1};
      const unsigned dims[3] = {2, 2, 2};
      const int methods[3] = {0, 0, 0};
      StructuredGrid* grid = nullptr;
      if (VMcreate_grid(&grid, box, dims, methods) != kStatusSuccess) return;
      if (VMcreate_dataset(&ds, "bench", nullptr, kGridStructured, grid, 0, 0) != kStatusSuccess) return;
      quandor::display::override_draw_slots(kDisplayIsosurface, draw_sheet, nullptr);
      geometry = "captured test sheet, 512 x 512 vertices (isosurface drawing not in the draw table yet)";
    }
    if (VMcreate_display(kDisplayIsosurface, ds, &display, &status) != kStatusSuccess) return;
    display->mode = 0;
    VMadd_display(ds, display, &status);
    view = std::make_unique<COglView>();
    view->Init(nullptr, surface.get());
    view->FitToCurrentDataset();
    ok = true;
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

double g_fresh = 0, g_replay = 0;

void frame(benchmark::State& state, bool replay) {
  Scene& s = scene();
  if (!s.ok) {
    state.SkipWithError("no headless OpenGL");
    return;
  }
  s.view->RenderFrame();  // records the cache
  for (auto _ : state) {
    if (!replay) s.display->flags &= ~kDisplayBodyCacheValid;
    s.view->RenderFrame();
    s.view->MakeCurrent();
    glFinish();
    s.view->ReleaseContext();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameRecordedAfresh(benchmark::State& state) { frame(state, false); }
void BM_FrameReplayedFromCache(benchmark::State& state) { frame(state, true); }
BENCHMARK(BM_FrameRecordedAfresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameReplayedFromCache)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const double seconds = r.GetAdjustedRealTime() / 1000.0;  // milliseconds per frame
      if (r.benchmark_name().find("Afresh") != std::string::npos) g_fresh = seconds;
      if (r.benchmark_name().find("Replayed") != std::string::npos) g_replay = seconds;
    }
  }
};

}  // namespace

// Both ways must give the same picture; reports the share of lit pixels.
void check_pictures() {
  Scene& s = scene();
  if (!s.ok) return;
  s.display->flags &= ~kDisplayBodyCacheValid;
  s.view->RenderFrame();
  const auto fresh = s.view->ReadImage();
  s.view->RenderFrame();
  const auto replayed = s.view->ReadImage();
  size_t lit = 0, lit_replayed = 0, differ = 0;
  int most = 0;
  for (size_t i = 0; i < fresh.size(); i += 4) {
    lit += fresh[i] || fresh[i + 1] || fresh[i + 2];
    lit_replayed += replayed[i] || replayed[i + 1] || replayed[i + 2];
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(fresh[i + c]) - int(replayed[i + c])));
    differ += d > 0;
    most = std::max(most, d);
  }
  const double pixels = static_cast<double>(fresh.size() / 4);
  std::printf("geometry: %s\n", s.geometry);
  std::printf("picture: %.1f%% of pixels lit afresh, %.1f%% replayed; %.2f%% differ (at most %d levels)\n",
              100.0 * lit / pixels, 100.0 * lit_replayed / pixels, 100.0 * differ / pixels, most);
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  check_pictures();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_fresh > 0 && g_replay > 0)
    std::printf("frames per second: afresh %.2f, replayed %.2f; replay / afresh = %.2f\n", 1.0 / g_fresh,
                1.0 / g_replay, g_fresh / g_replay);
  benchmark::Shutdown();
  return 0;
}
