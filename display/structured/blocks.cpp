// Block and cut-away block faces: isoparametric faces drawn by one worker.
#include <algorithm>

#include "display/structured/internal.h"
#include "model/grid.h"
#include "model/status_codes.h"

namespace {

// (advance, row, fixed) axes of a face on `axis` facing decreasing (low)
// or increasing (high) indices.
constexpr int kLowFace[3][3] = {{1, 2, 0}, {2, 0, 1}, {0, 1, 2}};
constexpr int kHighFace[3][3] = {{2, 1, 0}, {0, 2, 1}, {1, 0, 2}};

struct Range {
  int lo, hi;
};

// A face facing decreasing (low) or increasing (high) indices on `axis`.
// Its strips are wound, and their normals taken, by the node positions: in
// a grid whose nodes run left-handed the order that faces decreasing
// indices in index space faces increasing ones in space, so there each
// face takes the other order and still faces out of the solid in space.
void face(const StructuredGrid* grid, const Field* field, const IndexBlock* block, int axis, int index, bool high,
          Range r0, Range r1) {
  // r0 and r1: the ranges of the two other axes in axis order.
  if (VMgrid_is_left_handed(grid)) high = !high;
  IndexBlock sub = *block;
  std::uint32_t* b = &sub.i0;
  int other[2], n = 0;
  for (int a = 0; a < 3; ++a)
    if (a != axis) other[n++] = a;
  b[2 * other[0]] = std::uint32_t(r0.lo), b[2 * other[0] + 1] = std::uint32_t(r0.hi);
  b[2 * other[1]] = std::uint32_t(r1.lo), b[2 * other[1] + 1] = std::uint32_t(r1.hi);
  const int* f = high ? kHighFace[axis] : kLowFace[axis];
  VMdraw_isopara(grid, field, &sub, index, f[0], f[1], f[2]);
}

}  // namespace

int VMdraw_block(const StructuredGrid* grid, const Field* field, const IndexBlock* block) {
  if (!quandor::display::detail::structured_args(grid, block) || !field) return kStatusBadArgument;
  const int status = quandor::display::start_face_row_worker();
  if (status != kStatusSuccess) {
    quandor::display::stop_face_row_worker();
    return status;
  }
  const std::uint32_t* b = &block->i0;
  for (int a = 0; a < 3; ++a) {
    const int o0 = a == 0 ? 1 : 0, o1 = a == 2 ? 1 : 2;
    face(grid, field, block, a, int(b[2 * a]), false, {int(b[2 * o0]), int(b[2 * o0 + 1])},
         {int(b[2 * o1]), int(b[2 * o1 + 1])});
  }
  for (int a = 0; a < 3; ++a) {
    if (b[2 * a + 1] == b[2 * a]) continue;
    const int o0 = a == 0 ? 1 : 0, o1 = a == 2 ? 1 : 2;
    face(grid, field, block, a, int(b[2 * a + 1]), true, {int(b[2 * o0]), int(b[2 * o0 + 1])},
         {int(b[2 * o1]), int(b[2 * o1 + 1])});
  }
  quandor::display::stop_face_row_worker();
  return status;
}

int VMdraw_cutaway_block(const StructuredGrid* grid, const Field* field, const IndexBlock* block, int a, int b,
                         int c, int corner) {
  if (!quandor::display::detail::structured_args(grid, block) || !field) return kStatusBadArgument;
  const int status = quandor::display::start_face_row_worker();
  if (status == kStatusSuccess) {
    const std::uint32_t* bb = &block->i0;
    Range full[3];
    for (int x = 0; x < 3; ++x) full[x] = {int(bb[2 * x]), int(bb[2 * x + 1])};
    // A cut point outside the block is brought onto it, so no rectangle
    // reaches outside the block.
    int cut[3] = {a, b, c};
    for (int x = 0; x < 3; ++x) cut[x] = std::clamp(cut[x], full[x].lo, full[x].hi);
    auto others = [](int x, int& o0, int& o1) {
      o0 = x == 0 ? 1 : 0;
      o1 = x == 2 ? 1 : 2;
    };
    int thin = -1;
    for (int x = 0; x < 3 && thin < 0; ++x)
      if (full[x].lo == full[x].hi) thin = x;
    if (thin >= 0) {
      int o0, o1;
      others(thin, o0, o1);
      face(grid, field, block, thin, full[thin].lo, false, full[o0], full[o1]);
    } else {
      const int k = corner & 7;
      const bool high[3] = {k == 1 || k == 2 || k == 5 || k == 6, k == 2 || k == 3 || k == 6 || k == 7, k >= 4};
      Range oct[3], rest[3];
      for (int x = 0; x < 3; ++x) {
        oct[x] = high[x] ? Range{cut[x], full[x].hi} : Range{full[x].lo, cut[x]};
        rest[x] = high[x] ? Range{full[x].lo, cut[x]} : Range{cut[x], full[x].hi};
      }
      for (int x = 0; x < 3; ++x) {
        int o0, o1;
        others(x, o0, o1);
        // The face touching the removed corner, as two rectangles around
        // the octant's square.
        const int at = high[x] ? full[x].hi : full[x].lo;
        face(grid, field, block, x, at, high[x], rest[o0], full[o1]);
        face(grid, field, block, x, at, high[x], oct[o0], rest[o1]);
        const int away = high[x] ? full[x].lo : full[x].hi;
        if (cut[x] == away) {
          // The octant runs through the block on this axis: the face away
          // from the corner loses the octant's square too, and the octant
          // has no inner face on this axis (it would lie on that face,
          // facing the other way, and the two would show through each
          // other).
          face(grid, field, block, x, away, !high[x], rest[o0], full[o1]);
          face(grid, field, block, x, away, !high[x], oct[o0], rest[o1]);
        } else {
          // The block face away from the removed corner, whole, and the
          // octant's inner face, facing into the octant.
          face(grid, field, block, x, away, !high[x], full[o0], full[o1]);
          face(grid, field, block, x, cut[x], high[x], oct[o0], oct[o1]);
        }
      }
    }
  }
  quandor::display::stop_face_row_worker();
  return status;
}
