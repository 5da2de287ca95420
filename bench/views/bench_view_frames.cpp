// Frames per second while a view is turned: the 256^3 sphere and gyroid
// isosurfaces of the isosurface benchmark (bench/support/iso_fields.h) in
// a headless view of 512 x 512 (EGL), Graphics Caching off as the
// preference starts. A drag is what the mouse makes of it
// (quandor::views::begin_navigation): its first frame computes the
// isosurface and records it, every further frame turns the camera by a
// few pixels of drag and replays the recording. Against:
//  - our own redraw of the same view (the isosurface computed afresh): a
//    turning frame must come back within the time of one redraw;
//  - VTK turning the same isosurface (vtkFlyingEdges3D with normals, a
//    vtkPolyDataMapper, an off-screen render window of the same size, the
//    camera's azimuth turned between frames), bench/views/vtk_turn.py,
//    run under xvfb-run when there is no display.
// Both sides draw with Mesa's software renderer in the drawing thread
// alone (LP_NUM_THREADS=0 unless set otherwise), so the figures are
// processor milliseconds a frame of one thread (the mean of the frames of
// one drag, the GL drawing finished before the clock stops), which hold on
// a shared machine; the elapsed times are printed beside them.
//
// The last turning frame is compared with a redraw at the same camera:
// the picture must be the same.
#include <GL/gl.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/cache_triangles.h"
#include "bench/support/iso_fields.h"
#include "display/display_kinds.h"
#include "display/display_record.h"
#include "display/graphics_cache.h"
#include "display/kinds/kind_params.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "views/ogl_view.h"
#include "views/view_settings.h"
#include "views/views.h"

namespace {

constexpr int kViewSize = 512;
constexpr int kTurningFrames = 24;

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of the process, milliseconds.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return 1e3 * double(t.tv_sec) + 1e-6 * double(t.tv_nsec);
}

// Processor and elapsed milliseconds of fn.
struct Clock {
  double cpu = 0, wall = 0;
};
template <class F>
Clock timed(F&& fn) {
  const double c0 = cpu_ms(), w0 = now_ms();
  fn();
  return {cpu_ms() - c0, now_ms() - w0};
}

// The workspace of one dataset with the field and its isosurface.
DisplayRecord* make_scene(const bench::IsoField& f) {
  Workspace* ws = nullptr;
  int code = 0;
  VMcreate_workspace(&ws, nullptr);
  VMset_workspace(ws, &code);
  StructuredGrid* grid = nullptr;
  Field* field = nullptr;
  if (!bench::make_iso_volume(f, &grid, &field)) return nullptr;
  Dataset* ds = nullptr;
  if (VMcreate_dataset(&ds, "field", "bench", kGridStructured, grid, 10, 0) != kStatusSuccess) return nullptr;
  VMset_field_name(field, "f");
  VMupdate_field_range(field);
  ds->fields[0] = field;
  VMadd_coordinate_fields_at(ds, 1);
  ds->current_field = field;
  VMset_current_dataset(ds, &code);
  DisplayRecord* d = nullptr;
  if (VMcreate_display(kDisplayIsosurface, ds, &d, &code) != kStatusSuccess) return nullptr;
  auto* p = VMdisplay_params<IsosurfaceParams>(d);
  p->iso_field = p->shade_field = field;
  p->block = IndexBlock{0, bench::kIsoNodes - 1, 0, bench::kIsoNodes - 1, 0, bench::kIsoNodes - 1};
  p->threshold = f.iso;
  d->mode = 0;
  d->flags |= kDisplayVisible;
  VMadd_display(ds, d, &code);
  return d;
}

struct Figures {
  Clock redraw{1e30, 1e30}, first, turning;
  double triangles = 0;
  bool same_picture = false;
};

