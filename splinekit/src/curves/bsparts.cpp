// Parts and deleted parts of curves (across the seam of a closed curve), and
// sets of curves made compatible: one order, one knot vector on [0, 1], one
// rationality.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "splinekit/internal/curveutil.h"
#include "splinekit.h"
#include "bs_curves.h"

using namespace splinekit;
using namespace splinekit::curves;

namespace {

// Rescales the knots in place and leaves the poles alone, so the geometry is unchanged but
// parameter values from before the call no longer apply to the curve.
bool normalise(TRVbsp_curve *cv, BSrc *rc) {
  return BSnorkts(rc, &cv->order, &cv->num_poles, cv->knots) != 0;
}

// The arc [b, tn] followed by [t0, a], joined into out.
bool across_seam(TRVbsp_curve *curve, double a, double b, TRVbsp_curve *out, BSrc *rc) {
  const int k = curve->order;
  const TRVlong n = curve->num_poles;
  TempCurve p1, p2;
  if (!p1.alloc(n, curve->rational, n + k, rc) || !p2.alloc(n, curve->rational, n + k, rc)) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  const double t0 = curve->knots[k - 1], tn = curve->knots[n];
  const TRVboolean plan = 1;
  // The piece ending at tn goes first, because the join runs from the end of its first curve to
  // the start of its second. BScomb2cvs shifts the second piece's knots to continue the first:
  // with a domain of [0, 1], a = 0.2 and b = 0.7, the [0, 0.2] piece follows on from 1. The result
  // is not normalised here; callers do that.
  if (!BSactivsplt(rc, curve, &b, &tn, &p1.cv, &plan)) return false;
  if (!BSactivsplt(rc, curve, &t0, &a, &p2.cv, &plan)) return false;
  BScomb2cvs(&p1.cv, &p2.cv, out, rc);
  return *rc == 0;
}

bool cut(TRVbsp_curve *curve, double a, double b, TRVbsp_curve *out, BSrc *rc) {
  const TRVboolean plan = 1;
  return BSactivsplt(rc, curve, &a, &b, out, &plan) != 0;
}

// Takes p and q in either order and includes both ends, so a par2 equal to par1 or par3 counts as
// lying between them.
bool between(double x, double p, double q) { return std::min(p, q) <= x && x <= std::max(p, q); }

}  // namespace

