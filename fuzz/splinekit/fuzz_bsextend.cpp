// Fuzz target of the curve extensions, conic extension and fillets. The input
// is an optional first line "P tx ty tz dist radius dx dy dz" (target point,
// length, radius, direction point; any may be non-finite) followed by one or
// two curves in the text form. Every routine runs on what was read, with the
// tracked allocator at level 20: a crash, an overwritten guard, a block left
// behind, a changed tolerance table or a non-finite input that is not
// refused with BSINARG aborts.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "splinekit.h"
#include "fuzz/splinekit/curve_input.h"

namespace {

constexpr int kMaxPoles = 200;

// A failed check: says which, then aborts.
[[noreturn]] void die(int line) {
  std::fprintf(stderr, "fuzz_bsextend: the check at line %d failed\n", line);
  std::abort();
}

// An output record with exactly the room a routine documents for its
// result (poles and weights, knots), each array its own block, so that a
// routine writing past it is caught.
struct Out {
  std::vector<double> p, k, w;
  TRVlong pole_room, knot_room;
  TRVbsp_curve cv{};
  Out(TRVlong poles, TRVlong knots)
      : p(3 * static_cast<size_t>(poles)), k(static_cast<size_t>(knots)), w(static_cast<size_t>(poles)),
        pole_room(poles), knot_room(knots) {
    reset();
  }
  void reset() {
    cv = TRVbsp_curve{};
    cv.poles = p.data();
    cv.knots = k.data();
    cv.weights = w.data();
  }
};

// Room of an output of `poles` poles of a curve of order `order`: a B-spline
// has num_poles + order knots.
Out room_for(TRVlong poles, TRVlong order) { return Out(poles, poles + order); }

volatile double g_sink;

// A result the routine reports as made: its record must lie within the
// room given and describe a B-spline; every value is read.
void check_made(BSrc rc, const Out &out) {
  if (rc != BSSUCCESS) return;
  const TRVbsp_curve &cv = out.cv;
  // The caller's arrays (a polynomial result may drop the weights).
  if (cv.poles != out.p.data() || cv.knots != out.k.data()) die(__LINE__);
  if (cv.weights != out.w.data() && (cv.rational || cv.weights != nullptr)) die(__LINE__);
  if (cv.order < 1 || cv.order > 16 || cv.num_poles < cv.order || cv.num_poles > out.pole_room ||
      cv.num_knots != cv.num_poles + cv.order || cv.num_knots > out.knot_room)
    die(__LINE__);
  double sum = 0.0;
  for (TRVlong i = 0; i < 3 * cv.num_poles; ++i) sum += cv.poles[i];
  for (TRVlong i = 0; i < cv.num_knots; ++i) sum += cv.knots[i];
  if (cv.rational)
    for (TRVlong i = 0; i < cv.num_poles; ++i) sum += cv.weights[i];
  g_sink = sum;
}

bool finite_curve(const TRVbsp_curve *cv) {
  for (TRVlong i = 0; i < 3 * cv->num_poles; ++i)
    if (!std::isfinite(cv->poles[i])) return false;
  for (TRVlong i = 0; i < cv->num_knots; ++i)
    if (!std::isfinite(cv->knots[i])) return false;
  if (cv->rational)
    for (TRVlong i = 0; i < cv->num_poles; ++i)
      if (!std::isfinite(cv->weights[i])) return false;
  return true;
}

bool finite3(const double *p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

std::array<double, BS_NUM_PARAMETERS> table;

void check_state() {
  if (std::memcmp(table.data(), BSparameters, sizeof BSparameters) != 0) die(__LINE__);
}

// A routine given a non-finite curve or point must refuse it.
void expect_refused(bool finite, BSrc rc) {
  if (!finite && rc != BSINARG) die(__LINE__);
}

void exercise(TRVbsp_curve *c1, TRVbsp_curve *c2, const double *target, double dist, double radius,
              const double *dir) {
  const TRVlong n = c1->num_poles, order = c1->order;
  const bool fin1 = finite_curve(c1);
  const bool fin_all = fin1 && finite3(target);
  BSrc rc = 0;

  if (c1->num_poles == c1->order) {
    // One span continued: 2 order - 1 poles at most.
    Out span = room_for(2 * order - 1, order);
    TRVshort side = dist < 0 ? 0 : 1;
    BSpoly_ext(&rc, c1, &side, &span.cv);
    expect_refused(fin1, rc);
    check_made(rc, span);
    span.reset();
    const int factor = std::isfinite(dist) ? static_cast<int>(std::fmin(std::fabs(dist), 50.0)) : 2;
    BSpolyextfc(c1, 1, factor, &span.cv, &rc);
    expect_refused(fin1, rc);
    if (factor < 1 && rc != BSINARG) die(__LINE__);
    check_made(rc, span);
  }
  if (c1->order >= 2 && c1->order <= 16 && fin1) {
    const double lo = c1->knots[c1->order - 1], hi = c1->knots[c1->num_poles];
    const double pa = dist < 0 ? lo - std::fmin(std::fabs(dist), 1e6) : hi + std::fmin(std::fabs(dist), 1e6);
    std::vector<double> p(3 * c1->num_poles), k(c1->num_knots);
    if (std::isfinite(pa)) {
      BSextpolcv1(3, c1->order, c1->num_poles, c1->poles, c1->knots, lo, hi, pa, p.data(), k.data(), &rc);
      // pa lies outside the range unless the distance is too small to move it.
      if (rc == BSSUCCESS) {
        double sum = 0.0;
        for (double v : p) sum += v;
        for (double v : k) sum += v;
        g_sink = sum;
      } else if (rc != BSINARG) {
        die(__LINE__);
      }
    }
  }
  // Rooms the routines document for their results.
  Out line_room = room_for(n + order - 1, order);   // BSlnxttpt, BSpolyxd0, BSpolxtdst0, BSpolyxtdst
  Out far_room = room_for(n + 46, order);           // BSpolyxt0, BSpolyxttpt
  Out &out = line_room;
  double end_pt[3] = {c1->poles[3 * (c1->num_poles - 1)], c1->poles[3 * (c1->num_poles - 1) + 1],
                      c1->poles[3 * (c1->num_poles - 1) + 2]};
  BSlnxttpt(&rc, c1, end_pt, target, &out.cv);
  expect_refused(fin_all && finite3(end_pt), rc);
  check_made(rc, out);
  out.reset();
  BSpolyxt0(&rc, c1, end_pt, target, &far_room.cv);
  expect_refused(fin_all && finite3(end_pt), rc);
  check_made(rc, far_room);
  far_room.reset();
  if (std::isfinite(dist)) {
    BSpolyxd0(c1, target, dist, &out.cv, &rc);
    expect_refused(fin_all, rc);
    check_made(rc, out);
    out.reset();
  }
  if (std::isfinite(dist)) {
    // Continuation of the whole curve to a parameter beyond either end, with
    // and without the turning-point test.
    const bool usable = c1->order >= 2 && c1->order <= 16 && c1->num_poles >= c1->order;
    const double lo = usable ? c1->knots[c1->order - 1] : 0.0;
    const double hi = usable ? c1->knots[c1->num_poles] : 1.0;
    const double span = std::isfinite(hi - lo) ? std::fmin(std::fabs(hi - lo), 1e6) : 1.0;
    const double reach = std::fmin(std::fabs(dist), 50.0) * (span > 0 ? span : 1.0);
    const double pa = dist < 0 ? lo - reach : hi + reach;
    for (TRVshort test = 0; test <= 1; ++test) {
      TRVbsp_curve *whole = nullptr;
      TRVshort turn = test;
      double reached = 0.0;
      BSextpolcv0(c1, std::isfinite(pa) ? pa : 2.0, &turn, &whole, &reached, &rc);
      expect_refused(fin1, rc);
      if (rc != 0 && whole) die(__LINE__);
      if (whole) {
        BSrc frc = 0;
        BSfreecv(&frc, whole);
      }
    }
    double added = 0.0;
    BSpolxtdst0(c1, target, dist, &out.cv, &added, &rc);
    expect_refused(fin_all, rc);
    check_made(rc, out);
    out.reset();
    BSpolyxtdst(c1, target, -std::fabs(dist), &out.cv, &rc);
    expect_refused(fin_all, rc);
    check_made(rc, out);
    out.reset();
  }
  BSpolyxttpt(&rc, c1, end_pt, target, &far_room.cv);
  expect_refused(fin_all && finite3(end_pt), rc);
  check_made(rc, far_room);
  far_room.reset();
  {
    // The curve as a distance law, and reshaped by moving its point at a
    // position taken from the length.
    const double pos[5] = {0.0, 0.25, 0.5, std::isfinite(dist) ? std::fabs(std::fmod(dist, 1.0)) : 0.7,
                           1.0};
    double vals[5];
    const bool usable = c1->order >= 2 && c1->num_poles >= c1->order;
    const double lo = usable ? c1->knots[c1->order - 1] : 0.0;
    const double hi = usable ? c1->knots[c1->num_poles] : 1.0;
    BSlawcvvals(c1, 0.0, 1.0, lo, hi, 5, pos, 0, vals, &rc);
    expect_refused(fin1, rc);
    const double u = lo + pos[3] * (hi - lo);
    TRVbsp_curve *moved = nullptr;
    BSmodshpcvg(c1, std::isfinite(u) ? u : 0.5, target, dist < 0, radius < 0, &moved, &rc);
    expect_refused(fin_all, rc);
    if (rc != 0 && moved) die(__LINE__);
    if (moved) {
      BSrc frc = 0;
      BSfreecv(&frc, moved);
    }
    const int np = static_cast<int>(c1->num_poles);
    std::vector<double> poly(3 * static_cast<size_t>(np));
    const int at = static_cast<int>(pos[3] * (np - 1));
    BSmodptslaw(np, c1->poles, at, target, dist < 0, radius < 0, radius > 1, poly.data(), &rc);
    expect_refused(fin_all, rc);
  }
  if (c2) {
    const int sides[2] = {dist < 0 ? 0 : 1, radius < 0 ? 0 : 1};
    Out x1 = room_for(n + 2 * (order - 1), order);
    Out x2 = room_for(c2->num_poles + 2 * (c2->order - 1), c2->order);
    BSpolyxcvcv(c1, c2, sides, &x1.cv, &x2.cv, &rc);
    expect_refused(fin1 && finite_curve(c2), rc);
    check_made(rc, x1);
    check_made(rc, x2);
  }
  if (c1->order == 3) {
    for (TRVshort stype = 6; stype <= 9; ++stype) {
      Out whole(n + 6, n + 9);  // BSconextend: num_poles + 6 poles and weights
      BSconextend(&rc, &stype, c1, &whole.cv);
      expect_refused(fin1, rc);
      check_made(rc, whole);
      if (std::isfinite(dist)) {
        Out longer(n + 9, n + 12);  // BScncxtdst
        const double mid = 0.5 * (c1->knots[2] + c1->knots[c1->num_poles]);
        BScncxtdst(stype, c1, dist, mid, &longer.cv, &rc);
        expect_refused(fin1, rc);
        // A usable result also comes with BSEXTSHORT.
        check_made(rc == BSEXTSHORT ? BSSUCCESS : rc, longer);
      }
    }
  }
  if (fin1 && std::isfinite(dist)) {
    const double base = c1->knots[c1->order - 1];
    const double d = std::fabs(dist);
    double q[3];
    BSptsdlcv(&rc, c1, &base, target, &d, q);
    expect_refused(finite3(target), rc);
    if (rc == BSSUCCESS) g_sink = q[0] + q[1] + q[2];
  }
  if (c2) {
    // A fillet record: 7 poles and weights, 10 knots.
    Out fillet(7, 10);
    double q[3], fpar[2];
    const double z2[3] = {c2->poles[0], c2->poles[1], c2->poles[2]};
    const bool fin_fillet = fin1 && finite_curve(c2) && finite3(dir) && finite3(z2) && finite3(end_pt) &&
                            std::isfinite(radius);
    BSfillet(&rc, c1, c2, end_pt, z2, dir, &radius, &fillet.cv, q, fpar);
    expect_refused(fin_fillet, rc);
    check_made(rc, fillet);
    if (rc == BSSUCCESS) g_sink = q[0] + q[1] + q[2] + fpar[0] + fpar[1];
    fillet.reset();
    const double view[3] = {0.0, 0.0, 1.0};
    BSfillet3d(c1, c2, radius, end_pt, z2, dir, view, &fillet.cv, &rc);
    // Non-finite input never gives a fillet.
    if (!fin_fillet && rc == BSSUCCESS) die(__LINE__);
    check_made(rc, fillet);
  }
  check_state();
}

bool acceptable(const TRVbsp_curve *cv) {
  return cv->order >= 1 && cv->order <= 16 && cv->num_poles >= 1 && cv->num_poles <= kMaxPoles &&
         cv->num_boundaries == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  splinekit_fuzz::make_lasting_state(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  BSdbglev = 20;
  BSdbginit();
  std::memcpy(table.data(), BSparameters, sizeof BSparameters);
  FILE *fp = splinekit_fuzz::open_bytes(data, size);
  if (fp == nullptr) return 0;
  double target[3] = {1.0, 1.0, 0.0}, dir[3] = {0.5, 0.5, 0.0};
  double dist = 0.5, radius = 0.1;
  char line[512];
  if (std::fgets(line, sizeof line, fp) && line[0] == 'P') {
    double v[8];
    const int n = std::sscanf(line + 1, "%lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3],
                              &v[4], &v[5], &v[6], &v[7]);
    if (n >= 3) target[0] = v[0], target[1] = v[1], target[2] = v[2];
    if (n >= 4) dist = v[3];
    if (n >= 5) radius = v[4];
    if (n >= 8) dir[0] = v[5], dir[1] = v[6], dir[2] = v[7];
  } else {
    std::rewind(fp);
  }
  TRVbsp_curve *c1 = nullptr, *c2 = nullptr;
  BSrc rc = 0, frc = 0;
  BSreadcv(fp, &c1, &rc);
  if (rc == 0 && acceptable(c1)) {
    BSrc rc2 = 0;
    BSreadcv(fp, &c2, &rc2);
    const bool two = rc2 == 0 && acceptable(c2);
    exercise(c1, two ? c2 : nullptr, target, dist, radius, dir);
  }
  if (c1) BSfreecv(&frc, c1);
  if (c2) BSfreecv(&frc, c2);
  std::fclose(fp);
  if (BSlist_al.number != 0) die(__LINE__);
  check_state();
  return 0;
}
