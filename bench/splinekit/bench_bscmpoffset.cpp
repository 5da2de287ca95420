// The offset of whole outlines against OpenCASCADE, side by side in one run:
// closed gears of lines and arcs (4 edges a tooth, concave corners at the
// roots) of 20 and of 200 edges, offset outward at one distance with sharp
// and with rounded corners and their loops removed (rm_loop 2), by
// BScmpcvoffl and by BRepOffsetAPI_MakeOffset on the same wire
// (GeomAbs_Intersection / GeomAbs_Arc). Printed per case: milliseconds per
// outline (CPU time, best of several runs; the peer's time includes building
// its wire), the ratio peer time / ours (above 1 when ours is faster), the
// output piece (edge) counts and the Hausdorff distance between the two
// results.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "tests/splinekit/composite/chain_occt.h"

#include "splinekit.h"
#include "bench/support/timing.h"

namespace {

void cmpbench_case(int teeth, double r_in, double r_out, double d, int fillet, int reps) {
  const auto segs = chainfx::gear(teeth, r_in, r_out);
  chainfx::Chain ch(segs);
  chainfx::CmpArgs a;
  a.right_side = 1;  // outward of a counter-clockwise outline
  a.dist = {d};
  a.fillet = static_cast<TRVshort>(fillet);
  a.rm_loop = 2;
  a.closed = 1;
  std::unique_ptr<chainfx::CmpResult> kept;
  const double ours_ms = bench::best_cpu_ms([&] {
    auto r = std::make_unique<chainfx::CmpResult>(ch.n());
    chainfx::run_cmp(ch, a, *r);
    kept = std::move(r);
  }, reps);
  chainfx::OccOffset occ;
  const double occ_ms = bench::best_cpu_ms([&] {
    occ = chainfx::occ_offset(chainfx::occ_wire(segs), d, fillet ? GeomAbs_Arc : GeomAbs_Intersection);
  }, reps);
  double h = -1.0;
  // The sampled distance grows with the square of the pieces: measured up
  // to a few hundred edges.
  if (kept->rc == 0 && occ.done && ch.n() <= 400) {
    chainfx::Sampled ours(chainfx::record_tracks(kept->off, kept->num), 24);
    chainfx::Sampled theirs(chainfx::occ_tracks(occ.shape), 48);
    h = chainfx::hausdorff(ours, theirs);
  }
  char name[64];
  std::snprintf(name, sizeof name, "%d edges, d %.2f, %s", ch.n(), d, fillet ? "rounded" : "sharp");
  std::printf("%-28s ours %9.3f ms %4d pieces rc %3d | OCCT MakeOffset %9.3f ms %4d edges%s | ratio %.2f | "
              "Hausdorff %.2e\n",
              name, ours_ms, kept->num, static_cast<int>(kept->rc), occ_ms, occ.edges, occ.done ? "" : " (failed)",
              occ_ms / std::max(ours_ms, 1e-6), h);
}

}  // namespace

// With an argument, only the outlines of that many edges (20, 200, 2000).
int main(int argc, char **argv) {
  const int only = argc > 1 ? std::atoi(argv[1]) : 0;
  if (only == 0 || only == 20)
    for (int fillet : {0, 1}) cmpbench_case(5, 2.0, 3.0, 0.2, fillet, 5);
  if (only == 0 || only == 200)
    for (int fillet : {0, 1}) cmpbench_case(50, 20.0, 21.0, 0.2, fillet, 3);
  // The growth with the edge count: ten times the edges of the case above.
  if (only == 0 || only == 2000)
    for (int fillet : {0, 1}) cmpbench_case(500, 200.0, 201.0, 0.2, fillet, 2);
  return 0;
}
