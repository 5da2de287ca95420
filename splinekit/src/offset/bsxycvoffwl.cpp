// Offset of a curve in the xy-plane of its local frame by a distance that
// follows a law along it: the curve cut at its cusps into smooth spans, each
// pair of neighbouring spans offset and their joint treated, the pieces
// chained into one curve, and a closed curve closed when the distances at
// its two ends agree. The law is read along a working copy on [0, 1] (its
// positions are the copy's parameters at the span ends and follow arc length
// inside each span); the result takes the curve's own range.
#include <algorithm>
#include <vector>

#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

struct WlLaw {
  double d1, d2;
  TRVshort linear;
  TRVbsp_curve *law_cv;
  double fpar0, fpar1;
};

// The spans of cv between consecutive boundaries, each keeping the
// parameters it has on cv.
bool wl_spans(TRVbsp_curve *cv, const std::vector<double> &rmul, CurveList *spans, BSrc *rc) {
  for (size_t i = 0; i + 1 < rmul.size(); ++i) {
    OwnedCurve part;
    if (!part_of(cv, rmul[i], rmul[i + 1], &part, rc)) return false;
    BSofrparcv(part.cv, rmul[i], rmul[i + 1], rc);
    if (*rc != 0) return false;
    spans->v.push_back(part.take());
  }
  return true;
}

// The offset of one span alone over its own law positions, both end legs
// parallel to the span's.
bool wl_single(TRVbsp_curve *span, double p0, double p1, const WlLaw &law, double *normal,
               int right_side, OwnedCurve *out, BSrc *rc) {
  double dummy[3] = {0, 0, 0};
  const TRVshort side = right_side == -1 ? 0 : 1;
  BSvrcvofwtp(span, dummy, 1, normal, side, law.d1, law.d2, law.linear, law.law_cv, law.fpar0,
              law.fpar1, p0, p1, 1, 1, &out->cv, rc);
  return *rc == 0;
}

// The chained offset of the spans S with boundaries rmul into *last.
// BSDEGENERATE when no span has a length.
bool wl_chain(const std::vector<TRVbsp_curve *> &S, const std::vector<double> &rmul,
              const WlLaw &law, TRVshort code1, double *normal, int right_side, OwnedCurve *last,
              BSrc *rc) {
  const int ns = static_cast<int>(S.size());
  auto start_of = [&](int i) { return lo_knot(S[i]); };
  auto end_of = [&](int i) { return hi_knot(S[i]); };
  OffsetChain chain;
  auto join_pair = [&](int a, int b, int position, TRVshort *after_int, double *ret_pt,
                       OwnedCurve *off_a, OwnedCurve *off_b, TRVshort *gap, OwnedCurve *piece,
                       int *degen, BSrc *jrc) {
    TRVbsp_curve *made = nullptr;
    BS2cvsoffwl(S[a], S[b], position, law.d1, law.d2, rmul[a], rmul[b], rmul[b + 1], law.linear,
                law.law_cv, law.fpar0, law.fpar1, code1, right_side, normal, after_int, ret_pt,
                &off_a->cv, &off_b->cv, gap, &made, degen, jrc);
    piece->reset();
    piece->cv = made;
    return *jrc == 0;
  };
  bool pending = false;
  if (!chain_pairs(ns, start_of, end_of, rmul.front(), join_pair, &chain, &pending, rc))
    return false;
  if (!pending) {
    // No pair of spans with lengths: the one span that has a length is the
    // whole offset; with none there is nothing to offset.
    int good = -1, count = 0;
    for (int s = 0; s < ns; ++s) {
      bool deg = false;
      if (!degenerate_flat(S[s], &deg, rc)) return false;
      if (!deg) {
        good = s;
        ++count;
      }
    }
    if (count != 1) {
      *rc = BSDEGENERATE;
      return false;
    }
    return wl_single(S[good], rmul[good], rmul[good + 1], law, normal, right_side, last, rc);
  }
  adopt(last, &chain.off1);
  return true;
}

// Distance in x and y between two poles (unweighted).
double wl_xy_gap(const TRVbsp_curve *a, TRVlong ia, const TRVbsp_curve *b, TRVlong ib) {
  double p[3], q[3];
  cart_pole(a, ia, p);
  cart_pole(b, ib, q);
  return std::hypot(p[0] - q[0], p[1] - q[1]);
}

// Knots of multiplicity order - 1 that bound a piece standing still (seen
// from above) added to the span boundaries: such pieces become degenerate
// spans, which the pair walk steps over, instead of stationary ends inside
// a span, which no span offset can follow.
bool still_pieces(TRVbsp_curve *w, std::vector<double> *bounds, BSrc *rc) {
  std::vector<double> mk{lo_knot(w)};
  for (TRVlong i = w->order; i < w->num_poles;) {
    TRVlong run = 1;
    while (i + run < w->num_poles && w->knots[i + run] == w->knots[i]) ++run;
    if (run >= w->order - 1) mk.push_back(w->knots[i]);
    i += run;
  }
  mk.push_back(hi_knot(w));
  if (mk.size() < 3) return true;
  std::vector<double> extra;
  for (size_t q = 0; q + 1 < mk.size(); ++q) {
    OwnedCurve part;
    bool deg = false;
    if (!part_of(w, mk[q], mk[q + 1], &part, rc) || !degenerate_flat(part.cv, &deg, rc))
      return false;
    if (!deg) continue;
    if (q > 0) extra.push_back(mk[q]);
    if (q + 2 < mk.size()) extra.push_back(mk[q + 1]);
  }
  for (double v : extra)
    if (std::find(bounds->begin(), bounds->end(), v) == bounds->end()) bounds->push_back(v);
  std::sort(bounds->begin(), bounds->end());
  return true;
}

