// Pieces of a curve's offset chained one by one: the offsets of neighbouring
// pieces joined directly, through a corner piece, or (after a cut at their
// crossing) at their nearest ends.
#include <algorithm>
#include <cmath>
#include <limits>

#include "splinekit/internal/curveutil.h"
#include "splinekit/internal/offset.h"

namespace splinekit::off {

CurveList::~CurveList() {
  for (TRVbsp_curve *c : v)
    if (c) {
      BSrc own = 0;
      BSfreecv(&own, c);
    }
}

bool corner_delta(const TRVbsp_curve *piece, double at, double *delta, BSrc *rc) {
  double kt = 0.0;
  if (!knot_tol(piece, &kt, rc)) return false;
  *delta = 1.1 * kt;
  // The corner runs over 2 delta of the chain's parameter about `at`, where
  // neighbouring parameters lie one unit in the last place of `at` apart:
  // its points can be no nearer one another than its length times that
  // unit over 2 delta. A rounded corner 230 long at a parameter of about 1
  // on 7e-9 of parameter had points 7e-6 apart, and most of its arc lay
  // farther than the offset tolerance (2.7e-6) from every point it could
  // give. The range is widened until those steps are a sixteenth of the
  // tolerance (a corner short enough keeps its range, and the chain its
  // parameters).
  const double tol = BSparameters[BSTOLOFFSET];
  if (tol > 0.0 && std::isfinite(at)) {
    double len = 0.0, q[3], p[3];
    cart_pole(piece, 0, q);
    for (TRVlong i = 1; i < piece->num_poles; ++i) {
      cart_pole(piece, i, p);
      len += std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
      copy3(p, q);
    }
    const double unit = std::max(std::fabs(at), 1.0) * std::numeric_limits<double>::epsilon();
    const double wanted = 8.0 * len * unit / tol;
    if (std::isfinite(wanted)) *delta = std::max(*delta, wanted);
  }
  return true;
}

bool join(TRVbsp_curve *a, TRVbsp_curve *b, bool combine, OwnedCurve *out, BSrc *rc,
          TRVlong room) {
  TRVshort order = 0, rational = 0;
  TRVlong np = 0;
  BSofupdeg(a, b, &order, &rational, &np, rc);
  if (*rc != 0) return false;
  if (!out->alloc(order, std::max(np, room), rational, rc)) return false;
  a->phy_closed = 0;
  b->phy_closed = 0;
  if (combine)
    curves::comb2cvs_core(a, b, out->cv, false, rc);
  else
    BSmergecvnn(a, b, out->cv, rc);
  if (*rc != 0) return false;
  out->cv->phy_closed = 0;
  return true;
}

void adopt(OwnedCurve *dst, OwnedCurve *src) {
  dst->reset();
  dst->cv = src->take();
}

bool append_in_place(TRVbsp_curve *a, TRVlong room, const TRVbsp_curve *b) {
  const int k = a->order;
  const TRVlong p1 = a->num_poles, p2 = b->num_poles, np = p1 + p2 - 1;
  const bool rat = a->rational != 0;
  if (b->order != k || (b->rational != 0) != rat || a->phy_closed || b->phy_closed || p1 < 1 ||
      p2 < 1 || np > room || a->num_boundaries != 0 || (rat && (!a->weights || !b->weights)))
    return false;
  // The scale factors of the two inputs' homogeneous poles in the join.
  const double s1 = rat ? b->weights[0] / a->weights[p1 - 1] : 1.0, s2 = 1.0;
  // The join's end points as its record would give them.
  auto end_point = [&](bool last, double *pt) {
    const TRVbsp_curve *src = last && p2 > 1 ? b : a;
    const TRVlong i = last ? src->num_poles - 1 : 0;
    const double s = src == b ? s2 : s1;
    const double w = rat ? src->weights[i] * s : 1.0;
    for (int c = 0; c < 3; ++c) pt[c] = src->poles[3 * i + c] * s / w;
  };
  double e0[3], e1[3];
  end_point(false, e0);
  end_point(true, e1);
  if (std::sqrt(dist3_sq(e0, e1)) < BSparameters[BSTOLDIST]) return false;
  const double shift = a->knots[p1] - b->knots[k - 1];
  for (TRVlong i = 0; i < p2; ++i) a->knots[k + p1 - 1 + i] = b->knots[k + i] + shift;
  if (s1 != 1.0)
    for (TRVlong i = 0; i < p1; ++i) {
      for (int c = 0; c < 3; ++c) a->poles[3 * i + c] *= s1;
      a->weights[i] *= s1;
    }
  for (TRVlong i = 1; i < p2; ++i) {
    const TRVlong o = p1 + i - 1;
    for (int c = 0; c < 3; ++c) a->poles[3 * o + c] = b->poles[3 * i + c] * s2;
    if (rat) a->weights[o] = b->weights[i] * s2;
  }
  a->num_poles = np;
  a->num_knots = np + k;
  a->planar = 0;
  a->periodic = 0;
  a->non_uniform = 1;
  a->bdrys = nullptr;
  return true;
}

bool OffsetChain::join_pending(double te, bool had_gap, bool had_int, BSrc *jrc) {
  const double dist_tol = BSparameters[BSTOLDIST];
  OwnedCurve joined;
  if (!had_gap && !had_int) {
    BSofrparcv(off2.cv, tmid, te, jrc);
    if (*jrc != 0) return false;
    off1.cv->phy_closed = 0;
    off2.cv->phy_closed = 0;
    if (off1_room > 0 && append_in_place(off1.cv, off1_room, off2.cv)) {
      planar_due = true;
      return true;
    }
    // A new record with room for the joins to come (the direct joins of a
    // smooth chain append in place from here on).
    const TRVlong np = off1.cv->num_poles + off2.cv->num_poles - 1;
    const TRVlong room = std::max(np + std::max<TRVlong>(np, 16), room_hint);
    if (!join(off1.cv, off2.cv, true, &joined, jrc, room)) return false;
    adopt(&off1, &joined);
    off1_room = room;
    planar_due = true;
    return true;
  }
  off1_room = 0;
  OwnedCurve corner;
  if (had_int) {
    // Match the ends in x and y; the crossing left them at one point.
    double m1[3], m2[3];
    match_endsBSxycvoff(off1.cv, off2.cv, dist_tol, m1, m2);
    if (dist3(m1, m2) < dist_tol) {
      BSofrparcv(off2.cv, tmid, te, jrc);
      if (*jrc != 0) return false;
      if (!join(off1.cv, off2.cv, false, &joined, jrc)) return false;
      adopt(&off1, &joined);
      planar_due = false;
      return true;
    }
    if (!corner.alloc(2, 2, 0, jrc)) return false;
    copy3(m1, corner.cv->poles);
    copy3(m2, corner.cv->poles + 3);
    const double kn[4] = {0, 0, 1, 1};
    std::copy(kn, kn + 4, corner.cv->knots);
    corner.cv->non_uniform = 1;
  } else {
    adopt(&corner, &off12);
  }
  double delta = 0.0;
  if (!corner_delta(corner.cv, tmid, &delta, jrc)) return false;
  const double ce = tmid + 2.0 * delta;
  BSofrparcv(corner.cv, tmid, ce, jrc);
  if (*jrc != 0) return false;
  OwnedCurve j1;
  if (!join(off1.cv, corner.cv, false, &j1, jrc)) return false;
  BSofrparcv(off2.cv, ce, std::max(te, ce + delta), jrc);
  if (*jrc != 0) return false;
  if (!join(j1.cv, off2.cv, false, &joined, jrc)) return false;
  adopt(&off1, &joined);
  planar_due = false;
  return true;
}

bool chain_pairs(int ns, const std::function<double(int)> &start_of,
                 const std::function<double(int)> &end_of, double ts, const PairJoin &join_pair,
                 OffsetChain *chain, bool *made, BSrc *rc) {
  OwnedCurve &off1 = chain->off1, &off2 = chain->off2, &off12 = chain->off12;
  TRVshort after_int = 0, gap = 0;
  double ret_pt[3] = {0, 0, 0};
  int degen = 4, i = 0, j = 1, k = 0, l = 0;
  *made = false;
  // The first pair without a degenerate piece.
  while (i <= ns - 2 && j <= ns - 1 && degen != 0) {
    if (!join_pair(i, j, 1, &after_int, ret_pt, &off1, &off2, &gap, &off12, &degen, rc))
      return false;
    if (degen == 2) {
      ++j;
    } else if (degen == 1) {
      ++i;
      ++j;
    } else if (degen == 3) {
      i += 2;
      j += 2;
    } else if (degen == 0) {
      chain->tmid = 0.5 * (start_of(j) + end_of(i));
      if (gap && off12.cv) {
        double delta = 0.0;
        if (!corner_delta(off12.cv, chain->tmid, &delta, rc)) return false;
        chain->tmid -= delta;
      }
      BSofrparcv(off1.cv, ts, chain->tmid, rc);
      if (*rc != 0) return false;
      k = j;
      l = j + 1;
      chain->first = i;
      *made = true;
    }
  }
  if (!*made) return true;
  // Every further pair: the pending offset joined once the next joint is
  // known. The record of a joined pending offset takes the next offset (the
  // span offset fills every field of it), so a pair allocates no record.
  OwnedCurve spare;
  while (k <= ns - 2 && l <= ns - 1) {
    const bool had_gap = gap != 0 && off12.cv != nullptr;
    const bool had_int = after_int != 0;
    OwnedCurve off3, off23;
    off3.cv = spare.take();
    TRVshort gap_new = 0;
    if (!join_pair(k, l, 2, &after_int, ret_pt, &off2, &off3, &gap_new, &off23, &degen, rc))
      return false;
    if (degen == 2 || degen == 3) {
      l += degen == 2 ? 1 : 2;
      continue;
    }
    if (degen == 1) {
      ++k;
      ++l;
      continue;
    }
    double te = 0.5 * (end_of(k) + start_of(l));
    if (gap_new && off23.cv) {
      double delta = 0.0;
      if (!corner_delta(off23.cv, te, &delta, rc)) return false;
      te -= delta;
    }
    if (!chain->join_pending(te, had_gap, had_int, rc)) return false;
    chain->tmid = te;
    spare.cv = off2.take();
    off2.cv = off3.take();
    off12.reset();
    gap = gap_new;
    if (gap_new && off23.cv) adopt(&off12, &off23);
    k = l;
    ++l;
  }
  // The pending offset and its corner piece joined, also when the last pairs
  // had a degenerate piece; a pending crossing cuts its start first.
  if (after_int) {
    trim1BScmpextoff(off2.cv, ret_pt, rc);
    if (*rc != 0) return false;
  }
  if (!chain->join_pending(end_of(k), gap != 0 && off12.cv != nullptr, after_int != 0, rc))
    return false;
  BSofrparcv(off1.cv, ts, end_of(k), rc);
  if (*rc != 0) return false;
  chain->last = k;
  if (chain->planar_due) {
    // The planarity of the joined offset, which the joins left to the end.
    if (!curves::join_planar_flag(off1.cv, rc)) return false;
    chain->planar_due = false;
  }
  return true;
}

}  // namespace splinekit::off
