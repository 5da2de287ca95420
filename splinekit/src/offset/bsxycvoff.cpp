// Offset of a curve in the xy-plane of its local frame: the curve cut at its
// corner knots into pieces, each piece offset, the corner between each pair
// of neighbouring pieces treated, and the offsets and corner pieces joined
// into one curve with the curve's parameter range (closed when the curve is).
#include <algorithm>
#include <memory>
#include <vector>

#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

// Records freed when the list goes out of scope.
struct CurveList {
  std::vector<TRVbsp_curve *> v;
  CurveList() = default;
  CurveList(const CurveList &) = delete;
  CurveList &operator=(const CurveList &) = delete;
  ~CurveList() {
    for (TRVbsp_curve *c : v)
      if (c) {
        BSrc own = 0;
        BSfreecv(&own, c);
      }
  }
};

// Gap parameter of a corner piece: 1.1 times its knot tolerance.
bool corner_delta(const TRVbsp_curve *piece, double *delta, BSrc *rc) {
  double kt = 0.0;
  if (!knot_tol(piece, &kt, rc)) return false;
  *delta = 1.1 * kt;
  return true;
}

// a and b joined end to start after their orders were made equal (BScomb2cvs
// when `combine`, else BSmergecvnn), into a new record.
bool join(TRVbsp_curve *a, TRVbsp_curve *b, bool combine, OwnedCurve *out, BSrc *rc) {
  TRVshort order = 0, rational = 0;
  TRVlong np = 0;
  BSofupdeg(a, b, &order, &rational, &np, rc);
  if (*rc != 0) return false;
  if (!out->alloc(order, np, rational, rc)) return false;
  a->phy_closed = 0;
  b->phy_closed = 0;
  if (combine)
    BScomb2cvs(a, b, out->cv, rc);
  else
    BSmergecvnn(a, b, out->cv, rc);
  if (*rc != 0) return false;
  out->cv->phy_closed = 0;
  return true;
}

// Arrays of a heap record replaced by those of src (src keeps the old ones).
void adopt(OwnedCurve *dst, OwnedCurve *src) {
  dst->reset();
  dst->cv = src->take();
}

}  // namespace

namespace splinekit::off {

// Preparation of one piece: a single quadratic span whose control polygon
// turns back by more than about 170 degrees gets five knots near its turn,
// placed at the same relative places on the piece's own range.
bool addktsBSxycvoff(TRVbsp_curve *incv, TRVbsp_curve **outcv, BSrc *rc) {
  *outcv = nullptr;
  OwnedCurve out;
  if (!(incv->order == 3 && incv->num_poles == 3)) {
    if (!copy_new(incv, &out, rc)) return false;
    *outcv = out.take();
    return true;
  }
  double p0[3], p1[3], p2[3], u[3], w[3];
  cart_pole(incv, 0, p0);
  cart_pole(incv, 1, p1);
  cart_pole(incv, 2, p2);
  sub3(p1, p0, u);
  sub3(p2, p1, w);
  const double d1 = norm3(u), d2 = norm3(w);
  if (!BSnorvec(rc, u) || !BSnorvec(rc, w)) return false;
  if (dot3(u, w) >= -0.9848) {
    if (!copy_new(incv, &out, rc)) return false;
    *outcv = out.take();
    return true;
  }
  const double t = d1 / (d1 + d2);
  const double a = lo_knot(incv), b = hi_knot(incv);
  const double rel[5] = {t - 0.025 * t, t - 0.01 * t, t, t + 0.01 * (1 - t), t + 0.025 * (1 - t)};
  double kn[11] = {a, a, a, 0, 0, 0, 0, 0, b, b, b};
  for (int i = 0; i < 5; ++i) kn[3 + i] = a + (b - a) * rel[i];
  if (!out.alloc(3, 8, incv->rational, rc)) return false;
  BSadd_kts(incv, 8, kn, out.cv, rc);
  if (*rc != 0) return false;
  out.cv->num_poles = 8;
  out.cv->num_knots = 11;
  *outcv = out.take();
  return true;
}

int match_endsBSxycvoff(const TRVbsp_curve *off1, const TRVbsp_curve *off2, double dist_tol,
                        double p1[3], double p2[3]) {
  double e1[3], s1[3], e2[3], s2[3];
  cart_pole(off1, off1->num_poles - 1, e1);
  cart_pole(off1, 0, s1);
  cart_pole(off2, 0, s2);
  cart_pole(off2, off2->num_poles - 1, e2);
  auto xy = [](const double *a, const double *b) { return std::hypot(a[0] - b[0], a[1] - b[1]); };
  const double *pairs[4][2] = {{e1, s2}, {e1, e2}, {s1, e2}, {s1, s2}};
  int m = -1;
  for (int q = 0; q < 4 && m < 0; ++q)
    if (xy(pairs[q][0], pairs[q][1]) < dist_tol) m = q;
  if (m < 0) {
    // No pair within the tolerance: connect the two nearest ends of these
    // pieces (never poles left from an earlier matching).
    m = 0;
    for (int q = 1; q < 4; ++q)
      if (xy(pairs[q][0], pairs[q][1]) < xy(pairs[m][0], pairs[m][1])) m = q;
  }
  copy3(pairs[m][0], p1);
  copy3(pairs[m][1], p2);
  return m;
}

}  // namespace splinekit::off

