// Parts of a surface between two parameters in one direction, and the cutting
// of a surface into patches whose pole counts stay within given limits.
#include <cmath>
#include <cstring>
#include <vector>

#include "bs_construct.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScopedParameter;

namespace {

// A surface record whose arrays are temporary-path blocks, released with it.
struct TempSurface {
  TRVbsp_surface sf{};
  // Set only after a successful make, so the destructor does not free again what a failed make has
  // already released.
  bool allocated = false;
  bool make(TRVlong nu, TRVlong nv, TRVboolean rational, TRVlong nuk, TRVlong nvk, BSrc *rc) {
    allocated = BSstallsffl(nu, nv, rational, nuk, nvk, &sf, rc) != 0;
    if (!allocated) {
      // The release reports into a code of its own, so the allocation error in rc is not
      // overwritten.
      BSrc own = 0;
      BSstfresffl(&own, &sf);
    }
    return allocated;
  }
  ~TempSurface() {
    BSrc own = 0;
    if (allocated) BSstfresffl(&own, &sf);
  }
};

// The part of surf between u1 and u2 into actsurf; codes into status.
void split_in_u(RcScope &status, const TRVbsp_surface *surf, double u1, double u2,
                TRVbsp_surface *actsurf) {
  // The target's arrays are supplied by the caller and must be large enough for the part; nothing
  // is allocated for them here.
  if (!surf || !actsurf || !surf->poles || !surf->u_knots || !surf->v_knots ||
      (surf->rational && !surf->weights) || !actsurf->poles || !actsurf->u_knots ||
      !actsurf->v_knots || (surf->rational && !actsurf->weights)) {
    status.fail(BSNULL);
    return;
  }
  double knot_tol = 0.0;
  BSsfkttol2(surf->u_order, surf->v_order, surf->u_knots, surf->v_knots, surf->u_num_poles,
             surf->v_num_poles, surf->poles, surf->rational ? surf->weights : nullptr, &knot_tol,
             status.ptr());
  if (status.failed()) return;
  // The two parameters may come in either order, but an interval shorter than the knot tolerance
  // is refused.
  if (std::fabs(u1 - u2) < knot_tol) {
    status.fail(BSINARG);
    return;
  }
  double tu1 = std::fmin(u1, u2), tu2 = std::fmax(u1, u2);
  const TRVshort k = surf->u_order;
  const TRVlong nu = surf->u_num_poles, nv = surf->v_num_poles;
  const double t0 = surf->u_knots[k - 1], tn = surf->u_knots[nu];
  if (tu1 < t0 - knot_tol || tu2 > tn + knot_tol) {
    status.fail(BSNOSOLUTION);
    return;
  }
  // A cut within tolerance of an end of the range counts as that end. It is then set exactly to it
  // and needs no knot insertion.
  const bool left = std::fabs(tu1 - t0) < knot_tol, right = std::fabs(tu2 - tn) < knot_tol;
  if (left && right) {
    BSsf_copy(status.ptr(), surf, actsurf);
    return;
  }
  if (left) tu1 = t0;
  if (right) tu2 = tn;
  const int count = (left ? 0 : 1) + (right ? 0 : 1);
  // An inner cut close to an existing knot is made at that knot.
  for (double *cut : {&tu1, &tu2}) {
    if ((cut == &tu1 && left) || (cut == &tu2 && right)) continue;
    // Knots k to nu - 1 are the ones inside the range; without this snap, two nearly equal knots
    // would stand side by side at the cut.
    for (TRVlong i = k; i <= nu - 1; ++i)
      if (std::fabs(surf->u_knots[i] - *cut) < knot_tol) {
        *cut = surf->u_knots[i];
        break;
      }
  }
  // An inner cut inserts at most k - 1 knots, and an inserted knot adds one pole. For order 4 with
  // 10 poles and two inner cuts that makes room for 16 poles and 6 more knots.
  const TRVlong cap_nu = (k - 1) * count + nu;
  TempSurface work;
  if (!work.make(cap_nu, nv, surf->rational, (k - 1) * count + surf->u_num_knots,
                 surf->v_num_knots, status.ptr())) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  TRVbsp_surface &w = work.sf;
  // The struct assignment below overwrites the array pointers of the work surface with those of
  // surf. They are saved here and put back afterwards, otherwise the insertion would write into
  // the caller's surface and the destructor would release its arrays.
  double *wp = w.poles, *wu = w.u_knots, *wv = w.v_knots, *ww = w.weights;
  w = *surf;
  w.poles = wp;
  w.u_knots = wu;
  w.v_knots = wv;
  w.weights = surf->rational ? ww : nullptr;
  w.num_boundaries = 0;
  w.bdrys = nullptr;
  std::memcpy(wp, surf->poles, sizeof(double) * 3 * nu * nv);
  if (surf->rational) std::memcpy(ww, surf->weights, sizeof(double) * nu * nv);
  std::memcpy(wu, surf->u_knots, sizeof(double) * surf->u_num_knots);
  std::memcpy(wv, surf->v_knots, sizeof(double) * surf->v_num_knots);

  // With k - 1 equal knots at a cut, the surface has a row of poles lying on the cut, so the net
  // can be separated there.
  const int mul = k - 1;
  const TRVshort enough = 1;
  if (!right) {
    if (!BSadd_uktr(status.ptr(), &w, &tu2, &mul, &enough)) return;
    if (!left && !BSadd_uktr(status.ptr(), &w, &tu1, &mul, &enough)) return;
  } else if (!BSadd_uktr(status.ptr(), &w, &tu1, &mul, &enough)) {
    return;
  }
  // With one inner cut, the other end of the part is an end of the surface itself and has to be
  // converted too. With two inner cuts neither end of the surface belongs to the part.
  if (count == 1) {
    BSscnvtmekt(left ? 1 : 0, right ? 1 : 0, 0, 0, &w, status.ptr());
    if (status.failed()) return;
  }
  // These are looked up after all insertions, which shift the pole numbers. index1 is the first
  // pole of the part, 0 at the left end, and index2 is its last pole, so both count in part.
  int index1 = 0, index2 = 0;
  if (!left && !BSfindspn(status.ptr(), &w.u_order, &w.u_num_poles, w.u_knots, &tu1, &index1))
    return;
  if (!BSfindspn(status.ptr(), &w.u_order, &w.u_num_poles, w.u_knots, &tu2, &index2)) return;
  const TRVlong part = index2 - index1 + 1;
  for (TRVlong b = 0; b < nv; ++b)
    for (TRVlong a = 0; a < part; ++a) {
      // The rows of the work surface are longer than those of the part, so source and target use
      // different strides.
      const TRVlong from = b * w.u_num_poles + index1 + a, to = b * part + a;
      std::memcpy(actsurf->poles + 3 * to, w.poles + 3 * from, 3 * sizeof(double));
      if (surf->rational) actsurf->weights[to] = w.weights[from];
    }
  actsurf->u_num_poles = part;
  actsurf->u_num_knots = k + part;
  // The cut carries k - 1 equal knots, while the clamped end of the part needs k. The inner knots
  // are therefore copied and the outermost ones doubled from their neighbours. Order 4 on
  // 0,0,0,0,1,1,1,1 cut at 0.5 gives poles 0 to 3 and the knots 0,0,0,0,0.5,0.5,0.5,0.5.
  for (TRVlong i = 1; i <= actsurf->u_num_knots - 2; ++i)
    actsurf->u_knots[i] = w.u_knots[index1 + i];
  actsurf->u_knots[0] = actsurf->u_knots[1];
  actsurf->u_knots[actsurf->u_num_knots - 1] = actsurf->u_knots[actsurf->u_num_knots - 2];
  std::memcpy(actsurf->v_knots, surf->v_knots, sizeof(double) * surf->v_num_knots);
  actsurf->v_num_knots = surf->v_num_knots;
  actsurf->v_num_poles = nv;
  actsurf->u_order = k;
  actsurf->v_order = surf->v_order;
  actsurf->v_phy_closed = surf->v_phy_closed;
  actsurf->v_non_uniform = surf->v_non_uniform;
  actsurf->v_periodic = surf->v_periodic;
  actsurf->planar = surf->planar;
  // A part shorter than the full range is clamped in u, so the closed and periodic marks of the
  // source no longer apply. The v marks carry over unchanged.
  actsurf->u_phy_closed = 0;
  actsurf->u_non_uniform = 1;
  actsurf->u_periodic = 0;
  actsurf->num_boundaries = 0;
  actsurf->rational = surf->rational;
  if (!surf->rational) actsurf->weights = nullptr;
}

// Cut parameters of one direction (order, pole count, knots) for the limit
// maxp: the start, the patch ends, the exact end; alloc receives the pole
// capacity of each patch.
bool cut_parameters(RcScope &status, TRVshort ord, TRVlong np, const double *knots,
                    double knot_tol, int maxp, std::vector<double> &cuts,
                    std::vector<int> &alloc) {
  const double start = knots[ord - 1], end = knots[np];
  cuts.assign(1, start);
  alloc.clear();
  // A direction within the limit stays in one piece covering the whole range.
  if (np <= maxp) {
    cuts.push_back(end);
    alloc.push_back(static_cast<int>(np));
    return true;
  }
  std::vector<double> d(static_cast<size_t>(np + ord));
  std::vector<int> m(static_cast<size_t>(np + ord));
  int num = 0;
  {
    // The list of distinct knots and their multiplicities is built with the given tolerance in the
    // global slot; the inner scope ends right after the call, so later steps see the former value.
    ScopedParameter knot_slot(BSTOLKNOT, knot_tol);
    const int last = static_cast<int>(np - 1);
    if (!BSgetmult(status.ptr(), &ord, &last, knots, &num, d.data(), m.data())) {
      if (status.ok()) status.fail(BSNOSOLUTION);
      return false;
    }
  }
  int limit = maxp;
  for (int pass = 1;; ++pass) {
    cuts.assign(1, start);
    alloc.clear();
    // Counts the poles of a patch: ord for an empty span, one for each inner knot, and ord - 1
    // held in reserve. For order 4, simple knots and a limit of 12 the count starts at 7, five
    // knots bring it to 12, and the sixth becomes the cut. That patch has 9 poles and a capacity
    // of 15.
    int running = ord + (ord - 1);
    for (int k = 1; k < num; ++k) {
      running += m[k];
      if (running > limit || k == num - 1) {
        cuts.push_back(d[k]);
        alloc.push_back(running - m[k] + (ord - 1));
        running = ord + (ord - 1);
      }
    }
    const int patches = static_cast<int>(alloc.size());
    if (pass == 1 && patches > 1) {
      // If the last patch turns out small, its shortfall is spread over all patches by lowering
      // the limit once. Order 4 with 34 poles, simple knots and a limit of 20 gives three patches,
      // the last of capacity 12. Then h = 8 / 3 = 2, and the second pass with 18 leaves six inner
      // knots in the last patch instead of two.
      const int h = (limit - alloc.back()) / patches;
      if (h >= 1) {
        limit -= h;
        continue;
      }
    }
    break;
  }
  // The listed end knot may differ from the true end within tolerance, so the exact value replaces
  // it.
  cuts.back() = end;
  return true;
}

}  // namespace

