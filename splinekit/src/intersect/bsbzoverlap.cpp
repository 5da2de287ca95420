// Whether two spans that touch at two contacts coincide between them: the
// pieces between the contacts, brought to one degree and unit end weights,
// are sampled at their interior Bezier abscissae; a sample of the first
// piece off the second by more than the overlap tolerance decides "no".
// Pieces that pass are followed along both ways, point by point, at the
// same tolerance.
#include <algorithm>
#include <cmath>
#include <memory>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

// The piece of span between two parameters in a local record; false with
// *degenerate set when the piece is shorter than the knot tolerance.
bool cut(TRVbsp_curve *span, double s0, double s1, splinekit::BSbezier_info &piece, bool *degenerate,
         BSrc *rc) {
  piece.bind(span->rational != 0);
  const TRVboolean no = FALSE;
  if (BSactivsplt(rc, span, &s0, &s1, &piece.curve, &no)) return true;
  if (*rc == BSINARG || *rc == BSNOSOLUTION) {
    *rc = BSSUCCESS;
    *degenerate = true;
  }
  return false;
}

// Whether every one of kAlong points spread evenly inside piece a lies
// within tol of piece b (nearest points by BSmdstptcv, with b's work kept
// from point to point); true after a failed projection, with the code set.
// A point that the sampled search (SpanNearest, on a non-rational b) finds
// clearly within tol of b needs no certified projection: its distance is
// that of a point of b, an upper bound of the least, and BSmdstptcv's
// answer (the start within dist_tol, else the least) then lies within tol
// as well, tol being no less than dist_tol.
bool all_along(TRVbsp_curve *a, TRVbsp_curve *b, double tol, BSrc *rc) {
  constexpr int kAlong = 8;
  std::unique_ptr<splinekit::CurveNearest> near;
  splinekit::SpanNearest quick;
  const bool screen = tol >= splinekit::dist_tol() && quick.init(b);
  const double s = splinekit::range_start(a), e = splinekit::range_end(a);
  for (int i = 1; i <= kAlong; ++i) {
    double p[3], base[3], par = 0.0, dist = 0.0;
    splinekit::curve_point(a, s + (e - s) * i / (kAlong + 1), p, rc);
    if (*rc != 0) return true;
    if (screen) {
      bool inside = false;
      const double d = std::min({quick.nearest(p, &inside), quick.from_start(p), quick.from_end(p)});
      if (d + quick.margin(d, tol) < tol) continue;
    }
    splinekit::nearest_point_kept(b, &near, p, &par, base, &dist, rc);
    if (*rc != 0) return true;
    if (dist > tol) return false;
  }
  return true;
}

}  // namespace

bool splinekit::pieces_coincide(TRVbsp_curve *a, TRVbsp_curve *b, const double *par1, const double *par2,
                                BSrc *rc) {
  splinekit::BSbezier_info p1, p2;
  bool degenerate = false;
  if (!cut(a, par1[0], par1[1], p1, &degenerate, rc) || !cut(b, par2[0], par2[1], p2, &degenerate, rc))
    return !degenerate;
  const double ovtol = splinekit::overlap_tol();
  return all_along(&p1.curve, &p2.curve, ovtol, rc) && all_along(&p2.curve, &p1.curve, ovtol, rc);
}

extern "C" void BSbzoverlap(TRVbsp_curve *curve1, TRVbsp_curve *curve2, const double *par1,
                            const double *par2, TRVboolean *overlap, BSrc *rc) {
  RcScope status(rc, "BSbzoverlap");
  *overlap = TRUE;
  const double ovtol = splinekit::overlap_tol();
  const double ovsq = ovtol * ovtol;
  splinekit::BSbezier_info p1, p2;
  bool degenerate = false;
  if (!cut(curve1, par1[0], par1[1], p1, &degenerate, status.ptr()) ||
      !cut(curve2, par2[0], par2[1], p2, &degenerate, status.ptr())) {
    // Pieces shorter than the knot tolerance cannot be an overlap.
    if (degenerate) *overlap = FALSE;
    return;
  }
  const TRVshort enough = 1;
  if (p1.curve.order < p2.curve.order) {
    const TRVshort deg = p2.curve.order - 1;
    if (!BSupthedegr(status.ptr(), &p1.curve, &deg, &enough)) return;
  } else if (p2.curve.order < p1.curve.order) {
    const TRVshort deg = p1.curve.order - 1;
    if (!BSupthedegr(status.ptr(), &p2.curve, &deg, &enough)) return;
  }
  if (p1.curve.rational) {
    BSchgewts(&p1.curve, nullptr, status.ptr());
    if (status.failed()) return;
  }
  if (p2.curve.rational) {
    BSchgewts(&p2.curve, nullptr, status.ptr());
    if (status.failed()) return;
  }
  const int d = p1.curve.order - 1;
  const double a0 = splinekit::range_start(&p1.curve), a1 = splinekit::range_end(&p1.curve);
  const double b0 = splinekit::range_start(&p2.curve), b1 = splinekit::range_end(&p2.curve);
  const double h1 = (a1 - a0) / d, h2 = (b1 - b0) / d;
  double f1[3], f2[3];
  splinekit::first_point(&p1.curve, f1);
  splinekit::first_point(&p2.curve, f2);
  const bool forward = splinekit::dist3_sq(f1, f2) < ovsq;
  int no_foot = 0;
  for (int i = 1; i < d; ++i) {
    const double t1 = a0 + i * h1, t2 = forward ? b0 + i * h2 : b1 - i * h2;
    double p[3], q[3];
    splinekit::curve_point(&p1.curve, t1, p, status.ptr());
    if (status.failed()) return;
    splinekit::curve_point(&p2.curve, t2, q, status.ptr());
    if (status.failed()) return;
    if (!(std::sqrt(splinekit::dist3_sq(p, q)) > ovtol)) continue;
    TRVshort nfeet = 0;
    double feet[BS_SPAN_PAIR_POINTS];
    int side = 0;
    if (!BSperpa(status.ptr(), &p2.curve, p, p, &nfeet, feet, &side)) return;
    if (nfeet == 0) {
      ++no_foot;
      continue;
    }
    double f[3];
    splinekit::curve_point(&p2.curve, feet[0], f, status.ptr());
    if (status.failed()) return;
    if (std::sqrt(splinekit::dist3_sq(p, f)) > ovtol) {
      *overlap = FALSE;
      return;
    }
  }
  if (no_foot == d - 1) {
    *overlap = FALSE;
    return;
  }
  // The samples can all find a foot near them on a piece that runs far from
  // the other between them (a loop of one span whose ends lie on a short
  // stretch of the other): each piece is followed along, point by point,
  // and a point farther than the overlap tolerance from the other piece
  // means the pieces do not coincide.
  if (!all_along(&p1.curve, &p2.curve, ovtol, status.ptr()) || !all_along(&p2.curve, &p1.curve, ovtol, status.ptr()))
    *overlap = FALSE;
}
