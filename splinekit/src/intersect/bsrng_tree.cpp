// Patch range tree over the cells of a grid of points: one leaf per cell
// (its corners' box widened by 1.2 times the cell's bulge, flagged when it
// meets the pruning box), inner nodes over up to four nodes of the level
// below, linking only flagged children.
#include <cmath>
#include <cstring>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

// The count is 64-bit so the byte size can be worked out beyond int range; a null result is left
// for the caller to report.
BStree_ptr *alloc_level(std::int64_t count) {
  return static_cast<BStree_ptr *>(BSdbgalloc(splinekit::alloc_bytes(count, sizeof(BStree_ptr))));
}

}  // namespace

extern "C" void BSrng_tree(int numu, int numv, const TRVpoint *netpt, const TRVpoint *midpt,
                           const double *min, const double *max, int *num_level, int *num_rng,
                           BStree_ptr **rng_ptr, BSrc *rc) {
  RcScope status(rc, "BSrng_tree");
  if (!netpt || !midpt || !min || !max || !num_level || !num_rng || !rng_ptr) {
    status.fail(BSNULL);
    return;
  }
  if (numu < 2 || numv < 2) {
    status.fail(BSINARG);
    return;
  }
  // Levels are gathered in this local first, so a failed return leaves num_level, num_rng and
  // rng_ptr unwritten.
  splinekit::RangeTree<BStree_ptr> tree;
  int cu = numu - 1, cv = numv - 1;  // cells of the current level along u and v
  tree.num_rng[0] = cu * cv;
  if ((tree.rng_ptr[0] = alloc_level(tree.num_rng[0])) == nullptr) {
    status.fail(BSNOMEMORY);
    return;
  }
  // k equals j * cu + i, so midpt must hold one point per cell with u running fastest, while netpt
  // has numu points per row.
  int k = 0;
  for (int j = 0; j < cv; ++j)
    for (int i = 0; i < cu; ++i, ++k) {
      BStree_ptr &leaf = tree.rng_ptr[0][k];
      std::memset(&leaf, 0, sizeof leaf);
      const double *p1 = netpt[j * numu + i], *p2 = netpt[j * numu + i + 1];
      const double *p3 = netpt[(j + 1) * numu + i], *p4 = netpt[(j + 1) * numu + i + 1];
      // The bulge is the distance from the cell's midpoint to the mean of its corners: corners at
      // z = 0 with a midpoint 0.5 above their mean widen the box by 0.6.
      double d2 = 0.0;
      for (int c = 0; c < 3; ++c) {
        const double d = midpt[k][c] - 0.25 * (p1[c] + p2[c] + p3[c] + p4[c]);
        d2 += d * d;
      }
      BSset_rng(p1, p2, p3, p4, 1.2 * std::sqrt(d2), min, max, leaf.rng, &leaf.over, nullptr);
      // In a leaf, next holds the cell's u and v indices and n_next stays 0; in an inner node it
      // holds child indices.
      leaf.next[0] = i;
      leaf.next[1] = j;
    }
  int level = 0;
  // Each pass halves both counts, rounding up: 5 x 3 cells give 3 x 2, 2 x 1 and 1 x 1 nodes, four
  // levels in all. A single cell is its own root.
  while (tree.num_rng[level] > 1) {
    if (level + 1 >= BS_RANGE_TREE_LEVELS) {
      status.fail(BSCAPACITY);
      return;
    }
    const int nu = (cu + 1) / 2, nv = (cv + 1) / 2;
    BStree_ptr *nodes = alloc_level(static_cast<std::int64_t>(nu) * nv);
    if (nodes == nullptr) {
      status.fail(BSNOMEMORY);
      return;
    }
    tree.rng_ptr[level + 1] = nodes;
    tree.num_rng[level + 1] = nu * nv;
    const BStree_ptr *below = tree.rng_ptr[level];
    for (int j = 0; j < nv; ++j)
      for (int i = 0; i < nu; ++i) {
        BStree_ptr &node = nodes[j * nu + i];
        std::memset(&node, 0, sizeof node);
        const int cand[4][2] = {{2 * i, 2 * j}, {2 * i + 1, 2 * j}, {2 * i, 2 * j + 1}, {2 * i + 1, 2 * j + 1}};
        for (const auto &c : cand) {
          // With an odd count the last node has no second neighbour: for cu = 5, i = 2 the
          // candidate column 5 is skipped.
          if (c[0] >= cu || c[1] >= cv) continue;
          const int idx = c[1] * cu + c[0];
          const BStree_ptr &child = below[idx];
          // A node without flagged children stays zeroed, so its box means nothing unless over is
          // set.
          if (!child.over) continue;
          // The first linked child seeds the box; growing the zeroed one would wrongly take in the
          // origin.
          if (node.n_next == 0) {
            splinekit::copy3(child.rng[0], node.rng[0]);
            splinekit::copy3(child.rng[1], node.rng[1]);
          } else {
            for (int a = 0; a < 3; ++a) {
              if (child.rng[0][a] < node.rng[0][a]) node.rng[0][a] = child.rng[0][a];
              if (child.rng[1][a] > node.rng[1][a]) node.rng[1][a] = child.rng[1][a];
            }
          }
          node.next[node.n_next++] = idx;
          node.over = TRUE;
        }
      }
    // Updated only after the node loop, since idx needs the row width of the level below.
    cu = nu;
    cv = nv;
    ++level;
  }
  *num_level = level + 1;
  for (int l = 0; l < BS_RANGE_TREE_LEVELS; ++l) {
    num_rng[l] = l <= level ? tree.num_rng[l] : 0;
    rng_ptr[l] = tree.rng_ptr[l];
    // The caller holds the arrays from here on, so the local tree must let go of them.
    tree.rng_ptr[l] = nullptr;
  }
}
