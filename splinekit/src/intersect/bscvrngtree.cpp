// Chord range tree over a point sequence: one leaf per chord (its end points'
// box widened by 0.85 times the chord's bulge, not at all for an order-2
// curve), flagged when it meets the pruning box; inner nodes link only
// flagged children.
#include <cmath>
#include <cstring>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

extern "C" void BScvrngtree(int num, const TRVpoint *netpt, const TRVpoint *midpt, const double *min,
                            const double *max, TRVboolean o2ind, int *num_level, int *num_rng,
                            BStree_ptrc **rng_ptr, BSrc *rc) {
  RcScope status(rc, "BScvrngtree");
  if (!netpt || (!o2ind && !midpt) || !min || !max || !num_level || !num_rng || !rng_ptr) {
    status.fail(BSNULL);
    return;
  }
  if (num < 2) {
    status.fail(BSINARG);
    return;
  }
  splinekit::RangeTree<BStree_ptrc> tree;
  const int chords = num - 1;
  tree.rng_ptr[0] =
      static_cast<BStree_ptrc *>(BSdbgalloc(splinekit::alloc_bytes(chords, sizeof(BStree_ptrc))));
  if (tree.rng_ptr[0] == nullptr) {
    status.fail(BSNOMEMORY);
    return;
  }
  tree.num_rng[0] = chords;
  tree.num_level = 1;
  for (int i = 0; i < chords; ++i) {
    BStree_ptrc &leaf = tree.rng_ptr[0][i];
    std::memset(&leaf, 0, sizeof leaf);
    double bulge = 0.0;
    if (!o2ind) {
      double m[3];
      splinekit::midpoint(netpt[i], netpt[i + 1], m);
      bulge = 0.85 * std::sqrt(splinekit::dist3_sq(midpt[i], m));
    }
    BScvset_rng(netpt[i], netpt[i + 1], bulge, min, max, leaf.rng, &leaf.over, nullptr);
    leaf.next[0] = leaf.next[1] = i;
  }
  const BSrc code = splinekit::build_binary_levels(tree, false);
  if (code != BSSUCCESS) {
    status.fail(code);
    return;
  }
  *num_level = tree.num_level;
  for (int l = 0; l < BS_RANGE_TREE_LEVELS; ++l) {
    num_rng[l] = l < tree.num_level ? tree.num_rng[l] : 0;
    rng_ptr[l] = tree.rng_ptr[l];
    tree.rng_ptr[l] = nullptr;
  }
}
