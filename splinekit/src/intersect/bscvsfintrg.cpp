// Intersection of a curve with a surface: the isolated points, each with its
// curve parameter and surface (u, v). Three paths:
//  - a line segment (order 2, two poles) against any surface that is not a
//    2 x 2 net: the segment's start projected onto the surface along the
//    segment (BSpjmptssf), keeping the projections on the segment;
//  - a planar surface: the curve cut with its plane (BSpl_cv_int), keeping
//    the points on the surface;
//  - anything else: span-patch pairing and Newton refinement (BScvsfnpint).
// Before the planar or general path the pair may be turned so that a
// dominant direction becomes a coordinate axis (BSfxcvsfdir), which makes
// axis-aligned boxes fit; the points are turned back. Stretches of the curve
// lying in the surface are not returned.
#include <cmath>
#include <cstring>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// Exchanges two result entries.
void swapBScvsfintrg(double *pt1, double *pt2, double *pr1, double *pr2, double *p1, double *p2) {
  for (int c = 0; c < 3; ++c) std::swap(pt1[c], pt2[c]);
  std::swap(pr1[0], pr2[0]);
  std::swap(pr1[1], pr2[1]);
  std::swap(*p1, *p2);
}

// The pole boxes of both objects more than dist_tol apart on some axis.
bool apart(const TRVbsp_curve *cv, const TRVbsp_surface *sf, BSrc *rc) {
  double cmin[3], cmax[3], smin[3], smax[3];
  splinekit::pole_box(cv, cmin, cmax, rc);
  if (*rc != 0) return false;
  splinekit::pole_box(sf, smin, smax, rc);
  if (*rc != 0) return false;
  return !splinekit::boxes_meet(cmin, cmax, smin, smax, splinekit::dist_tol());
}

// The line path: projections of the segment's start along the segment.
void lineBScvsfintrg(TRVbsp_curve *curve, TRVbsp_surface *surf, const double *urng, const double *vrng,
                     const splinekit::SurfaceResults &out, BSrc *rc) {
  TRVpoint p0, vec;
  double p1[3];
  splinekit::first_point(curve, p0);
  splinekit::last_point(curve, p1);
  splinekit::sub3(p1, p0, vec);
  int count = 0;
  BSpjmptssf(surf, 1, &p0, 1, &vec, urng, vrng, FALSE, out.nump, out.intpoints1, out.uvpar1, out.allocpts, &count,
             out.intpoints2, out.uvpar2, rc);
  if (*rc != 0) return;
  TRVpoint *pts = out.intpoints1;
  double *t = out.tpar1;
  double(*uv)[2] = out.uvpar1;
  if (*out.allocpts) {
    *out.tpar2 = splinekit::alloc_doubles(count);
    if (!*out.tpar2) {
      *rc = BSNOMEMORY;
      return;
    }
    pts = *out.intpoints2;
    t = *out.tpar2;
    uv = *out.uvpar2;
  }
  // The projections on the segment, ascending along it.
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    double par = 0.0;
    TRVboolean on = FALSE;
    if (!BSprptoncv(rc, curve, pts[i], &par, &on)) return;
    if (!on) continue;
    if (kept != i) {
      splinekit::copy3(pts[i], pts[kept]);
      uv[kept][0] = uv[i][0];
      uv[kept][1] = uv[i][1];
    }
    t[kept] = par;
    for (int k = kept; k > 0 && t[k - 1] > t[k]; --k) swapBScvsfintrg(pts[k - 1], pts[k], uv[k - 1], uv[k], &t[k - 1], &t[k]);
    ++kept;
  }
  *out.nints = kept;
  if (*out.allocpts && kept <= out.nump) {
    for (int i = 0; i < kept; ++i) {
      splinekit::copy3(pts[i], out.intpoints1[i]);
      out.tpar1[i] = t[i];
      out.uvpar1[i][0] = uv[i][0];
      out.uvpar1[i][1] = uv[i][1];
    }
    BSdbgfree(*out.intpoints2);
    BSdbgfree(*out.tpar2);
    BSdbgfree(*out.uvpar2);
    *out.intpoints2 = nullptr;
    *out.tpar2 = nullptr;
    *out.uvpar2 = nullptr;
    *out.allocpts = FALSE;
  }
}

// The planar path: the curve against the plane of the surface's poles,
// keeping the points on the surface. The arrays are sized for every point
// of the plane before those off the surface are dropped.
void planeBScvsfintrg(TRVbsp_curve *curve, TRVbsp_surface *surf, double *normal,
                      const splinekit::SurfaceResults &out, BSrc *rc) {
  double centre[3];
  const TRVlong count = surf->u_num_poles * surf->v_num_poles;
  if (!BSavgpts(rc, count, surf->poles, surf->rational ? surf->weights : nullptr, centre)) return;
  const int np = static_cast<int>(curve->num_poles);
  ScratchArray<double, 300> pts(3LL * np);
  ScratchArray<double, 100> pars(np), sa(np), sb(np);
  if (!pts.ok() || !pars.ok() || !sa.ok() || !sb.ok()) {
    *rc = BSNOSTKMEMORY;
    return;
  }
  int n = 0, nseg = 0;
  if (!BSpl_cv_int(rc, curve, centre, normal, &n, pts.data(), pars.data(), &nseg, sa.data(), sb.data())) return;
  if (n == 0) return;
  splinekit::SurfaceResults::Slots dst{};
  const BSrc code = out.slots(n, &dst);
  if (code != BSSUCCESS) {
    *rc = code;
    return;
  }
  *out.nints = 0;
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    double u = 0.0, v = 0.0;
    TRVboolean on = FALSE;
    if (!BSprptonsf(rc, surf, &pts[3 * i], &u, &v, &on)) return;
    if (!on) continue;
    splinekit::copy3(&pts[3 * i], dst.pts[kept]);
    dst.t[kept] = pars[i];
    dst.uv[kept][0] = u;
    dst.uv[kept][1] = v;
    *out.nints = ++kept;
  }
  if (kept == 0 && *out.allocpts) {
    BSdbgfree(*out.intpoints2);
    BSdbgfree(*out.tpar2);
    BSdbgfree(*out.uvpar2);
    *out.intpoints2 = nullptr;
    *out.tpar2 = nullptr;
    *out.uvpar2 = nullptr;
    *out.allocpts = FALSE;
  }
}

