// Final answer of a two-curve intersection from its raw results: overlap
// pieces joined into chains, points covered by an overlap dropped (a point at
// a closed curve's seam takes the overlap's side of the seam), duplicate
// points dropped, points ordered along the caller's first curve, everything
// written through the result buffers.
#include <algorithm>
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

template <class T>
using Work = ScratchArray<T, 100>;

bool sort_by(int n, const double *values, int *subs, BSrc *rc) {
  if (n <= 0) return true;
  return BStagsort(rc, &n, values, subs) != 0;
}

// Whether raw points a and b, close together in space, are two crossings
// rather than one found twice: each curve passes them at points more than
// dist_tol apart (a curve passing twice through one point of the other
// gives one point), and the curves part by more than dist_tol between them
// (a small-angle crossing found at two places within its reach does not).
// Such are a branch crossed by two others a few dist_tol apart, the ends of
// a lens at a wide angle, or a crossing beside the point where a curve's
// end meets the other (a loop of one curve closing through that point).
// Points whose parameters agree within the knot tolerances on both curves
// are one; where only one parameter agrees so, the points tell (a curve
// running fast covers more than dist_tol within its knot tolerance). The
// curves end at their range ends: a foot beyond one is that end. A failed
// evaluation leaves them one point.
bool two_crossings(const TRVbsp_curve *cv0, const TRVbsp_curve *cv1, double knot_tol0, double knot_tol1,
                   const double *tpar0, const double *tpar1, int a, int b) {
  if (!(std::fabs(tpar0[a] - tpar0[b]) >= knot_tol0) && !(std::fabs(tpar1[a] - tpar1[b]) >= knot_tol1)) return false;
  const double dsq = splinekit::dist_sqtol();
  BSrc rc = 0;
  double p[3], q[3];
  splinekit::curve_point(cv0, tpar0[a], p, &rc);
  splinekit::curve_point(cv0, tpar0[b], q, &rc);
  if (rc != 0 || !(splinekit::dist3_sq(p, q) > dsq)) return false;
  splinekit::curve_point(cv1, tpar1[a], p, &rc);
  splinekit::curve_point(cv1, tpar1[b], q, &rc);
  if (rc != 0 || !(splinekit::dist3_sq(p, q) > dsq)) return false;
  const bool part = splinekit::curves_part(cv0, tpar0[a], tpar0[b], cv1, tpar1[a], tpar1[b], &rc, true);
  return rc == 0 && part;
}

// Whether the piece x stays within sqrt(dsq) of pt: its poles lie within
// (the piece lies in their hull), or each of its halves stays; a pole at an
// end (a point of the curve) beyond settles no, and past depth halvings the
// middle decides.
bool piece_stays(const splinekit::BezierPiece &x, const double *pt, double dsq, int depth) {
  bool all = true;
  for (int i = 0; i < x.n && all; ++i) all = splinekit::dist3_sq(x.p[i], pt) < dsq;
  if (all) return true;
  if (!(splinekit::dist3_sq(x.p[0], pt) < dsq) || !(splinekit::dist3_sq(x.p[x.n - 1], pt) < dsq)) return false;
  splinekit::BezierPiece left, right;
  splinekit::halve(x, &left, &right);
  if (depth == 0) return splinekit::dist3_sq(left.p[left.n - 1], pt) < dsq;
  return piece_stays(left, pt, dsq, depth - 1) && piece_stays(right, pt, dsq, depth - 1);
}