extern "C" void BSxycvoff(TRVbsp_curve *cv, double d, TRVshort code1, double *normal,
                          int right_side, TRVbsp_curve **off_cv, BSrc *rc) {
  RcScope status(rc, "BSxycvoff");
  if (!cv || !normal || !off_cv) {
    status.fail(BSNULL);
    return;
  }
  *off_cv = nullptr;
  if (!usable_curve(cv) || !std::isfinite(d)) {
    status.fail(BSINARG);
    return;
  }
  OwnedCurve result;
  if (std::fabs(d) < BSparameters[BSTOLCLOSETOZERO]) {
    if (copy_new(cv, &result, status.ptr())) *off_cv = result.take();
    return;
  }
  // A negative distance is the positive one on the other side: the corners
  // are then classified for the side actually offset to.
  if (d < 0.0) {
    d = -d;
    right_side = -right_side;
  }
  const double dist_tol = BSparameters[BSTOLDIST];
  int num_mul = 0;
  if (cv->order < cv->num_poles) {
    double kt = 0.0;
    if (!knot_tol(cv, &kt, status.ptr())) return;
    ScratchArray<double, 100> tmul(cv->num_knots);
    ScratchArray<int, 100> index(cv->num_knots);
    if (!tmul.ok() || !index.ok()) {
      status.fail(BSNOSTKMEMORY);
      return;
    }
    if (!BSfindmkts(status.ptr(), &cv->order, &cv->num_poles, cv->knots, &kt, &num_mul,
                    tmul.data(), index.data()))
      return;
  }
  OwnedCurve last;
  CurveList pieces, prepared;
  TRVbsp_curve *span1 = cv, *span2 = cv;
  if (num_mul == 0) {
    TRVbsp_curve *prep = nullptr;
    if (!addktsBSxycvoff(cv, &prep, status.ptr())) return;
    prepared.v.push_back(prep);
    if (!alloc_like(prep, &last, status.ptr())) return;
    BSspnoffset(prep, d, normal, right_side, last.cv, status.ptr());
    if (status.failed()) return;
  } else {
    int num_span = 0;
    TRVbsp_curve **arr = nullptr;
    const TRVboolean planar = 0;
    const bool broke = BSbreakcv(status.ptr(), cv, &num_span, &arr, &planar) != 0;
    if (arr) {
      for (int i = 0; i < num_span; ++i) pieces.v.push_back(arr[i]);
      BSdbgfree(arr);
    }
    if (!broke || status.failed()) return;
    TRVlong npoles = 0;
    for (TRVbsp_curve *p : pieces.v) {
      TRVbsp_curve *prep = nullptr;
      if (!addktsBSxycvoff(p, &prep, status.ptr())) return;
      prepared.v.push_back(prep);
      npoles += prep->num_poles;
    }
    const int ns = num_span;
    std::vector<TRVbsp_curve *> &P = prepared.v;
    auto start_of = [&](int i) { return lo_knot(P[i]); };
    auto end_of = [&](int i) { return hi_knot(P[i]); };
    OwnedCurve off1, off2, off12;
    if (!off1.alloc(cv->order, npoles, cv->rational, status.ptr()) ||
        !off2.alloc(cv->order, npoles, cv->rational, status.ptr()))
      return;
    TRVshort after_int = 0, gap = 0;
    double ret_pt[3] = {0, 0, 0};
    int degen = 4, i = 0, j = 1;
    double tmid = lo_knot(cv);
    bool pending = false;
    int k = 0, l = 0;
    while (i <= ns - 2 && j <= ns - 1 && degen != 0) {
      TRVbsp_curve *piece12 = nullptr;
      BS2cvsoffpg(P[i], P[j], 1, d, code1, right_side, normal, &after_int, ret_pt, off1.cv,
                  off2.cv, &gap, &piece12, &degen, status.ptr());
      off12.reset();
      off12.cv = piece12;
      if (status.failed()) return;
      if (degen == 2) {
        ++j;
      } else if (degen == 1) {
        ++i;
        ++j;
      } else if (degen == 3) {
        i += 2;
        j += 2;
      } else if (degen == 0) {
        tmid = 0.5 * (start_of(j) + end_of(i));
        if (gap && off12.cv) {
          double delta = 0.0;
          if (!corner_delta(off12.cv, &delta, status.ptr())) return;
          tmid -= delta;
        }
        BSofrparcv(off1.cv, lo_knot(cv), tmid, status.ptr());
        if (status.failed()) return;
        k = j;
        l = j + 1;
        pending = true;
      }
    }
    if (!pending) {
      // Every pair has a degenerate piece: there is no offset to make.
      status.fail(BSDEGENERATE);
      return;
    }
    // Joins the accumulated off1, the pending corner piece and off2 (which
    // ends at te); the state flags are those of the corner between them.
    auto join_pending = [&](double te, bool had_gap, bool had_int, BSrc *jrc) -> bool {
      OwnedCurve joined;
      if (!had_gap && !had_int) {
        BSofrparcv(off2.cv, tmid, te, jrc);
        if (*jrc != 0) return false;
        if (!join(off1.cv, off2.cv, true, &joined, jrc)) return false;
        adopt(&off1, &joined);
        return true;
      }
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
      if (!corner_delta(corner.cv, &delta, jrc)) return false;
      const double ce = tmid + 2.0 * delta;
      BSofrparcv(corner.cv, tmid, ce, jrc);
      if (*jrc != 0) return false;
      OwnedCurve j1;
      if (!join(off1.cv, corner.cv, false, &j1, jrc)) return false;
      BSofrparcv(off2.cv, ce, std::max(te, ce + delta), jrc);
      if (*jrc != 0) return false;
      if (!join(j1.cv, off2.cv, false, &joined, jrc)) return false;
      adopt(&off1, &joined);
      return true;
    };
    while (k <= ns - 2 && l <= ns - 1) {
      OwnedCurve off3;
      if (!alloc_like(P[l], &off3, status.ptr())) return;
      const bool had_gap = gap != 0 && off12.cv != nullptr;
      const bool had_int = after_int != 0;
      TRVbsp_curve *piece23 = nullptr;
      TRVshort gap_new = 0;
      BS2cvsoffpg(P[k], P[l], 2, d, code1, right_side, normal, &after_int, ret_pt, off2.cv,
                  off3.cv, &gap_new, &piece23, &degen, status.ptr());
      OwnedCurve off23;
      off23.cv = piece23;
      if (status.failed()) return;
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
        if (!corner_delta(off23.cv, &delta, status.ptr())) return;
        te -= delta;
      }
      if (!join_pending(te, had_gap, had_int, status.ptr())) return;
      tmid = te;
      adopt(&off2, &off3);
      off12.reset();
      gap = gap_new;
      if (gap_new && off23.cv) adopt(&off12, &off23);
      k = l;
      ++l;
    }
    // The pending pieces joined, the last offset ending at the end of piece k.
    if (after_int) {
      trim1BScmpextoff(off2.cv, ret_pt, status.ptr());
      if (status.failed()) return;
    }
    if (!join_pending(end_of(k), gap != 0 && off12.cv != nullptr, after_int != 0, status.ptr()))
      return;
    BSofrparcv(off1.cv, lo_knot(cv), end_of(k), status.ptr());
    if (status.failed()) return;
    adopt(&last, &off1);
    span1 = pieces.v.back();
    span2 = pieces.v.front();
  }
  if (cv->phy_closed) {
    TRVbsp_curve *closed = nullptr;
    BSofmkcls(cv, last.cv, span1, span2, normal, code1, d, right_side, &closed, status.ptr());
    result.cv = closed;
    if (status.failed()) return;
    *off_cv = result.take();
    return;
  }
  *off_cv = last.take();
}
