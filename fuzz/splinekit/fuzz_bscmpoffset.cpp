// Fuzz target of the composite (curve chain) offset. The input is an
// optional first line "M right fillet rm_loop closed uniform nx ny nz"
// (flags as numbers, the normal of the offset plane; any may be missing or
// non-finite), then 2 to 12 curves, each in the text form and each preceded
// by an optional line "K code distance". Curve i is moved so that it starts
// where curve i - 1 ends (the chain the routine expects); the closed flag is
// passed as read. Codes are taken as given between 50 and 54 (50 and 54 are
// refused), other numbers map onto 51..53. The offset runs with the tracked
// allocator at level 20, into caller arrays of exactly 2 x curves + 1
// entries each: a crash, an overrun, an overwritten guard, a block left
// behind, a changed tolerance table, a filled slot beyond the count, or a
// success on finite input whose pieces are not finite or do not connect
// (BStstcvcnct) aborts. A zero distance hands back copies of the chain as
// given, so there each piece must equal its curve instead: the connection
// test reads end poles, and an unclamped curve's end poles are not its end
// points. With the loops removed (rm_loop 1 or 2) and every curve offset by
// a constant distance (code 51), no sample of a piece may lie nearer a curve
// of the chain, seen along the normal, than the smaller of that curve's
// distance and the distance of the piece's own curve (the smallest distance
// for a piece put between curves), less the slack the offset allows.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "splinekit.h"
#include "fuzz/splinekit/curve_input.h"

