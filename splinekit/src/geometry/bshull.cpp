// Point sets: average point and spacing, polar order about a centre in a
// coordinate plane, convex hull and the orientation of a point sequence.
//
// The polar sort is a bubble sort and the hull removes one point at a time
// and sorts again: the order of the outputs (and which of several points of
// one direction survives) follows from exactly these steps.
#include <cmath>
#include <cstring>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// Polar quadrant of (u, v); 0 for the origin.
int quadrant(double u, double v) {
  // The ranges are half open, so each half-axis belongs to one quadrant: +u to 1, +v to 2, -u to 3
  // and -v to 4. Without this, points on an axis would have no definite place in the order.
  if (u > 0.0 && v >= 0.0) return 1;
  if (u <= 0.0 && v > 0.0) return 2;
  if (u < 0.0 && v <= 0.0) return 3;
  if (u >= 0.0 && v < 0.0) return 4;
  return 0;
}

bool valid_plane(int c1, int c2) { return c1 >= 0 && c1 <= 2 && c2 >= 0 && c2 <= 2; }

}  // namespace

extern "C" {

// Weights only turn stored poles back into points; every point counts equally in the mean.
TRVboolean BSavgpts(BSrc *rc, TRVlong num_pts, const double *points, const double *weights,
                    double *avg_pt) {
  RcScope status(rc, "BSavgpts");
  if (num_pts < 1) return status.fail(BSINARG);
  double sum[3] = {0.0, 0.0, 0.0};
  for (TRVlong i = 0; i < num_pts; ++i)
    for (int c = 0; c < 3; ++c) {
      const double x = points[3 * static_cast<std::ptrdiff_t>(i) + c];
      sum[c] += weights ? x / weights[i] : x;
    }
  for (int c = 0; c < 3; ++c) avg_pt[c] = sum[c] / num_pts;
  return TRUE;
}

// Averages the num_pts - 1 gaps between neighbours, so at least two points are needed: points at
// 0, 1 and 3 on a line give 3 / 2 = 1.5.
void BSavgdispts(int num_pts, const double *points, const double *weights, double *avgdist,
                 BSrc *rc) {
  RcScope status(rc, "BSavgdispts");
  if (num_pts < 2) {
    status.fail(BSINARG);
    return;
  }
  double sum = 0.0;
  for (int i = 1; i < num_pts; ++i) {
    const double *a = points + 3 * static_cast<std::ptrdiff_t>(i - 1);
    const double *b = points + 3 * static_cast<std::ptrdiff_t>(i);
    sum += weights ? BSdistwpwp(nullptr, a, &weights[i - 1], b, &weights[i])
                   : BSdistptpt(nullptr, a, b);
  }
  *avgdist = sum / (num_pts - 1);
}

// Gives -1 if pt1 comes before pt2 counterclockwise from the +c1 axis, 1 if after, and 0 if they
// share a direction or either lies at the origin. Both points must already be relative to the
// centre.
TRVboolean BScompare(BSrc *rc, const double *pt1, const double *pt2, const int *c1,
                     const int *c2, int *relative) {
  RcScope status(rc, "BScompare");
  if (!valid_plane(*c1, *c2)) return status.fail(BSINARG);
  // Stops noise from moving a point across an axis: (1, -1e-12) would otherwise fall in quadrant 4
  // and sort last instead of first.
  auto cleaned = [](double x) { return std::fabs(x) < 1e-10 ? 0.0 : x; };
  const double u1 = cleaned(pt1[*c1]), v1 = cleaned(pt1[*c2]);
  const double u2 = cleaned(pt2[*c1]), v2 = cleaned(pt2[*c2]);
  if ((u1 == 0.0 && v1 == 0.0) || (u2 == 0.0 && v2 == 0.0)) {
    *relative = 0;
    return TRUE;
  }
  const int q1 = quadrant(u1, v1), q2 = quadrant(u2, v2);
  if (q2 < q1) {
    *relative = 1;
  } else if (q1 < q2) {
    *relative = -1;
  } else {
    // Within one quadrant the directions differ by less than 90 degrees, so the sign of the cross
    // product settles the order: (2, 1) and (1, 2) give 4 - 1 = 3, hence -1.
    const double det = u1 * v2 - v1 * u2;
    *relative = det > 0.0 ? -1 : (det < 0.0 ? 1 : 0);
  }
  return TRUE;
}

// Sorts indices rather than points, using copies shifted to the centre. Points at the centre are
// dropped, and of several in one direction the farthest is kept. Fewer than three survivors give
// BSNOSOLUTION, although out_num and out_pts are still filled.
void BSpolarsrt2(int c1, int c2, int in_num, const double *in_pts, const double *ctr_pt,
                 int *out_num, double *out_pts, BSrc *rc) {
  RcScope status(rc, "BSpolarsrt2");
  *out_num = 0;
  if (!valid_plane(c1, c2)) {
    status.fail(BSINARG);
    return;
  }
  if (in_num < 2) {
    status.fail(BSNOSOLUTION);
    return;
  }
  const double dist_tol = BSparameters[BSTOLDIST];
  ScratchArray<int, 100> index(in_num);
  ScratchArray<double, 300> centred(3 * static_cast<std::int64_t>(in_num));
  ScratchArray<char, 100> keep(in_num);
  if (!index.ok() || !centred.ok() || !keep.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  for (int i = 0; i < in_num; ++i) {
    index[i] = i;
    double *p = &centred[3 * static_cast<std::size_t>(i)];
    for (int c = 0; c < 3; ++c) p[c] = in_pts[3 * static_cast<std::ptrdiff_t>(i) + c] - ctr_pt[c];
    // A point that projects onto the centre has no direction to sort by.
    keep[i] = (std::fabs(p[c1]) < dist_tol && std::fabs(p[c2]) < dist_tol) ? 0 : 1;
  }
  auto point = [&](int i) { return &centred[3 * static_cast<std::size_t>(i)]; };
  int n = in_num;
  bool changed = true;
  while (changed && n > 0) {
    changed = false;
    // Never below 1, so the last pass still compares the first pair; index[1] exists because
    // in_num is at least 2.
    const int pairs = n - 1 > 1 ? n - 1 : 1;
    for (int k = 0; k < pairs; ++k) {
      const int a = index[k], b = index[k + 1];
      int relative = 0;
      BSrc own = 0;
      BScompare(&own, point(a), point(b), &c1, &c2, &relative);
      if (relative == 1) {
        index[k] = b;
        index[k + 1] = a;
        changed = true;
      } else if (relative == 0) {
        // For one direction the shorter vector is marked, and on equal lengths the later one. A
        // marked point stays in the index list, so the positions remain valid, and is skipped on
        // output.
        if (!(BSlenvec(nullptr, point(b)) > BSlenvec(nullptr, point(a)))) {
          keep[b] = 0;
        } else {
          keep[a] = 0;
          index[k] = b;
          index[k + 1] = a;
          changed = true;
        }
      }
    }
    --n;
  }
  int count = 0;
  for (int k = 0; k < in_num; ++k) {
    const int i = index[k];
    if (!keep[i]) continue;
    // Copies the input coordinates, not the centred ones, so they keep their exact bits;
    // BSgraham's memcmp relies on that to see that a sort changed nothing.
    std::memcpy(out_pts + 3 * static_cast<std::ptrdiff_t>(count),
                in_pts + 3 * static_cast<std::ptrdiff_t>(i), 3 * sizeof(double));
    ++count;
  }
  *out_num = count;
  if (count < 3) status.fail(BSNOSOLUTION);
}

// Repeats sorting and single removals until the order is stable and each corner turns left. The
// hull is closed by repeating its first point, so outpts needs room for one point more than the
// input: a square gives 5.
TRVboolean BSgraham(BSrc *rc, const int *c1, const int *c2, const int *num_inpts,
                    const double *inpts, int *num_outpts, double *outpts) {
  RcScope status(rc, "BSgraham");
  const int n = *num_inpts;
  if (!valid_plane(*c1, *c2) || n < 0) return status.fail(BSINARG);
  // Coordinates that are not numbers would keep the sort from ever settling.
  for (std::int64_t i = 0; i < 3 * static_cast<std::int64_t>(n); ++i)
    if (!std::isfinite(inpts[i])) return status.fail(BSINARG);
  // One block holds both the current points and the sorted copy.
  double *block = splinekit::salloc_doubles(6 * static_cast<std::int64_t>(n));
  if (block == nullptr) return status.fail(n < 3 ? BSNOSOLUTION : BSNOSTKMEMORY);
  double *cur = block;
  double *sorted = block + 3 * static_cast<std::ptrdiff_t>(n);
  std::memcpy(cur, inpts, 3 * sizeof(double) * static_cast<std::size_t>(n));
  int count = n;
  for (;;) {
    double lo[3], hi[3], ctr[3];
    const TRVlong cnt = count;
    BSbx2(status.ptr(), &cnt, cur, nullptr, lo, hi);
    if (status.failed()) {
      status.code() = BSNOSOLUTION;
      break;
    }
    // The centre is that of the remaining points' box, so it can move whenever a point goes, and
    // the polar order must then be found again.
    for (int c = 0; c < 3; ++c) ctr[c] = (lo[c] + hi[c]) / 2.0;
    int nq = 0;
    BSpolarsrt2(*c1, *c2, count, cur, ctr, &nq, sorted, status.ptr());
    if (status.failed()) break;
    // Corners are examined only after a sort that neither dropped nor moved a point; otherwise its
    // result becomes the new input.
    if (nq != count ||
        std::memcmp(sorted, cur, 3 * sizeof(double) * static_cast<std::size_t>(nq)) != 0) {
      std::memcpy(cur, sorted, 3 * sizeof(double) * static_cast<std::size_t>(nq));
      count = nq;
      continue;
    }
    int removed = -1;
    // Walks the closed polygon and picks the first middle point that is not a left turn. The
    // indices wrap: with nq = 4, i = 4 tests points 3, 0 and 1, so point 0 is checked too.
    for (int i = 1; i <= nq && removed < 0; ++i) {
      const int mid = i % nq, next = (i + 1) % nq;
      int turn = 0;
      BSrc own = 0;
      BSlftorrght(&own, cur + 3 * (i - 1), cur + 3 * mid, cur + 3 * next, c1, c2, &turn);
      if (own != 0) turn = 0;  // a degenerate turn counts as straight on
      if (turn != 1) removed = mid;
    }
    if (removed >= 0) {
      // The ranges overlap, which is why this is memmove.
      std::memmove(cur + 3 * removed, cur + 3 * (removed + 1),
                   3 * sizeof(double) * static_cast<std::size_t>(nq - removed - 1));
      count = nq - 1;
      continue;
    }
    std::memcpy(outpts, cur, 3 * sizeof(double) * static_cast<std::size_t>(nq));
    std::memcpy(outpts + 3 * static_cast<std::ptrdiff_t>(nq), cur, 3 * sizeof(double));
    *num_outpts = nq + 1;
    break;
  }
  // Success and failure both leave the loop by break, so the block is released here in either
  // case.
  BSdbgsfree(block);
  return status.failed() ? FALSE : TRUE;
}

// Compares the counterclockwise hull with the input order: if input indices mostly rise along the
// hull, the sequence is counterclockwise. A counterclockwise square may give 2, 3, 0, 1, 2, with
// three rises and one fall, hence TRUE; the reverse order gives FALSE. On failure pos_orient is
// not written.
void BSfndstrort(int c1, int c2, int num_points, const double *points, TRVboolean *pos_orient,
                 BSrc *rc) {
  RcScope status(rc, "BSfndstrort");
  if (num_points < 0) {
    status.fail(BSINARG);
    return;
  }
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  // The extra point is for the closing copy that BSgraham appends.
  double *hull = splinekit::salloc_doubles(3 * (static_cast<std::int64_t>(num_points) + 1));
  const int bytes = splinekit::alloc_bytes(static_cast<std::int64_t>(num_points) + 1, sizeof(int));
  int *ids = bytes < 0 ? nullptr : static_cast<int *>(BSdbgsalloc(bytes));
  if (hull == nullptr || ids == nullptr) {
    if (hull) BSdbgsfree(hull);
    if (ids) BSdbgsfree(ids);
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int nh = 0;
  BSgraham(status.ptr(), &c1, &c2, &num_points, points, &nh, hull);
  if (status.ok()) {
    for (int k = 0; k < nh; ++k) {
      ids[k] = -1;
      // The first match wins, so repeated input points map to the lowest index.
      for (int i = 0; i < num_points; ++i)
        if (BSdistptpts(nullptr, hull + 3 * k, points + 3 * static_cast<std::ptrdiff_t>(i)) <
            dist_sqtol) {
          ids[k] = i;
          break;
        }
    }
    int up = 0, down = 0;
    // Runs over nh - 1 edges, because the last hull point repeats the first.
    for (int k = 0; k + 1 < nh; ++k) {
      if (ids[k + 1] > ids[k]) ++up;
      else ++down;
    }
    *pos_orient = up > down ? TRUE : FALSE;
  }
  BSdbgsfree(ids);
  BSdbgsfree(hull);
}

}  // extern "C"
