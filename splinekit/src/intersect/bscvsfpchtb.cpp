// One pairing pass of the curve-surface intersection: the boxes of the
// pieces of one object are queried against the range tree over the other
// (built over the curve's chords, srng 1, or over the surface's patches,
// srng 2); every pair found is appended to the candidate table, and each
// candidate piece is asked how many parameters it needs inserted to keep
// within the chord-height tolerance.
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

// The queried pieces' boxes are widened by this multiple of their bulge (the
// distance of the mid-piece point from the middle of its corners), as the
// tree's leaves are: half of it lets a curve arc that dips through the
// surface between two samples slip past every patch box.
constexpr double kBulge = 1.2;

}  // namespace

extern "C" void BScvsfpchtb(TRVbsp_curve *curve, TRVbsp_surface *surf, const double *min1, const double *max1,
                            const double *min2, const double *max2, const TRVpoint *netpt1, const TRVpoint *netpt2,
                            const TRVpoint *midpt1, const TRVpoint *midpt2, int num_level, BStree_ptr **rng_ptr,
                            int srng, int num, int unum, int vnum, const double *par, const double *upar,
                            const double *vpar, int *insert1, int *insert2, int **lookup, int *num_look, int *look_ct,
                            int *max, int *u_max, int *v_max, BSrc *rc) {
  RcScope status(rc, "BScvsfpchtb");
  if (!curve || !surf || !min1 || !max1 || !min2 || !max2 || !netpt1 || !netpt2 || !midpt1 || !midpt2 || !rng_ptr ||
      !par || !upar || !vpar || !insert1 || !insert2 || !lookup || !num_look || !look_ct || !max || !u_max || !v_max) {
    status.fail(BSNULL);
    return;
  }
  if (num < 2 || unum < 2 || vnum < 2 || num_level < 1 || num_level > BS_RANGE_TREE_LEVELS || !lookup[*num_look]) {
    status.fail(BSINARG);
    return;
  }
  splinekit::CandidateList list_u, list_v;
  if (!list_u.ok() || !list_v.ok()) {
    status.fail(BSNOMEMORY);
    return;
  }
  const int patches_u = unum - 1, patches = (unum - 1) * (vnum - 1);
  for (int k = 0; k + 1 < num; ++k) insert1[k] = -1;
  for (int p = 0; p < 2 * patches; ++p) insert2[p] = -1;

  auto append = [&](int span, int pu, int pv) {
    int *block = lookup[*num_look];
    block[*look_ct] = span;
    block[*look_ct + 1] = 0;
    block[*look_ct + 2] = pu;
    block[*look_ct + 3] = pv;
    *look_ct += 4;
    if (*look_ct < BS_LOOKUP_BLOCK) return true;
    if (*num_look + 1 >= BS_LOOKUP_BLOCKS) {
      status.fail(BSCAPACITY);
      return false;
    }
    int *next = static_cast<int *>(BSdbgalloc(BS_LOOKUP_BLOCK * static_cast<int>(sizeof(int))));
    if (!next) {
      status.fail(BSNOMEMORY);
      return false;
    }
    lookup[++*num_look] = next;
    *look_ct = 0;
    return true;
  };
  auto query = [&](const TRVpoint *box) {
    list_u.num = 0;
    list_v.num = 0;
    int found = 0;
    BScmp_rng(box, num_level, rng_ptr, 0, &found, &list_u.ind, &list_v.ind, status.ptr());
    list_u.num = list_v.num = found;
    return status.ok();
  };

  if (srng == 1) {
    // Tree over the curve's chords: each patch box queries it.
    for (int j = 0; j + 1 < vnum; ++j)
      for (int i = 0; i + 1 < unum; ++i) {
        const double *c[4] = {netpt2[j * unum + i], netpt2[j * unum + i + 1], netpt2[(j + 1) * unum + i],
                              netpt2[(j + 1) * unum + i + 1]};
        double avg[3];
        for (int d = 0; d < 3; ++d) avg[d] = 0.25 * (c[0][d] + c[1][d] + c[2][d] + c[3][d]);
        const int p = j * patches_u + i;
        const double bulge = kBulge * splinekit::dist3(midpt2[p], avg);
        TRVpoint box[2];
        TRVboolean meets = FALSE;
        BSset_rng(c[0], c[1], c[2], c[3], bulge, min1, max1, box, &meets, nullptr);
        if (!meets) continue;
        if (!query(box)) return;
        if (list_u.num == 0) continue;
        insert2[2 * p] = 0;
        for (int f = 0; f < list_u.num; ++f) {
          const int k = list_u.ind[f];
          if (!append(k, i, j)) return;
          insert1[k] = 0;
        }
      }
  } else {
    // Tree over the surface's patches: each chord box queries it.
    for (int k = 0; k + 1 < num; ++k) {
      double mid[3];
      splinekit::midpoint(netpt1[k], netpt1[k + 1], mid);
      const double bulge = kBulge * splinekit::dist3(midpt1[k], mid);
      TRVpoint box[2];
      TRVboolean meets = FALSE;
      BScvset_rng(netpt1[k], netpt1[k + 1], bulge, min2, max2, box, &meets, nullptr);
      if (!meets) continue;
      if (!query(box)) return;
      if (list_u.num == 0) continue;
      insert1[k] = 0;
      for (int f = 0; f < list_u.num; ++f) {
        const int pu = list_u.ind[f], pv = list_v.ind[f];
        if (!append(k, pu, pv)) return;
        insert2[2 * (pv * patches_u + pu)] = 0;
      }
    }
  }
  BSspnnumins(curve, num, par, insert1, max, status.ptr());
  if (status.failed()) return;
  BSpchnumins(surf, unum, vnum, upar, vpar, FALSE, insert2, u_max, v_max, status.ptr());
}
