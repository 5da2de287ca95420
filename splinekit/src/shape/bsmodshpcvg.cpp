// A curve reshaped so that its point at one parameter moves to a new place:
// the curve is sampled at nodes gathered about that parameter, the nodes are
// moved by the blending law (the moved node all the way, the end nodes not at
// all), and a curve of the same order is fitted through them with the end
// points and, on request, the end tangent directions held. Double knots at
// which the curve is smooth are relaxed for the fit and put back afterwards.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bs_construct.h"
#include "bs_eval.h"
#include "bs_fitting.h"
#include "bs_knotops.h"
#include "bs_modify.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

namespace {

// A work array of count entries: N on the stack, from the heap path beyond
// (BSNOMEMORY when refused), released on scope exit.
template <class T, int N>
class WorkArray {
 public:
  explicit WorkArray(std::int64_t count) {
    if (count <= N) {
      data_ = local_;
      return;
    }
    const int bytes = splinekit::alloc_bytes(count, sizeof(T));
    if (bytes > 0) data_ = static_cast<T *>(BSdbgalloc(bytes));
    heap_ = data_ != nullptr;
  }
  ~WorkArray() {
    if (heap_) BSdbgfree(data_);
  }
  WorkArray(const WorkArray &) = delete;
  WorkArray &operator=(const WorkArray &) = delete;
  bool ok() const { return data_ != nullptr; }
  T *data() { return data_; }
  T &operator[](std::int64_t i) { return data_[i]; }

 private:
  T local_[N];
  T *data_ = nullptr;
  bool heap_ = false;
};

constexpr int kStackEntries = 120;

// The four-pole result: the moved end nodes with the end tangents set off
// from them, on the knots of the fit.
bool four_pole_curve(const TRVbsp_curve *cv, const double *first, const double *last,
                     const double *tanl, const double *tanr, const double *knots,
                     ext::OwnedCurve *out, BSrc *rc) {
  if (!out->alloc(cv->order, 4, cv->rational, rc)) return false;
  TRVbsp_curve *r = out->cv;
  double *P = r->poles;
  for (int c = 0; c < 3; ++c) {
    P[c] = first[c];
    P[3 + c] = first[c] + tanl[c];
    P[6 + c] = last[c] - tanr[c];
    P[9 + c] = last[c];
  }
  std::memcpy(r->knots, knots, sizeof(double) * (cv->order + 4));
  if (cv->rational) {
    // The end poles keep the curve's end weights, the tangent poles the
    // weights of its tangent poles.
    const TRVlong n = cv->num_poles;
    const double w[4] = {cv->weights[0], cv->weights[1], cv->weights[n - 2], cv->weights[n - 1]};
    for (int i = 0; i < 4; ++i) {
      r->weights[i] = w[i];
      for (int c = 0; c < 3; ++c) P[3 * i + c] *= w[i];
    }
  }
  r->non_uniform = 1;
  r->planar = cv->planar;
  return true;
}

}  // namespace

