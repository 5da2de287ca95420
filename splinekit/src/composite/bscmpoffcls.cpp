// The closing joint of a closed chain's offset: between the offset of the
// last piece (the end offset) and that of the first (the start offset). The
// corner of the base curves decides: at a smooth joint a small gap is closed
// or the offsets are cut at their crossing (else extended); where the offsets
// overlap they are cut at their crossing, falling back to the neighbouring
// offsets, else extended or trimmed; across a gap they are extended to meet
// or joined by the corner piece. Only a piece put between the two offsets
// gets a table entry.
#include "splinekit/internal/composite.h"

using namespace splinekit;
using namespace splinekit::cmp;
using splinekit::off::OwnedCurve;

namespace {

// Corner code of the base curves at the closing joint (1 smooth, 2 overlap,
// 3 gap), taken in the plane z = 0.
bool offcls_corner(const TRVbsp_curve *incv_end, const TRVbsp_curve *incv_start,
                   double *nor_vec, int sign, int *connect, BSrc *rc) {
  double P[3], T1[3], Q[3], T2[3];
  if (!off::eval1(incv_end, off::hi_knot(incv_end), P, T1, rc) ||
      !off::eval1(incv_start, off::lo_knot(incv_start), Q, T2, rc))
    return false;
  P[2] = T1[2] = T2[2] = 0.0;
  if (!BSnorvec(rc, T1) || !BSnorvec(rc, T2)) return false;
  double p0[3], p2[3];
  for (int c = 0; c < 3; ++c) {
    p0[c] = P[c] - T1[c];
    p2[c] = P[c] + T2[c];
  }
  int side = sign;
  return BSzigzag(rc, p0, P, p2, nor_vec, &side, connect) != 0;
}

// `cv` replaced by `by` (which is left empty).
void offcls_replace(OwnedCurve *cv, OwnedCurve *by) {
  cv->reset();
  cv->cv = by->take();
}

// Extends or trims e and s with BSexttrmcmp into records that then replace
// them (parameter ranges kept); a connecting line goes to *line.
bool offcls_extend_trim(OwnedCurve *e, OwnedCurve *s, double de, double ds, TRVshort *after_int,
                        double *ret_pt, OwnedCurve *line, BSrc *rc) {
  OwnedCurve re, rs;
  if (!extension_record(e->cv, 0, &re, rc) || !extension_record(s->cv, 0, &rs, rc)) return false;
  const double lo_e = off::lo_knot(e->cv), hi_e = off::hi_knot(e->cv);
  const double lo_s = off::lo_knot(s->cv), hi_s = off::hi_knot(s->cv);
  TRVshort polyext = 0;
  BSexttrmcmp(e->cv, s->cv, de, ds, after_int, ret_pt, &line->cv, &polyext, re.cv, rs.cv, rc);
  if (*rc != 0) return false;
  if (line->cv) return true;
  BSofrparcv(re.cv, lo_e, hi_e, rc);
  if (*rc != 0) return false;
  BSofrparcv(rs.cv, lo_s, hi_s, rc);
  if (*rc != 0) return false;
  offcls_replace(e, &re);
  offcls_replace(s, &rs);
  return true;
}

// BScvinttrmd at the closing position; 0 and BSPARALLEL (nothing cut) are
// answers, other codes failures. Both curves get their ranges back on 0.
bool offcls_cut(double da, double db, TRVbsp_curve *a, TRVbsp_curve *b, double *ret_pt,
                TRVshort *after_int, bool *cut, BSrc *rc) {
  const double lo_a = off::lo_knot(a), hi_a = off::hi_knot(a);
  const double lo_b = off::lo_knot(b), hi_b = off::hi_knot(b);
  int degen = 0;
  BSrc code = 0;
  BScvinttrmd(da, db, a, b, 4, ret_pt, after_int, &degen, &code);
  if (code != 0 && code != BSPARALLEL) {
    *rc = code;
    return false;
  }
  *cut = code == 0;
  if (!*cut) return true;
  BSofrparcv(a, lo_a, hi_a, rc);
  if (*rc != 0) return false;
  BSofrparcv(b, lo_b, hi_b, rc);
  return *rc == 0;
}

}  // namespace

