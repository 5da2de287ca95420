// Query of a two-way range tree: the leaves below a node whose boxes meet a
// box, in ascending order, appended to a candidate list that grows in steps
// of BS_CANDIDATE_STEP entries.
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

bool query(const TRVpoint *srange, int level, BStree_ptrc **rng_ptr, int rng_ctr, int *num, int **ind) {
  if (level > 1) {
    const BStree_ptrc &node = rng_ptr[level - 1][rng_ctr];
    for (int c = 0; c < node.n_next; ++c) {
      const BStree_ptrc &child = rng_ptr[level - 2][node.next[c]];
      if (!child.over || !splinekit::boxes_meet(child.rng[0], child.rng[1], srange[0], srange[1], 0.0))
        continue;
      if (!query(srange, level - 1, rng_ptr, node.next[c], num, ind)) return false;
    }
    return true;
  }
  (*ind)[*num] = rng_ptr[0][rng_ctr].next[0];
  ++*num;
  return splinekit::grow_candidates(*num, ind);
}

}  // namespace

extern "C" void BScvcmp_rng(const TRVpoint *srange, int level, BStree_ptrc **rng_ptr, int rng_ctr, int *num,
                            int **ind, BSrc *rc) {
  RcScope status(rc, "BScvcmp_rng");
  if (!srange || !rng_ptr || !num || !ind || !*ind) {
    status.fail(BSNULL);
    return;
  }
  if (level < 1 || level > BS_RANGE_TREE_LEVELS || !rng_ptr[level - 1]) return;
  if (!query(srange, level, rng_ptr, rng_ctr, num, ind)) status.fail(BSNOMEMORY);
}
