// Orders a set of curves into one chain end to end, widening the joining
// tolerance pass by pass, and reports reversals and gaps.
#include <cmath>
#include <cstring>
#include <vector>

#include "bs_shape.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;

namespace {

constexpr int kChainPasses = 20;

// Euclidean first (end 0) or last (end 1) pole of a curve.
void end_pole(const TRVbsp_curve *cv, int end, double *out) {
  const TRVlong i = end ? cv->num_poles - 1 : 0;
  const double w = cv->rational ? cv->weights[i] : 1.0;
  for (int k = 0; k < 3; ++k) out[k] = cv->poles[3 * i + k] / w;
}

using splinekit::dist3_sq;

}  // namespace

// Grows a chain at both ends from curve 0, which keeps its direction. ordgaprev holds a triple per
// position (curve index, gap flag of the joint after it, reversal flag) and needs 3 * numcvs ints.
// pts gets the midpoint of each inner gap, at most numcvs - 1 points, so it may be null for a
// single curve. If curves are left over after the last pass, rc is BSNOSOLUTION and only part of
// the chain is filled.
extern "C" void BStstcvcnct(int numcvs, TRVbsp_curve **cvs, TRVboolean checkclosed,
                            int *ordgaprev, int *numpts, TRVpoint *pts, BSrc *rc) {
  RcScope status(rc, "BStstcvcnct");
  if (!cvs || !ordgaprev || !numpts || (numcvs > 1 && !pts)) {
    status.fail(BSNULL);
    return;
  }
  if (numcvs < 1) {
    status.fail(BSINARG);
    return;
  }
  for (int i = 0; i < numcvs; ++i)
    if (!cvs[i] || !cvs[i]->poles || cvs[i]->num_poles < 1 ||
        (cvs[i]->rational && !cvs[i]->weights)) {
      status.fail(BSNULL);
      return;
    }
  *numpts = 0;
  const double base = BSparameters[BSTOLSQDIST];
  std::vector<char> used(static_cast<size_t>(numcvs), 0);
  int count = 1;
  ordgaprev[0] = 0;
  ordgaprev[1] = 0;
  ordgaprev[2] = 0;
  used[0] = 1;

  // End point of the chain's last (at_end) or first position.
  auto chain_point = [&](bool at_end, double *out) {
    const int pos = at_end ? count - 1 : 0;
    const TRVbsp_curve *cv = cvs[ordgaprev[3 * pos]];
    const int rev = ordgaprev[3 * pos + 2];
    // A reversed curve ends at its first pole, so the flag swaps which pole is the outer one.
    end_pole(cv, at_end ? !rev : rev, out);
  };

  for (int pass = 1; pass <= kChainPasses && count < numcvs; ++pass) {
    const double tol = base * std::pow(10.0, pass - 1);
    // Extend at the end.
    for (bool joined = true; joined && count < numcvs;) {
      joined = false;
      double end[3], first[3], last[3];
      chain_point(true, end);
      // Takes the first unused curve within tol, not the nearest, and stops there because the
      // chain's end has moved.
      for (int c = 0; c < numcvs && !joined; ++c) {
        if (used[c]) continue;
        end_pole(cvs[c], 0, first);
        end_pole(cvs[c], 1, last);
        const double d0 = dist3_sq(end, first), d1 = dist3_sq(end, last);
        int rev = -1;
        double d = 0.0;
        if (d0 < tol) {
          rev = 0;
          d = d0;
        } else if (d1 < tol) {
          rev = 1;
          d = d1;
        }
        if (rev < 0) continue;
        // The gap flag belongs to the curve before the joint, here the old last one.
        ordgaprev[3 * (count - 1) + 1] = d > base ? 1 : 0;
        ordgaprev[3 * count] = c;
        ordgaprev[3 * count + 1] = 0;
        ordgaprev[3 * count + 2] = rev;
        used[c] = 1;
        ++count;
        joined = true;
      }
    }
    // Extend at the start.
    for (bool joined = true; joined && count < numcvs;) {
      joined = false;
      double start[3], first[3], last[3];
      chain_point(false, start);
      for (int c = 0; c < numcvs && !joined; ++c) {
        if (used[c]) continue;
        end_pole(cvs[c], 0, first);
        end_pole(cvs[c], 1, last);
        const double d0 = dist3_sq(start, first), d1 = dist3_sq(start, last);
        int rev = -1;
        double d = 0.0;
        if (d0 < tol) {
          // The senses are mirrored at the start: a curve whose first pole touches the chain has
          // to run backwards.
          rev = 1;
          d = d0;
        } else if (d1 < tol) {
          rev = 0;
          d = d1;
        }
        if (rev < 0) continue;
        // The chain moves up one triple to free position 0; source and target overlap once it
        // holds two curves.
        BSblkmv(3 * count * static_cast<int>(sizeof(int)), reinterpret_cast<char *>(ordgaprev),
                reinterpret_cast<char *>(ordgaprev + 3));
        ordgaprev[0] = c;
        ordgaprev[1] = d > base ? 1 : 0;
        ordgaprev[2] = rev;
        used[c] = 1;
        ++count;
        joined = true;
      }
    }
  }
  if (count < numcvs) {
    status.fail(BSNOSOLUTION);
    return;
  }
  // The last flag describes the closing joint, which gets no point in pts. It is cleared when
  // closure is not asked for, or when there is no inner gap and the ends meet within base.
  ordgaprev[3 * (numcvs - 1) + 1] = 1;
  bool inner_gap = false;
  for (int pos = 0; pos + 1 < numcvs; ++pos) {
    if (!ordgaprev[3 * pos + 1]) continue;
    inner_gap = true;
    double a[3], b[3];
    end_pole(cvs[ordgaprev[3 * pos]], !ordgaprev[3 * pos + 2], a);
    end_pole(cvs[ordgaprev[3 * (pos + 1)]], ordgaprev[3 * (pos + 1) + 2], b);
    for (int k = 0; k < 3; ++k) pts[*numpts][k] = 0.5 * (a[k] + b[k]);
    ++*numpts;
  }
  if (checkclosed) {
    double s[3], e[3];
    chain_point(false, s);
    chain_point(true, e);
    if (!inner_gap && dist3_sq(s, e) < base) ordgaprev[3 * (numcvs - 1) + 1] = 0;
  } else {
    ordgaprev[3 * (numcvs - 1) + 1] = 0;
  }
}
