// Isosurface speed side by side with VTK, in one run on the same field:
// a 256^3 float field (a sphere's distance at 0.7 over [-1, 1]^3, and a
// gyroid at 0 over [0, 4 pi]^3; bench/support/iso_fields.h), drawn by our isosurface through the
// capture path (gradient normals, recorded into a new graphics cache each
// run, no GL context) with the drawing thread computing the rows and
// scanning the planes itself (one thread) and with the two row workers and
// the check worker, against vtkMarchingCubes and vtkFlyingEdges3D
// (sequential and threaded), normals on, scalars off, timed inside Python
// around the filter's Update only.
//
// The runs alternate: one field's VTK filters run in one Python process
// that waits for each run's turn (vtk_iso.py --serve), and every round runs
// ours with one thread, flying edges with one thread, ours with the
// workers, threaded flying edges and marching cubes, one after the other,
// five rounds (after one round not counted, in which both sides allocate
// what they keep). Whatever load the machine carries at a moment falls on
// both sides alike. Each figure is the median of the five runs, printed
// with the spread of the runs (fastest..slowest); the one-thread runs also
// on processor time, which holds better on a shared machine where elapsed
// time depends on the other load. The ratios (peer time / ours, above 1:
// ours faster) are of the medians, with the range of the five rounds'
// own ratios beside them.
//
// For instruction counts on a loaded machine: `bench_isosurface --once
// sphere|gyroid [--inline] [--fresh] [--passes N]` draws one pass, or N
// (after one warm-up pass; with --fresh into a new cache, as the first
// drawing of a display records, else into the warm-up's chunks) with callgrind's
// instrumentation switched on around the drawing only; run it as
//   valgrind --tool=callgrind --instr-atstart=no bench_isosurface --once sphere --inline
// and compare with `vtk_iso.py sphere 256 0.7 --once` under
//   valgrind --tool=callgrind --collect-atstart=no
//     '--toggle-collect=vtkFlyingEdges3D::RequestData*' /usr/bin/python3 ...
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/support/cache_triangles.h"
#include "bench/support/iso_fields.h"
#include "display/draw_context.h"
#include "display/graphics_cache.h"
#include "display/structured/pipelines.h"
#include "display/structured/structured_drawing.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"

extern char** environ;

