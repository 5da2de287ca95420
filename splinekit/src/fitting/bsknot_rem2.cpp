// Picks a number of interior knots to remove, lowest classes first, spread
// evenly over the class where the count runs out.
#include <algorithm>

#include "bs_fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

// Sorts the interior knots by class and copies knot_num of them to knot_vec, whole classes while
// they fit and an even selection from the class that is too large. rank_array holds the class
// sizes in ascending class order, since pos steps through the sorted indices by them; the stable
// sort keeps knot order within a class.
extern "C" void BSknot_rem2(const double *knot_sequence, TRVshort order, TRVlong num_of_poles,
                            const int *rank_sequence, const int *rank_array, int rank_num,
                            int knot_num, double *knot_vec, BSrc *rc) {
  RcScope status(rc, "BSknot_rem2");
  const int nint = num_of_poles - order;
  if (knot_num <= 0 || nint <= 0) return;
  ScratchArray<int, 200> subs(nint);
  if (!subs.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  for (int i = 0; i < nint; ++i) subs[i] = i;
  std::stable_sort(subs.data(), subs.data() + nint,
                   [&](int a, int b) { return rank_sequence[a] < rank_sequence[b]; });
  int K = knot_num, pos = 0, w = 0;
  for (int c = 0; c < rank_num && K > 0; ++c) {
    const int r = rank_array[c];
    if (r <= 0) continue;
    if (r <= K) {
      for (int j = 0; j < r; ++j) knot_vec[w++] = knot_sequence[order + subs[pos + j]];
      K -= r;
    } else {
      for (int j = 0; j < K; ++j) {
        // Centres the picks: 2 out of 7 give positions 2 and 6, counted from 1.
        const int at = static_cast<int>((j + 0.5) * (r + 1) / K + 0.5);
        knot_vec[w++] = knot_sequence[order + subs[pos + std::min(std::max(at, 1), r) - 1]];
      }
      K = 0;
    }
    pos += r;
  }
}