extern "C" {

// Extracts the part from par1 to par3. On a closed curve two arcs join these points and par2 picks
// the one that contains it; on an open curve par2 is ignored. Except for a part shrunk to a point,
// the result's knots are normalised.
TRVboolean BSpartofcv(BSrc *rc, TRVbsp_curve *curve, double par1, double par2, double par3,
                      TRVbsp_curve *pcurve) {
  RcScope status(rc, "BSpartofcv");
  if (!curve || !pcurve) return status.fail(BSNULL);
  null_weights(curve);
  double t = 0;
  if (!knot_tolerance(curve, &t, status.ptr())) return FALSE;
  const int k = curve->order;
  const double t0 = curve->knots[k - 1], tn = curve->knots[curve->num_poles];
  const bool closed = curve->phy_closed != 0;
  // Coinciding ends mean a single point on an open curve. On a closed curve they mean a point only
  // if par2 lies between them; with par1 = par3 = 0.5 and par2 = 0.8 the whole loop is wanted, and
  // the seam branch below builds it as [0.5, tn] followed by [t0, 0.5].
  if (std::fabs(par1 - par3) < t && (!closed || between(par2, par1, par3))) {
    double e[1][3];
    BScveval(curve, 0.5 * (par1 + par3), 0, e, status.ptr());
    if (status.failed()) return FALSE;
    BSptcvgen(e[0], curve->order, curve->rational, pcurve, status.ptr());
    return status.ok();
  }
  if (!closed) {
    if (!cut(curve, par1, par3, pcurve, status.ptr())) return FALSE;
  } else if ((par1 < par2 && par2 < par3) || (par3 < par2 && par2 < par1)) {
    if (!cut(curve, par1, par3, pcurve, status.ptr())) return FALSE;
  } else {
    // The wanted arc passes the seam. When one parameter already sits on the seam, one of the two
    // pieces would have no length, so a single cut replaces the join: on [0, 1], par1 = 0.3, par3
    // = 1 and par2 = 0.1 leave just [0, 0.3].
    const double a = std::min(par1, par3), b = std::max(par1, par3);
    if (std::fabs(b - tn) < t) {
      if (!cut(curve, t0, a, pcurve, status.ptr())) return FALSE;
    } else if (std::fabs(a - t0) < t) {
      if (!cut(curve, b, tn, pcurve, status.ptr())) return FALSE;
    } else if (!across_seam(curve, a, b, pcurve, status.ptr())) {
      return FALSE;
    }
  }
  return normalise(pcurve, status.ptr()) ? TRUE : FALSE;
}

// Removes the part between par1 and par3 and returns what remains. An open curve leaves one piece
// or two, a closed curve always one, with par2 marking the arc to remove. curve2 may be null
// unless two pieces result.
void BSpardelcv(TRVbsp_curve *curve, double par1, double par2, double par3, int *num_cv,
                TRVbsp_curve *curve1, TRVbsp_curve *curve2, BSrc *rc) {
  RcScope status(rc, "BSpardelcv");
  if (!curve || !num_cv || !curve1) {
    status.fail(BSNULL);
    return;
  }
  *num_cv = 1;
  null_weights(curve);
  double t = 0;
  if (!knot_tolerance(curve, &t, status.ptr())) return;
  const int k = curve->order;
  const double t0 = curve->knots[k - 1], tn = curve->knots[curve->num_poles];
  auto at = [&](double p, double q) { return std::fabs(p - q) < t; };
  // Rejects a deletion that removes nothing and one that spans the whole parameter range, in
  // either direction.
  if (at(par1, par3) || (at(par1, t0) && at(par3, tn)) || (at(par3, t0) && at(par1, tn))) {
    status.fail(BSINARG);
    return;
  }
  if (!curve->phy_closed) {
    bool ok;
    if (at(par1, t0)) {
      ok = cut(curve, par3, tn, curve1, status.ptr());
    } else if (at(par1, tn)) {
      ok = cut(curve, t0, par3, curve1, status.ptr());
    } else if (at(par3, t0)) {
      ok = cut(curve, par1, tn, curve1, status.ptr());
    } else if (at(par3, tn)) {
      ok = cut(curve, t0, par1, curve1, status.ptr());
    } else {
      if (!curve2) {
        status.fail(BSNULL);
        return;
      }
      // The deleted part lies strictly inside, so both ends survive: on [0, 1], par1 = 0.6 and
      // par3 = 0.2 give curve1 = [0, 0.2] and curve2 = [0.6, 1].
      const double a = std::min(par1, par3), b = std::max(par1, par3);
      *num_cv = 2;
      ok = cut(curve, t0, a, curve1, status.ptr()) && cut(curve, b, tn, curve2, status.ptr());
    }
    if (!ok) return;
  } else {
    // A par2 on either end of the part belongs to both arcs and cannot tell which one to delete.
    if (at(par2, par1) || at(par2, par3)) {
      status.fail(BSINARG);
      return;
    }
    const double a = std::min(par1, par3), b = std::max(par1, par3);
    // With par2 inside (a, b) that arc goes and the remainder runs through the seam; otherwise the
    // seam arc goes and [a, b] remains.
    if (a < par2 && par2 < b) {
      if (!across_seam(curve, a, b, curve1, status.ptr())) return;
    } else if (!cut(curve, a, b, curve1, status.ptr())) {
      return;
    }
  }
  if (!normalise(curve1, status.ptr())) return;
  if (*num_cv == 2) normalise(curve2, status.ptr());
}

// Fills cpcurves with new curves and leaves the inputs unchanged. On failure the copies made so
// far are not freed; they stay in cpcurves for the caller.
void BSmkcvscp(int num, TRVbsp_curve **curves, TRVbsp_curve **cpcurves, BSrc *rc) {
  RcScope status(rc, "BSmkcvscp");
  if (num < 2) {
    status.fail(BSINARG);
    return;
  }
  if (!curves || !cpcurves) {
    status.fail(BSNULL);
    return;
  }
  for (int i = 0; i < num; ++i) {
    cpcurves[i] = nullptr;
    if (!curves[i]) {
      status.fail(BSNULL);
      return;
    }
  }
  int order = 0;
  bool closed = true, rat = false, bezier = true;
  for (int i = 0; i < num; ++i) order = std::max<int>(order, curves[i]->order);
  for (int i = 0; i < num; ++i) {
    closed = closed && curves[i]->phy_closed;
    rat = rat || curves[i]->rational;
    bezier = bezier && curves[i]->num_poles <= order;
  }
  const TRVshort hd = static_cast<TRVshort>(order - 1);
  double tol = 0;
  bool have_tol = false;
  for (int i = 0; i < num; ++i) {
    const TRVbsp_curve *in = curves[i];
    BSalloccv(in->order, in->num_poles, in->rational, 0, &cpcurves[i], status.ptr());
    if (status.failed()) return;
    TRVbsp_curve *cv = cpcurves[i];
    if (!BScv_copy(status.ptr(), in, cv)) return;
    cv->num_boundaries = 0;
    // Dropping the unused array here keeps it from being lost when unit weights are attached
    // further down.
    if (!in->rational && cv->weights) {
      BSdbgfree(cv->weights);
      cv->weights = nullptr;
    }
    // Clamping and a common range come first, since knots of different curves can be compared only
    // on the same interval.
    if (!BScnvtomkt(status.ptr(), cv) || !normalise(cv, status.ptr())) return;
    if (cv->rational) {
      BSchgcvewts(cv, cv, status.ptr());
      if (status.failed()) return;
    }
    if (cv->order < order && !BSupthe_deg(status.ptr(), cv, &hd)) return;
    // This has to follow the degree elevation, which changes the pole count that sizes the array.
    // Poles are stored multiplied by their weights, so weights of 1 need no change to them.
    if (rat && !cv->rational) {
      double *w = alloc_doubles(cv->num_poles);
      if (!w) {
        status.fail(BSNOMEMORY);
        return;
      }
      for (TRVlong j = 0; j < cv->num_poles; ++j) w[j] = 1.0;
      cv->weights = w;
      cv->rational = 1;
    }
    cv->phy_closed = closed ? 1 : 0;
    cv->periodic = 0;
    if (!bezier) {
      double ti = 0;
      if (!knot_tolerance(cv, &ti, status.ptr())) return;
      // The smallest tolerance of the set is kept, so knots that are distinct in one curve are not
      // merged because of a coarser one.
      tol = have_tol ? std::min(tol, ti) : ti;
      have_tol = true;
    }
  }
  if (bezier) return;
  ScopedParameter knot_tol(BSTOLKNOT, tol);

  // Distinct knots and multiplicities of every curve.
  std::vector<std::vector<double>> dk(num);
  std::vector<std::vector<int>> mk(num);
  auto list = [&](int i) {
    TRVbsp_curve *cv = cpcurves[i];
    const int last = static_cast<int>(cv->num_poles - 1);
    // num_knots bounds the number of distinct knots; the lists are trimmed once the true count is
    // known. Any insertion makes them stale, so they must be rebuilt before further use.
    dk[i].assign(cv->num_knots, 0.0);
    mk[i].assign(cv->num_knots, 0);
    int cnt = 0;
    if (!BSgetmult(status.ptr(), &cv->order, &last, cv->knots, &cnt, dk[i].data(), mk[i].data()))
      return false;
    dk[i].resize(cnt);
    mk[i].resize(cnt);
    return true;
  };
  for (int i = 0; i < num; ++i)
    if (!list(i)) return;
  double gap = 1.0;
  for (int i = 0; i < num; ++i)
    for (size_t j = 1; j < dk[i].size(); ++j) gap = std::min(gap, dk[i][j] - dk[i][j - 1]);
  // Knots of equal index count as the same knot if they differ by at most a fifth of the smallest
  // span in the set. For 0, 0.5, 1 and 0, 0.55, 1 the gap is 0.45 and delta 0.09, so the
  // structures match and the knot becomes 0.525. With 0.7 in place of 0.55, delta is 0.06 and the
  // vectors are merged by insertion.
  const double delta = gap / 5.0;
  bool same_structure = true, same_knots = true, same_mults = true;
  for (int i = 1; i < num && same_structure; ++i) {
    if (dk[i].size() != dk[0].size()) {
      same_structure = false;
      break;
    }
    for (size_t j = 1; j + 1 < dk[i].size(); ++j) {
      const double d = std::fabs(dk[i][j] - dk[i - 1][j]);
      if (d > delta) same_structure = false;
      if (d >= tol) same_knots = false;
      if (mk[i][j] != mk[i - 1][j]) same_mults = false;
    }
  }
  if (same_structure) {
    if (!(same_knots && same_mults)) {
      for (int i = 0; i < num; ++i) {
        for (size_t j = 1; j + 1 < dk[i].size(); ++j) {
          // Interior knots are brought to multiplicity hd, the degree, before they move. Each span
          // is then a Bezier segment fixed by its own poles, so shifting a knot changes the
          // parametrisation but not the shape. A simple knot of a cubic gets two more copies.
          if (mk[i][j] >= hd) continue;
          const int add = hd - mk[i][j];
          const double u = dk[i][j];
          if (!BSadd_kt2r(status.ptr(), cpcurves[i], &u, &add, 0)) return;
        }
        if (!list(i)) return;
      }
    }
    // Each interior knot becomes the mean of its values over the curves.
    for (size_t j = 1; j + 1 < dk[0].size(); ++j) {
      double mean = 0;
      for (int i = 0; i < num; ++i) mean += dk[i][j];
      mean /= num;
      for (int i = 0; i < num; ++i) dk[i][j] = mean;
    }
    for (int i = 0; i < num; ++i) {
      int w = 0;
      for (size_t j = 0; j < dk[i].size(); ++j)
        for (int m = 0; m < mk[i][j]; ++m) cpcurves[i]->knots[w++] = dk[i][j];
    }
    return;
  }
  // Different structure: merge the knot vectors by insertion.
  std::vector<double> cand(num);
  std::vector<int> subs(num);
  // Knots before pos already agree in all curves. The scan starts at the first index after the
  // clamped start and ends once pos has reached the end knots of every curve.
  for (TRVlong pos = order;;) {
    bool any = false;
    for (int i = 0; i < num; ++i) {
      const TRVbsp_curve *cv = cpcurves[i];
      if (pos < cv->num_poles) {
        cand[i] = cv->knots[pos];
        any = true;
      } else {
        // A curve with no interior knots left offers its end knot, which sorts behind the interior
        // candidates of the others.
        cand[i] = cv->knots[cv->num_poles];
      }
    }
    if (!any) break;
    if (!BStagsort(status.ptr(), &num, cand.data(), subs.data())) return;
    std::vector<int> cluster{subs[0]};
    for (int j = 1; j < num; ++j) {
      // Each candidate is compared with its neighbour in sorted order, so a cluster can be wider
      // than tol: with tol = 0.001, the values 0.3, 0.3008 and 0.3016 form one cluster with mean
      // 0.3008.
      if (std::fabs(cand[subs[j]] - cand[subs[j - 1]]) < tol) cluster.push_back(subs[j]);
      else break;
    }
    double value = 0;
    for (int i : cluster) value += cand[i];
    value /= static_cast<double>(cluster.size());
    int M = 1;
    for (int i : cluster) {
      TRVbsp_curve *cv = cpcurves[i];
      int count = 0;
      while (count < hd && pos + count < cv->num_poles &&
             std::fabs(cv->knots[pos + count] - cand[i]) < tol) {
        // Existing copies take the shared value before insertion, so that curves which have the
        // knot and curves which receive it end up with identical numbers.
        cv->knots[pos + count] = value;
        ++count;
      }
      M = std::max(M, count);
    }
    for (int i = 0; i < num; ++i)
      if (!BSadd_kt(status.ptr(), cpcurves[i], &value, &M)) return;
    // The step relies on every curve now holding M copies of value from pos on. If one curve had
    // the knot twice and another once, M is 2, and a curve whose next knot was larger finds it two
    // places further along. M is at least 1, so the scan always advances.
    pos += M;
  }
}

}  // extern "C"
