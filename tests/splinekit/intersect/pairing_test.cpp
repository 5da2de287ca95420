// Bounds of the curve-surface span-patch pairing. The chord-height model
// asks for millions of parameters where a pole lies far from the others or
// the surface is large against the chord-height tolerance: the refined lists
// stop at the sample limit and the call ends with its answer or a capacity
// code (before, such inputs took tens of seconds and gigabytes, or ran out of
// memory). Coordinates so large that their rounding reaches dist_tol are
// refused with -2 before any sampling.
#include <cstdio>
#include <string>

#include "cut_fixture.h"
#include "splinekit/internal/intersect.h"

using namespace xtest;

namespace {

using PairingTest = IntersectTest;

// The first curve and the surface of a fuzz_bsintersect input (two curves
// and a surface in the text form).
struct CorpusInput {
  TRVbsp_curve *curve = nullptr, *second = nullptr;
  TRVbsp_surface *surf = nullptr;
  explicit CorpusInput(const char *name) {
    const std::string path = std::string(QUANDOR_SOURCE_DIR) + "/fuzz/corpus/bsintersect/" + name;
    FILE *fp = std::fopen(path.c_str(), "rb");
    EXPECT_NE(fp, nullptr) << path;
    if (!fp) return;
    BSrc rc = 0;
    BSreadcv(fp, &curve, &rc);
    EXPECT_EQ(rc, 0);
    if (rc == 0) BSreadcv(fp, &second, &rc);
    EXPECT_EQ(rc, 0);
    if (rc == 0) BSreadsf(fp, &surf, &rc);
    EXPECT_EQ(rc, 0);
    std::fclose(fp);
  }
  ~CorpusInput() {
    BSrc rc = 0;
    if (curve) BSfreecv(&rc, curve);
    if (second) BSfreecv(&rc, second);
    if (surf) BSfreesf(&rc, surf);
  }
  CorpusInput(const CorpusInput &) = delete;
  CorpusInput &operator=(const CorpusInput &) = delete;
};

// The paraboloid z = (x^2 + y^2) / (2 R) over [-L, L]^2 (x moved by shift),
// exact as one biquadratic patch, and a short straight quadratic along z
// through (x0 + shift, y0) that crosses it once, at t = 1.3 / 3.
struct Dome {
  std::unique_ptr<Surface> surf;
  Owned curve;
  P3 hit;
  Dome(double L, double R, double x0, double y0, double shift = 0.0) {
    std::vector<double> p;
    const double xs[3] = {-L, 0.0, L};
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        const double cx = i == 1 ? -L * L : L * L, cy = j == 1 ? -L * L : L * L;
        p.insert(p.end(), {xs[i] + shift, xs[j], (cx + cy) / (2 * R)});
      }
    surf = std::make_unique<Surface>(3, 3, std::vector<double>{0, 0, 0, 1, 1, 1},
                                     std::vector<double>{0, 0, 0, 1, 1, 1}, p);
    const double z = (x0 * x0 + y0 * y0) / (2 * R);
    hit = {x0 + shift, y0, z};
    curve = make(3, {0, 0, 0, 1, 1, 1}, {x0 + shift, y0, z - 1.3, x0 + shift, y0, z + 0.2, x0 + shift, y0, z + 1.7});
  }
};

struct Pairing {
  BSrc rc = -99;
  std::vector<P3> pts;
  splinekit::PairingWork work;
};

// The pairing over the whole ranges with caller arrays of eight entries.
Pairing run_pairing(TRVbsp_curve &cv, TRVbsp_surface &sf) {
  const double trng[2] = {cv.knots[cv.order - 1], cv.knots[cv.num_poles]};
  const double urng[2] = {sf.u_knots[sf.u_order - 1], sf.u_knots[sf.u_num_poles]};
  const double vrng[2] = {sf.v_knots[sf.v_order - 1], sf.v_knots[sf.v_num_poles]};
  TRVpoint ip[8];
  double tp[8], uv[8][2];
  int n = -1;
  TRVboolean alloc = 7;
  TRVpoint *xp = nullptr;
  double *xt = nullptr;
  double(*xuv)[2] = nullptr;
  Pairing r;
  const splinekit::SurfaceResults out{8, ip, tp, uv, &n, &alloc, &xp, &xt, &xuv};
  splinekit::cvsf_pairing(&cv, &sf, trng, urng, vrng, TRUE, out, &r.work, &r.rc);
  EXPECT_EQ(alloc, FALSE);
  for (int i = 0; r.rc == 0 && i < n; ++i) r.pts.push_back({ip[i][0], ip[i][1], ip[i][2]});
  return r;
}

}  // namespace

