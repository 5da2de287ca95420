// Resampling and extraction of a 256^3 float field against their peers,
// side by side in one run: mode 3 to 200^3 against scipy.ndimage.zoom
// (order 1) and vtkImageResample, mode 0 with step 2 against vtkExtractVOI
// with sample rate 2, and the extraction of a 128^3 block against
// vtkExtractVOI. Our times are the whole build of the new dataset (grid,
// coordinates, the value field and the coordinate fields), best of three;
// the peers are timed inside Python on the same values (resample_peers.py).
// Prints milliseconds and peer time / ours (goal: at least 1.0).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "analysis/ops/extract.h"
#include "analysis/ops/resample.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "bench/support/timing.h"

namespace {

constexpr unsigned kN = 256;
constexpr int kM = 200;
constexpr int kBlock = 128;

void drop_current() {
  Dataset* d = nullptr;
  int code = 0;
  VMget_current_dataset(&d, &code);
  VMfree_dataset(d);
}

}  // namespace

int main() {
  Workspace* ws = nullptr;
  int code = 0;
  VMcreate_workspace(&ws, nullptr);
  VMset_workspace(ws, &code);
  const float box[6] = {0, 1, 0, 1, 0, 1};
  const unsigned dims[3] = {kN, kN, kN};
  const int methods[3] = {kIndexDelta, kIndexDelta, kIndexDelta};
  StructuredGrid* g = nullptr;
  if (VMcreate_grid(&g, box, dims, methods) != kStatusSuccess) return 1;
  Field* f = nullptr;
  VMcreate_field(&f, g, 0, kNumberFloat32, 1, g->node_count);
  VMset_field_name(f, "value");
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(0, 1);
  auto* v = static_cast<float*>(f->values);
  for (int n = 0; n < g->node_count; ++n) v[n] = u(rng);
  Dataset* src = nullptr;
  VMcreate_dataset(&src, "source", nullptr, kGridStructured, g, 10, 0);
  src->fields[0] = f;
  VMadd_coordinate_fields_at(src, 1);

  const std::string file = "/tmp/bench_resample_" + std::to_string(::getpid()) + ".bin";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(static_cast<const char*>(f->values), std::streamsize(f->value_bytes));
  }
  std::map<std::string, double> peers;
  std::ostringstream cmd;
  cmd << "/usr/bin/python3 '" << QUANDOR_SOURCE_DIR << "/bench/analysis/resample_peers.py' '" << file << "' " << kN
      << " " << kM << " " << kBlock;
  if (FILE* p = ::popen(cmd.str().c_str(), "r")) {
    char name[64];
    double seconds;
    while (std::fscanf(p, "%63s %lf", name, &seconds) == 2) peers[name] = seconds;
    ::pclose(p);
  }
  std::remove(file.c_str());

  ResampleSettings& st = ResampleState();
  auto resample = [&](int mode, int factor) {
    SetResampleSource(st, src);
    SetResampleMode(st, mode);
    for (int a = 0; a < 3; ++a) st.factor[a] = factor;
    UpdateResampleCounts(st);
    if (BuildResampledDataset("resampled", st) != kStatusSuccess) std::fprintf(stderr, "resample failed\n");
    drop_current();
  };
  const double t_mode3 = bench::best_wall_seconds([&] { resample(kResampleNodeCount, kM); });
  const double t_mode0 = bench::best_wall_seconds([&] { resample(kResampleEveryNth, 2); });
  const int lo = (kN - kBlock) / 2, hi = lo + kBlock - 1;
  const double t_block = bench::best_wall_seconds([&] {
    if (ExtractSubVolume(src, {"block", nullptr, lo, hi, lo, hi, lo, hi}) != kStatusSuccess)
      std::fprintf(stderr, "extract failed\n");
    drop_current();
  });

  auto row = [&](const char* what, double ours, const char* peer) {
    const auto it = peers.find(peer);
    if (it == peers.end()) {
      std::printf("%-34s ours %8.1f ms   %-18s (not run)\n", what, ours * 1e3, peer);
      return;
    }
    std::printf("%-34s ours %8.1f ms   %-18s %8.1f ms   peer/ours %5.2f\n", what, ours * 1e3, peer,
                it->second * 1e3, it->second / ours);
  };
  std::printf("256^3 float field\n");
  row("mode 3 to 200^3", t_mode3, "scipy.zoom");
  row("mode 3 to 200^3", t_mode3, "vtkImageResample");
  row("mode 0 step 2", t_mode0, "vtkExtractVOI-2");
  row("extract 128^3 block", t_block, "vtkExtractVOI");
  VMset_workspace(nullptr, &code);
  return 0;
}