bool wl_offset(TRVbsp_curve *cv, const WlLaw &law, TRVshort code1, double *normal,
               int right_side, OwnedCurve *result, BSrc *rc) {
  // A working copy on [0, 1]: the law positions are its parameters.
  OwnedCurve work;
  if (!copy_new(cv, &work, rc)) return false;
  const double a = lo_knot(cv), b = hi_knot(cv);
  if (a != 0.0 || b != 1.0) {
    BSofrparcv(work.cv, 0.0, 1.0, rc);
    if (*rc != 0) return false;
  }
  TRVbsp_curve *w = work.cv;
  bool flat_point = false;
  if (!degenerate_flat(w, &flat_point, rc)) return false;
  if (flat_point) {
    *rc = BSDEGENERATE;  // seen from above the curve is one point
    return false;
  }
  // The law is checked once over its whole range; its value at the start is
  // the distance of a corner made at the seam of a closed curve.
  const double ends[2] = {0.0, 1.0};
  double end_vals[2];
  BSlawcvvals(law.law_cv, law.d1, law.d2, law.fpar0, law.fpar1, 2, ends, law.linear, end_vals, rc);
  if (*rc != 0) {
    *rc = as_no_result(*rc);  // an unusable law, as the span offsets report it
    return false;
  }

  int num_cusps = 0;
  std::vector<double> cusps;
  if (w->order < w->num_poles) {
    ScratchArray<double, 100> cp(w->num_knots);
    if (!cp.ok()) {
      *rc = BSNOSTKMEMORY;
      return false;
    }
    BSfndcvcsp(w, &num_cusps, cp.data(), rc);
    if (*rc != 0) return false;
    cusps.assign(cp.data(), cp.data() + num_cusps);
    if (!still_pieces(w, &cusps, rc)) return false;
    num_cusps = static_cast<int>(cusps.size());
  }
  OwnedCurve last;
  CurveList spans;
  TRVbsp_curve *span1 = w, *span2 = w;
  if (num_cusps == 0 || (num_cusps == 1 && cusps[0] == 0.0)) {
    if (!wl_single(w, 0.0, 1.0, law, normal, right_side, &last, rc)) return false;
  } else {
    std::vector<double> rmul;
    if (w->phy_closed && cusps[0] == 0.0) {
      rmul = cusps;
    } else {
      rmul.push_back(0.0);
      rmul.insert(rmul.end(), cusps.begin(), cusps.end());
    }
    rmul.push_back(1.0);
    if (!wl_spans(w, rmul, &spans, rc)) return false;
    if (!wl_chain(spans.v, rmul, law, code1, normal, right_side, &last, rc)) return false;
    span1 = spans.v.back();
    span2 = spans.v.front();
  }
  const double dist_tol = BSparameters[BSTOLDIST];
  const double e_dist = wl_xy_gap(w, w->num_poles - 1, last.cv, last.cv->num_poles - 1);
  const double s_dist = wl_xy_gap(w, 0, last.cv, 0);
  // Closed only when the law gives the same signed distance at both ends
  // (ends at equal distances on opposite sides do not meet).
  if (w->phy_closed && std::fabs(s_dist - e_dist) < dist_tol &&
      std::fabs(end_vals[0] - end_vals[1]) < dist_tol) {
    BSofmkcls(w, last.cv, span1, span2, normal, code1, end_vals[0], right_side, &result->cv, rc);
    if (*rc != 0) return false;
  } else {
    adopt(result, &last);
  }
  // The curve's own range: the working range [0, 1] mapped onto [a, b].
  if (a != 0.0 || b != 1.0) {
    TRVbsp_curve *r = result->cv;
    BSofrparcv(r, a + (b - a) * lo_knot(r), a + (b - a) * hi_knot(r), rc);
    if (*rc != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" void BSxycvoffwl(TRVbsp_curve *cv, double d1, double d2, TRVshort linear,
                            TRVbsp_curve *law_cv, double fpar0, double fpar1, TRVshort code1,
                            double *normal, int right_side, TRVbsp_curve **off_cv, BSrc *rc) {
  RcScope status(rc, "BSxycvoffwl");
  if (!cv || !normal || !off_cv) {
    status.fail(BSNULL);
    return;
  }
  *off_cv = nullptr;
  if (!usable_curve(cv) || !std::isfinite(d1) || !std::isfinite(d2) || !std::isfinite(fpar0) ||
      !std::isfinite(fpar1) || (right_side != 1 && right_side != -1) ||
      (!linear && law_cv && !usable_curve(law_cv))) {
    status.fail(BSINARG);
    return;
  }
  OwnedCurve result;
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  if (std::fabs(d1) < zero_tol && std::fabs(d2) < zero_tol) {
    if (copy_new(cv, &result, status.ptr())) *off_cv = result.take();
    return;
  }
  const WlLaw law{d1, d2, linear, law_cv, fpar0, fpar1};
  BSrc own = 0;
  if (!wl_offset(cv, law, code1, normal, right_side, &result, &own)) {
    status.fail(own != 0 ? own : BSNOSOLUTION);
    return;
  }
  *off_cv = result.take();
}