// Whether curve cv is at one place at parameters s and t, where its points
// lie within sqrt(dsq) of pt: the parameters agree within the knot
// tolerance, or the curve between them stays within sqrt(dsq) of pt
// (judged on the Bezier form of each span between them, so that a fast span
// that runs away and back between them is seen; on points a quarter, half
// and three quarters of the way where a weight is not positive). Where it
// leaves (a jump, a loop, or a stretch run elsewhere before the curve comes
// back) the two are different places of the curve that happen to meet at
// pt. A failed evaluation answers failed_answer.
bool one_place(const TRVbsp_curve *cv, double s, double t, double knot_tol, const double *pt, double dsq,
               bool failed_answer = false) {
  if (std::fabs(s - t) < knot_tol) return true;
  BSrc rc = 0;
  const double lo = std::fmin(s, t), hi = std::fmax(s, t);
  bool positive = true;
  for (TRVlong i = 0; cv->rational && i < cv->num_poles && positive; ++i) positive = cv->weights[i] > 0.0;
  if (!positive || !(hi > lo)) {
    for (int i = 1; i <= 3; ++i) {
      double q[3];
      splinekit::curve_point(cv, s + 0.25 * i * (t - s), q, &rc);
      if (rc != 0) return failed_answer;
      if (!(splinekit::dist3_sq(q, pt) < dsq)) return false;
    }
    return true;
  }
  // The spans from the one that holds lo (the first whose end lies beyond
  // it) to the one that holds hi.
  const double *first_end = std::upper_bound(cv->knots + cv->order, cv->knots + cv->num_poles + 1, lo);
  for (TRVlong j = std::max<TRVlong>(cv->order - 1, first_end - cv->knots - 1);
       j < cv->num_poles && cv->knots[j] < hi; ++j) {
    if (!(cv->knots[j + 1] > cv->knots[j]) || !(cv->knots[j + 1] > lo)) continue;
    splinekit::BezierPiece span, part;
    splinekit::span_piece(cv, static_cast<int>(j), &span);
    splinekit::part_piece(span, lo, hi, &part);
    if (!piece_stays(part, pt, dsq, 10)) return false;
  }
  return true;
}

// Whether both curves pass raw points a and b (within sqrt(dsq) of each
// other) on one branch each: each curve is at one place between them, seen
// from the middle of the two points. A curve that leaves the place between
// them (a loop, another part of the curve) passes it twice. A failed
// evaluation counts as one branch (the points stay one).
bool one_branch_each(const TRVbsp_curve *cv0, const TRVbsp_curve *cv1, double knot_tol0, double knot_tol1,
                     const TRVpoint *tpts, const double *tpar0, const double *tpar1, int a, int b, double dsq) {
  double mid[3];
  splinekit::midpoint(tpts[a], tpts[b], mid);
  return one_place(cv0, tpar0[a], tpar0[b], knot_tol0, mid, dsq, true) &&
         one_place(cv1, tpar1[a], tpar1[b], knot_tol1, mid, dsq, true);
}

// Whether raw points a and b lie within the reach of the meetings at both:
// dist_tol over the sine of the angle at which the curves meet there, the
// stretch along which two branches crossing at that angle stay within
// dist_tol of each other. Two crossings of the same branches farther apart
// than the reach of either (the ends of a short lens, at least one of them
// at a wide angle) are two. A failed evaluation answers yes.
bool within_reach(const TRVbsp_curve *cv0, const TRVbsp_curve *cv1, const TRVpoint *tpts, const double *tpar0,
                  const double *tpar1, int a, int b) {
  BSrc rc = 0;
  auto sine = [&](int i) {
    double e0[2][3], e1[2][3], x[3];
    BScveval(cv0, tpar0[i], 1, e0, &rc);
    BScveval(cv1, tpar1[i], 1, e1, &rc);
    splinekit::cross3(e0[1], e1[1], x);
    const double n = splinekit::norm3(e0[1]) * splinekit::norm3(e1[1]);
    return n > 0.0 ? splinekit::norm3(x) / n : 0.0;
  };
  const double widest = std::fmax(sine(a), sine(b));
  if (rc != 0) return true;
  const double reach = splinekit::dist_tol() / widest;
  return !(splinekit::dist3_sq(tpts[a], tpts[b]) > reach * reach);
}

// Whether the curves meet more closely at raw point a than at b: the
// distance between their points there is smaller by more than a hundredth
// of dist_tol. A failed evaluation answers no.
bool clearly_closer(const TRVbsp_curve *cv0, const TRVbsp_curve *cv1, const double *tpar0, const double *tpar1, int a,
                    int b) {
  BSrc rc = 0;
  auto gap = [&](int i) {
    double p[3], q[3];
    splinekit::curve_point(cv0, tpar0[i], p, &rc);
    splinekit::curve_point(cv1, tpar1[i], q, &rc);
    return std::sqrt(splinekit::dist3_sq(p, q));
  };
  const double ga = gap(a), gb = gap(b);
  return rc == 0 && ga < gb - 0.01 * splinekit::dist_tol();
}

}  // namespace

