// The general path of the curve-surface intersection: both objects are
// sampled at parameter lists (node values within the searched ranges), the
// curve's chords are paired with the surface's patches whose boxes can meet
// (a range tree over whichever object has more pieces), and the lists are
// refined where the candidates are coarser than the chord-height tolerance,
// in at most three pairing passes. The last pass's candidates go to
// BSspnpchint. The refined lists stop at a sample limit, and coordinates
// whose rounding reaches dist_tol are refused before any sampling.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

// The starting parameter list of one direction: the range ends and, between
// them, the node values further than the knot tolerance from both (a
// periodic direction keeps the values of one period). par needs room for
// num_poles + 2 values.
void nodBScvsfnpint(TRVshort order, TRVlong num_knots, const double *knots, TRVboolean periodic, const double *rng,
                    double knot_tol, int insert, int *num, double *par, BSrc *rc) {
  BSnodvalrg(order, periodic, num_knots, knots, insert, knot_tol, TRUE, rng, num, par, rc);
}

// The box of n points widened on every axis by half its diagonal.
void widened_sample_box(std::int64_t n, const double *pts, double *lo, double *hi, BSrc *rc) {
  const TRVlong count = static_cast<TRVlong>(n);
  if (!BSbx2(rc, &count, pts, nullptr, lo, hi)) return;
  const double half = 0.5 * splinekit::dist3(lo, hi);
  for (int c = 0; c < 3; ++c) {
    lo[c] -= half;
    hi[c] += half;
  }
}
void widen_again(double *lo, double *hi) {
  const double half = 0.5 * splinekit::dist3(lo, hi);
  for (int c = 0; c < 3; ++c) {
    lo[c] -= half;
    hi[c] += half;
  }
}

// Smallest distance that double arithmetic resolves at the poles' scale: a
// few units in the last place of the largest coordinate.
double coordinate_floor(const TRVbsp_curve *curve, const TRVbsp_surface *surf, BSrc *rc) {
  double lo[2][3], hi[2][3];
  splinekit::pole_box(curve, lo[0], hi[0], rc);
  if (*rc != 0) return 0.0;
  splinekit::pole_box(surf, lo[1], hi[1], rc);
  if (*rc != 0) return 0.0;
  double size = 0.0;
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 3; ++c) size = std::max({size, std::fabs(lo[k][c]), std::fabs(hi[k][c])});
  return 64.0 * std::numeric_limits<double>::epsilon() * size;
}

// The pieces from the first to the last candidate (request not -1); piece 0
// alone when there is none.
void active_pieces(const int *request, int pieces, int *first, int *last) {
  *first = *last = -1;
  for (int i = 0; i < pieces; ++i)
    if (request[i] != -1) {
      if (*first < 0) *first = i;
      *last = i;
    }
  if (*first < 0) *first = *last = 0;
}

// Length of the refined list of one direction with every request capped at
// cap.
std::int64_t refined_length(const int *request, int pieces, int cap) {
  int first = 0, last = 0;
  active_pieces(request, pieces, &first, &last);
  std::int64_t n = last - first + 2;
  for (int i = first; i <= last; ++i) n += request[i] < 0 ? 0 : std::min(request[i], cap);
  return n;
}

// The refined list of one direction: from the first to the last active
// piece, each piece's requested number of values inserted at equal spacing.
// request[i] per piece (-1 not a candidate); false with the code set.
bool refine_list(splinekit::HeapBlock<double> &list, int *count, const int *request, int maxint, BSrc *rc) {
  int first = 0, last = 0;
  active_pieces(request, *count - 1, &first, &last);
  splinekit::ScratchArray<int, 100> ins(last - first + 1);
  if (!ins.ok()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  std::int64_t room = last - first + 2;
  for (int i = first; i <= last; ++i) {
    const int r = request[i] < 0 ? 0 : std::min(request[i], maxint);
    ins[i - first] = r;
    room += r;
  }
  splinekit::HeapBlock<double> fresh;
  if (!fresh.alloc(room)) {
    *rc = BSNOMEMORY;
    return false;
  }
  int n = 0;
  BSinspararr(last - first + 2, list.data + first, ins.data(), &n, fresh.data, rc);
  if (*rc != 0) return false;
  list.release();
  list.data = fresh.take();
  *count = n;
  return true;
}

}  // namespace

