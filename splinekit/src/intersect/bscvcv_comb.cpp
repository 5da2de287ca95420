// Merge of a span pair's end contacts with its interior crossings: interior
// points within dist_tol of a contact (1000 dist_tol after a tangent contact)
// are dropped, the rest are interleaved with the contacts by the first
// span's parameter. Given the spans, a point within the tangent reach of a
// contact that the spans part from it by more than dist_tol is a crossing
// of its own (the spans leave each other after an overlap or a touch and
// cross again close by) and is kept.
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

void comb(const TRVbsp_curve *curve1, const TRVbsp_curve *curve2, int end_num, int int_num, TRVboolean tangent,
          const TRVpoint *end_pts, const TRVpoint *int_pts, const double *end1, const double *end2,
          const double *par1, const double *par2, int *out_num, TRVpoint *out_pts, double *out_par1,
          double *out_par2, BSrc *rc) {
  RcScope status(rc, "BScvcv_comb");
  *out_num = 0;
  auto put = [&](const double *p, double u, double v) {
    splinekit::copy3(p, out_pts[*out_num]);
    out_par1[*out_num] = u;
    out_par2[*out_num] = v;
    ++*out_num;
  };
  if (end_num <= 0 || int_num <= 0) {
    for (int i = 0; i < end_num; ++i) put(end_pts[i], end1[i], end2[i]);
    for (int i = 0; i < int_num; ++i) put(int_pts[i], par1[i], par2[i]);
    return;
  }
  splinekit::ScratchArray<char, 100> dropped(int_num);
  if (!dropped.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  const double dist_sqtol = splinekit::dist_sqtol();
  const double tol = dist_sqtol * (tangent ? 1.0e6 : 1.0);
  for (int i = 0; i < int_num; ++i) {
    dropped[i] = 0;
    for (int e = 0; e < end_num && !dropped[i]; ++e) {
      const double dsq = splinekit::dist3_sq(int_pts[i], end_pts[e]);
      if (!(dsq < tol)) continue;
      dropped[i] = 1;
      if (curve1 == nullptr || !(dsq >= dist_sqtol)) continue;
      // Beyond dist_tol, within the tangent reach: kept where the spans
      // part between the contact and the point.
      BSrc own = 0;
      if (splinekit::curves_part_anywhere(curve1, end1[e], par1[i], curve2, end2[e], par2[i], &own) && own == 0)
        dropped[i] = 0;
    }
  }
  bool emitted[4] = {false, false, false, false};
  for (int i = 0; i < int_num; ++i) {
    if (dropped[i]) continue;
    for (int e = 0; e < end_num && e < 4; ++e)
      if (!emitted[e] && end1[e] <= par1[i]) {
        put(end_pts[e], end1[e], end2[e]);
        emitted[e] = true;
      }
    put(int_pts[i], par1[i], par2[i]);
  }
  for (int e = 0; e < end_num && e < 4; ++e)
    if (!emitted[e]) put(end_pts[e], end1[e], end2[e]);
}

}  // namespace

extern "C" void BScvcv_comb(int end_num, int int_num, TRVboolean tangent, const TRVpoint *end_pts,
                            const TRVpoint *int_pts, const double *end1, const double *end2,
                            const double *par1, const double *par2, int *out_num, TRVpoint *out_pts,
                            double *out_par1, double *out_par2, BSrc *rc) {
  comb(nullptr, nullptr, end_num, int_num, tangent, end_pts, int_pts, end1, end2, par1, par2, out_num, out_pts,
       out_par1, out_par2, rc);
}

void splinekit::comb_span_pair(const TRVbsp_curve *curve1, const TRVbsp_curve *curve2, int end_num, int int_num,
                               TRVboolean tangent, const TRVpoint *end_pts, const TRVpoint *int_pts,
                               const double *end1, const double *end2, const double *par1, const double *par2,
                               int *out_num, TRVpoint *out_pts, double *out_par1, double *out_par2, BSrc *rc) {
  comb(curve1, curve2, end_num, int_num, tangent, end_pts, int_pts, end1, end2, par1, par2, out_num, out_pts,
       out_par1, out_par2, rc);
}