extern "C" void BScmpoffcls(TRVbsp_curve *incv_end, TRVbsp_curve *incv_start,
                            TRVbsp_curve *offcv_left, TRVbsp_curve *offcv_end,
                            TRVbsp_curve *offcv_start, TRVbsp_curve *offcv_rt, double d_left,
                            double d_end, double d_start, double d_rt, int num_valid,
                            TRVshort fillet, double *nor_vec, int sign, int *tab_inx,
                            int *off_table, double *noff_dist, TRVshort *after_int,
                            double *ret_pt, TRVbsp_curve **outcv1, TRVbsp_curve **outcv2,
                            TRVbsp_curve **outcv3, TRVbsp_curve **outcv4, TRVbsp_curve **outcv5,
                            BSrc *rc) {
  RcScope status(rc, "BScmpoffcls");
  if (!incv_end || !incv_start || !offcv_end || !offcv_start || !nor_vec || !tab_inx ||
      !off_table || !noff_dist || !after_int || !ret_pt || !outcv2 || !outcv3 || !outcv5 ||
      (offcv_left && !outcv1) || (offcv_rt && !outcv4)) {
    status.fail(BSNULL);
    return;
  }
  for (const TRVbsp_curve *cv :
       {incv_end, incv_start, offcv_end, offcv_start, offcv_left, offcv_rt})
    if (cv && !off::usable_curve(cv)) {
      status.fail(BSINARG);
      return;
    }
  const double dist_tol = BSparameters[BSTOLDIST];
  OwnedCurve left, end, start, right, piece;
  if (!copy_new(offcv_end, &end, status.ptr()) || !copy_new(offcv_start, &start, status.ptr()))
    return;
  if (offcv_left && !copy_new(offcv_left, &left, status.ptr())) return;
  if (offcv_rt && !copy_new(offcv_rt, &right, status.ptr())) return;
  int connect = 0;
  if (!offcls_corner(incv_end, incv_start, nor_vec, sign, &connect, status.ptr())) return;
  int piece_code = -61;
  // A turn back on itself whose offsets run apart (the chain crosses itself
  // before the joint) is joined round the joint point, as at the inner
  // joints.
  OwnedCurve turn;
  bool round = false;
  if (connect == 2 &&
      !round_turn_back(incv_end, incv_start, end.cv, start.cv, d_end, d_start, &turn, &round, status.ptr()))
    return;

  if (connect == 1) {
    double a[3], b[3];
    end_point(end.cv, a);
    start_point(start.cv, b);
    if (std::hypot(a[0] - b[0], a[1] - b[1]) < dist_tol) {
      // Meeting in x and y: a height gap beyond dist_tol is closed by moving
      // the end offset's last pole onto the start offset's first.
      if (std::fabs(a[2] - b[2]) > dist_tol) off::set_pole(end.cv, end.cv->num_poles - 1, b);
    } else {
      bool met = false;
      if (!flat_cross(end.cv, start.cv, &met, status.ptr())) return;
      if (met) {
        const double lo_e = off::lo_knot(end.cv), hi_e = off::hi_knot(end.cv);
        const double lo_s = off::lo_knot(start.cv), hi_s = off::hi_knot(start.cv);
        *after_int = 0;
        int degen = 0;
        BScvinttrmd(d_end, d_start, end.cv, start.cv, 3, ret_pt, after_int, &degen,
                    status.ptr());
        if (status.failed()) return;
        // The cut pieces end and start at the crossing (the one with the
        // largest parameter on the end offset): make them meet in height
        // too (the start offset's first pole moves).
        off::chkzconnectBScmpcvoff1(0, end.cv, start.cv, off::hi_knot(end.cv),
                                    off::lo_knot(start.cv), status.ptr());
        if (status.failed()) return;
        BSofrparcv(end.cv, lo_e, hi_e, status.ptr());
        if (status.failed()) return;
        BSofrparcv(start.cv, lo_s, hi_s, status.ptr());
        if (status.failed()) return;
      } else {
        OwnedCurve line;
        if (!offcls_extend_trim(&end, &start, d_end, d_start, after_int, ret_pt, &line,
                                status.ptr()))
          return;
        if (line.cv && std::fabs(d_end - d_start) > dist_tol) {
          // Offsets at different distances step from one to the other: the
          // connecting line is the corner piece, as at the inner joints
          // (which round it about the joint point at the larger distance).
          // Moving the end offset's last pole instead would bend its last
          // span out beyond its own distance.
          piece.cv = line.take();
        } else if (line.cv) {
          // A connecting line is not wanted at a smooth joint between
          // offsets at one distance: the end offset's last pole moves onto
          // the start offset's first.
          start_point(start.cv, b);
          off::set_pole(end.cv, end.cv->num_poles - 1, b);
          BSrc fr = 0;
          free_temp(&line, &fr);
          if (fr != 0) {
            status.fail(fr);
            return;
          }
        }
      }
    }
  } else if (round) {
    if (*after_int) {
      off::trim1BScmpextoff(end.cv, ret_pt, status.ptr());
      if (status.failed()) return;
    }
    *after_int = 0;
    piece.cv = turn.take();
    piece_code = -63;
  } else if (connect == 2) {
    *after_int = 0;
    bool cut = false, swallowed_end = false, swallowed_start = false;
    if (!offcls_cut(d_end, d_start, end.cv, start.cv, ret_pt, after_int, &cut, status.ptr()))
      return;
    if (cut) {
      if (!snap_near_end(end.cv, start.cv, ret_pt, status.ptr())) return;
    } else if (num_valid > 3) {
      // The start offset may be too short to reach the end offset: cut the
      // end offset against the one after the start; failing that, the one
      // before the end against the start offset. A neighbour not given is
      // not tried.
      if (right.cv) {
        if (!offcls_cut(d_end, d_rt, end.cv, right.cv, ret_pt, after_int, &cut, status.ptr()))
          return;
        if (cut) {
          off::trim1BScmpextoff(right.cv, ret_pt, status.ptr());
          if (status.failed()) return;
          swallowed_start = true;
        }
      }
      if (!cut && left.cv) {
        if (!offcls_cut(d_left, d_start, left.cv, start.cv, ret_pt, after_int, &cut,
                        status.ptr()))
          return;
        if (cut) {
          off::trim1BScmpextoff(start.cv, ret_pt, status.ptr());
          if (status.failed()) return;
          swallowed_end = true;
        }
      }
    }
    if (!cut) {
      if (!offcls_extend_trim(&end, &start, d_end, d_start, after_int, ret_pt, &piece,
                              status.ptr()))
        return;
    } else if (swallowed_end || swallowed_start) {
      OwnedCurve point;
      if (!off::point_curve(ret_pt, 2, 0, &point, status.ptr())) return;
      offcls_replace(swallowed_end ? &end : &start, &point);
    }
  } else {
    bool met = false;
    if (!fillet) {
      OwnedCurve e, s;
      double corner[3];
      if (!off::eval0(incv_end, off::hi_knot(incv_end), corner, status.ptr())) return;
      if (!extend_ends_to_meet(end.cv, start.cv, incv_end, incv_start, corner, d_end, d_start,
                               &e, &s, &met, status.ptr()))
        return;
      if (met) {
        offcls_replace(&end, &e);
        offcls_replace(&start, &s);
      }
    }
    if (!met) {
      BSofk3arc(incv_end, incv_start, end.cv, start.cv, fillet, d_end, d_start, nor_vec, sign,
                &piece_code, &piece.cv, status.ptr());
      if (status.failed()) return;
    }
  }

  if (left.cv) *outcv1 = left.take();
  *outcv2 = end.take();
  *outcv3 = start.take();
  if (right.cv) *outcv4 = right.take();
  if (piece.cv) {
    *outcv5 = piece.take();
    const int idx[1] = {piece_code};
    const double dist[1] = {joint_distance(d_end, d_start)};
    add_entries(tab_inx, off_table, noff_dist, 1, idx, dist);
  }
}