TEST_F(PairingTest, FarPoleRefinementStopsAtTheSampleLimit) {
  // A surface pole at 2e5 among poles within 5 of the origin: the candidate
  // table fills (44) on the limited lists.
  {
    CorpusInput in("far_surface_pole_2e5.txt");
    ASSERT_NE(in.surf, nullptr);
    const auto live = BSlist_al.number;
    const Pairing r = run_pairing(*in.curve, *in.surf);
    EXPECT_EQ(r.rc, BSCAPACITY);
    EXPECT_LE(r.work.passes, 3);
    EXPECT_GT(r.work.most_asked, splinekit::kPairingSampleLimit);
    EXPECT_LE(r.work.most_samples, splinekit::kPairingSampleLimit);
    EXPECT_EQ(surface_cut(*in.curve, *in.surf).rc, BSCAPACITY);
    EXPECT_EQ(BSlist_al.number, live);
  }
  // Domes wide against their radius ask for tens of millions of samples;
  // the limited lists still lead to the one crossing.
  struct Row {
    double L, R, x0, y0;
  } rows[] = {{1e6, 1e6, 300, -200}, {5e5, 5e5, 1000, 500}, {2e6, 2e6, 12345, -6789}};
  for (const Row &row : rows) {
    Dome d(row.L, row.R, row.x0, row.y0);
    const Pairing r = run_pairing(d.curve->cv, d.surf->sf);
    ASSERT_EQ(r.rc, 0) << row.L;
    EXPECT_LE(r.work.passes, 3);
    EXPECT_GT(r.work.most_asked, splinekit::kPairingSampleLimit) << row.L;
    EXPECT_LE(r.work.most_samples, splinekit::kPairingSampleLimit) << row.L;
    ASSERT_EQ(r.pts.size(), 1u) << row.L;
    EXPECT_LT(dist(r.pts[0].data(), d.hit.data()), BSparameters[BSTOLDIST]) << row.L;
    const SurfaceHits h = surface_cut(d.curve->cv, d.surf->sf);
    ASSERT_EQ(h.rc, 0);
    ASSERT_EQ(h.pts.size(), 1u);
    EXPECT_LT(dist(h.pts[0].data(), d.hit.data()), BSparameters[BSTOLDIST]) << row.L;
  }
}

TEST_F(PairingTest, CoordinatesTheToleranceCannotResolveAreRefused) {
  // A surface pole at 9.6e60: refused before any sampling.
  {
    CorpusInput in("far_surface_pole_9.6e60.txt");
    ASSERT_NE(in.surf, nullptr);
    const auto live = BSlist_al.number;
    const Pairing r = run_pairing(*in.curve, *in.surf);
    EXPECT_EQ(r.rc, BSINARG);
    EXPECT_EQ(r.work.passes, 0);
    const SurfaceHits h = surface_cut(*in.curve, *in.surf);
    EXPECT_EQ(h.rc, BSINARG);
    EXPECT_FALSE(h.allocated);
    EXPECT_TRUE(h.x_pointers_ok);
    EXPECT_EQ(BSlist_al.number, live);
  }
  // One small crossing moved along x: 64 units in the last place of 1e8
  // exceed the default dist_tol of 1e-6, those of 1e6 do not; with dist_tol
  // 1e-3 the crossing at 1e8 is found again.
  struct Row {
    double shift, dist_tol;
    BSrc rc;
  } rows[] = {{0, 1e-6, 0}, {1e6, 1e-6, 0}, {1e8, 1e-6, BSINARG}, {1e8, 1e-3, 0}, {-1e8, 1e-6, BSINARG}};
  const double saved[2] = {BSparameters[BSTOLDIST], BSparameters[BSTOLSQDIST]};
  for (const Row &row : rows) {
    BSparameters[BSTOLDIST] = row.dist_tol;
    BSparameters[BSTOLSQDIST] = row.dist_tol * row.dist_tol;
    Dome d(1.0, 2.0, 0.3, -0.2, row.shift);
    const SurfaceHits h = surface_cut(d.curve->cv, d.surf->sf);
    EXPECT_EQ(h.rc, row.rc) << row.shift << " " << row.dist_tol;
    if (h.rc == 0) {
      ASSERT_EQ(h.pts.size(), 1u) << row.shift;
      EXPECT_LT(dist(h.pts[0].data(), d.hit.data()), row.dist_tol) << row.shift;
    }
    BSparameters[BSTOLDIST] = saved[0];
    BSparameters[BSTOLSQDIST] = saved[1];
  }
}