extern "C" void BSactusplsf(const TRVbsp_surface *surf, double u1, double u2,
                            TRVbsp_surface *actsurf, BSrc *rc) {
  RcScope status(rc, "BSactusplsf");
  split_in_u(status, surf, u1, u2, actsurf);
}

extern "C" void BSactvsplsf(const TRVbsp_surface *surf, double v1, double v2,
                            TRVbsp_surface *actsurf, BSrc *rc) {
  RcScope status(rc, "BSactvsplsf");
  if (!surf || !actsurf || !surf->poles || !surf->u_knots || !surf->v_knots ||
      (surf->rational && !surf->weights)) {
    status.fail(BSNULL);
    return;
  }
  // The same cut in u on the surface with u and v exchanged.
  const TRVlong nu = surf->u_num_poles, nv = surf->v_num_poles;
  // Up to two inner cuts may each add order - 1 poles in the direction being cut.
  const TRVlong cap = nv + 2 * (surf->v_order - 1);
  TempSurface flipped, part;
  if (!flipped.make(nv, nu, surf->rational, surf->v_num_knots, surf->u_num_knots,
                    status.ptr()) ||
      !part.make(cap, nu, surf->rational, cap + surf->v_order, surf->u_num_knots,
                 status.ptr())) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  if (!BSexch_u_v(status.ptr(), surf, &flipped.sf)) return;
  split_in_u(status, &flipped.sf, v1, v2, &part.sf);
  if (status.failed()) return;
  // Exchanging u and v once more brings the part back to the caller's orientation.
  BSexch_u_v(status.ptr(), &part.sf, actsurf);
}