Figures run_ours(const std::string& kind, quandor::gl::ViewSurface* surface) {
  Figures out;
  const bench::IsoField f = bench::iso_field(kind);
  DisplayRecord* d = make_scene(f);
  if (!d) return out;
  g_graphicsCaching = 0;
  auto view = std::make_unique<COglView>();
  view->Init(nullptr, surface);
  view->FitToCurrentDataset();
  // One redraw, the isosurface computed afresh (the best of two).
  for (int i = 0; i < 2; ++i) {
    d->flags &= ~kDisplayBodyCacheValid;
    const Clock c = timed([&] { view->RenderFrame(); });
    out.redraw = {std::min(out.redraw.cpu, c.cpu), std::min(out.redraw.wall, c.wall)};
  }
  // A drag: the first frame records, the others turn and replay.
  double centre[3];
  view->SceneCentre(centre);
  quandor::views::begin_navigation();
  out.first = timed([&] {
    view->TurnByDrag(4, 1, centre);
    view->RenderFrame();
  });
  out.triangles = bench::recorded_triangles(d->body_cache);
  out.turning = timed([&] {
    for (int i = 0; i < kTurningFrames; ++i) {
      view->TurnByDrag(4, 1, centre);
      view->RenderFrame();
    }
  });
  out.turning.cpu /= kTurningFrames;
  out.turning.wall /= kTurningFrames;
  const std::vector<std::uint8_t> turned = view->ReadImage();
  quandor::views::end_navigation();
  // The same camera drawn afresh.
  view->RenderFrame();
  out.same_picture = view->ReadImage() == turned && !turned.empty();
  view.reset();
  int code = 0;
  VMset_workspace(nullptr, &code);
  return out;
}

// VTK's figures from vtk_turn.py: "first", "turning" (processor ms),
// "first_wall", "turning_wall" (elapsed ms), "triangles".
std::map<std::string, double> run_vtk(const std::string& kind) {
  std::map<std::string, double> out;
  const bench::IsoField f = bench::iso_field(kind);
  std::ostringstream cmd;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) cmd << "xvfb-run -a -s '-screen 0 1024x768x24' ";
  cmd << "/usr/bin/python3 '" << QUANDOR_SOURCE_DIR << "/bench/views/vtk_turn.py' " << kind << " "
      << bench::kIsoNodes << " " << f.iso << " " << kViewSize << " " << kTurningFrames << " 2>/dev/null";
  FILE* p = popen(cmd.str().c_str(), "r");
  if (!p) return out;
  char name[64];
  double value = 0;
  while (std::fscanf(p, "%63s %lf", name, &value) == 2) out[name] = value;
  pclose(p);
  return out;
}

}  // namespace

// `bench_view_frames --ours sphere|gyroid` draws ours alone, for a
// profiler (perf record, or callgrind's instruction counts).
int main(int argc, char** argv) {
  const std::string only = argc >= 3 && std::string(argv[1]) == "--ours" ? argv[2] : "";
  g_viewSettings.backing_store = 0;
  // One drawing thread (VTK's process inherits it).
  setenv("LP_NUM_THREADS", "0", 0);
  std::string why;
  auto surface = quandor::gl::make_headless_surface(kViewSize, kViewSize, &why);
  if (!surface) {
    std::printf("no headless OpenGL: %s\n", why.c_str());
    return 1;
  }
  std::printf("%-8s %-24s %14s %12s %12s %12s\n", "field", "frames", "processor ms", "per second", "elapsed ms",
              "triangles");
  for (const char* kind : {"sphere", "gyroid"}) {
    if (!only.empty() && only != kind) continue;
    const Figures ours = run_ours(kind, surface.get());
    const std::map<std::string, double> vtk = only.empty() ? run_vtk(kind) : std::map<std::string, double>{};
    auto line = [kind](const char* what, Clock ms, double triangles) {
      std::printf("%-8s %-24s %14.2f %12.2f %12.2f %12.0f\n", kind, what, ms.cpu, ms.cpu > 0 ? 1000.0 / ms.cpu : 0.0,
                  ms.wall, triangles);
    };
    line("redraw", ours.redraw, ours.triangles);
    line("first frame of a drag", ours.first, ours.triangles);
    line("turning", ours.turning, ours.triangles);
    if (vtk.count("turning")) {
      const double triangles = vtk.count("triangles") ? vtk.at("triangles") : 0;
      line("VTK first frame", {vtk.at("first"), vtk.count("first_wall") ? vtk.at("first_wall") : 0}, triangles);
      line("VTK turning", {vtk.at("turning"), vtk.count("turning_wall") ? vtk.at("turning_wall") : 0}, triangles);
    }
    std::printf("%-8s the last turning frame drawn afresh: %s\n", kind,
                ours.same_picture ? "the same picture" : "ANOTHER PICTURE");
  }
  return 0;
}
