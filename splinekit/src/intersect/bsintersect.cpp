// Shared internals of the intersection routines (declared in
// splinekit/internal/intersect.h): curve checks and classes, the
// result-buffer writer, the span record and the store of extracted spans,
// the raw result store, the merge call and the inner levels of two-way range
// trees.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "splinekit/internal/intersect.h"

namespace splinekit {

BSrc check_curve(const TRVbsp_curve *cv, int max_order) {
  // The pointers and counts are settled before the arrays are read: the loops below and the range
  // ends rely on num_knots being num_poles + order.
  if (!cv || !cv->poles || !cv->knots || (cv->rational && !cv->weights)) return BSNULL;
  if (cv->order > max_order) return BSOUTOFDESN;
  if (cv->order < 2 || cv->num_poles < cv->order || cv->num_knots != cv->num_poles + cv->order) return BSINARG;
  for (TRVlong i = 0; i < cv->num_poles; ++i)
    if (!pole_passes_check(cv, i)) return BSINARG;
  for (TRVlong i = 0; i < cv->num_knots; ++i) {
    // Finiteness comes before order, since a NaN compares false and would pass the test for
    // decreasing knots.
    if (!std::isfinite(cv->knots[i])) return BSINARG;
    if (i > 0 && cv->knots[i] < cv->knots[i - 1]) return BSINVKNOTS;
  }
  // Ordered knots can still leave no range: 5 5 5 5 with order 2 and two poles passes the loop and
  // is refused here.
  if (!(range_end(cv) > range_start(cv))) return BSINVKNOTS;
  return BSSUCCESS;
}

int curve_class(const TRVbsp_curve *cv, BSrc *rc) {
  TRVboolean degen = FALSE;
  // Degeneracy is tested first, so a two-pole line shrunk to a point is classed as a point and not
  // as a segment. rc is read back and must not be null.
  BStstcvdegn(cv, &degen, rc);
  if (*rc != 0) return kUnclassified;
  if (degen) return kPointCurve;
  if (cv->order == 2 && cv->num_poles == 2) return kSegmentCurve;
  return kGeneralCurve;
}

// ---- result buffers --------------------------------------------------------------------------------

void ResultBuffers::clear() const {
  // Null members are skipped, so a caller may leave out outputs. Nulling the heap pointers means
  // that arrays a later allocation does not reach read as null.
  if (n_int) *n_int = 0;
  if (nover) *nover = 0;
  if (out_pt_alloc) *out_pt_alloc = FALSE;
  if (out_over_alloc) *out_over_alloc = FALSE;
  if (xint_pts) *xint_pts = nullptr;
  if (xpar0) *xpar0 = nullptr;
  if (xpar1) *xpar1 = nullptr;
  if (xend_pts) *xend_pts = nullptr;
  if (xover0) *xover0 = nullptr;
  if (xover1) *xover1 = nullptr;
}

ResultBuffers ResultBuffers::exchanged() const {
  // Only pointers are copied, so writes through the result land in the caller's own buffers with
  // the two curves' parameters exchanged. Points, counts and allocation flags belong to both
  // curves and stay.
  ResultBuffers b = *this;
  b.par0 = par1;
  b.par1 = par0;
  b.over0 = over1;
  b.over1 = over0;
  b.xpar0 = xpar1;
  b.xpar1 = xpar0;
  b.xover0 = xover1;
  b.xover1 = xover0;
  return b;
}

namespace {

template <class T>
T *heap_array(std::int64_t count) {
  // A byte count of zero or less becomes null, which the callers report as BSNOMEMORY.
  const int bytes = alloc_bytes(count, sizeof(T));
  return bytes <= 0 ? nullptr : static_cast<T *>(BSdbgalloc(bytes));
}

}  // namespace

BSrc ResultBuffers::point_slots(int n, Points *out) const {
  // With nothing to store, out and the count are left alone, so the zero set by clear stands.
  if (n <= 0) return BSSUCCESS;
  if (n <= num_in_pts) {
    *out = {int_pts, par0, par1};
    *n_int = n;
    return BSSUCCESS;
  }
  *out_pt_alloc = TRUE;
  // The flag is set before the arrays and the count after them. If one allocation fails, those
  // already made stay reachable through the caller's pointers and n_int does not announce points
  // that have no storage.
  if ((*xint_pts = heap_array<TRVpoint>(n)) == nullptr) return BSNOMEMORY;
  if ((*xpar0 = heap_array<double>(n)) == nullptr) return BSNOMEMORY;
  if ((*xpar1 = heap_array<double>(n)) == nullptr) return BSNOMEMORY;
  *out = {*xint_pts, *xpar0, *xpar1};
  *n_int = n;
  return BSSUCCESS;
}

BSrc ResultBuffers::overlap_slots(int m, Overlaps *out, int min_room) const {
  if (m <= 0) return BSSUCCESS;
  // min_room can force heap arrays even when m fits: with m = 2, num_in_over = 5 and min_room = 8
  // the heap is used, sized for m alone.
  if (m <= num_in_over && min_room <= num_in_over) {
    *out = {end_pts, over0, over1};
    *nover = m;
    return BSSUCCESS;
  }
  *out_over_alloc = TRUE;
  // Each overlap takes two entries, its start and its end, so m = 3 needs 6. The 64-bit product
  // keeps a large m from overflowing before alloc_bytes sees it.
  const std::int64_t entries = 2 * static_cast<std::int64_t>(m);
  if ((*xend_pts = heap_array<TRVpoint>(entries)) == nullptr) return BSNOMEMORY;
  if ((*xover0 = heap_array<double>(entries)) == nullptr) return BSNOMEMORY;
  if ((*xover1 = heap_array<double>(entries)) == nullptr) return BSNOMEMORY;
  *out = {*xend_pts, *xover0, *xover1};
  *nover = m;
  return BSSUCCESS;
}

// ---- span record -----------------------------------------------------------------------------------

bool BSbezier_info::extract(const TRVbsp_curve *parent, int j, BSrc *rc) {
  // The record is built in a fixed order: bind, fill curve, convert its knots, then finish, which
  // derives the box and class from the final curve.
  bind(parent->rational != 0);
  const TRVboolean no = FALSE;
  if (!BSextrcvspn(rc, &j, parent, &curve, &no, &no)) return false;
  if (!BScnvtomkt(rc, &curve)) return false;
  return finish(rc);
}

bool BSbezier_info::copy_span(const TRVbsp_curve *span, BSrc *rc) {
  // The source must be a single span already: k poles and 2k knots are copied from the start of
  // its arrays, whatever counts it states.
  const int k = span->order;
  bind(span->rational != 0);
  curve.order = span->order;
  curve.periodic = span->periodic;
  curve.non_uniform = span->non_uniform;
  curve.num_poles = k;
  curve.num_knots = 2 * k;
  curve.planar = span->planar;
  curve.phy_closed = span->phy_closed;
  std::memcpy(poles, span->poles, sizeof(double) * 3 * k);
  std::memcpy(knots, span->knots, sizeof(double) * 2 * k);
  if (span->rational) std::memcpy(weights, span->weights, sizeof(double) * k);
  if (!BScnvtomkt(rc, &curve)) return false;
  return finish(rc);
}

bool SpanStore::extract(const TRVbsp_curve *cv, int j, std::int64_t key, BSbezier_info *out, BSrc *rc) {
  // A negative key asks for no caching. The limits on j keep the window of k poles and 2k knots
  // compared below inside the curve's arrays.
  const int k = cv->order;
  if (key < 0 || k < 1 || k > BS_MAX_SPAN_ORDER || j < k - 1 || j > cv->num_poles - 1)
    return out->extract(cv, j, rc);
  if (slot_key_.empty()) {
    // Storage is made on first use, with one slot per key up to kRecords and at least one. A slot
    // key of -1 marks a slot that holds nothing.
    const size_t slots = static_cast<size_t>(std::max<std::int64_t>(1, std::min(keys_, kRecords)));
    slots_.reset(new Slot[slots]);
    slot_key_.assign(slots, -1);
  }
  // Keys that agree modulo the slot count share a slot and displace each other; with 8 slots, keys
  // 3 and 11 both go to slot 3.
  const size_t slot = static_cast<size_t>(key) % slot_key_.size();
  std::int64_t &held = slot_key_[slot];
  if (held < 0) ::new (static_cast<void *>(slots_[slot].raw)) Entry;
  Entry &e = *std::launder(reinterpret_cast<Entry *>(slots_[slot].raw));
  // Span j depends on poles j+1-k to j and on 2k knots from the same index: j = 5 and k = 4 use
  // poles 2 to 5 and knots 2 to 9.
  const int first = j + 1 - k;
  const bool rational = cv->rational != 0;
  const size_t pb = sizeof(double) * 3 * static_cast<size_t>(k), kb = sizeof(double) * 2 * static_cast<size_t>(k),
               wb = sizeof(double) * static_cast<size_t>(k);
  const double *poles = cv->poles + 3 * first, *knots = cv->knots + first;
  const double *weights = rational ? cv->weights + first : nullptr;
  // The key alone is not enough, as the curve behind it may have changed, so the input is compared
  // byte for byte. Equal values with different bits, such as 0.0 and -0.0, only cost a new
  // extraction. The key test comes first and keeps a newly built entry from being compared.
  if (held == key && e.order == cv->order && e.non_uniform == cv->non_uniform && e.rational == cv->rational &&
      std::memcmp(e.poles, poles, pb) == 0 && std::memcmp(e.knots, knots, kb) == 0 &&
      (!rational || std::memcmp(e.weights, weights, wb) == 0)) {
    copy_record(e.rec, out);
    return true;
  }
  // The slot is changed only after the extraction succeeds, so a failure leaves its earlier
  // content valid.
  if (!out->extract(cv, j, rc)) return false;
  held = key;
  e.order = cv->order;
  e.non_uniform = cv->non_uniform;
  e.rational = cv->rational;
  std::memcpy(e.poles, poles, pb);
  std::memcpy(e.knots, knots, kb);
  if (rational) std::memcpy(e.weights, weights, wb);
  copy_record(*out, &e.rec);
  return true;
}

void SpanStore::copy_record(const BSbezier_info &from, BSbezier_info *to) {
  const size_t k = static_cast<size_t>(from.curve.num_poles);
  std::memcpy(to->poles, from.poles, sizeof(double) * 3 * k);
  std::memcpy(to->knots, from.knots, sizeof(double) * static_cast<size_t>(from.curve.num_knots));
  if (from.curve.weights) std::memcpy(to->weights, from.weights, sizeof(double) * k);
  std::memcpy(to->minmax, from.minmax, sizeof from.minmax);
  to->code = from.code;
  // The structure copy brings along pointers into the source record; the next lines turn them to
  // this record's own arrays. Without that, a cached record would refer to storage it does not
  // own.
  to->curve = from.curve;
  to->curve.poles = &to->poles[0][0];
  to->curve.knots = to->knots;
  to->curve.weights = from.curve.weights ? to->weights : nullptr;
}

bool BSbezier_info::finish(BSrc *rc) {
  pole_box(&curve, minmax[0], minmax[1], rc);
  if (*rc != 0) return false;
  code = curve_class(&curve, rc);
  return *rc == 0;
}

// Keeps the candidate points that lie on both spans (within dist_tol), with
// their parameters on each.
bool keep_on_both(int cand, const TRVpoint *pts, TRVbsp_curve *a, TRVbsp_curve *b, TRVshort *num,
                  TRVpoint *out, double *apars, double *bpars, BSrc *rc) {
  *num = 0;
  // The output arrays need room for cand entries, since all candidates may pass. Repeated
  // candidates stay repeated.
  for (int i = 0; i < cand; ++i) {
    double pa = 0.0, pb = 0.0;
    TRVboolean on = FALSE;
    if (!BSprptoncv(rc, a, pts[i], &pa, &on)) return false;
    if (!on) continue;
    if (!BSprptoncv(rc, b, pts[i], &pb, &on)) return false;
    if (!on) continue;
    copy3(pts[i], out[*num]);
    apars[*num] = pa;
    bpars[*num] = pb;
    ++*num;
  }
  return true;
}

// ---- raw result store ----------------------------------------------------------------------------

RawStore::~RawStore() {
  // The three arrays of a group share one capacity and are released together; zero means there is
  // nothing to free.
  if (pt_alloc > 0) {
    BSdbgfree(pts);
    BSdbgfree(par0);
    BSdbgfree(par1);
  }
  if (over_alloc > 0) {
    BSdbgfree(over);
    BSdbgfree(over0);
    BSdbgfree(over1);
  }
}

void RawStore::add_span_pair(int tnum, const TRVpoint *p, const double *u, const double *v, bool overlap,
                             BSrc *rc) {
  // The arrays and capacities go by address so that the call can replace them; do not keep
  // pointers into the store across it.
  BSspnspnmem(tnum, p, u, v, overlap ? TRUE : FALSE, dist_sqtol(), &num_pts, &pts, &par0, &par1, &num_over,
              &over, &over0, &over1, &pt_alloc, &over_alloc, rc);
}

void RawStore::add_segment_pair(int tnum, const TRVpoint *p, const double *u, const double *v, BSrc *rc) {
  BSlslsmem(tnum, p, u, v, dist_sqtol(), &num_pts, &pts, &par0, &par1, &num_over, &over, &over0, &over1,
            &pt_alloc, &over_alloc, rc);
}

void sort_raw(TRVbsp_curve *first, TRVbsp_curve *second, TRVboolean rem_dup, bool swapped, double knot_tol_first,
              double knot_tol_second, RawStore &store, const ResultBuffers &out, BSrc *rc, bool one_curve,
              bool close_joins) {
  // When the curves were processed in exchanged order, store.par0 belongs to the caller's second
  // curve, so it must end in the caller's par1.
  const ResultBuffers d = swapped ? out.exchanged() : out;
  cvcv_sort(first, second, rem_dup, swapped ? TRUE : FALSE, knot_tol_first, knot_tol_second, store.num_pts,
            store.num_over, store.pts, store.par0, store.par1, store.over, store.over0, store.over1, d.num_in_pts,
            d.num_in_over, d.int_pts, d.par0, d.par1, d.end_pts, d.over0, d.over1, d.n_int, d.nover,
            d.out_pt_alloc, d.out_over_alloc, d.xint_pts, d.xpar0, d.xpar1, d.xend_pts, d.xover0, d.xover1,
            one_curve, rc, close_joins);
}

// ---- range trees ------------------------------------------------------------------------------

bool grow_candidates(int num, int **list) {
  // Call this before writing entry num, with num rising by one: the list grows only when num is a
  // multiple of the step, including the first time at 0.
  if (num % BS_CANDIDATE_STEP != 0) return true;
  const int bytes = alloc_bytes(static_cast<std::int64_t>(num) + BS_CANDIDATE_STEP, sizeof(int));
  if (bytes <= 0) return false;
  // The result is held apart so that a failed call leaves the caller's list pointer intact.
  void *grown = BSdbgralloc(*list, bytes);
  if (grown == nullptr) return false;
  *list = static_cast<int *>(grown);
  return true;
}

BSrc build_binary_levels(RangeTree<BStree_ptrc> &tree, bool link_all) {
  int level = 0;
  // Level 0 and its count must be filled in beforehand. Five leaves give levels of 5, 3, 2 and 1
  // nodes, so num_level is 4; zero or one leaf gives a single level.
  while (tree.num_rng[level] > 1) {
    if (level + 1 >= BS_RANGE_TREE_LEVELS) return BSCAPACITY;
    const int below = tree.num_rng[level];
    const int count = (below + 1) / 2;
    auto *nodes = heap_array<BStree_ptrc>(count);
    if (nodes == nullptr) return BSNOMEMORY;
    // The level is attached to the tree before it is filled, so a later error return does not lose
    // it.
    tree.rng_ptr[level + 1] = nodes;
    tree.num_rng[level + 1] = count;
    const BStree_ptrc *children = tree.rng_ptr[level];
    for (int i = 0; i < count; ++i) {
      BStree_ptrc &node = nodes[i];
      std::memset(&node, 0, sizeof node);
      node.over = link_all ? TRUE : FALSE;
      for (int c = 2 * i; c <= 2 * i + 1 && c < below; ++c) {
        const BStree_ptrc &child = children[c];
        // Without link_all only children marked over are linked and widen the box, and a node is
        // marked over once it has such a child, which carries the mark up to the top.
        if (!link_all && !child.over) continue;
        // The first linked child's box is copied, not merged, because the zeroed box would
        // otherwise draw the node's range to the origin.
        if (node.n_next == 0) {
          copy3(child.rng[0], node.rng[0]);
          copy3(child.rng[1], node.rng[1]);
        } else {
          for (int k = 0; k < 3; ++k) {
            if (child.rng[0][k] < node.rng[0][k]) node.rng[0][k] = child.rng[0][k];
            if (child.rng[1][k] > node.rng[1][k]) node.rng[1][k] = child.rng[1][k];
          }
        }
        // next holds indices into the level below, packed from the front: if only child 5 of node
        // 2 is linked, next[0] is 5 and n_next is 1.
        node.next[node.n_next++] = c;
        node.over = TRUE;
      }
    }
    ++level;
  }
  tree.num_level = level + 1;
  return BSSUCCESS;
}

}  // namespace splinekit