namespace {

constexpr int kCmpMaxCurves = 12;
constexpr int kCmpMaxPoles = 60;

// The point of cv at the start (end = false) or end of its range; false when
// it cannot be evaluated or is not finite.
bool cmp_end_point(const TRVbsp_curve *cv, bool end, double p[3]) {
  double ev[1][3];
  BSrc rc = 0;
  BScveval(cv, end ? cv->knots[cv->num_poles] : cv->knots[cv->order - 1], 0, ev, &rc);
  if (rc != 0) return false;
  for (int k = 0; k < 3; ++k) p[k] = ev[0][k];
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Moves cv by v (weighted poles move by weight x v).
void cmp_translate(TRVbsp_curve *cv, const double v[3]) {
  for (TRVlong i = 0; i < cv->num_poles; ++i) {
    const double w = cv->rational ? cv->weights[i] : 1.0;
    for (int k = 0; k < 3; ++k) cv->poles[3 * i + k] += w * v[k];
  }
}

// Whether b is a copy of a: order, poles, knots and weights bit for bit.
bool cmp_same_curve(const TRVbsp_curve *a, const TRVbsp_curve *b) {
  if (a->order != b->order || a->num_poles != b->num_poles || a->num_knots != b->num_knots ||
      (a->rational != 0) != (b->rational != 0))
    return false;
  const auto same = [](const double *x, const double *y, TRVlong n) {
    return n == 0 || std::memcmp(x, y, static_cast<size_t>(n) * sizeof(double)) == 0;
  };
  return same(a->poles, b->poles, 3 * a->num_poles) && same(a->knots, b->knots, a->num_knots) &&
         (!a->rational || same(a->weights, b->weights, a->num_poles));
}

int cmp_code(double v) {
  if (!std::isfinite(v)) return 51;
  const long c = static_cast<long>(std::fmod(v, 1e6));
  if (c >= 50 && c <= 54) return static_cast<int>(c);
  return 51 + static_cast<int>(std::labs(c) % 3);
}

// Distance from p to cv seen along the unit normal n (the component along n
// dropped), from samples of every non-empty span refined by golden-section
// search about the sampled local minima within twice the best. Every value
// is that of a point of the curve, so it is never below the true distance:
// a point found nearer than a distance is nearer.
double cmp_plane_dist(const TRVbsp_curve *cv, const double p[3], const double n[3]) {
  auto f = [&](double u) {
    double ev[1][3];
    BSrc rc = 0;
    BScveval(cv, u, 0, ev, &rc);
    if (rc != 0) return 1e300;
    double v[3] = {ev[0][0] - p[0], ev[0][1] - p[1], ev[0][2] - p[2]};
    const double along = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
    for (int k = 0; k < 3; ++k) v[k] -= along * n[k];
    const double d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return std::isfinite(d) ? d : 1e300;
  };
  constexpr int kPerSpan = 32;
  std::vector<double> us;
  for (TRVlong q = cv->order - 1; q < cv->num_poles; ++q) {
    const double a = cv->knots[q], b = cv->knots[q + 1];
    if (!(b > a)) continue;
    for (int i = us.empty() ? 0 : 1; i <= kPerSpan; ++i) us.push_back(a + (b - a) * i / kPerSpan);
  }
  if (us.empty()) return f(cv->knots[cv->order - 1]);
  return splinekit_fuzz::least_over_samples(us, f, true);
}

// Whether every sample of the pieces (16 over each non-empty span's range,
// at most 64 a piece) keeps its distance from every curve of the chain: dist
// holds each curve's distance (length), own the one of each piece; the
// rounding of the coordinates is allowed for.
bool cmp_keeps_distance(TRVbsp_curve *const *cvs, int num, const double *dist, TRVbsp_curve *const *off,
                        const int *table, int num_off, const double nor[3]) {
  const double len = std::sqrt(nor[0] * nor[0] + nor[1] * nor[1] + nor[2] * nor[2]);
  if (!(len > 0.0) || !std::isfinite(len)) return true;
  const double n[3] = {nor[0] / len, nor[1] / len, nor[2] / len};
  double dmin = HUGE_VAL, scale = 1.0;
  for (int j = 0; j < num; ++j) {
    dmin = std::min(dmin, dist[j]);
    const TRVbsp_curve *cv = cvs[j];
    for (TRVlong i = 0; i < 3 * cv->num_poles; ++i) {
      const double w = cv->rational ? cv->weights[i / 3] : 1.0;
      if (w != 0.0) scale = std::max(scale, std::fabs(cv->poles[i] / w));
    }
  }
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
  for (int k = 0; k < num_off; ++k) {
    const TRVbsp_curve *cv = off[k];
    const double own = table[k] >= 0 && table[k] < num ? dist[table[k]] : dmin;
    int spans = 0;
    for (TRVlong q = cv->order - 1; q < cv->num_poles; ++q) spans += cv->knots[q + 1] > cv->knots[q];
    const int per = std::max(1, std::min(16, 64 / std::max(1, spans)));
    for (TRVlong q = cv->order - 1; q < cv->num_poles; ++q) {
      const double a = cv->knots[q], b = cv->knots[q + 1];
      if (!(b > a)) continue;
      for (int i = 0; i <= per; ++i) {
        double ev[1][3];
        BSrc rc = 0;
        BScveval(cv, a + (b - a) * i / per, 0, ev, &rc);
        if (rc != 0) return false;
        for (int j = 0; j < num; ++j) {
          const double least = std::min(dist[j], own) - slack - 1e-9 * (scale + dist[j]);
          if (least > 0.0 && cmp_plane_dist(cvs[j], ev[0], n) < least) return false;
        }
      }
    }
  }
  return true;
}

std::array<double, BS_NUM_PARAMETERS> cmp_saved_table;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  splinekit_fuzz::make_lasting_state(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  BSdbglev = 20;
  BSdbginit();
  std::memcpy(cmp_saved_table.data(), BSparameters, sizeof BSparameters);
  FILE *fp = splinekit_fuzz::open_bytes(data, size);
  if (fp == nullptr) return 0;

  TRVshort right = 1, fillet = 0, rm_loop = 0, closed = 0, uniform = 0;
  double nor[3] = {0, 0, 1};
  char line[512];
  long pos = std::ftell(fp);
  if (std::fgets(line, sizeof line, fp) && line[0] == 'M') {
    double v[8];
    const int n = std::sscanf(line + 1, "%lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4],
                              &v[5], &v[6], &v[7]);
    auto flag = [&](int i) { return static_cast<TRVshort>(n > i && std::isfinite(v[i]) ? std::fmod(v[i], 4.0) : 0); };
    if (n >= 1) right = flag(0);
    fillet = flag(1);
    rm_loop = flag(2);
    closed = flag(3);
    uniform = flag(4);
    if (n >= 8) nor[0] = v[5], nor[1] = v[6], nor[2] = v[7];
  } else {
    std::fseek(fp, pos, SEEK_SET);
  }

  TRVbsp_curve *cvs[kCmpMaxCurves] = {};
  int codes[kCmpMaxCurves];
  double dist[kCmpMaxCurves];
  int num = 0;
  bool finite = std::isfinite(nor[0]) && std::isfinite(nor[1]) && std::isfinite(nor[2]);
  BSrc rc = 0, frc = 0;
  while (num < kCmpMaxCurves) {
    codes[num] = 51;
    dist[num] = 0.5;
    pos = std::ftell(fp);
    if (!std::fgets(line, sizeof line, fp)) break;
    if (line[0] == 'K') {
      double v[2];
      const int n = std::sscanf(line + 1, "%lf %lf", &v[0], &v[1]);
      if (n >= 1) codes[num] = cmp_code(v[0]);
      if (n >= 2) dist[num] = v[1];
    } else {
      std::fseek(fp, pos, SEEK_SET);
    }
    TRVbsp_curve *cv = nullptr;
    rc = 0;
    BSreadcv(fp, &cv, &rc);
    if (rc != 0 || cv->order < 1 || cv->order > 16 || cv->num_poles < 1 || cv->num_poles > kCmpMaxPoles ||
        cv->num_boundaries != 0) {
      if (cv) BSfreecv(&frc, cv);
      break;
    }
    finite = finite && splinekit_fuzz::finite_record(cv) && std::isfinite(dist[num]);
    if (num > 0) {
      double e[3], s[3];
      if (cmp_end_point(cvs[num - 1], true, e) && cmp_end_point(cv, false, s)) {
        const double v[3] = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
        cmp_translate(cv, v);
      }
    }
    cvs[num++] = cv;
  }

  if (num >= 2) {
    const int room = 2 * num + 1;
    std::unique_ptr<TRVbsp_curve *[]> off(new TRVbsp_curve *[room]), loops(new TRVbsp_curve *[room]);
    std::unique_ptr<int[]> table(new int[room]), numcvs_lp(new int[room]), loop_table(new int[room]);
    for (int i = 0; i < room; ++i) {
      off[i] = reinterpret_cast<TRVbsp_curve *>(1);  // the call sets every slot
      loops[i] = nullptr;
      table[i] = numcvs_lp[i] = loop_table[i] = 0;
    }
    int num_off = 0, num_loops = 0;
    rc = 0;
    BScmpcvoffl(num, cvs, right, nor, dist, uniform, codes, fillet, rm_loop, closed, &num_off, off.get(),
                table.get(), &num_loops, numcvs_lp.get(), loops.get(), loop_table.get(), &rc);
    if (num_off < 0 || num_off > room || num_loops < 0 || num_loops > room) std::abort();
    for (int i = 0; i < room; ++i)
      if (off[i] == reinterpret_cast<TRVbsp_curve *>(1)) std::abort();
    for (int i = num_off; i < room; ++i)
      if (off[i] != nullptr) std::abort();
    if (rc == 0) {
      for (int i = 0; i < num_off; ++i)
        if (off[i] == nullptr || table[i] >= num) std::abort();
      // A zero distance: the pieces are copies of the curves. A negative
      // one offsets to the other side, so it is no zero distance.
      const double dist_tol = BSparameters[1];
      bool zero = uniform != 0 ? std::fabs(dist[0]) < dist_tol : true;
      for (int i = 0; uniform == 0 && i < num; ++i) zero = zero && std::fabs(dist[i]) <= dist_tol;
      if (zero) {
        if (num_off != num) std::abort();
        for (int i = 0; i < num; ++i)
          if (table[i] != i || !cmp_same_curve(cvs[i], off[i])) std::abort();
      } else if (finite) {
        for (int i = 0; i < num_off; ++i)
          if (!splinekit_fuzz::finite_record(off[i])) std::abort();
        std::unique_ptr<int[]> ogr(new int[3 * num_off + 3]);
        std::unique_ptr<TRVpoint[]> pts(new TRVpoint[num_off + 1]);
        int numpts = 0;
        BSrc crc = 0;
        // A closed chain's offset that the removal of near stretches cut
        // open (its ends farther apart than twice the slack the offset
        // allows) is tested as open.
        bool closes = closed != 0;
        if (closes && num_off > 0 && (rm_loop == 1 || rm_loop == 2)) {
          double e[3], b[3];
          const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
          if (cmp_end_point(off[num_off - 1], true, e) && cmp_end_point(off[0], false, b))
            closes = std::sqrt((e[0] - b[0]) * (e[0] - b[0]) + (e[1] - b[1]) * (e[1] - b[1]) +
                               (e[2] - b[2]) * (e[2] - b[2])) <= 2.0 * slack;
        }
        BStstcvcnct(num_off, off.get(), closes ? 1 : 0, ogr.get(), &numpts, pts.get(), &crc);
        if (crc != 0 || numpts != 0) std::abort();
        bool constant = true;
        for (int i = 0; i < num; ++i) constant = constant && codes[uniform != 0 ? 0 : i] == 51;
        if ((rm_loop == 1 || rm_loop == 2) && constant) {
          double lengths[kCmpMaxCurves];
          for (int i = 0; i < num; ++i) lengths[i] = std::fabs(dist[uniform != 0 ? 0 : i]);
          if (!cmp_keeps_distance(cvs, num, lengths, off.get(), table.get(), num_off, nor)) std::abort();
        }
      }
    }
    for (int i = 0; i < room; ++i)
      if (off[i]) BSfreecv(&frc, off[i]);
    for (int i = 0; i < room; ++i)
      if (loops[i]) BSfreecv(&frc, loops[i]);
  }
  for (int i = 0; i < num; ++i) BSfreecv(&frc, cvs[i]);
  std::fclose(fp);
  if (BSlist_al.number != 0) std::abort();
  if (std::memcmp(cmp_saved_table.data(), BSparameters, sizeof BSparameters) != 0) std::abort();
  return 0;
}