namespace {

constexpr unsigned kN = bench::kIsoNodes;
constexpr int kRounds = 5;

// One run of one side: elapsed and processor seconds, triangles drawn.
struct Run {
  double seconds = 0;
  double cpu = 0;
  double triangles = 0;
};
// The runs of each side by name ("sphere ours 1 thread", "gyroid
// vtkFlyingEdges3D-1thread", ...), in round order.
std::map<std::string, std::vector<Run>> g_runs;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Processor time of the whole process (all threads), seconds.
double process_cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

struct Volume {
  StructuredGrid* grid = nullptr;
  Field* field = nullptr;
  double iso = 0;
};

Volume make_volume(const std::string& kind) {
  Volume v;
  const bench::IsoField f = bench::iso_field(kind);
  bench::make_iso_volume(f, &v.grid, &v.field);
  v.iso = f.iso;
  return v;
}

void free_volume(Volume& v) {
  VMfree_field(v.field);
  VMfree_grid(v.grid);
  v = Volume{};
}

// The drawing state of every run: normals, no colours, recording into a
// graphics cache; one thread, or the two row workers and the check worker.
void set_drawing_state(bool one_thread) {
  g_graphicsCaching = 1;
  DrawContext context = DrawContext::begin();
  context.set_color_mode(1);
  context.set_normals(true);
  context.set_value_colors(false);
  quandor::display::testing::set_pipeline_rows_inline(one_thread);
}

// One drawing of ours into a new cache, as the first drawing of a display
// records (VTK's filter likewise fills new output arrays every run).
Run run_ours(const Volume& v, bool one_thread) {
  const IndexBlock block{0, kN - 1, 0, kN - 1, 0, kN - 1};
  set_drawing_state(one_thread);
  CacheChunk* cache = nullptr;
  VMcache_begin(&cache);
  Run r;
  const double c0 = process_cpu();
  const double t0 = now();
  VMdraw_isosurface(v.grid, v.field, v.field, &block, v.iso);
  r.seconds = now() - t0;
  r.cpu = process_cpu() - c0;
  VMcache_end();
  r.triangles = bench::recorded_triangles(cache);
  VMcache_free(cache);
  quandor::display::testing::set_pipeline_rows_inline(false);
  return r;
}

// VTK's filters in a Python process of their own that runs one filter
// update each time it is asked (vtk_iso.py --serve).
class Peer {
 public:
  Peer(const std::string& kind, double iso) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0) return;
    if (pipe(from_child) != 0) {
      close(to_child[0]);
      close(to_child[1]);
      return;
    }
    const std::string script = std::string(QUANDOR_SOURCE_DIR) + "/bench/display/vtk_iso.py";
    const std::string n = std::to_string(kN);
    char iso_text[32];
    std::snprintf(iso_text, sizeof iso_text, "%.17g", iso);
    std::vector<std::string> args = {"/usr/bin/python3", script, kind, n, iso_text, "--serve"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    const bool started = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    in_ = fdopen(to_child[1], "w");
    out_ = fdopen(from_child[0], "r");
    if (!started) pid_ = -1;
    char word[64];
    ready_ = pid_ > 0 && in_ && out_ && std::fscanf(out_, "%63s", word) == 1 && std::strcmp(word, "ready") == 0;
  }
  ~Peer() {
    if (in_) {
      std::fputs("\n", in_);
      std::fclose(in_);
    }
    if (out_) std::fclose(out_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // One update of `filter`; false when the peer does not answer.
  bool run(const char* filter, Run* r) {
    if (!ready_) return false;
    std::fprintf(in_, "%s\n", filter);
    std::fflush(in_);
    char name[64];
    if (std::fscanf(out_, "%63s %lf %lf %lf", name, &r->seconds, &r->triangles, &r->cpu) != 4 ||
        std::strcmp(name, filter) != 0) {
      ready_ = false;
      return false;
    }
    return true;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  bool ready_ = false;
};

constexpr const char* kOne = "ours 1 thread";
constexpr const char* kTwo = "ours 2 workers";
constexpr const char* kFeOne = "vtkFlyingEdges3D-1thread";
constexpr const char* kFeThreads = "vtkFlyingEdges3D-threads";
constexpr const char* kMc = "vtkMarchingCubes";

// The rounds of one field: a round not counted, then kRounds.
void run_field(const std::string& kind) {
  Volume v = make_volume(kind);
  Peer peer(kind, v.iso);
  for (int round = -1; round < kRounds; ++round) {
    auto keep = [&](const char* name, const Run& r) {
      if (round >= 0) g_runs[kind + " " + name].push_back(r);
    };
    keep(kOne, run_ours(v, true));
    Run p;
    if (peer.run(kFeOne, &p)) keep(kFeOne, p);
    keep(kTwo, run_ours(v, false));
    if (peer.run(kFeThreads, &p)) keep(kFeThreads, p);
    if (peer.run(kMc, &p)) keep(kMc, p);
  }
  free_volume(v);
}

double median(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  const std::size_t n = x.size();
  return n % 2 ? x[n / 2] : 0.5 * (x[n / 2 - 1] + x[n / 2]);
}

std::vector<double> column(const std::vector<Run>& runs, double Run::*what) {
  std::vector<double> x;
  for (const Run& r : runs) x.push_back(r.*what);
  return x;
}

std::string spread(const std::vector<double>& x, double scale) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f..%.1f", scale * *std::min_element(x.begin(), x.end()),
                scale * *std::max_element(x.begin(), x.end()));
  return text;
}

// One ratio line: peer / ours of the medians, and the range of the rounds'
// own ratios (elapsed time, or processor time with `cpu`).
void ratio_line(const std::string& kind, const char* ours, const char* peer, bool cpu) {
  const auto& o = g_runs[kind + " " + ours];
  const auto& p = g_runs[kind + " " + peer];
  if (o.empty() || o.size() != p.size()) return;
  double Run::*what = cpu ? &Run::cpu : &Run::seconds;
  std::vector<double> each;
  for (std::size_t i = 0; i < o.size(); ++i) each.push_back((p[i].*what) / (o[i].*what));
  const double m = median(column(p, what)) / median(column(o, what));
  std::printf("  %-7s %-15s vs %-26s %6.2f   (rounds %.2f..%.2f)\n", kind.c_str(), ours, peer, m,
              *std::min_element(each.begin(), each.end()), *std::max_element(each.begin(), each.end()));
}

// One pass with callgrind collecting around the drawing (all threads).
int run_once(const std::string& kind, bool one_thread, bool fresh, int passes) {
  Volume v = make_volume(kind);
  const IndexBlock block{0, kN - 1, 0, kN - 1, 0, kN - 1};
  set_drawing_state(one_thread);
  CacheChunk* cache = nullptr;
  for (int pass = 0; pass <= passes; ++pass) {
    if (pass >= 1 && fresh) {
      VMcache_free(cache);
      cache = nullptr;
    }
    VMcache_begin(&cache);
    if (pass >= 1) CALLGRIND_START_INSTRUMENTATION;
    const long f0 = minor_faults();
    const double c0 = process_cpu();
    const double t0 = now();
    VMdraw_isosurface(v.grid, v.field, v.field, &block, v.iso);
    const double t = now() - t0;
    const double cpu = process_cpu() - c0;
    const long faults = minor_faults() - f0;
    if (pass >= 1) CALLGRIND_STOP_INSTRUMENTATION;
    VMcache_end();
    if (pass >= 1)
      std::printf("%s %s: %.1f ms, processor %.1f ms, %ld page faults, %.0f triangles\n", kind.c_str(),
                  one_thread ? "1 thread" : "2 workers", t * 1e3, cpu * 1e3, faults, bench::recorded_triangles(cache));
  }
  VMcache_free(cache);
  free_volume(v);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--once") {
    bool one_thread = false, fresh = false;
    int passes = 1;
    for (int a = 3; a < argc; ++a) {
      one_thread = one_thread || std::string(argv[a]) == "--inline";
      fresh = fresh || std::string(argv[a]) == "--fresh";
      if (std::string(argv[a]) == "--passes" && a + 1 < argc) passes = std::max(1, std::atoi(argv[++a]));
    }
    return run_once(argv[2], one_thread, fresh, passes);
  }
  signal(SIGPIPE, SIG_IGN);  // a peer that ended is seen by its missing answers
  for (const char* kind : {"sphere", "gyroid"}) run_field(kind);