void splinekit::cvcv_sort(TRVbsp_curve *cv0, TRVbsp_curve *cv1, TRVboolean rem_dup, TRVboolean swapped_cvs,
                          double knot_tol0, double knot_tol1, int tnum_int, int tnum_over, TRVpoint *tpts,
                          double *tpar0, double *tpar1, TRVpoint *tover, double *tover0, double *tover1,
                          int num_in_pts, int num_in_over, TRVpoint *int_pts, double *par0, double *par1,
                          TRVpoint *end_pts, double *over0, double *over1, int *n_int, int *nover,
                          TRVboolean *out_pt_alloc, TRVboolean *out_over_alloc, TRVpoint **xint_pts,
                          double **xpar0, double **xpar1, TRVpoint **xend_pts, double **xover0,
                          double **xover1, bool one_curve, BSrc *rc, bool close_joins) {
  RcScope status(rc, "BScvcv_sort");
  const splinekit::ResultBuffers out{num_in_pts, num_in_over, int_pts, par0, par1, end_pts, over0,
                                     over1, n_int, nover, out_pt_alloc, out_over_alloc, xint_pts,
                                     xpar0, xpar1, xend_pts, xover0, xover1};
  const int np = tnum_int > 0 ? tnum_int : 0, nov = tnum_over > 0 ? tnum_over : 0;
  const double dist_tol = splinekit::dist_tol();
  const double dsq = splinekit::dist_sqtol() * ((cv0->order > 2 || cv1->order > 2) ? 10.0 : 1.0);
  const double coord_tol = 10.0 * dist_tol / std::sqrt(3.0);

  Work<char> keep(np);
  Work<int> pidx(np), cidx(np);
  Work<double> pval(np);
  Work<int> oidx(nov), chains(nov), lastp(nov);
  Work<double> oval(nov);
  if (!keep.ok() || !pidx.ok() || !cidx.ok() || !pval.ok() || !oidx.ok() || !chains.ok() || !lastp.ok() ||
      !oval.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int good = np;
  for (int i = 0; i < np; ++i) keep[i] = 1;

  // Chains of overlap pieces: a piece joins a chain when it starts where
  // the chain ends, at the same place of both curves (not where one curve
  // comes back to the same point), runs the same way relative to it on both
  // curves, and does not jump across the second curve's seam. The place is
  // judged in space even where the two parameters lie within the knot
  // tolerance: a fast span runs far within it, and a curve that turns back
  // there passes the same point twice. The chain before it is tried first,
  // then the earlier ones, latest first: where one curve runs back over a
  // stretch the pieces of two chains come in turns. With close_joins the
  // ends of the two pieces lie within dist_tol of each other and each curve
  // stays near the place where they meet between them, so that the joined
  // stretches keep within dist_tol of each other there.
  int nchain = 0;
  if (nov == 1) {
    chains[0] = 0;
    nchain = 1;
  } else if (nov > 1) {
    for (int p = 0; p < nov; ++p) oval[p] = tover0[2 * p];
    if (!sort_by(nov, oval.data(), oidx.data(), status.ptr())) return;
    const double range1 = splinekit::range_end(cv1) - splinekit::range_start(cv1);
    const double end_sq = close_joins ? splinekit::dist_sqtol() : dsq;
    // The distance from the next piece's first end point within which each
    // curve stays between the pieces. With close_joins: dist_tol less half
    // the distance of the two curves' points there (the end point is their
    // midpoint), so that what either curve runs between the pieces lies
    // within dist_tol of the other curve's point there. Otherwise dist_tol
    // beyond the gap between the chain's end point and the piece's first
    // one (at most the points' merge distance): a curve that runs farther
    // off between them (a short fold of one curve beside the other) makes
    // the two pieces two stretches.
    auto place_sq = [&](int c, int q) {
      if (!close_joins) {
        const double reach = dist_tol + std::sqrt(splinekit::dist3_sq(tover[2 * chains[c] + 1], tover[2 * q]));
        return std::fmin(dsq, reach * reach);
      }
      double p[3], r[3];
      BSrc prc = 0;
      splinekit::curve_point(cv0, tover0[2 * q], p, &prc);
      splinekit::curve_point(cv1, tover1[2 * q], r, &prc);
      const double reach = dist_tol - 0.5 * std::sqrt(splinekit::dist3_sq(p, r));
      return prc == 0 && reach > 0.0 ? reach * reach : 0.0;
    };
    auto joins = [&](int c, int q) {
      const int cur = chains[c], last = lastp[c];
      const double d0 = (tover0[2 * last + 1] - tover0[2 * last]) * (tover0[2 * q + 1] - tover0[2 * q]);
      const double d1 = (tover1[2 * last + 1] - tover1[2 * last]) * (tover1[2 * q + 1] - tover1[2 * q]);
      if (!(splinekit::dist3_sq(tover[2 * cur + 1], tover[2 * q]) < end_sq) ||
          !((d0 > 0.0 && d1 > 0.0) || (d0 < 0.0 && d1 < 0.0)) ||
          !(std::fabs(tover1[2 * cur + 1] - tover1[2 * q]) < range1))
        return false;
      // The piece starts where the chain ends on each curve or beyond it,
      // the way both run: one that starts back inside the chain's stretch
      // on a curve (two short folds of both curves side by side meet again
      // at one place) would leave the joined stretch running there and
      // back on that curve while its ends say it stands still or runs one
      // way.
      const double w0 = tover0[2 * last + 1] > tover0[2 * last] ? 1.0 : -1.0;
      const double w1 = tover1[2 * last + 1] > tover1[2 * last] ? 1.0 : -1.0;
      if (w0 * (tover0[2 * q] - tover0[2 * cur + 1]) < -knot_tol0 ||
          w1 * (tover1[2 * q] - tover1[2 * cur + 1]) < -knot_tol1)
        return false;
      // A curve that jumps by more than dist_tol where the chain ends and
      // the piece starts (the two sides of a break, which one knot value
      // names) ends the chain there: the stretch of a record runs across no
      // jump, however close its two sides lie.
      if (splinekit::jumps_between(cv0, tover0[2 * cur + 1], tover0[2 * q]) ||
          splinekit::jumps_between(cv1, tover1[2 * cur + 1], tover1[2 * q]))
        return false;
      const double near_sq = place_sq(c, q);
      if (!one_place(cv0, tover0[2 * cur + 1], tover0[2 * q], 0.0, tover[2 * q], near_sq) ||
          !one_place(cv1, tover1[2 * cur + 1], tover1[2 * q], 0.0, tover[2 * q], near_sq))
        return false;
      // The joined stretches keep within dist_tol of each other across the
      // gap between the pieces: what each curve runs there lies within
      // dist_tol of what the other runs (each staying within half of it of
      // the place settles it).
      const double half_sq = 0.25 * splinekit::dist_sqtol();
      if (close_joins || (one_place(cv0, tover0[2 * cur + 1], tover0[2 * q], 0.0, tover[2 * q], half_sq) &&
                          one_place(cv1, tover1[2 * cur + 1], tover1[2 * q], 0.0, tover[2 * q], half_sq)))
        return true;
      BSrc brc = 0;
      const int beyond = splinekit::stretch_beyond(cv0, tover0[2 * cur + 1], tover0[2 * q], cv1, tover1[2 * cur + 1],
                                                   tover1[2 * q], nullptr, &brc);
      return brc != 0 || beyond == 0;
    };
    chains[0] = lastp[0] = oidx[0];
    nchain = 1;
    for (int k = 1; k < nov; ++k) {
      const int q = oidx[k];
      int c = nchain - 1;
      while (c >= 0 && !joins(c, q)) --c;
      if (c >= 0) {
        const int cur = chains[c];
        splinekit::copy3(tover[2 * q + 1], tover[2 * cur + 1]);
        tover0[2 * cur + 1] = tover0[2 * q + 1];
        tover1[2 * cur + 1] = tover1[2 * q + 1];
        lastp[c] = q;
      } else {
        chains[nchain] = lastp[nchain] = q;
        ++nchain;
      }
    }
  }

  if (np > 1 && !sort_by(np, tpar0, pidx.data(), status.ptr())) return;
  if (np == 1) pidx[0] = 0;

  // Points that an overlap covers. Each chain looks at the points from its
  // start on the first curve (chains that share parameters there, where one
  // curve runs back over a stretch, each look at theirs).
  if (np > 0 && nchain > 0) {
    for (int c = 0; c < nchain; ++c) {
      const int ch = chains[c];
      const double s = tover0[2 * ch], e = tover0[2 * ch + 1];
      const double lo1 = std::fmin(tover1[2 * ch], tover1[2 * ch + 1]) - knot_tol1;
      const double hi1 = std::fmax(tover1[2 * ch], tover1[2 * ch + 1]) + knot_tol1;
      int i = static_cast<int>(std::lower_bound(pidx.data(), pidx.data() + np, s - knot_tol0,
                                                [&](int p, double v) { return tpar0[p] < v; }) -
                               pidx.data());
      while (i < np && tpar0[pidx[i]] <= e + knot_tol0) {
        const int p = pidx[i++];
        if (!keep[p]) continue;
        if (rem_dup || (tpar1[p] >= lo1 && tpar1[p] <= hi1)) {
          keep[p] = 0;
          --good;
        }
      }
    }
    TRVbsp_curve *curves[2] = {cv0, cv1};
    for (int which = 0; which < 2; ++which) {
      TRVbsp_curve *cv = curves[which];
      if (!cv->phy_closed) continue;
      double start_pt[3];
      splinekit::first_point(cv, start_pt);
      if (rem_dup) {
        int found = -1;
        for (int k = 0; k < np && found < 0; ++k)
          if (keep[pidx[k]] && splinekit::dist3_sq(tpts[pidx[k]], start_pt) < dsq) found = pidx[k];
        if (found < 0) continue;
        bool touches = false;
        for (int c = 0; c < nchain; ++c)
          for (int e = 0; e < 2; ++e)
            if (splinekit::dist3_sq(tover[2 * chains[c] + e], start_pt) < dsq) touches = true;
        if (touches) {
          keep[found] = 0;
          --good;
        }
      } else {
        const double st = splinekit::range_start(cv), en = splinekit::range_end(cv);
        const double ktol = which == 0 ? knot_tol0 : knot_tol1;
        double *ppar = which == 0 ? tpar0 : tpar1;
        const double *opar = which == 0 ? tover0 : tover1;
        for (int c = 0; c < nchain; ++c)
          for (int e = 0; e < 2; ++e) {
            const int entry = 2 * chains[c] + e;
            const double v = opar[entry];
            double side, opposite;
            if (std::fabs(v - st) < ktol) {
              side = st;
              opposite = en;
            } else if (std::fabs(v - en) < ktol) {
              side = en;
              opposite = st;
            } else {
              continue;
            }
            for (int p = 0; p < np; ++p)
              if (keep[p] && splinekit::dist3_sq(tpts[p], tover[entry]) < dsq &&
                  std::fabs(ppar[p] - opposite) < ktol)
                ppar[p] = side;
          }
      }
    }
  }

  // Duplicates: points in the order of their largest coordinate extent,
  // each compared with the following ones within the coordinate window.
  if (good > 1) {
    double mn[3], mx[3];
    const TRVlong count = np;
    if (!BSbx2(status.ptr(), &count, &tpts[0][0], nullptr, mn, mx)) return;
    int axis = 0;
    double longest = mx[0] - mn[0];
    if (mx[1] - mn[1] > longest) {
      axis = 1;
      longest = mx[1] - mn[1];
    }
    if (mx[2] - mn[2] > longest) axis = 2;
    for (int p = 0; p < np; ++p) pval[p] = tpts[p][axis];
    if (!sort_by(np, pval.data(), cidx.data(), status.ptr())) return;
    for (int a = 0; a < np; ++a) {
      const int pa = cidx[a];
      if (!keep[pa]) continue;
      for (int b = a + 1; b < np && pval[cidx[b]] - coord_tol <= pval[pa]; ++b) {
        const int pb = cidx[b];
        if (!keep[pb]) continue;
        const bool same = rem_dup ? splinekit::dist3_sq(tpts[pa], tpts[pb]) < dsq &&
                                        !two_crossings(cv0, cv1, knot_tol0, knot_tol1, tpar0, tpar1, pa, pb) &&
                                        (!one_curve ||
                                         (one_branch_each(cv0, cv1, knot_tol0, knot_tol1, tpts, tpar0, tpar1, pa,
                                                          pb, dsq) &&
                                          within_reach(cv0, cv1, tpts, tpar0, tpar1, pa, pb)))
                                  : (std::fabs(tpar0[pa] - tpar0[pb]) < knot_tol0 &&
                                     std::fabs(tpar1[pa] - tpar1[pb]) < knot_tol1);
        if (!same) continue;
        --good;
        // Of two points of one meeting of two branches of one curve, the
        // one where the branches meet more closely stands for it (an exact
        // crossing rather than the end of a span passing it within dist_tol,
        // which a stretch the branches run along together may take over).
        if (one_curve && clearly_closer(cv0, cv1, tpar0, tpar1, pb, pa)) {
          keep[pa] = 0;
          break;
        }
        keep[pb] = 0;
      }
    }
  }

  // Points out, ascending on the caller's first curve.
  if (good > 0) {
    const double *order_par = swapped_cvs ? tpar1 : tpar0;
    if (np > 1 && !sort_by(np, order_par, pidx.data(), status.ptr())) return;
    splinekit::ResultBuffers::Points dst{};
    const BSrc code = out.point_slots(good, &dst);
    if (code != BSSUCCESS) {
      status.fail(code);
      return;
    }
    int k = 0;
    for (int i = 0; i < np; ++i) {
      const int p = pidx[i];
      if (!keep[p]) continue;
      splinekit::copy3(tpts[p], dst.pts[k]);
      dst.par0[k] = tpar0[p];
      dst.par1[k] = tpar1[p];
      ++k;
    }
  }

  // Overlaps out, each ascending on the caller's first curve.
  if (nchain > 0) {
    splinekit::ResultBuffers::Overlaps dst{};
    const BSrc code = out.overlap_slots(nchain, &dst);
    if (code != BSSUCCESS) {
      status.fail(code);
      return;
    }
    const double *caller0 = swapped_cvs ? tover1 : tover0;
    for (int c = 0; c < nchain; ++c) {
      const int ch = chains[c];
      const bool reverse = !(caller0[2 * ch + 1] > caller0[2 * ch]);
      for (int e = 0; e < 2; ++e) {
        const int src = 2 * ch + (reverse ? 1 - e : e);
        splinekit::copy3(tover[src], dst.ends[2 * c + e]);
        dst.over0[2 * c + e] = tover0[src];
        dst.over1[2 * c + e] = tover1[src];
      }
    }
  }
}

extern "C" void BScvcv_sort(TRVbsp_curve *cv0, TRVbsp_curve *cv1, TRVboolean rem_dup, TRVboolean swapped_cvs,
                            double knot_tol0, double knot_tol1, int tnum_int, int tnum_over, TRVpoint *tpts,
                            double *tpar0, double *tpar1, TRVpoint *tover, double *tover0, double *tover1,
                            int num_in_pts, int num_in_over, TRVpoint *int_pts, double *par0, double *par1,
                            TRVpoint *end_pts, double *over0, double *over1, int *n_int, int *nover,
                            TRVboolean *out_pt_alloc, TRVboolean *out_over_alloc, TRVpoint **xint_pts,
                            double **xpar0, double **xpar1, TRVpoint **xend_pts, double **xover0,
                            double **xover1, BSrc *rc) {
  splinekit::cvcv_sort(cv0, cv1, rem_dup, swapped_cvs, knot_tol0, knot_tol1, tnum_int, tnum_over, tpts, tpar0, tpar1,
                       tover, tover0, tover1, num_in_pts, num_in_over, int_pts, par0, par1, end_pts, over0, over1,
                       n_int, nover, out_pt_alloc, out_over_alloc, xint_pts, xpar0, xpar1, xend_pts, xover0, xover1,
                       false, rc);
}