// Working copies of the pair in a turned coordinate system.
struct Turned {
  TRVbsp_curve cv{};
  TRVbsp_surface sf{};
  bool have_cv = false, have_sf = false;
  ~Turned() {
    BSrc own = 0;
    if (have_cv) BSstfrecvfl(&own, &cv);
    if (have_sf) BSstfresffl(&own, &sf);
  }
};

}  // namespace

extern "C" void BScvsfintrg(TRVbsp_curve *curve, TRVbsp_surface *surf, const double *trng, const double *urng,
                            const double *vrng, int nump, TRVpoint *intpoints1, double *tpar1, double (*uvpar1)[2],
                            int numo, TRVpoint *overpts1, double *tover1, double (*uvover1)[2], TRVboolean duplicate,
                            int *nints, int *nover, TRVboolean *allocpts, TRVboolean *allocov, TRVpoint **intpoints2,
                            double **tpar2, double (**uvpar2)[2], TRVpoint **overpts2, double **tover2,
                            double (**uvover2)[2], BSrc *rc) {
  RcScope status(rc, "BScvsfintrg");
  (void)numo;
  (void)overpts1;
  (void)tover1;
  (void)uvover1;
  const splinekit::SurfaceResults out{nump, intpoints1, tpar1, uvpar1, nints, allocpts, intpoints2, tpar2, uvpar2};
  out.clear();
  if (nover) *nover = 0;
  if (allocov) *allocov = FALSE;
  if (overpts2) *overpts2 = nullptr;
  if (tover2) *tover2 = nullptr;
  if (uvover2) *uvover2 = nullptr;
  if (!curve || !surf || !trng || !urng || !vrng || !nints || !nover || !allocpts || !allocov || !intpoints2 ||
      !tpar2 || !uvpar2 || (nump > 0 && (!intpoints1 || !tpar1 || !uvpar1))) {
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
  if (apart(curve, surf, status.ptr()) || status.failed()) return;

  if (curve->order == 2 && curve->num_poles == 2 && !(surf->u_num_poles == 2 && surf->v_num_poles == 2)) {
    lineBScvsfintrg(curve, surf, urng, vrng, out, status.ptr());
    return;
  }

  // A coordinate system in which boxes fit the pair.
  TRVboolean rotate = FALSE;
  double mat[3][3];
  BSfxcvsfdir(curve, surf, &rotate, mat, status.ptr());
  if (status.failed()) return;
  Turned turned;
  TRVbsp_curve *cv = curve, cv_target{};
  TRVbsp_surface *sf = surf, sf_target{};
  const double origin[3] = {0.0, 0.0, 0.0}, one = 1.0;
  if (rotate) {
    turned.have_cv = true;
    if (!BSstallcvfl(curve->num_poles, curve->rational, curve->num_knots, &turned.cv, status.ptr())) return;
    turned.have_sf = true;
    if (!BSstallsffl(surf->u_num_poles, surf->v_num_poles, surf->rational, surf->u_num_knots, surf->v_num_knots,
                     &turned.sf, status.ptr()))
      return;
    // The copies are written through records that share the working arrays
    // (`turned` keeps them for the release), without boundaries.
    TRVbsp_surface source = *surf;
    source.num_boundaries = 0;
    source.bdrys = nullptr;
    TRVbsp_curve csource = *curve;
    csource.num_boundaries = 0;
    csource.bdrys = nullptr;
    cv_target = turned.cv;
    sf_target = turned.sf;
    BSsfoton(origin, mat, &one, &source, &sf_target, status.ptr());
    if (status.failed()) return;
    if (!BScvoton(status.ptr(), origin, mat, &one, &csource, &cv_target)) return;
    cv = &cv_target;
    sf = &sf_target;
    if (apart(cv, sf, status.ptr()) || status.failed()) return;
  }
  double normal[3];
  bool planar = false;
  if (sf->planar) {
    BSsfnormal(sf, normal, status.ptr());
    if (status.code() == BSNOSOLUTION) status.code() = 0;  // the poles span no plane
    else if (status.failed()) return;
    else planar = true;
  }
  if (planar)
    planeBScvsfintrg(cv, sf, normal, out, status.ptr());
  else
    BScvsfnpint(cv, sf, trng, urng, vrng, nump, intpoints1, tpar1, uvpar1, duplicate, nints, allocpts, intpoints2,
                tpar2, uvpar2, status.ptr());
  if (status.failed() || !rotate) return;
  // Back into the caller's coordinates.
  TRVpoint *pts = *allocpts ? *intpoints2 : intpoints1;
  for (int i = 0; i < *nints; ++i) {
    double back[3];
    if (!BSptnwtold(status.ptr(), origin, mat, &one, pts[i], back)) return;
    splinekit::copy3(back, pts[i]);
  }
}
