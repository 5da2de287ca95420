// Allocation, release and copy of curve and surface records.
#include <cstdint>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::alloc_doubles;
using splinekit::RcScope;
using splinekit::salloc_doubles;

namespace {

// The count is in doubles, while BSblkmv is given bytes. A zero or negative count copies nothing.
void copy_doubles(const double *from, double *to, std::int64_t count) {
  // Records never hold more than INT_MAX bytes per array (the allocator's
  // limit), so the byte count fits.
  if (count > 0) BSblkmv(static_cast<int>(count * static_cast<std::int64_t>(sizeof(double))), from, to);
}

}  // namespace

extern "C" {

// Allocates a record and its arrays, to be released with BSfreecv. Order 4 with 7 poles gives 21
// pole values, 11 knots and, if rational, 7 weights. The order and the pole and knot counts are
// not stored in the record, so the caller must set them.
void BSalloccv(TRVshort order, TRVlong num_poles, TRVboolean rational, TRVshort num_boundaries,
               TRVbsp_curve **curve, BSrc *rc) {
  RcScope status(rc, "BSalloccv");
  if (curve == nullptr) {
    status.fail(BSNULL);  // nowhere to hand the record to
    return;
  }
  auto *cv = static_cast<TRVbsp_curve *>(BSdbgalloc(sizeof(TRVbsp_curve)));
  *curve = cv;
  if (cv == nullptr) {
    status.fail(BSNOMEMORY);
    return;
  }
  // Every array pointer is cleared before the first array is requested. If a later request fails,
  // the caller still receives the record through *curve, and BSfreecv can release whatever was
  // obtained.
  cv->poles = nullptr;
  cv->weights = nullptr;
  cv->knots = nullptr;
  cv->bdrys = nullptr;
  cv->rational = 0;
  cv->num_boundaries = 0;
  cv->poles = alloc_doubles(std::int64_t{num_poles} * 3);
  if (cv->poles == nullptr) {
    status.fail(BSNOMEMORY);
    return;
  }
  if (rational) {
    cv->rational = 1;
    cv->weights = alloc_doubles(num_poles);
    if (cv->weights == nullptr) {
      status.fail(BSNOMEMORY);
      return;
    }
  }
  cv->knots = alloc_doubles(std::int64_t{order} + num_poles);
  if (cv->knots == nullptr) {
    status.fail(BSNOMEMORY);
    return;
  }
  if (num_boundaries > 0) {
    // The count is set before the array exists. BSfreecv tests both the count and the pointer, so
    // a failed request here does no harm on release.
    cv->num_boundaries = num_boundaries;
    cv->bdrys = alloc_doubles(std::int64_t{num_boundaries} * 2);
    if (cv->bdrys == nullptr) status.fail(BSNOMEMORY);
  }
}

// Follows the same scheme as BSalloccv: a failure part way leaves a partial record in *surf for
// BSfreesf. The boundary count argument is ignored, so the new surface has no boundaries.
void BSallocsf(TRVshort u_order, TRVshort v_order, TRVlong u_num_poles, TRVlong v_num_poles,
               TRVboolean rational, TRVshort /*num_boundaries*/, TRVbsp_surface **surf, BSrc *rc) {
  RcScope status(rc, "BSallocsf");
  if (surf == nullptr) {
    status.fail(BSNULL);
    return;
  }
  auto *sf = static_cast<TRVbsp_surface *>(BSdbgalloc(sizeof(TRVbsp_surface)));
  *surf = sf;
  if (sf == nullptr) {
    status.fail(BSNOMEMORY);
    return;
  }
  sf->poles = nullptr;
  sf->u_knots = nullptr;
  sf->v_knots = nullptr;
  sf->weights = nullptr;
  sf->bdrys = nullptr;
  sf->rational = 0;
  sf->num_boundaries = 0;
  // The pole count is formed in 64 bits so that a large grid does not wrap before alloc_doubles
  // sees it. A 4 by 5 grid gives 20 poles and 60 doubles.
  const std::int64_t count = std::int64_t{u_num_poles} * v_num_poles;
  sf->poles = alloc_doubles(count * 3);
  if (sf->poles == nullptr) {
    status.fail(BSNOMEMORY);
    return;
  }
  if (rational) {
    sf->rational = 1;
    sf->weights = alloc_doubles(count);
    if (sf->weights == nullptr) {
      status.fail(BSNOMEMORY);
      return;
    }
  }
  sf->u_knots = alloc_doubles(std::int64_t{u_num_poles} + u_order);
  if (sf->u_knots == nullptr) {
    status.fail(BSNOMEMORY);
    return;
  }
  sf->v_knots = alloc_doubles(std::int64_t{v_num_poles} + v_order);
  if (sf->v_knots == nullptr) {
    status.fail(BSNOMEMORY);
    return;
  }
  sf->num_boundaries = 0;
  sf->on_off = 1;
  sf->pos_orient = 1;
}

// Releases the arrays and then the record, so the caller's pointer is no longer valid afterwards.
// A null curve reports BSNULL but still returns TRUE, so the return value does not reveal that
// case.
TRVboolean BSfreecv(BSrc *rc, TRVbsp_curve *curve) {
  RcScope status(rc, "BSfreecv");
  if (curve == nullptr) {
    status.fail(BSNULL);
    return TRUE;
  }
  if (curve->num_boundaries > 0 && curve->bdrys) {
    BSdbgfree(curve->bdrys);
    curve->bdrys = nullptr;
  }
  if (curve->knots) {
    BSdbgfree(curve->knots);
    curve->knots = nullptr;
  }
  // The weights go also when the record is marked non-rational: a record
  // allocated rational keeps its weights array when a copy or a caller turns
  // it non-rational, and only BSfreecv can give that block back.
  if (curve->weights && curve->weights != curve->poles && curve->weights != curve->knots) {
    BSdbgfree(curve->weights);
    curve->weights = nullptr;
  }
  // The poles go after the weights, because the test above compares the two pointers. If they
  // share one block, it is skipped there and freed once here.
  if (curve->poles) {
    BSdbgfree(curve->poles);
    curve->poles = nullptr;
  }
  BSdbgfree(curve);
  return TRUE;
}

// Takes a heap surface such as BSallocsf makes, with a null argument handled as in BSfreecv.
// Arrays from BSstallsffl belong to BSstfresffl instead.
TRVboolean BSfreesf(BSrc *rc, TRVbsp_surface *surface) {
  RcScope status(rc, "BSfreesf");
  if (surface == nullptr) {
    status.fail(BSNULL);
    return TRUE;
  }
  if (surface->bdrys) {
    // The point lists must go before the array that holds their pointers. num_boundaries has to
    // match the entries in that array, and an entry without points must hold null.
    for (int i = surface->num_boundaries - 1; i >= 0; --i) {
      if (surface->bdrys[i].points) {
        BSdbgfree(surface->bdrys[i].points);
        surface->bdrys[i].points = nullptr;
      }
    }
    BSdbgfree(surface->bdrys);
    surface->bdrys = nullptr;
  }
  if (surface->v_knots) {
    BSdbgfree(surface->v_knots);
    surface->v_knots = nullptr;
  }
  if (surface->u_knots) {
    BSdbgfree(surface->u_knots);
    surface->u_knots = nullptr;
  }
  // The rational flag is not consulted, so weights are released even from a record marked
  // non-rational. Weights that share the poles block are left for the release of the poles.
  if (surface->weights && surface->weights != surface->poles &&
      surface->weights != surface->u_knots && surface->weights != surface->v_knots) {
    BSdbgfree(surface->weights);
    surface->weights = nullptr;
  }
  if (surface->poles) {
    BSdbgfree(surface->poles);
    surface->poles = nullptr;
  }
  BSdbgfree(surface);
  return TRUE;
}

// Fills a record the caller already owns with arrays from salloc_doubles; BSstfrecvfl gives them
// back. Unlike BSalloccv it takes the knot count directly instead of deriving it from the order.
TRVboolean BSstallcvfl(TRVlong num_poles, TRVboolean rational, TRVlong num_knots, TRVbsp_curve *curve,
                       BSrc *rc) {
  RcScope status(rc, "BSstallcvfl");
  if (curve == nullptr) return status.fail(BSNULL);
  // Clearing the pointers first lets BSstfrecvfl clean up after a failure part way. It also drops
  // any arrays the record held, so those must be released before the call.
  curve->poles = nullptr;
  curve->weights = nullptr;
  curve->knots = nullptr;
  curve->bdrys = nullptr;
  curve->poles = salloc_doubles(std::int64_t{num_poles} * 3);
  if (curve->poles == nullptr) return status.fail(BSNOSTKMEMORY);
  if (rational) {
    curve->rational = 1;
    curve->weights = salloc_doubles(num_poles);
    if (curve->weights == nullptr) return status.fail(BSNOSTKMEMORY);
  } else {
    curve->rational = 0;
  }
  curve->knots = salloc_doubles(num_knots);
  if (curve->knots == nullptr) return status.fail(BSNOSTKMEMORY);
  return TRUE;
}

// Surface counterpart of BSstallcvfl, with the same rule for partial failure. It stores the
// rational flag but not the pole and knot counts, which remain for the caller to set.
TRVboolean BSstallsffl(TRVlong u_num_poles, TRVlong v_num_poles, TRVboolean rational, TRVlong u_num_knots,
                       TRVlong v_num_knots, TRVbsp_surface *surf, BSrc *rc) {
  RcScope status(rc, "BSstallsffl");
  if (surf == nullptr) return status.fail(BSNULL);
  surf->poles = nullptr;
  surf->u_knots = nullptr;
  surf->v_knots = nullptr;
  surf->weights = nullptr;
  surf->bdrys = nullptr;
  const std::int64_t count = std::int64_t{u_num_poles} * v_num_poles;
  surf->poles = salloc_doubles(count * 3);
  if (surf->poles == nullptr) return status.fail(BSNOSTKMEMORY);
  if (rational) {
    surf->rational = 1;
    surf->weights = salloc_doubles(count);
    if (surf->weights == nullptr) return status.fail(BSNOSTKMEMORY);
  } else {
    surf->rational = 0;
  }
  surf->u_knots = salloc_doubles(u_num_knots);
  if (surf->u_knots == nullptr) return status.fail(BSNOSTKMEMORY);
  surf->v_knots = salloc_doubles(v_num_knots);
  if (surf->v_knots == nullptr) return status.fail(BSNOSTKMEMORY);
  surf->num_boundaries = 0;
  surf->on_off = 1;
  surf->pos_orient = 1;
  return TRUE;
}

// Releases the arrays in the reverse of the order in which BSstallcvfl obtained them. The record
// itself stays with the caller, and the cleared pointers make a second call harmless.
TRVboolean BSstfrecvfl(BSrc *rc, TRVbsp_curve *curve) {
  RcScope status(rc, "BSstfrecvfl");
  if (curve == nullptr) return status.fail(BSNULL);
  if (curve->knots) {
    BSdbgsfree(curve->knots);
    curve->knots = nullptr;
  }
  // Unlike BSfreecv, this depends on the rational flag, so the flag must keep the value set at
  // allocation until the arrays are released.
  if (curve->rational && curve->weights) {
    BSdbgsfree(curve->weights);
    curve->weights = nullptr;
  }
  if (curve->poles) {
    BSdbgsfree(curve->poles);
    curve->poles = nullptr;
  }
  return TRUE;
}

// Mirrors BSstallsffl in reverse order. Boundary arrays are not touched, since BSstallsffl creates
// none.
TRVboolean BSstfresffl(BSrc *rc, TRVbsp_surface *surface) {
  RcScope status(rc, "BSstfresffl");
  if (surface == nullptr) return status.fail(BSNULL);
  if (surface->v_knots) {
    BSdbgsfree(surface->v_knots);
    surface->v_knots = nullptr;
  }
  if (surface->u_knots) {
    BSdbgsfree(surface->u_knots);
    surface->u_knots = nullptr;
  }
  if (surface->rational && surface->weights) {
    BSdbgsfree(surface->weights);
    surface->weights = nullptr;
  }
  if (surface->poles) {
    BSdbgsfree(surface->poles);
    surface->poles = nullptr;
  }
  return TRUE;
}

// Copies into arrays the target already owns. They must be large enough for the source's counts,
// because those counts overwrite the target's own without any comparison.
TRVboolean BScv_copy(BSrc *rc, const TRVbsp_curve *in_cu, TRVbsp_curve *out_cu) {
  RcScope status(rc, "BScv_copy");
  // Also returns TRUE when both pointers are null, because this test comes before the null check.
  if (in_cu == out_cu) return TRUE;
  if (out_cu == nullptr || in_cu == nullptr) return status.fail(BSNULL);
  out_cu->order = in_cu->order;
  out_cu->periodic = in_cu->periodic;
  out_cu->non_uniform = in_cu->non_uniform;
  out_cu->num_poles = in_cu->num_poles;
  out_cu->num_knots = in_cu->num_knots;
  out_cu->rational = in_cu->rational;
  out_cu->planar = in_cu->planar;
  out_cu->phy_closed = in_cu->phy_closed;
  // The copy has no boundaries: the target's boundary array is released the
  // way BSfreecv releases it (a heap array, owned when boundaries are counted).
  if (out_cu->num_boundaries > 0 && out_cu->bdrys) BSdbgfree(out_cu->bdrys);
  out_cu->num_boundaries = 0;
  out_cu->bdrys = nullptr;
  // The header already carries the source's counts here, so a failure from this point on leaves a
  // partly updated target.
  if (out_cu->poles == nullptr) return status.fail(BSNULL);
  copy_doubles(in_cu->poles, out_cu->poles, std::int64_t{in_cu->num_poles} * 3);
  if (out_cu->knots == nullptr) return status.fail(BSNULL);
  copy_doubles(in_cu->knots, out_cu->knots, in_cu->num_knots);
  // A missing weights array is reported by side: BSINARG for the source, BSNULL for the target.
  if (in_cu->rational) {
    if (in_cu->weights == nullptr) return status.fail(BSINARG);
    if (out_cu->weights == nullptr) return status.fail(BSNULL);
    copy_doubles(in_cu->weights, out_cu->weights, in_cu->num_poles);
  } else {
    out_cu->rational = 0;
    out_cu->weights = nullptr;
  }
  return TRUE;
}

// Copies all plain fields by one structure assignment and the array contents separately. As in
// BScv_copy, the target must already own arrays that are large enough.
TRVboolean BSsf_copy(BSrc *rc, const TRVbsp_surface *insurf, TRVbsp_surface *outsurf) {
  RcScope status(rc, "BSsf_copy");
  if (insurf == outsurf) return TRUE;
  if (outsurf == nullptr || insurf == nullptr) return status.fail(BSNULL);
  // The target's pointers are saved because the assignment below overwrites them with the
  // source's. Without restoring them, both surfaces would share arrays and each release would free
  // the same blocks.
  double *poles = outsurf->poles;
  double *weights = outsurf->weights;
  double *u_knots = outsurf->u_knots;
  double *v_knots = outsurf->v_knots;
  TRVbsp_bdry_pts *bdrys = outsurf->bdrys;
  *outsurf = *insurf;
  outsurf->poles = poles;
  outsurf->weights = weights;
  outsurf->u_knots = u_knots;
  outsurf->v_knots = v_knots;
  outsurf->bdrys = bdrys;

  const std::int64_t count = std::int64_t{insurf->u_num_poles} * insurf->v_num_poles;
  if (outsurf->poles == nullptr) return status.fail(BSNULL);
  copy_doubles(insurf->poles, outsurf->poles, count * 3);
  if (outsurf->u_knots == nullptr) return status.fail(BSNULL);
  copy_doubles(insurf->u_knots, outsurf->u_knots, insurf->u_num_knots);
  if (outsurf->v_knots == nullptr) return status.fail(BSNULL);
  copy_doubles(insurf->v_knots, outsurf->v_knots, insurf->v_num_knots);
  if (insurf->rational) {
    if (insurf->weights == nullptr) return status.fail(BSINARG);
    if (outsurf->weights == nullptr) return status.fail(BSNULL);
    copy_doubles(insurf->weights, outsurf->weights, count);
  } else {
    outsurf->rational = 0;
    outsurf->weights = nullptr;
  }
  // Boundaries are copied only when both surfaces have a boundary array. The target's must have at
  // least as many entries as the source counts, each with room for the source's points.
  if (insurf->num_boundaries > 0 && insurf->bdrys != nullptr && outsurf->bdrys != nullptr) {
    for (int i = 0; i < insurf->num_boundaries; ++i) {
      // Each entry is checked just before its copy, so a failure leaves the earlier boundaries
      // already replaced. A point takes two doubles: 5 points copy 10 values.
      if (insurf->bdrys[i].points == nullptr) return status.fail(BSINARG);
      if (outsurf->bdrys[i].points == nullptr) return status.fail(BSNULL);
      copy_doubles(insurf->bdrys[i].points, outsurf->bdrys[i].points, std::int64_t{insurf->bdrys[i].num_points} * 2);
      outsurf->bdrys[i].num_points = insurf->bdrys[i].num_points;
    }
  } else {
    outsurf->num_boundaries = 0;
    outsurf->bdrys = nullptr;
  }
  return TRUE;
}

}  // extern "C"