  const double cells = double(kN - 1) * (kN - 1) * (kN - 1);
  std::printf("\nmedian of %d alternating runs (spread: fastest..slowest)\n", kRounds);
  std::printf("%-38s %9s %14s %12s %12s %14s %16s %16s\n", "run", "ms", "processor ms", "triangles", "Mcells/s",
              "Mtriangles/s", "ms spread", "processor spread");
  for (const auto& [name, runs] : g_runs) {
    if (runs.empty()) continue;
    const auto seconds = column(runs, &Run::seconds), cpu = column(runs, &Run::cpu);
    const double t = median(seconds);
    std::printf("%-38s %9.1f %14.1f %12.0f %12.1f %14.2f %16s %16s\n", name.c_str(), t * 1e3, median(cpu) * 1e3,
                runs.back().triangles, cells / t / 1e6, runs.back().triangles / t / 1e6, spread(seconds, 1e3).c_str(),
                spread(cpu, 1e3).c_str());
  }
  std::printf("\nspeed ratios, elapsed time (peer / ours; above 1: ours faster)\n");
  for (const char* kind : {"sphere", "gyroid"})
    for (const char* ours : {kOne, kTwo})
      for (const char* peer : {kMc, kFeOne, kFeThreads}) ratio_line(kind, ours, peer, false);
  std::printf("\none thread, processor time (peer / ours; above 1: ours faster)\n");
  for (const char* kind : {"sphere", "gyroid"})
    for (const char* peer : {kMc, kFeOne}) ratio_line(kind, kOne, peer, true);
  return 0;
}
