// Query of a patch range tree: the cells below a node whose boxes meet a box,
// their u and v indices appended to two candidate lists.
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

bool query(const TRVpoint *srange, int level, BStree_ptr **rng_ptr, int rng_ctr, int *num, int **ind_u,
           int **ind_v) {
  if (level > 1) {
    const BStree_ptr &node = rng_ptr[level - 1][rng_ctr];
    for (int c = 0; c < node.n_next; ++c) {
      const BStree_ptr &child = rng_ptr[level - 2][node.next[c]];
      if (!child.over || !splinekit::boxes_meet(child.rng[0], child.rng[1], srange[0], srange[1], 0.0))
        continue;
      if (!query(srange, level - 1, rng_ptr, node.next[c], num, ind_u, ind_v)) return false;
    }
    return true;
  }
  const BStree_ptr &leaf = rng_ptr[0][rng_ctr];
  (*ind_u)[*num] = leaf.next[0];
  (*ind_v)[*num] = leaf.next[1];
  ++*num;
  return splinekit::grow_candidates(*num, ind_u) && splinekit::grow_candidates(*num, ind_v);
}

}  // namespace

extern "C" void BScmp_rng(const TRVpoint *srange, int level, BStree_ptr **rng_ptr, int rng_ctr, int *num,
                          int **ind_u, int **ind_v, BSrc *rc) {
  RcScope status(rc, "BScmp_rng");
  if (!srange || !rng_ptr || !num || !ind_u || !ind_v || !*ind_u || !*ind_v) {
    status.fail(BSNULL);
    return;
  }
  if (level < 1 || level > BS_RANGE_TREE_LEVELS || !rng_ptr[level - 1]) return;
  if (!query(srange, level, rng_ptr, rng_ctr, num, ind_u, ind_v)) status.fail(BSNOMEMORY);
}