namespace splinekit {

void cvsf_pairing(TRVbsp_curve *curve, TRVbsp_surface *surf, const double *trng, const double *urng,
                  const double *vrng, TRVboolean duplicate, const SurfaceResults &out, PairingWork *work,
                  BSrc *rc) {
  RcScope status(rc, "BScvsfnpint");
  PairingWork done;
  struct Report {
    PairingWork *to;
    const PairingWork &from;
    ~Report() {
      if (to) *to = from;
    }
  } report{work, done};
  if (out.nints) *out.nints = 0;
  if (out.allocpts) *out.allocpts = FALSE;
  if (!curve || !surf || !trng || !urng || !vrng || !out.nints || !out.allocpts) {
    status.fail(BSNULL);
    return;
  }
  splinekit::null_weights(curve);
  splinekit::null_weights(surf);
  BSrc bad = splinekit::check_curve(curve, BS_MAX_SPAN_ORDER);
  if (bad == BSSUCCESS) bad = splinekit::check_surface(surf, BS_MAX_SPAN_ORDER);
  if (bad != BSSUCCESS) {
    status.fail(bad);
    return;
  }
  const double knot_tol1 = splinekit::knot_tolerance(curve, status.ptr());
  if (status.failed()) return;
  const double knot_tol2 = splinekit::knot_tolerance(surf, status.ptr());
  if (status.failed()) return;
  if (!splinekit::valid_range(trng, splinekit::range_start(curve), splinekit::range_end(curve), knot_tol1) ||
      !splinekit::valid_range(urng, splinekit::u_start(surf), splinekit::u_end(surf), knot_tol2) ||
      !splinekit::valid_range(vrng, splinekit::v_start(surf), splinekit::v_end(surf), knot_tol2)) {
    status.fail(BSINARG);
    return;
  }
  // Coordinates so large that their rounding reaches the distance tolerance
  // cannot be intersected to it: the refinement would chase the rounding.
  const double resolution = coordinate_floor(curve, surf, status.ptr());
  if (status.failed()) return;
  if (!(resolution < BSparameters[BSTOLDIST])) {
    status.fail(BSINARG);
    return;
  }

  // The candidate table: block 0 kept, later blocks released between passes.
  int *lookup[BS_LOOKUP_BLOCKS] = {};
  struct Table {
    int **blocks;
    ~Table() {
      for (int b = 0; b < BS_LOOKUP_BLOCKS; ++b)
        if (blocks[b]) BSdbgfree(blocks[b]);
    }
    void reset() {
      for (int b = 1; b < BS_LOOKUP_BLOCKS; ++b)
        if (blocks[b]) {
          BSdbgfree(blocks[b]);
          blocks[b] = nullptr;
        }
    }
  } table{lookup};
  lookup[0] = static_cast<int *>(BSdbgalloc(BS_LOOKUP_BLOCK * static_cast<int>(sizeof(int))));
  if (!lookup[0]) {
    status.fail(BSNOMEMORY);
    return;
  }
  splinekit::HeapBlock<double> par, upar, vpar;
  if (!par.alloc(curve->num_poles + 2) || !upar.alloc(surf->u_num_poles + 2) || !vpar.alloc(surf->v_num_poles + 2)) {
    status.fail(BSNOMEMORY);
    return;
  }
  int num = 0, unum = 0, vnum = 0;
  nodBScvsfnpint(curve->order, curve->num_knots, curve->knots, curve->periodic, trng, knot_tol1, 0, &num, par.data,
                 status.ptr());
  if (status.failed()) return;
  nodBScvsfnpint(surf->u_order, surf->u_num_knots, surf->u_knots, surf->u_periodic, urng, knot_tol2, 0, &unum,
                 upar.data, status.ptr());
  if (status.failed()) return;
  nodBScvsfnpint(surf->v_order, surf->v_num_knots, surf->v_knots, surf->v_periodic, vrng, knot_tol2, 0, &vnum,
                 vpar.data, status.ptr());
  if (status.failed()) return;

  splinekit::ScratchBlock<double> netpt1, midpt1, netpt2, midpt2, mids1, midsu, midsv;
  splinekit::ScratchBlock<int> insert1, insert2, ureq, vreq;
  int max = 1, u_max = 1, v_max = 1, maxint = 5, pass = 0;
  bool last_pass = false;
  double min1[3] = {}, max1[3] = {}, min2[3] = {}, max2[3] = {};
  int num_look = 0, look_ct = 0;
  for (;;) {
    done.passes = pass + 1;
    done.most_samples = std::max(done.most_samples, num + static_cast<std::int64_t>(unum) * vnum);
    if (max > 0) {
      if (!netpt1.resize(6LL * num) || !midpt1.resize(3LL * (num - 1)) || !mids1.resize(num - 1)) {
        status.fail(BSNOSTKMEMORY);
        return;
      }
      for (int k = 0; k + 1 < num; ++k) mids1[k] = 0.5 * (par[k] + par[k + 1]);
      BScvarrev0(status.ptr(), curve, par.data, num, netpt1.data);
      if (status.failed()) return;
      BScvarrev0(status.ptr(), curve, mids1.data, num - 1, midpt1.data);
      if (status.failed()) return;
      widened_sample_box(num, netpt1.data, min1, max1, status.ptr());
      if (status.failed()) return;
    } else {
      widen_again(min1, max1);
    }
    if (u_max > 0 || v_max > 0) {
      const std::int64_t grid = static_cast<std::int64_t>(unum) * vnum, cells = (unum - 1LL) * (vnum - 1LL);
      if (!netpt2.resize(3 * grid) || !midpt2.resize(3 * cells) || !midsu.resize(unum - 1) || !midsv.resize(vnum - 1)) {
        status.fail(BSNOSTKMEMORY);
        return;
      }
      for (int i = 0; i + 1 < unum; ++i) midsu[i] = 0.5 * (upar[i] + upar[i + 1]);
      for (int j = 0; j + 1 < vnum; ++j) midsv[j] = 0.5 * (vpar[j] + vpar[j + 1]);
      BSsfarrev0(status.ptr(), surf, unum, upar.data, vnum, vpar.data, netpt2.data);
      if (status.failed()) return;
      BSsfarrev0(status.ptr(), surf, unum - 1, midsu.data, vnum - 1, midsv.data, midpt2.data);
      if (status.failed()) return;
      widened_sample_box(grid, netpt2.data, min2, max2, status.ptr());
      if (status.failed()) return;
    } else {
      widen_again(min2, max2);
    }
    if (!insert1.resize(num - 1) || !insert2.resize(2 * (unum - 1LL) * (vnum - 1LL))) {
      status.fail(BSNOSTKMEMORY);
      return;
    }
    // The tree over the object with more pieces.
    splinekit::RangeTree<BStree_ptr> tree;
    const auto *net1 = reinterpret_cast<const TRVpoint *>(netpt1.data);
    const auto *net2 = reinterpret_cast<const TRVpoint *>(netpt2.data);
    const auto *mid1 = reinterpret_cast<const TRVpoint *>(midpt1.data);
    const auto *mid2 = reinterpret_cast<const TRVpoint *>(midpt2.data);
    int srng = 2;
    if ((unum - 1LL) * (vnum - 1LL) < num - 1) {
      srng = 1;
      for (int k = 0; k < 3 * num; ++k) netpt1[3LL * num + k] = netpt1[k];
      BSrng_tree(num, 2, net1, mid1, min2, max2, &tree.num_level, tree.num_rng, tree.rng_ptr, status.ptr());
    } else {
      BSrng_tree(unum, vnum, net2, mid2, min1, max1, &tree.num_level, tree.num_rng, tree.rng_ptr, status.ptr());
    }
    if (status.failed()) return;
    BScvsfpchtb(curve, surf, min1, max1, min2, max2, net1, net2, mid1, mid2, tree.num_level, tree.rng_ptr, srng, num,
                unum, vnum, par.data, upar.data, vpar.data, insert1.data, insert2.data, lookup, &num_look, &look_ct,
                &max, &u_max, &v_max, status.ptr());
    if (status.failed()) return;
    if (!((max > 0 || u_max > 0 || v_max > 0) && !last_pass)) break;

    // Refinement of the lists.
    if (max < 10 && u_max < 10 && v_max < 10) last_pass = true;
    if (pass == 1) {
      last_pass = true;
      maxint = std::max({max, u_max, v_max});
    }
    // Requests of the patch columns (u) and rows (v): the largest of their
    // candidate patches, -1 when none is a candidate.
    const int pu = unum - 1, pv = vnum - 1;
    if (!ureq.resize(pu) || !vreq.resize(pv)) {
      status.fail(BSNOSTKMEMORY);
      return;
    }
    for (int i = 0; i < pu; ++i) ureq[i] = -1;
    for (int j = 0; j < pv; ++j) vreq[j] = -1;
    for (int j = 0; j < pv; ++j)
      for (int i = 0; i < pu; ++i) {
        const int *q = insert2.data + 2LL * (j * pu + i);
        if (q[0] == -1) continue;
        ureq[i] = std::max({ureq[i], 0, q[0]});
        vreq[j] = std::max({vreq[j], 0, q[1]});
      }
    // The cap comes down until the refined lists fit the sample limit
    // (trimmed to the active pieces they never outgrow the present ones).
    const auto samples = [&](int cap) {
      const std::int64_t n = max > 0 ? refined_length(insert1.data, num - 1, cap) : num;
      const std::int64_t nu = u_max > 0 ? refined_length(ureq.data, pu, cap) : unum;
      const std::int64_t nv = v_max > 0 ? refined_length(vreq.data, pv, cap) : vnum;
      return n + nu * nv;
    };
    const std::int64_t limit = std::max(kPairingSampleLimit, num + static_cast<std::int64_t>(unum) * vnum);
    int cap = maxint;
    const std::int64_t asked = samples(cap);
    done.most_asked = std::max(done.most_asked, asked);
    if (asked > limit) {
      int over = cap;
      cap = 0;
      while (over - cap > 1) {
        const int mid = cap + (over - cap) / 2;
        (samples(mid) <= limit ? cap : over) = mid;
      }
    }
    if (u_max > 0 && !refine_list(upar, &unum, ureq.data, cap, status.ptr())) return;
    if (v_max > 0 && !refine_list(vpar, &vnum, vreq.data, cap, status.ptr())) return;
    if (max > 0 && !refine_list(par, &num, insert1.data, cap, status.ptr())) return;
    table.reset();
    num_look = 0;
    look_ct = 0;
    ++pass;
  }
  BSspnpchint(curve, surf, num, unum, vnum, par.data, upar.data, vpar.data,
              reinterpret_cast<const TRVpoint *>(netpt1.data), reinterpret_cast<const TRVpoint *>(netpt2.data),
              reinterpret_cast<const TRVpoint *>(midpt1.data), reinterpret_cast<const TRVpoint *>(midpt2.data), lookup,
              num_look, look_ct, knot_tol1, knot_tol2, out.nump, out.intpoints1, out.tpar1, out.uvpar1, duplicate,
              out.nints, out.allocpts, out.intpoints2, out.tpar2, out.uvpar2, status.ptr());
}

}  // namespace splinekit

extern "C" void BScvsfnpint(TRVbsp_curve *curve, TRVbsp_surface *surf, const double *trng, const double *urng,
                            const double *vrng, int nump, TRVpoint *intpoints1, double *tpar1, double (*uvpar1)[2],
                            TRVboolean duplicate, int *num_pts, TRVboolean *allocpts, TRVpoint **intpoints2,
                            double **tpar2, double (**uvpar2)[2], BSrc *rc) {
  const splinekit::SurfaceResults out{nump, intpoints1, tpar1, uvpar1, num_pts, allocpts, intpoints2, tpar2, uvpar2};
  splinekit::cvsf_pairing(curve, surf, trng, urng, vrng, duplicate, out, nullptr, rc);
}
