// The interpolation engine and its methods against closed forms, the edge
// cases of the engine, the mended faults, and 1 versus N threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gridding/interp/gridding.h"
#include "interp_support.h"
#include "model/matrix.h"
#include "gridding/interp/parallel.h"
#include "platform/sys/abort_flag.h"
#include "tests/support/scoped_affinity.h"

namespace {

using interp_test::Job;
using interp_test::Points;
using interp_test::random_points;
using interp_test::ZoneGrid;
namespace gs = gridding_status;

// Linear on purpose: the thin-plate fits carry a linear polynomial, so they must return this field
// exactly even between the samples. On the unit cube it runs from -2 at (0, 1, 0) to 3.5 at (1, 0,
// 1), so both signs occur.
double linear_field(double x, double y, double z) { return 1.0 + 2.0 * x - 3.0 * y + 0.5 * z; }

// Interleaves the separate coordinate arrays into the x, y, z triples that node_list takes. Node i
// then lies on point i, which lets a test compare results[i] with v[i] directly.
std::vector<double> xyz_of(const Points& p) {
  std::vector<double> out;
  for (int i = 0; i < p.size(); ++i) out.insert(out.end(), {p.x[i], p.y[i], p.z[i]});
  return out;
}

// A named closure of a table test. An ASSERT inside a check returns from that lambda alone, so one
// failing case ends early while the loop goes on to the next; the return type must stay void for
// that.
struct Case {
  std::string name;
  std::function<void()> check;
};

TEST(GriddingClosedForms, Table) {
  // Shared by the cases through reference captures. Each Job takes its own copy of the points, so
  // no run can change what a later case sees.
  const Points cloud = random_points(40, 11, linear_field);
  const std::vector<Case> cases = {
      {"points on nodes reproduce their values",
       [&] {
         for (int method : {1, 2, 3, 4, 5}) {
           Job j(cloud, method);
           j.job.param_a = 0.1;  // multiquadric smoothing
           // Only method 2 keeps the 0.1. The parameter means something else elsewhere: for method
           // 1 it scales the distance of the background value, as the inverse-distance case below
           // shows.
           if (method != 2) j.job.param_a = 0.0;
           j.node_list(xyz_of(cloud));
           ASSERT_EQ(j.run(), gs::kSuccess) << method;
           for (int i = 0; i < cloud.size(); ++i) EXPECT_NEAR(j.results[i], cloud.v[i], 1e-8) << method << " " << i;
         }
       }},
      {"splines reproduce linear fields",
       [&] {
         // Another seed than the cloud's, so the nodes fall between the samples and the test is of
         // interpolation, not of hitting points. probe.v already holds the expected values,
         // computed from the same field.
         const Points probe = random_points(30, 12, linear_field);
         for (int method : {4, 5}) {
           Job j(cloud, method);
           j.node_list(xyz_of(probe));
           ASSERT_EQ(j.run(), gs::kSuccess);
           for (int i = 0; i < probe.size(); ++i) EXPECT_NEAR(j.results[i], probe.v[i], 1e-8) << method;
         }
       }},
      {"one point: constant, Metric, Shepard give its value",
       [&] {
         Points one;
         one.add(0.3, 0.3, 0.3, 7.5);
         // With a single sample any normalised weighted mean is the sample's value wherever the
         // node lies. The weight is multiplied in and divided out again, hence the comparison that
         // allows a few units in the last place.
         for (int method : {0, 1, 3}) {
           Job j(one, method);
           j.lattice(3, 3, 3);
           ASSERT_EQ(j.run(), gs::kSuccess) << method;
           for (double r : j.results) EXPECT_DOUBLE_EQ(r, 7.5);
         }
       }},
      {"one point: Multiquadric and the splines refuse it with 28048",
       [&] {
         Points one;
         one.add(0.3, 0.3, 0.3, 2.5);
         for (int method : {2, 4, 5}) {
           Job j(one, method);
           j.lattice(3, 3, 3);
           EXPECT_EQ(j.run(), gs::kOnePointSpline) << method;
         }
       }},
      {"coincident points: 28070",
       [&] {
         Points two;
         // Same position, different values: no interpolant could honour both, so the run must end
         // with a status instead of choosing one.
         two.add(0.5, 0.5, 0.5, 1);
         two.add(0.5, 0.5, 0.5, 2);
         Job j(two, 1);
         j.lattice(2, 2, 2);
         EXPECT_EQ(j.run(), gs::kCoincident);
       }},
      {"nx = 1 puts the nodes on xmin",
       [&] {
         Job lat(cloud, 1), list(cloud, 1);
         lat.lattice(1, 3, 2);
         // The same six nodes written out in lattice order, x fastest and z slowest. Three nodes
         // in y are spaced 1 / (3 - 1) = 0.5 apart, two in z lie at 0 and 1, and the single x
         // would leave a divisor of 0, so it takes the lower bound. The results are compared
         // exactly.
         list.node_list({0, 0, 0, 0, 0.5, 0, 0, 1, 0, 0, 0, 1, 0, 0.5, 1, 0, 1, 1});
         ASSERT_EQ(lat.run(), gs::kSuccess);
         ASSERT_EQ(list.run(), gs::kSuccess);
         EXPECT_EQ(lat.results, list.results);
       }},
      {"local fits with 0 to 4 points",
       [&] {
         // Points around the centre, inside a search box of edge 0.2.
         const double pos[4][3] = {{0.47, 0.5, 0.5}, {0.53, 0.5, 0.5}, {0.5, 0.47, 0.52}, {0.5, 0.53, 0.46}};
         // Powers of two, so every subset has its own sum and a dropped or doubled point shows.
         // The means are 3 / 2 = 1.5 for two points, 7 / 3 for three and 15 / 4 = 3.75 for four.
         const double vals[4] = {1, 2, 4, 8};
         for (int m = 0; m <= 4; ++m) {
           Points p;
           // These two keep the job from being empty when m is 0, so that the run reaches the
           // search. Their value of 100 would pull a result far off if the search let one of them
           // in.
           p.add(0.0, 0.0, 0.0, 100.0);  // far outside every search box
           p.add(1.0, 1.0, 1.0, 100.0);
           for (int i = 0; i < m; ++i) p.add(pos[i][0], pos[i][1], pos[i][2], vals[i]);
           for (int method : {1, 4, 5}) {
             Job j(p, method);
             j.job.local_fit = 1;
             j.job.search_size[0] = j.job.search_size[1] = j.job.search_size[2] = 0.2;
             // Differs from the -999 the results are filled with, so the check for m = 0 tells a
             // node that was given the no-data value from one that was never written.
             j.job.no_data_value = -5.0;
             j.node_list({0.5, 0.5, 0.5});
             ASSERT_EQ(j.run(), gs::kSuccess);
             double sum = 0;
             for (int i = 0; i < m; ++i) sum += vals[i];
             // A local fit with one point gives that point's value for the splines too, although a
             // global spline fit on one point is refused. For two or more points method 1 is
             // checked only for its status, since its weights depend on the distances.
             if (m == 0) {
               EXPECT_EQ(j.results[0], -5.0);
             } else if (m == 1) {
               EXPECT_EQ(j.results[0], 1.0);
             } else if (method != 1) {
               EXPECT_NEAR(j.results[0], sum / m, 1e-6) << m;  // splines: the mean
             }
           }
         }
       }},
      {"clamps, also in the logarithmic domain",
       [&] {
         Points p;
         // The first lattice node lies on this point, so its value before clamping is -4 and the
         // result must be exactly the limit 0. The other nodes mix -4 and 3 and need only stay at
         // or above it.
         p.add(0, 0, 0, -4);
         p.add(1, 1, 1, 3);
         Job j(p, 1);
         j.job.clamp_low = 1;
         j.job.low_limit = 0.0;
         j.lattice(4, 4, 4);
         ASSERT_EQ(j.run(), gs::kSuccess);
         for (double r : j.results) EXPECT_GE(r, 0.0);
         EXPECT_EQ(j.results.front(), 0.0);
         Points q;
         q.add(0, 0, 0, 10);
         q.add(1, 1, 1, 1e4);
         Job k(q, 1);
         k.job.log_values = 1;
         k.job.clamp_high = 1;
         // The limit is given in the units of the input and converted along with the values. The
         // last node lies on the 1e4 point, log 4, and is cut to 3; the first lies on the 10
         // point, log 1, and passes unchanged.
         k.job.high_limit = 1000.0;  // compared as 3
         k.lattice(3, 3, 3);
         ASSERT_EQ(k.run(), gs::kSuccess);
         EXPECT_EQ(k.results.back(), 3.0);
         EXPECT_EQ(k.results.front(), 1.0);
       }},
      {"logarithms: 1 and below become 0",
       [&] {
         std::vector<double> v = {1.0, 0.5, -3.0, 10.0, 1000.0};
         // The two limits are converted in place by the same call, 1 to 0 and 100 to 2. Among the
         // values, 0.5 would have a negative logarithm and -3 none at all; both become 0.
         double lo = 1.0, hi = 100.0;
         VMlog10_values(5, v.data(), &lo, &hi);
         EXPECT_EQ(v, (std::vector<double>{0, 0, 0, 1, 3}));
         EXPECT_EQ(lo, 0.0);
         EXPECT_EQ(hi, 2.0);
       }},
      {"kind 4: 28066, nothing written",
       [&] {
         Job j(cloud, 1);
         j.node_list({0.5, 0.5, 0.5});
         // Set after node_list, which stores kind 3 itself. The results keep their -999 fill,
         // which is how the test sees that nothing was written.
         j.job.target_kind = 4;
         EXPECT_EQ(j.run(), gs::kBadTarget);
         EXPECT_EQ(j.results[0], -999.0);
       }},
      {"bucket cells per axis",
       [&] {
         // The counts follow the cube root rounded up and capped at 100: 9 has root 2.08 and gives
         // 3, 100 has 4.64 and gives 5, 5000000 has 171 and gives 100. The entry 8 has the exact
         // root 2 and must not be pushed up to 3.
         const int n[] = {8, 9, 100, 100000, 1000000, 5000000};
         const int k[] = {2, 3, 5, 47, 100, 100};
         for (int i = 0; i < 6; ++i) EXPECT_EQ(VMbucket_cells_per_axis(n[i]), k[i]) << n[i];
       }},
      {"Shepard ignores the power, Metric power 0 is the mean",
       [&] {
         // With power 0 each distance enters as d^0 = 1, so all points weigh the same at every
         // node. The two Shepard runs differ only in power and must agree exactly, not just
         // closely.
         Job s1(cloud, 3), s2(cloud, 3), m0(cloud, 1);
         s2.job.power = 5.0;
         m0.job.power = 0.0;
         for (Job* j : {&s1, &s2, &m0}) j->lattice(3, 2, 2);
         ASSERT_EQ(s1.run(), gs::kSuccess);
         ASSERT_EQ(s2.run(), gs::kSuccess);
         ASSERT_EQ(m0.run(), gs::kSuccess);
         EXPECT_EQ(s1.results, s2.results);
         double mean = 0;
         for (double v : cloud.v) mean += v;
         mean /= cloud.size();
         for (double r : m0.results) EXPECT_NEAR(r, mean, 1e-12);
       }},
      {"inverse-distance background",
       [&] {
         // Metric power 1 with a = 0.5, b = 10: one point at distance d
         // gives (v/d + 10/R) / (1/d + 1/R) with R = a * diagonal.
         Points p;
         // With d = 1 and R = 0.5 * sqrt(3) = 0.866, the result is (4 + 11.547) / (1 + 1.1547),
         // about 7.215. The diagonal is that of the unit target box; a single point spans none.
         p.add(0, 0, 0, 4);
         Job j(p, 1);
         j.job.power = 1.0;
         j.job.param_a = 0.5;
         j.job.param_b = 10.0;
         j.node_list({1, 0, 0});
         ASSERT_EQ(j.run(), gs::kSuccess);
         const double r = 0.5 * std::sqrt(3.0);
         EXPECT_NEAR(j.results[0], (4.0 + 10.0 / r) / (1.0 + 1.0 / r), 1e-12);
       }},
      {"multiquadric parameter above 1 becomes 1",
       [&] {
         Job j(cloud, 2);
         j.job.param_a = 2.5;
         j.node_list({0.5, 0.5, 0.5});
         ASSERT_EQ(j.run(), gs::kSuccess);
         // The engine writes the limited parameter back into the caller's job, so it is the job
         // and not the results that shows the limit.
         EXPECT_EQ(j.job.param_a, 1.0);
       }},
      {"automatic axis scaling keeps nodes on their points",
       [&] {
         Points p = random_points(20, 3, linear_field, 0.01);
         Job j(p, 3);
         // The box is 1 wide and 0.01 high, so z is stretched by 1 / 0.01 = 100. Points and nodes
         // must be scaled by the same arithmetic: a node that missed its point by one rounding
         // would get a blend of values, and the exact comparison below would fail.
         j.job.axis_scaling = 1;
         j.job.target_box[5] = 0.01;
         j.node_list(xyz_of(p));
         ASSERT_EQ(j.run(), gs::kSuccess);
         EXPECT_DOUBLE_EQ(j.job.axis_factor[2], 100.0);
         for (int i = 0; i < p.size(); ++i) EXPECT_EQ(j.results[i], p.v[i]);
       }},
      {"culling keeps the points inside the box",
       [&] {
         Points p;
         // The only point lies outside the unit box, so culling leaves none. That has its own
         // status, distinct from the one for a job that had no points to begin with.
         p.add(2, 2, 2, 1);
         Job j(p, 1);
         j.job.cull_to_box = 1;
         j.lattice(2, 2, 2);
         EXPECT_EQ(j.run(), gs::kNoPointsInBox);
         Job none(Points{}, 1);
         none.lattice(2, 2, 2);
         EXPECT_EQ(none.run(), gs::kNoPoints);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// Faults of the earlier engine, each with its sound behaviour.
TEST(GriddingFaults, Table) {
  const Points cloud = random_points(60, 21, linear_field);
  const std::vector<Case> cases = {
      {"the point box takes minima and maxima independently",
       [&] {
         // x and y fall from entry to entry, so each maximum is the first value and each minimum
         // the last; z is constant. The box is laid out as minimum and maximum per axis.
         const double x[] = {3, 2, 1}, y[] = {-1, -2, -3}, z[] = {5, 5, 5};
         double box[6];
         VMpoints_box(3, x, y, z, box);
         EXPECT_EQ(std::vector<double>(box, box + 6), (std::vector<double>{1, 3, -3, -1, 5, 5}));
         // With one point both bounds of an axis are that point's coordinate, giving a box of zero
         // extent. Only the first entry of each array may be read.
         VMpoints_box(1, x, y, z, box);
         EXPECT_EQ(std::vector<double>(box, box + 6), (std::vector<double>{3, 3, -1, -1, 5, 5}));
       }},
      {"misfit of logarithmic values compares with 10^v",
       [&] {
         Points p;
         p.add(0.5, 0.5, 0.5, 2.0);
         Job j(p, 0);
         j.job.check_misfit = 1;
         j.job.values_are_logs = 1;
         j.node_list({0.5, 0.5, 0.5});
         ASSERT_EQ(j.run(), gs::kSuccess);
         EXPECT_NEAR(j.job.misfit_max, 98.0, 1e-9);  // |2 - 100| / 100
       }},
      {"a kernel system beyond the memory budget: 28094",
       [&] {
         SetDenseSolveMemoryBudget(1 << 16);
         for (int method : {2, 4}) {
           Job j(cloud, method);
           j.lattice(2, 2, 2);
           EXPECT_EQ(j.run(), gs::kNoMemory) << method;
         }
         // The budget outlasts the jobs, so it is put back to 0 before other cases and tests run.
         // The loop above uses EXPECT, not ASSERT, so that a failure cannot skip this line.
         SetDenseSolveMemoryBudget(0);
       }},
      {"coplanar and collinear points fit the linear polynomial on their span",
       [&] {
         // Points on a horizontal plane, a tilted plane and a line, with
         // values linear along the set: the splines reproduce them exactly
         // there (the kernel part vanishes), with the full and the
         // projected solve.
         struct Flat {
           // Maps two free parameters onto the set and writes three coordinates to p. The lambdas
           // in the table capture nothing, which is what lets them convert to a plain function
           // pointer.
           const char* what;
           void (*place)(double u, double v, double* p);
         };
         const Flat sets[] = {
             {"horizontal plane", [](double u, double v, double* p) { p[0] = u, p[1] = v, p[2] = 0.5; }},
             {"tilted plane",
              [](double u, double v, double* p) { p[0] = u, p[1] = v, p[2] = 0.3 * u + 0.7 * v + 0.1; }},
             {"line", [](double u, double, double* p) { p[0] = u, p[1] = 2 * u - 1, p[2] = 0.25 - u; }},
         };
         // The coefficients of linear_field, taking a packed position so that it can be applied to
         // a placed point and to a slice of the node list alike.
         auto value = [](const double* p) { return 1.0 + 2.0 * p[0] - 3.0 * p[1] + 0.5 * p[2]; };
         // The two sizes lie on either side of 200 points, below which the spline system is solved
         // whole, so each set passes through both solves with both spline methods.
         for (const Flat& set : sets)
           for (int n : {30, 250})
             for (int method : {4, 5}) {
               SCOPED_TRACE(std::string(set.what) + " n " + std::to_string(n) + " method " + std::to_string(method));
               // Only x and y of the raw points are used, as u and v. Their z and values belong to
               // the cube and are replaced by the placed position and value(q).
               const Points raw = random_points(n, 5, linear_field);
               Points p;
               for (int i = 0; i < n; ++i) {
                 double q[3];
                 set.place(raw.x[i], raw.y[i], q);
                 p.add(q[0], q[1], q[2], value(q));
               }
               std::vector<double> nodes;
               // The probes are placed on the same set as the samples. Off a plane or line the
               // samples do not determine a linear polynomial, since many agree on the set and
               // differ elsewhere, so only there is the expected value known.
               const Points probe = random_points(40, 6, linear_field);
               for (int i = 0; i < probe.size(); ++i) {
                 double q[3];
                 set.place(probe.x[i], probe.y[i], q);
                 nodes.insert(nodes.end(), {q[0], q[1], q[2]});
               }
               Job j(p, method);
               j.node_list(nodes);
               ASSERT_EQ(j.run(), gs::kSuccess);
               for (int i = 0; i < probe.size(); ++i) EXPECT_NEAR(j.results[i], value(&nodes[3 * i]), 1e-9) << i;
             }
       }},
      {"non-finite coordinates or values are refused, naming the point",
       [&] {
         const double nan = std::nan(""), inf = HUGE_VAL;
         struct Bad {
           int index;
           int column;  // 0 x, 1 y, 2 z, 3 value
           double v;
         };
         // Covers the first and last index, every column, and NaN as well as both infinities. NaN
         // fails every comparison, so a plain range check would treat it differently from an
         // infinity.
         const Bad bads[] = {{0, 0, nan}, {150, 1, inf}, {299, 2, -inf}, {7, 3, nan}, {42, 3, -inf}};
         const Points many = random_points(300, 13, linear_field);
         for (int method = 0; method < kMethodCount; ++method)
           for (const Bad& b : bads) {
             SCOPED_TRACE("method " + std::to_string(method) + " point " + std::to_string(b.index));
             Points p = many;
             // Indexed by Bad::column. The pointers lead into p, the copy made for this entry, so
             // many stays finite for the next one.
             std::vector<double>* columns[4] = {&p.x, &p.y, &p.z, &p.v};
             (*columns[b.column])[static_cast<std::size_t>(b.index)] = b.v;
             for (int local : {0, 1}) {
               Job j(p, method);
               j.job.local_fit = local;
               j.job.search_size[0] = j.job.search_size[1] = j.job.search_size[2] = 0.4;
               j.lattice(5, 5, 5);
               EXPECT_EQ(j.run(), gs::kNonFinitePoint);
               // The point is named counting from 1, so entry 150 is reported as 151. That leaves
               // 0 free to mean that no point was refused.
               EXPECT_EQ(j.job.refused_point, b.index + 1);
               for (double r : j.results) EXPECT_EQ(r, -999.0);
             }
           }
         // A point matrix that makes every point NaN names the first one.
         Job t(many, 1);
         t.job.transform_points = 1;
         // Entries 0, 5, 10 and 15 are the diagonal of a 4 by 4 identity. The points themselves
         // are finite here, so the refusal shows that coordinates are checked after the
         // transformation too.
         for (int i = 0; i < 16; ++i) t.job.point_matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
         t.job.point_matrix[3] = std::nanf("");
         t.lattice(3, 3, 3);
         EXPECT_EQ(t.run(), gs::kNonFinitePoint);
         EXPECT_EQ(t.job.refused_point, 1);
         // A target box that is not finite is no target.
         Job box(many, 1);
         box.job.target_box[1] = inf;
         box.lattice(3, 3, 3);
         EXPECT_EQ(box.run(), gs::kBadTarget);
         // Finite input leaves no point named.
         Job good(many, 1);
         good.lattice(3, 3, 3);
         EXPECT_EQ(good.run(), gs::kSuccess);
         EXPECT_EQ(good.job.refused_point, 0);
       }},
      {"a target beyond the memory budget is refused before the fit",
       [&] {
         const char* saved = std::getenv("QUANDOR_MEMORY_BUDGET");
         // The text is copied because setenv may invalidate what getenv returned. From here on the
         // pointer serves only to tell whether the variable was set, so that the end of the case
         // can restore it or remove it.
         const std::string keep = saved ? saved : "";
         // The environment belongs to the whole process, so the checks up to the restoring step
         // use EXPECT: an ASSERT would leave the small budget in force for later tests.
         setenv("QUANDOR_MEMORY_BUDGET", "1M", 1);
         for (int kind : {1, 3}) {
           for (int threads : {1, 4}) {
             Job j(cloud, 1);
             j.job.thread_count = threads;
             if (kind == 1) {
               j.lattice(400, 400, 1);  // 1.2 MiB of results
             } else {
               // The 50000 results take 400000 bytes and would fit into 1M alone. The refusal
               // therefore depends on the node positions, three doubles each, being counted as
               // well.
               std::vector<double> xyz(3 * 50000, 0.5);  // 0.4 MiB of results, 1.2 MiB of positions
               j.node_list(xyz);
             }
             EXPECT_EQ(j.run(), gs::kNoMemory) << kind << " " << threads;
             EXPECT_EQ(j.results.front(), -999.0);
           }
         }
         // A target that fits runs.
         Job small(cloud, 1);
         small.job.thread_count = 4;
         // 10000 results of 8 bytes are 80000 bytes, well inside the budget, so the limit must not
         // refuse every threaded run.
         small.lattice(100, 100, 1);
         EXPECT_EQ(small.run(), gs::kSuccess);
         if (saved)
           setenv("QUANDOR_MEMORY_BUDGET", keep.c_str(), 1);
         else
           unsetenv("QUANDOR_MEMORY_BUDGET");
       }},
      {"node counts whose product leaves 32 bits are refused",
       [&] {
         Job j(cloud, 1);
         j.job.target_kind = 1;
         // 2000^3 is 8e9, which wraps to a negative number in 32 bits. The counts are set by hand
         // because lattice() would allocate the results; here results stays empty, so the refusal
         // has to come before any node is written.
         j.job.nx = j.job.ny = j.job.nz = 2000;
         EXPECT_EQ(j.run(), gs::kNoMemory);
         // The product (-1) * (-1) * 1 is 1 and looks valid, so testing the product alone is not
         // enough: each count has to be positive by itself.
         j.job.nx = j.job.ny = -1;
         j.job.nz = 1;
         EXPECT_EQ(j.run(), gs::kNoNodes);
       }},
      {"zoned fits refuse unusable zone grids and mismatched targets",
       [&] {
         // A valid 3 by 3 by 3 zone grid. The jobs below each break one condition: no zone field,
         // a node list as target, a lattice of 4 by 3 by 3, and a field whose count is 0.
         ZoneGrid zg(3, 3, 3, [](unsigned c, unsigned, unsigned) { return c < 1 ? 1 : 2; });
         Job missing(cloud, 1);
         missing.job.zoned = 1;
         missing.lattice(3, 3, 3);
         EXPECT_EQ(missing.run(), gs::kBadTarget);
         Job list(cloud, 1);
         list.job.zoned = 1;
         list.job.zone_field = zg.field;
         list.node_list({0.5, 0.5, 0.5});
         EXPECT_EQ(list.run(), gs::kBadTarget);
         Job other(cloud, 1);
         other.job.zoned = 1;
         other.job.zone_field = zg.field;
         other.lattice(4, 3, 3);
         EXPECT_EQ(other.run(), gs::kBadTarget);
         Field empty = *zg.field;
         empty.count = 0;
         Job e(cloud, 1);
         e.job.zoned = 1;
         e.job.zone_field = &empty;
         e.lattice(3, 3, 3);
         EXPECT_EQ(e.run(), gs::kBadTarget);
       }},
      {"a flat zone grid assigns zones",
       [&] {
         // One layer with zmax 0, so the zone grid has no extent in z and finding a point's cell
         // must not divide by it. Nodes at x = 0 and 0.5 are zone 1, the node at x = 1 is zone 2.
         ZoneGrid flat(3, 3, 1, [](unsigned c, unsigned, unsigned) { return c < 2 ? 1 : 2; }, 0.0f);
         Points p;
         p.add(0.1, 0.5, 0.0, 10);
         p.add(0.2, 0.4, 0.0, 10);
         p.add(0.95, 0.5, 0.0, 20);
         p.add(0.9, 0.1, 0.0, 20);
         Job j(p, 1);
         j.job.zoned = 1;
         j.job.zone_field = flat.field;
         j.job.target_box[5] = 0.0;
         j.lattice(3, 3, 1);
         ASSERT_EQ(j.run(), gs::kSuccess);
         // All points of a zone share one value, so any weighting within the zone gives exactly 10
         // or 20. A result in between would mean that points of the other zone took part.
         for (int n = 0; n < 9; ++n) EXPECT_NEAR(j.results[n], n % 3 < 2 ? 10.0 : 20.0, 1e-12) << n;
       }},
      {"the misfit check evaluates each point in its own zone",
       [&] {
         ZoneGrid zg(5, 5, 5, [](unsigned c, unsigned, unsigned) { return c < 3 ? 1 : 2; });
         Points p = random_points(50, 8, [](double x, double, double) { return x < 0.5 ? 10.0 : 20.0; });
         for (int i = 0; i < p.size(); ++i) {
           // The value was set from the old x, and the move keeps each point on its side of 0.5,
           // so it still fits. The zones change between the nodes at 0.5 and 0.75.
           if (std::fabs(p.x[i] - 0.5) < 0.15) p.x[i] = p.x[i] < 0.5 ? 0.2 : 0.9;  // clear of the zone border
         }
         Job j(p, 1);
         j.job.zoned = 1;
         j.job.zone_field = zg.field;
         j.job.check_misfit = 1;
         j.lattice(5, 5, 5);
         ASSERT_EQ(j.run(), gs::kSuccess);
         // Within a zone the data are constant and the misfit is zero up to rounding. Evaluating a
         // point with the samples of both zones would mix 10 and 20 and show at once.
         EXPECT_LT(j.job.misfit_max, 1e-9);
         for (int n = 0; n < 125; ++n) EXPECT_NEAR(j.results[n], n % 5 < 3 ? 10.0 : 20.0, 1e-12);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// The spline fits do not depend on the coordinates' scale: the same
// samples in storage units (1e5 for a few hundred feet) give the values of
// the unit cube, also for the systems of fewer than 200 points that are
// solved whole (whose condition estimate once refused them as singular at
// such coordinates).
TEST(GriddingSplines, TheScaleOfTheCoordinatesChangesNothing) {
  // Three of the sizes are below 200 points and are solved whole, the fourth is above, so both
  // ways of solving are compared across the scales.
  for (int method : {4, 5})
    for (int n : {12, 40, 150, 260}) {
      SCOPED_TRACE(std::to_string(method) + ", " + std::to_string(n) + " points");
      const Points unit = random_points(n, 41, [](double x, double y, double z) { return x + y * z + std::sin(3 * x); });
      const std::vector<double> probe = {0.5, 0.5, 0.5, 0.1, 0.9, 0.3, 0.77, 0.2, 0.6};
      Job small(unit, method);
      small.node_list(probe);
      ASSERT_EQ(small.run(), gs::kSuccess);
      for (double scale : {1e3, 1e5}) {
        Points big = unit;
        for (double& c : big.x) c *= scale;
        for (double& c : big.y) c *= scale;
        for (double& c : big.z) c *= scale;
        std::vector<double> at = probe;
        for (double& c : at) c *= scale;
        Job j(big, method);
        // The box grows with the points and nodes; its lower bounds are 0 and need no scaling. The
        // three must stay in proportion for the scaled job to be the same problem.
        for (int a = 0; a < 3; ++a) j.job.target_box[2 * a + 1] = scale;
        j.node_list(at);
        ASSERT_EQ(j.run(), gs::kSuccess) << scale;
        for (std::size_t i = 0; i < small.results.size(); ++i)
          EXPECT_NEAR(j.results[i], small.results[i], 1e-8 * (1 + std::fabs(small.results[i]))) << scale;
      }
    }
}

// 1 and N threads: the same results, statistics, status and progress calls.
int g_progress_calls = 0;
// The count starts at 0 and only rises, so -1 is never reached and no abort is requested. A test
// that sets it must put it back.
int g_abort_at = -1;
// Plays the user pressing Stop: on the chosen call it raises the abort flag that the engine reads.
// Counting calls rather than time makes the stopping place repeatable.
void count_progress() {
  if (++g_progress_calls == g_abort_at) g_abortRequested = 1;
}

struct RunResult {
  int status;
  std::vector<double> results;
  double stats[3];
  int progress_calls;
};

// Runs one job with the given codes. Kind 1 is a lattice, 2 the nodes of a structured grid and 3 a
// node list; fit 0 is global, 1 local and 2 zoned. grid is used for kind 2 only and zg for fit 2
// only, so other calls may pass a null grid.
RunResult run_with(const Points& pts, int method, int kind, int fit, int threads, const ZoneGrid& zg,
                   const StructuredGrid* grid) {
  Job j(pts, method);
  j.job.thread_count = threads;
  j.job.keep_statistics = 1;
  j.job.report_progress = 1;
  j.job.progress = count_progress;
  j.job.progress_interval = 7.0f;
  j.job.param_a = method == 2 ? 0.2 : 0.0;
  if (kind == 1) {
    j.lattice(12, 11, 10);
  } else if (kind == 2) {
    j.lattice(12, 11, 10);
    // lattice() sets kind 1, so the kind is changed afterwards. The call still serves to size the
    // results, 12 * 11 * 10 = 1320, to the grid's nodes.
    j.job.target_kind = 2;
    j.job.target_grid = grid;
  } else {
    std::vector<double> xyz;
    // 13, 17 and 19 share no factor, so the triples repeat only after 4199 nodes and these 1500
    // are all different. Neighbours in the list lie apart in space.
    for (int i = 0; i < 1500; ++i) xyz.insert(xyz.end(), {(i % 13) / 12.0, (i % 17) / 16.0, (i % 19) / 18.0});
    j.node_list(xyz);
  }
  if (fit == 1) {
    j.job.local_fit = 1;
    j.job.search_size[0] = j.job.search_size[1] = j.job.search_size[2] = 0.45;
  } else if (fit == 2) {
    j.job.zoned = 1;
    j.job.zone_field = zg.field;
  }
  g_progress_calls = 0;
  // The flag and the counter are global. They are cleared before the run so that an earlier one
  // cannot stop or inflate it, and the flag again afterwards so that an aborted run leaves nothing
  // behind.
  g_abortRequested = 0;
  RunResult r;
  r.status = j.run();
  r.results = j.results;
  r.stats[0] = j.job.result_min, r.stats[1] = j.job.result_max, r.stats[2] = j.job.result_sum;
  r.progress_calls = g_progress_calls;
  g_abortRequested = 0;
  return r;
}

TEST(GriddingThreads, OneAndManyThreadsAreBitIdentical) {
  const Points pts = random_points(150, 31, [](double x, double y, double z) { return std::sin(4 * x) + y * z; });
  // The dimensions match the lattice of run_with, which a zoned fit demands. The same grid also
  // serves as the target of kind 2.
  ZoneGrid zg(12, 11, 10, [](unsigned c, unsigned b, unsigned) { return c + b < 10 ? 3 : 7; });
  for (int method = 0; method < kMethodCount; ++method)
    for (int kind = 1; kind <= 3; ++kind)
      for (int fit = 0; fit < 3; ++fit) {
        if (fit == 2 && kind == 3) continue;  // a node list has no zones
        SCOPED_TRACE(std::to_string(method) + " kind " + std::to_string(kind) + " fit " + std::to_string(fit));
        const RunResult one = run_with(pts, method, kind, fit, 1, zg, zg.grid);
        ASSERT_EQ(one.status, gs::kSuccess);
        for (int threads : {3, 8}) {
          const RunResult many = run_with(pts, method, kind, fit, threads, zg, zg.grid);
          EXPECT_EQ(many.status, one.status);
          ASSERT_EQ(many.results.size(), one.results.size());
          // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal. The sizes are
          // asserted first so that the comparison cannot read past the shorter vector.
          EXPECT_EQ(std::memcmp(many.results.data(), one.results.data(), one.results.size() * sizeof(double)), 0);
          // The statistics include a sum, and floating-point sums depend on the order of addition.
          // Equal bits require the order to be the same whatever the thread count.
          EXPECT_EQ(std::memcmp(many.stats, one.stats, sizeof one.stats), 0);
          EXPECT_EQ(many.progress_calls, one.progress_calls);
        }
      }
}

// Global fits of more than 512 points factor their systems in tiles: one
// thread gives the same factor, and so the same values, as several.
TEST(GriddingThreads, LargeGlobalFitsAreBitIdenticalToo) {
  const Points pts = random_points(700, 33, [](double x, double y, double z) { return std::sin(4 * x) + y * z; });
  // Only fills the parameter: with a node list and a global fit neither the zones nor a target
  // grid is read.
  ZoneGrid zg(2, 2, 2, [](unsigned, unsigned, unsigned) { return 1; });
  for (int method : {2, 4}) {
    SCOPED_TRACE(method);
    const RunResult one = run_with(pts, method, 3, 0, 1, zg, nullptr);
    ASSERT_EQ(one.status, gs::kSuccess);
    const RunResult many = run_with(pts, method, 3, 0, 3, zg, nullptr);
    ASSERT_EQ(many.status, gs::kSuccess);
    EXPECT_EQ(std::memcmp(many.results.data(), one.results.data(), one.results.size() * sizeof(double)), 0);
  }
}

TEST(GriddingThreads, AbortEndsWith28435AfterTheSameNode) {
  const Points pts = random_points(100, 32, linear_field);
  ZoneGrid zg(12, 11, 10, [](unsigned, unsigned, unsigned) { return 1; });
  // Must be set before both runs and reset after them. run_with zeroes the call counter itself, so
  // each run stops at its own third call.
  g_abort_at = 3;
  const RunResult one = run_with(pts, 1, 1, 1, 1, zg, zg.grid);
  const RunResult many = run_with(pts, 1, 1, 1, 6, zg, zg.grid);
  g_abort_at = -1;
  EXPECT_EQ(one.status, gs::kAborted);
  EXPECT_EQ(many.status, gs::kAborted);
  EXPECT_EQ(one.progress_calls, 3);
  EXPECT_EQ(many.progress_calls, 3);
  // Compares the unwritten nodes as well, which hold -999. A thread that was ahead when the abort
  // came must not leave results beyond the node where one thread would have stopped.
  EXPECT_EQ(one.results, many.results);
  // Nodes after the aborting one are not written.
  EXPECT_EQ(one.results.back(), -999.0);
}

// "All processors" (thread count 0) are those the process may run on.
TEST(GriddingThreads, AllAreTheProcessorsTheProcessMayUse) {
  quandor::test::ScopedAffinity one(1);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(gridding_detail::resolve_threads(0), 1);
  // An explicit count is taken as given, even above the number of processors allowed.
  EXPECT_EQ(gridding_detail::resolve_threads(5), 5);
}

// A large global fit spends nearly all its time factoring its system: the
// factorisation reports how far it is (before any node) and hears Stop
// between its tile tasks, and following it changes no value.
struct FitWatch {
  int fit_calls = 0, node_calls = 0, calls_after_stop = 0;
  // A last of -1 lets a first report of 0 count as rising. The reports are fractions of the work,
  // so a stop_at of 2 is never reached and the run is only watched.
  double last = -1.0, stop_at = 2.0;
  bool monotone = true;
};
// The callbacks are plain functions without a context argument, so what they record has to live in
// a global. Assigning a fresh FitWatch starts each run anew.
FitWatch g_fit_watch;

// The order matters: the flag is read before it may be raised, so the call that requests the stop
// does not count as one after it, and done is compared with last before last is replaced.
void watch_fit(double done) {
  FitWatch& w = g_fit_watch;
  if (g_abortRequested.load()) ++w.calls_after_stop;
  ++w.fit_calls;
  if (done < w.last) w.monotone = false;
  w.last = done;
  if (done >= w.stop_at) g_abortRequested = 1;
}

void watch_nodes() { ++g_fit_watch.node_calls; }

TEST(GriddingFitProgress, TheFactorisationReportsAndHearsStop) {
  // 1300 points: the systems are factored in tiles (more than two of 256).
  const Points pts = random_points(1300, 37, [](double x, double y, double z) { return std::sin(4 * x) + y * z; });
  // Multiquadric on one thread, the thin-plate spline on four.
  for (const auto [method, threads] : {std::pair{2, 1}, std::pair{4, 4}}) {
    {
      SCOPED_TRACE("method " + std::to_string(method) + " threads " + std::to_string(threads));
      // Builds a new job for each run because the engine rewrites the points. Returning it by
      // value is fine since Job::run takes the data pointers only when it is called.
      auto job_of = [&](bool followed) {
        Job j(pts, method);
        j.lattice(7, 6, 5);
        j.job.thread_count = threads;
        if (followed) {
          j.job.report_progress = 1;
          j.job.progress = watch_nodes;
          j.job.fit_progress = watch_fit;
        }
        return j;
      };
      g_abortRequested = 0;
      Job plain = job_of(false);
      ASSERT_EQ(plain.run(), gs::kSuccess);
      g_fit_watch = FitWatch{};
      Job followed = job_of(true);
      ASSERT_EQ(followed.run(), gs::kSuccess);
      EXPECT_EQ(std::memcmp(followed.results.data(), plain.results.data(), plain.results.size() * sizeof(double)), 0);
      // The calling thread reports between its own tile tasks: alone it
      // reports every thousandth; beside three others, on a busy machine,
      // fewer (the others may take most tasks), but still while it factors.
      EXPECT_GT(g_fit_watch.fit_calls, threads == 1 ? 20 : 3);
      EXPECT_TRUE(g_fit_watch.monotone);
      // The reports have to run to nearly 1, so that the fraction covers the whole fit and not
      // just a part of it.
      EXPECT_GT(g_fit_watch.last, 0.9);
      EXPECT_GT(g_fit_watch.node_calls, 5);

      // Stop half-way through the factorisation (the kernel matrix is a few
      // percent of the fit's work): heard at once, no node evaluated.
      g_fit_watch = FitWatch{};
      // The report that reaches 0.5 raises the flag, and last keeps the fraction at which the fit
      // ended. The bounds of 0.1 and 0.9 leave room for coarse steps when other threads take most
      // tasks.
      g_fit_watch.stop_at = 0.5;
      Job stopped = job_of(true);
      EXPECT_EQ(stopped.run(), gs::kAborted);
      EXPECT_GT(g_fit_watch.last, 0.1);
      EXPECT_LT(g_fit_watch.last, 0.9);
      EXPECT_EQ(g_fit_watch.calls_after_stop, 0);
      // The stop comes before the fit is complete, so there are no coefficients to evaluate: no
      // node progress is reported and the results keep their fill.
      EXPECT_EQ(g_fit_watch.node_calls, 0);
      EXPECT_EQ(stopped.results.front(), -999.0);
      // Without this the flag would still be up for the next method, or for any later test that
      // does not clear it.
      g_abortRequested = 0;
    }
  }
}

}  // namespace