extern "C" void BSsubdivsf(const TRVbsp_surface *surf, int umaxp, int vmaxp, int *numsubsfu,
                           int *numsubsfv, TRVbsp_surface ***subsf, double **divvaluesu,
                           double **divvaluesv, BSrc *rc) {
  RcScope status(rc, "BSsubdivsf");
  if (!surf || !numsubsfu || !numsubsfv || !subsf || !divvaluesu || !divvaluesv ||
      !surf->poles || !surf->u_knots || !surf->v_knots || (surf->rational && !surf->weights)) {
    status.fail(BSNULL);
    return;
  }
  *numsubsfu = *numsubsfv = 0;
  *subsf = nullptr;
  *divvaluesu = *divvaluesv = nullptr;
  // The knot tolerance slot is changed only around the multiplicity lists and
  // restored on every exit.
  ScopedParameter entry_value(BSTOLKNOT, BSparameters[BSTOLKNOT]);
  // Refused if there is nothing to cut, or if a limit is below the order, since a patch cannot
  // have fewer poles than its order.
  if ((surf->u_num_poles <= umaxp && surf->v_num_poles <= vmaxp) || surf->u_order > umaxp ||
      surf->v_order > vmaxp) {
    status.fail(BSINARG);
    return;
  }
  double knot_tol = 0.0;
  BSsfkttol2(surf->u_order, surf->v_order, surf->u_knots, surf->v_knots, surf->u_num_poles,
             surf->v_num_poles, surf->poles, surf->rational ? surf->weights : nullptr, &knot_tol,
             status.ptr());
  if (status.failed()) return;

  std::vector<double> vcuts, ucuts;
  std::vector<int> valloc, ualloc;
  if (!cut_parameters(status, surf->v_order, surf->v_num_poles, surf->v_knots, knot_tol, vmaxp,
                      vcuts, valloc))
    return;
  if (!cut_parameters(status, surf->u_order, surf->u_num_poles, surf->u_knots, knot_tol, umaxp,
                      ucuts, ualloc))
    return;
  const int nv = static_cast<int>(valloc.size()), nu = static_cast<int>(ualloc.size());
  *divvaluesv = splinekit::alloc_doubles(nv + 1);
  *divvaluesu = splinekit::alloc_doubles(nu + 1);
  // A negative byte count is handled like a failed allocation.
  const int bytes = splinekit::alloc_bytes(std::int64_t{nu} * nv, sizeof(TRVbsp_surface *));
  *subsf = bytes < 0 ? nullptr : static_cast<TRVbsp_surface **>(BSdbgalloc(bytes));
  if (!*divvaluesv || !*divvaluesu || !*subsf) {
    status.fail(BSNOMEMORY);
    return;
  }
  // The slots are cleared before any patch is built, so after an error part way through the ones
  // not reached are null.
  for (int i = 0; i < nu * nv; ++i) (*subsf)[i] = nullptr;
  std::memcpy(*divvaluesv, vcuts.data(), sizeof(double) * (nv + 1));
  std::memcpy(*divvaluesu, ucuts.data(), sizeof(double) * (nu + 1));
  *numsubsfv = nv;
  *numsubsfu = nu;

  const bool cut_v = surf->v_num_poles > vmaxp, cut_u = surf->u_num_poles > umaxp;
  for (int i = 0; i < nv; ++i) {
    // The surface is cut in v first and each strip then in u, so a strip is computed once and
    // shared by its nu patches. The temporary strip is released at the end of each pass.
    const TRVbsp_surface *strip = surf;
    TempSurface temp;
    if (cut_v) {
      // Without a cut in u the strip is already the finished patch and is written straight into
      // its slot; nu is 1 here, so the index is i.
      if (!cut_u) {
        TRVbsp_surface **slot = &(*subsf)[i];
        BSallocsf(surf->u_order, surf->v_order, surf->u_num_poles, valloc[i], surf->rational, 0,
                  slot, status.ptr());
        if (status.failed()) return;
        BSactvsplsf(surf, vcuts[i], vcuts[i + 1], *slot, status.ptr());
        if (status.failed()) return;
        continue;
      }
      if (!temp.make(surf->u_num_poles, valloc[i], surf->rational, surf->u_num_knots,
                     valloc[i] + surf->v_order, status.ptr()))
        return;
      temp.sf.num_boundaries = 0;
      temp.sf.bdrys = nullptr;
      BSactvsplsf(surf, vcuts[i], vcuts[i + 1], &temp.sf, status.ptr());
      if (status.failed()) return;
      strip = &temp.sf;
    }
    for (int j = 0; j < nu; ++j) {
      TRVbsp_surface **slot = &(*subsf)[nu * i + j];
      // The v size is taken from the strip as it really came out, not from the larger capacity
      // estimated in valloc.
      BSallocsf(surf->u_order, surf->v_order, ualloc[j], strip->v_num_poles, surf->rational, 0,
                slot, status.ptr());
      if (status.failed()) return;
      BSactusplsf(strip, ucuts[j], ucuts[j + 1], *slot, status.ptr());
      if (status.failed()) return;
    }
  }
}