extern "C" void BSmodshpcvg(const TRVbsp_curve *in_cv, double u_pt, const double *new_pt,
                            TRVshort keep_left_tan, TRVshort keep_right_tan,
                            TRVbsp_curve **out_cv, BSrc *rc) {
  RcScope status(rc, "BSmodshpcvg");
  if (!in_cv || !new_pt || !out_cv) {
    status.fail(BSNULL);
    return;
  }
  *out_cv = nullptr;
  if (!ext::usable_curve(in_cv) || !std::isfinite(u_pt) || !ext::finite3(new_pt) ||
      in_cv->phy_closed) {
    status.fail(BSINARG);
    return;
  }
  const bool keep_any = keep_left_tan || keep_right_tan;
  const TRVshort order = in_cv->order;
  if (in_cv->num_poles == 2 && order == 2 && keep_any) {
    status.fail(BSINARG);
    return;
  }
  {
    // The moved parameter within the range (a knot tolerance either side is
    // taken as the end).
    const double a = ext::lo_knot(in_cv), b = ext::hi_knot(in_cv);
    const double t = BSparameters[BSTOLKNOT];
    if (u_pt < a - t || u_pt > b + t) {
      status.fail(BSINARG);
      return;
    }
    u_pt = std::fmin(std::fmax(u_pt, a), b);
  }

  // The working copy with clamped ends.
  ext::OwnedCurve cv;
  if (!cv.alloc(order, in_cv->num_poles, in_cv->rational, status.ptr())) return;
  if (!BScv_copy(status.ptr(), in_cv, cv.cv)) return;
  if (!BScnvtomkt(status.ptr(), cv.cv)) return;
  cv.cv->periodic = 0;
  TRVbsp_curve *c = cv.cv;
  const TRVlong n = c->num_poles;
  const int nk = static_cast<int>(c->num_knots);
  double knot_tol = 0.0;
  BScvkttol2(order, c->knots, n, c->poles, c->rational ? c->weights : nullptr, &knot_tol,
             status.ptr());
  if (status.failed()) return;

  // Double knots without a cusp, relaxed for the fit.
  WorkArray<double, kStackEntries> relax_pars(nk + 1), rknots(nk);
  WorkArray<int, kStackEntries> relax_inds(nk + 1);
  if (!relax_pars.ok() || !relax_inds.ok() || !rknots.ok()) {
    status.fail(BSNOMEMORY);
    return;
  }
  int num_relax = 0;
  if (n > 2) {
    BScvktncsp(c, &num_relax, relax_pars.data(), relax_inds.data(), status.ptr());
    if (status.failed()) return;
  }
  int rnk = 0;
  for (int i = 0, j = 0; i < nk; ++i) {
    if (j < num_relax && std::fabs(c->knots[i] - relax_pars[j]) < knot_tol) {
      ++j;
      continue;
    }
    rknots[rnk++] = c->knots[i];
  }

  // Nodes about the moved parameter and the knots of the fit.
  const TRVshort dirfit = keep_any ? 1 : 0;
  const int code = keep_any ? 2 : 1;
  // As many node values and refined knots as BSinsparkts may write.
  const std::int64_t room = splinekit::insparkts_room(rnk, order);
  WorkArray<double, kStackEntries> vals(room), newkts(room);
  WorkArray<double, 3 * kStackEntries> nodes(3 * room), moved(3 * room);
  WorkArray<double, 4 * kStackEntries> hom(c->rational ? 4 * room : 0);
  WorkArray<double, kStackEntries> wts(c->rational ? room : 0);
  WorkArray<int, kStackEntries> spans(room);
  if (!vals.ok() || !newkts.ok() || !nodes.ok() || !moved.ok() || !hom.ok() || !wts.ok() ||
      !spans.ok()) {
    status.fail(BSNOMEMORY);
    return;
  }
  int numvals = 0, num_newkts = 0, index = 0;
  BSinsparkts(order, rnk, rknots.data(), u_pt, dirfit, &numvals, vals.data(), &num_newkts,
              newkts.data(), &index, status.ptr());
  if (status.failed()) return;
  if (order == 2 && keep_any && (index == 1 || index == numvals - 2)) {
    status.fail(BSINARG);
    return;
  }
  if (c->rational) {
    BScvarrev0w(c, numvals, vals.data(), hom.data(), status.ptr());
    if (status.failed()) return;
    for (int i = 0; i < numvals; ++i) {
      wts[i] = hom[4 * i + 3];
      for (int k = 0; k < 3; ++k) nodes[3 * i + k] = hom[4 * i + k] / wts[i];
    }
  } else {
    BScvarrev0(status.ptr(), c, vals.data(), numvals, nodes.data());
    if (status.failed()) return;
  }
  BSmodptslaw(numvals, nodes.data(), index, new_pt, keep_left_tan, keep_right_tan, 0,
              moved.data(), status.ptr());
  if (status.failed()) return;

  // End tangents: the input's polygon legs where held, else the moved
  // nodes' end legs.
  double tanl[3], tanr[3], p0[3], p1[3], q0[3], q1[3];
  ext::cart_pole(c, 0, p0);
  ext::cart_pole(c, 1, p1);
  ext::cart_pole(c, n - 2, q0);
  ext::cart_pole(c, n - 1, q1);
  const double *last = moved.data() + 3 * (numvals - 1);
  for (int k = 0; k < 3; ++k) {
    tanl[k] = keep_left_tan ? p1[k] - p0[k] : moved[3 + k] - moved[k];
    tanr[k] = keep_right_tan ? q1[k] - q0[k] : last[k] - (last - 3)[k];
  }
  const int endl = keep_left_tan ? 1 : 0, endr = keep_right_tan ? 1 : 0;

  ext::OwnedCurve out;
  const bool four_poles = (numvals == 2 && order != 2) || (numvals == 4 && order == 2 && dirfit);
  if (four_poles && num_newkts - order == 4) {
    // Only the moved end nodes and the tangents: the result's four poles are
    // set directly (a longer fit would leave poles undetermined).
    if (!four_pole_curve(c, moved.data(), last, tanl, tanr, newkts.data(), &out, status.ptr()))
      return;
  } else {
    if (c->rational)
      for (int i = 0; i < numvals; ++i)
        for (int k = 0; k < 3; ++k) moved[3 * i + k] *= wts[i];
    BSfndspnarr(order, num_newkts - order, numvals, vals.data(), newkts.data(), spans.data(),
                status.ptr());
    if (status.failed()) return;
    double avg = 0.0, worst = 0.0, worst_pt[3];
    int worst_ind = 0;
    BSfitratcv(numvals, moved.data(), c->rational ? wts.data() : nullptr, vals.data(),
               spans.data(), order, num_newkts, newkts.data(), 0, code, endl, endr, tanl, tanr,
               nullptr, nullptr, 0.0, 0.0, 0.0, 0.0, 1, 0.0, &out.cv, &avg, &worst, &worst_ind,
               worst_pt, status.ptr());
    if (status.failed()) return;
  }

  // The relaxed knots put back with multiplicity order - 1, with the knot
  // tolerance of the result in force meanwhile.
  if (n > 2 && num_relax > 0) {
    double out_tol = 0.0;
    TRVbsp_curve *r = out.cv;
    BScvkttol2(order, r->knots, r->num_poles, r->poles, r->rational ? r->weights : nullptr,
               &out_tol, status.ptr());
    if (status.failed()) return;
    splinekit::ScopedParameter tol(BSTOLKNOT, out_tol);
    const int mul = order - 1;
    const TRVshort grow = 0;
    for (int j = 0; j < num_relax; ++j)
      if (!BSadd_ktr(status.ptr(), r, &relax_pars[j], &mul, &grow)) return;
  }
  *out_cv = out.take();
}
