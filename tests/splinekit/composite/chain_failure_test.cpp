// The nth tracked allocation failing in the offset of a chain of curves: a
// memory code, every output slot null or a valid curve that the caller
// frees, no block left behind, the tolerance table intact.
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "splinekit.h"
#include "tests/splinekit/eval/eval_fixture.h"
#include "tests/support/fail_loop.h"

namespace {

// Runs the composite offset repeatedly under failing allocations, over chains that take different
// paths through it. Each test fills a ChfChain with curves and call options and passes it to
// chf_loop, which gives failtest::fail_each two callables. The first makes the call, checks and
// frees its results, and returns whether it succeeded; the second compares the block count,
// tolerance table and input poles with their state before the runs. A chain can therefore be used
// again with only its options changed.
Curve *chf_line(double x0, double y0, double x1, double y1) {
  return new Curve(2, {0, 0, 1, 1}, {x0, y0, 0, x1, y1, 0});
}
Curve *chf_arc(double cx, double cy, double r, double a0, double a1) {
  // The middle pole is where the end tangents meet, at radius r / cos(h) with weight cos(h). A
  // quarter arc of radius 1 about (3, 1) from -90 to 0 degrees gets it at (4, 0). The sweep must
  // stay below a half circle, where cos(h) reaches zero.
  const double h = 0.5 * (a1 - a0), w = std::cos(h), am = 0.5 * (a0 + a1), rm = r / w;
  return new Curve(3, {0, 0, 0, 1, 1, 1},
                      {cx + r * std::cos(a0), cy + r * std::sin(a0), 0, cx + rm * std::cos(am),
                       cy + rm * std::sin(am), 0, cx + r * std::cos(a1), cy + r * std::sin(a1), 0},
                      {1, w, 1});
}

struct ChfChain {
  std::vector<std::unique_ptr<Curve>> own;
  std::vector<TRVbsp_curve *> cvs;
  // With uniform set, dist and codes hold one entry; otherwise they hold one per curve, in chain
  // order.
  std::vector<double> dist;
  std::vector<int> codes;
  TRVshort right = 1, uniform = 1, fillet = 0, rm_loop = 0, closed = 1;
  void add(Curve *c) {
    own.emplace_back(c);
    // The record lives inside the heap-allocated Curve, so its address survives growth of own.
    cvs.push_back(&own.back()->cv);
  }
};

bool chf_memory_code(BSrc rc) { return rc == BSNOMEMORY || rc == BSNOSTKMEMORY; }

void chf_loop(const char *what, ChfChain &ch) {
  std::array<double, BS_NUM_PARAMETERS> saved{};
  std::memcpy(saved.data(), BSparameters, sizeof BSparameters);
  // The output arrays get 2n + 1 slots, so four curves give nine.
  const int n = static_cast<int>(ch.cvs.size()), cap = 2 * n + 1;
  std::vector<std::vector<double>> poles_before;
  for (auto *c : ch.cvs) poles_before.emplace_back(c->poles, c->poles + 3 * c->num_poles);
  int expected_num = -1;
  BSdbglev = 20;
  failtest::fail_each(what, failtest::nth_alloc(),
      [&] {
        BSdbginit();
        // The address 1 is neither null nor a curve, which exposes a slot the call never wrote.
        std::vector<TRVbsp_curve *> out(cap, reinterpret_cast<TRVbsp_curve *>(1)),
            loops(cap, nullptr);
        std::vector<int> table(cap), loop_table(cap), numcvs_lp(cap);
        int num = -1, num_loops = -1;
        // The call takes these arrays through non-const pointers, so each run gets fresh copies
        // and cannot affect the next.
        std::vector<double> d(ch.dist);
        std::vector<int> codes(ch.codes);
        double nor[3] = {0, 0, 1};
        BSrc rc = 0;
        BScmpcvoffl(n, ch.cvs.data(), ch.right, nor, d.data(), ch.uniform, codes.data(),
                    ch.fillet, ch.rm_loop, ch.closed, &num, out.data(), table.data(), &num_loops,
                    numcvs_lp.data(), loops.data(), loop_table.data(), &rc);
        EXPECT_TRUE(rc == 0 || chf_memory_code(rc)) << what << " rc " << rc;
        // Every slot is null or a curve of the caller's.
        BSrc f = 0;
        for (int i = 0; i < cap; ++i) {
          EXPECT_NE(out[i], reinterpret_cast<TRVbsp_curve *>(1)) << what << " slot " << i;
          // The expectation above does not stop the run, so the marker has to be excluded again
          // before it is dereferenced or freed.
          if (out[i] && out[i] != reinterpret_cast<TRVbsp_curve *>(1)) {
            // After success a curve may only stand below num. After a failure cap is added, which
            // lets it stand in any slot.
            EXPECT_LT(i, std::max(num, 0) + (rc == 0 ? 0 : cap)) << what;
            EXPECT_GE(out[i]->num_poles, 1) << what;
            // Freeing reports into f, so that rc still holds the result of the offset.
            BSfreecv(&f, out[i]);
          }
          if (loops[i]) BSfreecv(&f, loops[i]);
        }
        if (rc != 0) return false;
        // The first run that succeeds sets the piece count, and later successful runs must
        // reproduce it.
        if (expected_num < 0) expected_num = num;
        EXPECT_EQ(num, expected_num) << what;
        return true;
      },
      [&](long long n_run, bool, bool) {
        // The results have been freed by now, so a remaining block was left by the call itself.
        EXPECT_EQ(BSlist_al.number, 0) << what << ": blocks left after run " << n_run;
        for (int i = 0; i < BS_NUM_PARAMETERS; ++i)
          EXPECT_EQ(BSparameters[i], saved[i]) << "slot " << i;
        for (size_t i = 0; i < ch.cvs.size(); ++i)
          EXPECT_EQ(std::vector<double>(ch.cvs[i]->poles, ch.cvs[i]->poles + 3 * ch.cvs[i]->num_poles),
                    poles_before[i])
              << what << ": input changed";
      });
  BSdbglev = 0;
}

TEST(CmpChainFailureInjection, RectangleSharpRoundedAndInward) {
  ChfChain ch;
  ch.add(chf_line(0, 0, 4, 0));
  ch.add(chf_line(4, 0, 4, 2));
  ch.add(chf_line(4, 2, 0, 2));
  ch.add(chf_line(0, 2, 0, 0));
  ch.dist = {1};
  ch.codes = {51};
  chf_loop("rectangle outward sharp", ch);
  ch.fillet = 1;
  chf_loop("rectangle outward rounded", ch);
  ch.fillet = 0;
  ch.right = 0;
  // The inward distance is below half the height of 2, so a 3 by 1 rectangle remains.
  ch.dist = {0.5};
  ch.rm_loop = 2;
  chf_loop("rectangle inward, loops cut out", ch);
}

TEST(CmpChainFailureInjection, CornerArcsAndLoops) {
  ChfChain corner;
  corner.add(chf_line(0, 0, 3, 0));
  // The arc runs from (3, 0) to (4, 1), tangent to both lines, and code 52 below stands at its
  // index.
  corner.add(chf_arc(3, 1, 1, -M_PI / 2, 0));
  corner.add(chf_line(4, 1, 4, 4));
  corner.uniform = 0;
  corner.closed = 0;
  corner.dist = {1, 1, 1};
  corner.codes = {51, 52, 51};
  chf_loop("fillet arc moved with its corner", corner);

  ChfChain valley;
  // The small centre (10, yc) is sqrt(100 + 44) = 12 from both large centres, which equals 10 + 2,
  // so the arcs touch tangentially.
  const double yc = std::sqrt(44.0), ta = std::atan2(yc, 10.0);
  valley.add(chf_arc(0, 0, 10, M_PI / 2, ta));
  // Adding a full turn to both angles leaves the sweep unchanged: about 213.6 to 326.4 degrees,
  // through the bottom of the circle.
  valley.add(chf_arc(10, yc, 2, std::atan2(-yc, -10.0) + 2 * M_PI, std::atan2(-yc, 10.0) + 2 * M_PI));
  valley.add(chf_arc(20, 0, 10, M_PI - ta, M_PI / 2));
  valley.right = 0;
  valley.uniform = 0;
  valley.closed = 0;
  valley.dist = {0.5, 0.5, 0.5};
  valley.codes = {51, 52, 51};
  chf_loop("fillet arc rebuilt between curves", valley);

  ChfChain notch;
  notch.add(chf_line(0, 0, 4, 0));
  // The notch is 0.4 wide and the distance is 1, so its walls at x = 4 and 4.4 move to 5 and 3.4
  // and pass each other.
  notch.add(chf_line(4, 0, 4, -2));
  notch.add(chf_line(4, -2, 4.4, -2));
  notch.add(chf_line(4.4, -2, 4.4, 0));
  notch.add(chf_line(4.4, 0, 8, 0.5));
  notch.right = 0;
  notch.closed = 0;
  notch.dist = {1};
  notch.codes = {51};
  notch.rm_loop = 1;
  chf_loop("notch loop returned", notch);

  // A closed chain whose start is moved by cutting its first piece.
  ChfChain moved;
  const double P[5][2] = {{1.5291495293739614, 0.64574953309726746},
                          {0.055868847490236198, 1.5384444155930566},
                          {-3.0774432933352891, 0.51852669334520507},
                          {-4.6545290520306208, -0.80611574514107964},
                          {0.6733817780261333, -3.8675005588721159}};
  // The index wraps round, so the fifth line ends exactly on the first point.
  for (int i = 0; i < 5; ++i) moved.add(chf_line(P[i][0], P[i][1], P[(i + 1) % 5][0], P[(i + 1) % 5][1]));
  moved.right = 0;
  moved.uniform = 0;
  moved.fillet = 1;
  moved.dist = {1.5808801794728022, 4.4133485434451432, 5.1533213024972939, 3.6600442695114248,
                1.1840246150817411};
  moved.codes = {53, 51, 51, 51, 53};
  moved.rm_loop = 1;
  chf_loop("closed start moved by a cut", moved);
}

}  // namespace
