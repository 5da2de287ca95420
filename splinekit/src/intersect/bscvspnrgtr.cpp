// Span range tree of a curve: one leaf per span of non-zero knot length
// (the span's pole box widened by ten times dist_tol), inner nodes over
// pairs of nodes, pruned against the box of the other curve in the same pass.
#include <cmath>
#include <cstring>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

bool meets(const TRVpoint *rng, const double *min, const double *max) {
  return splinekit::boxes_meet(rng[0], rng[1], min, max, 0.0);
}

// Top-down pruning: a node under a parent that meets the box keeps over when
// it meets the box too, otherwise it is unlinked from the parent.
void prune(splinekit::RangeTree<BStree_ptrc> &tree, const double *min, const double *max) {
  const int top = tree.num_level - 1;
  BStree_ptrc &root = tree.rng_ptr[top][0];
  root.over = meets(root.rng, min, max) ? TRUE : FALSE;
  if (!root.over) return;
  for (int level = top - 1; level >= 0; --level) {
    BStree_ptrc *nodes = tree.rng_ptr[level];
    BStree_ptrc *parents = tree.rng_ptr[level + 1];
    bool any_parent = false;
    for (int k = 0; k < tree.num_rng[level]; ++k) {
      BStree_ptrc &parent = parents[k / 2];
      if (!parent.over) continue;
      any_parent = true;
      BStree_ptrc &node = nodes[k];
      node.over = meets(node.rng, min, max) ? TRUE : FALSE;
      if (node.over) continue;
      --parent.n_next;
      if (k % 2 == 0 && parent.n_next == 1) parent.next[0] = parent.next[1];
    }
    if (!any_parent) break;
  }
}

}  // namespace

extern "C" void BScvspnrgtr(TRVbsp_curve *curve, const double *min, const double *max, int *num_level,
                            int *num_rng, BStree_ptrc **rng_ptr, BSrc *rc) {
  RcScope status(rc, "BScvspnrgtr");
  if (!curve || !min || !max || !num_level || !num_rng || !rng_ptr) {
    status.fail(BSNULL);
    return;
  }
  splinekit::null_weights(curve);
  const double knot_tol = splinekit::knot_tolerance(curve, status.ptr());
  if (status.failed()) return;
  splinekit::span_range_tree(curve, knot_tol, min, max, num_level, num_rng, rng_ptr, status.ptr());
}

// The tree of a curve (weights already nulled when not rational) whose knot
// tolerance the caller holds: callers that computed it need not pay for a
// second pass over the control polygon.
void splinekit::span_range_tree(TRVbsp_curve *curve, double knot_tol, const double *min, const double *max,
                                int *num_level, int *num_rng, BStree_ptrc **rng_ptr, BSrc *rc) {
  RcScope status(rc, "BScvspnrgtr");
  const double widen = 10.0 * splinekit::dist_tol();
  const int k = curve->order;
  const int spans = static_cast<int>(curve->num_poles) - k + 1;
  splinekit::RangeTree<BStree_ptrc> tree;
  if (spans > 0) {
    tree.rng_ptr[0] = static_cast<BStree_ptrc *>(
        BSdbgalloc(splinekit::alloc_bytes(spans, sizeof(BStree_ptrc))));
    if (tree.rng_ptr[0] == nullptr) {
      status.fail(BSNOMEMORY);
      return;
    }
  }
  int leaves = 0;
  for (int s = 0; s < spans; ++s) {
    const double len = std::fabs(curve->knots[k + s] - curve->knots[k - 1 + s]);
    if (len < knot_tol || len == 0.0) continue;  // empty spans have no leaf
    BStree_ptrc &leaf = tree.rng_ptr[0][leaves++];
    std::memset(&leaf, 0, sizeof leaf);
    const TRVlong n = k;
    BSbx2(status.ptr(), &n, curve->poles + 3 * s, curve->rational ? curve->weights + s : nullptr,
          leaf.rng[0], leaf.rng[1]);
    if (status.failed()) return;
    for (int c = 0; c < 3; ++c) {
      leaf.rng[0][c] -= widen;
      leaf.rng[1][c] += widen;
    }
    leaf.over = FALSE;
    leaf.n_next = 0;
    leaf.next[0] = leaf.next[1] = s;
  }
  tree.num_rng[0] = leaves;
  tree.num_level = 1;
  if (leaves == 0 && tree.rng_ptr[0]) {  // no leaves: queries find nothing
    BSdbgfree(tree.rng_ptr[0]);
    tree.rng_ptr[0] = nullptr;
  }
  const BSrc code = splinekit::build_binary_levels(tree, true);
  if (code != BSSUCCESS) {
    status.fail(code);
    return;
  }
  if (tree.has_top()) prune(tree, min, max);
  *num_level = tree.num_level;
  for (int l = 0; l < BS_RANGE_TREE_LEVELS; ++l) {
    num_rng[l] = l < tree.num_level ? tree.num_rng[l] : 0;
    rng_ptr[l] = tree.rng_ptr[l];
    tree.rng_ptr[l] = nullptr;  // handed to the caller
  }
}
