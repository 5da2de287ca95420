// Where a curve meets itself: pairs of parameters at which it passes one
// point, and overlaps where it runs over itself. Three paths:
//  - a curve whose poles lie on one line is cut where its motion along the
//    line changes sign, and the pieces are compared pairwise along the line
//    (overlaps only, with the stretches where it stands still);
//  - a single Bezier span is halved (BSspnslfint);
//  - any other curve is walked span by span: each span's own loops
//    (BSspnslfint) and its crossings with the rest of the curve after it
//    (BScvcvint), less the contact where they join.
// Straight spans that run back over themselves are first cut at their
// reversals, and two screens (the control polygon meets itself, an end pole
// lies in the box of the others) let most curves return at once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <array>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "splinekit/internal/curveutil.h"
#include "splinekit/internal/intersect.h"
#include "splinekit/internal/line_view.h"

using splinekit::LineRun;
using splinekit::LineView;
using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// The six result arrays handed to the caller. Their room at least doubles
// whenever a count outgrows it, so that a curve of many crossings does not
// copy its results once a crossing; at the end each array is cut to exactly
// the count it holds, and an array whose count is 0 is freed and NULL.
struct Results {
  int *n_int, *nover;
  double **a, **b, **c, **d, **e, **f;
  int pair_room = 0, over_room = 0;
  // The pairs of a span and the rest met within dist_tol of the point where
  // the two join (not that contact itself), each with the knot t there:
  // a, b, t.
  std::vector<double> beside_junction;
  // The pairs the last span's own search added: own_first to own_end - 1.
  int own_first = 0, own_end = 0;

  static bool resize(double **arr, int count) {
    const int bytes = splinekit::alloc_bytes(count, sizeof(double));
    if (bytes <= 0) return false;
    void *g = *arr ? BSdbgralloc(*arr, bytes) : BSdbgalloc(bytes);
    if (!g) return false;
    *arr = static_cast<double *>(g);
    return true;
  }
  // The room to take for count entries where room entries are not enough:
  // twice the room while that can be allocated, at least count.
  static int grown(int room, int count) {
    const int most = std::numeric_limits<int>::max() / static_cast<int>(sizeof(double));
    return std::max(count, room <= most / 2 ? 2 * room : most);
  }
  bool pair_room_for(int count) {
    if (count <= pair_room) return true;
    const int room = pair_room > 0 ? grown(pair_room, count) : count;
    if (!resize(a, room) || !resize(b, room)) return false;
    pair_room = room;
    return true;
  }
  bool over_room_for(int count) {
    if (count <= over_room) return true;
    const int room = over_room > 0 ? grown(over_room, count) : count;
    if (!resize(c, room) || !resize(d, room) || !resize(e, room) || !resize(f, room)) return false;
    over_room = room;
    return true;
  }
  bool add_pair(double s, double t) {
    if (!pair_room_for(*n_int + 1)) return false;
    (*a)[*n_int] = s;
    (*b)[*n_int] = t;
    ++*n_int;
    return true;
  }
  bool add_overlap(double c0, double d0, double e0, double f0) {
    if (!over_room_for(*nover + 1)) return false;
    (*c)[*nover] = c0;
    (*d)[*nover] = d0;
    (*e)[*nover] = e0;
    (*f)[*nover] = f0;
    ++*nover;
    return true;
  }
  void remove_pair(int k) {
    for (int i = k + 1; i < *n_int; ++i) {
      (*a)[i - 1] = (*a)[i];
      (*b)[i - 1] = (*b)[i];
    }
    --*n_int;
  }
  void remove_overlap(int k) {
    for (int i = k + 1; i < *nover; ++i) {
      (*c)[i - 1] = (*c)[i];
      (*d)[i - 1] = (*d)[i];
      (*e)[i - 1] = (*e)[i];
      (*f)[i - 1] = (*f)[i];
    }
    --*nover;
  }
  // Drops the contact at a closed curve's closing point: a pair whose first
  // parameter lies next to the start and whose second next to the end.
  void drop_closing(double ts, double te, double knot_tol) {
    for (int k = *n_int - 1; k >= 0; --k)
      if (std::fabs((*a)[k] - ts) < knot_tol && std::fabs((*b)[k] - te) < knot_tol) remove_pair(k);
  }
  // Cuts each array to its count (a cut that cannot be had leaves the
  // larger block, which holds the same entries) or frees it when empty.
  void finish() {
    auto settle = [](double **arr, int count, int room) {
      if (!*arr) return;
      if (count == 0) {
        BSdbgfree(*arr);
        *arr = nullptr;
      } else if (count < room) {
        resize(arr, count);
      }
    };
    for (double **arr : {a, b}) settle(arr, *n_int, pair_room);
    for (double **arr : {c, d, e, f}) settle(arr, *nover, over_room);
  }
};

// ---- the collinear path ----------------------------------------------------------------------------

// A piece of the curve over which x moves one way: its parameters, the
// sign of its motion, x at its ends.
struct LinePiece {
  double t0, t1;
  int sign;
  bool after_jump;
  double x0 = 0.0, x1 = 0.0;
};

// The pieces between the reversals: runs of one sign with the stretches
// where the curve stands still between them make one piece; a piece ends
// where the next run of the other sign (or a jump) begins. Pieces shorter
// than knot_tol that move no farther than dist_tol are dropped, and the
// pieces on either side of a dropped one that move the same way make one; a
// piece short in parameter that carries a long stretch (a fast knot
// interval) is kept.
std::vector<LinePiece> line_piecesBScv_slfint(const LineView &view, double knot_tol) {
  std::vector<LinePiece> raw;
  bool jump = false;  // a jump since the last moving run
  for (const LineRun &r : view.runs()) {
    jump = jump || r.after_jump;
    if (r.sign == 0) continue;
    if (!raw.empty() && raw.back().sign == r.sign && !jump)
      raw.back().t1 = r.t1;
    else
      raw.push_back({r.t0, r.t1, r.sign, jump});
    jump = false;
  }
  std::vector<LinePiece> kept;
  jump = false;
  const double tol = splinekit::dist_tol();
  for (const LinePiece &p : raw) {
    jump = jump || p.after_jump;
    if (!(p.t1 - p.t0 >= knot_tol) && !(std::fabs(view.x_at(p.t1, true) - view.x_at(p.t0)) > tol)) continue;
    if (!kept.empty() && kept.back().sign == p.sign && !jump) {
      kept.back().t1 = p.t1;
    } else {
      kept.push_back(p);
      kept.back().after_jump = jump;
    }
    jump = false;
  }
  for (LinePiece &p : kept) {
    p.x0 = view.x_at(p.t0);
    p.x1 = view.x_at(p.t1, true);
  }
  return kept;
}

// The parameters inside a span whose poles lie on one line at which its
// motion along the line changes sign, ascending: in inner those more than
// knot_tol from both ends of the span, in near those within knot_tol of an
// end where the curve moves more than dist_tol along the line between that
// end and the turn (a span short in parameter and long in space turns back
// by a stretch that counts, however few knot tolerances after its start
// or before its end it turns). A span whose poles all lie in one point
// has none. stray: the largest distance of the span's poles from the line,
// reach: the length of the line their feet cover (both 0 when they lie in
// one point). False with the code set when the line cannot be had.
bool span_turnsBScv_slfint(const TRVbsp_curve *span, double knot_tol, std::vector<double> *inner,
                           std::vector<double> *near, double *stray, double *reach, BSrc *rc) {
  inner->clear();
  near->clear();
  *stray = 0.0;
  *reach = 0.0;
  int code = 0;
  double through[3], dir[3], err = 0.0;
  BSlsqptlnpl(static_cast<int>(span->num_poles), span->poles, span->weights, 2, &code, through, dir, &err, rc);
  if (*rc != 0) return false;
  if (code != 2) return true;
  double origin[3];
  splinekit::cartesian_pole(span, 0, origin);
  double lo = 0.0, hi = 0.0;
  for (TRVlong i = 1; i < span->num_poles; ++i) {
    double q[3], v[3], c[3];
    splinekit::cartesian_pole(span, i, q);
    splinekit::sub3(q, origin, v);
    splinekit::cross3(v, dir, c);
    *stray = std::max(*stray, splinekit::norm3(c));
    const double x = splinekit::dot3(v, dir);
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  *reach = hi - lo;
  LineView view;
  view.build(span, knot_tol, origin, dir);
  const double t0 = splinekit::range_start(span), t1 = splinekit::range_end(span);
  const double tol = splinekit::dist_tol();
  int prev = 0;
  for (const LineRun &r : view.runs()) {
    if (r.sign == 0) continue;
    if (prev != 0 && r.sign != prev && r.t0 > t0 && r.t0 < t1) {
      if (r.t0 - t0 > knot_tol && t1 - r.t0 > knot_tol)
        inner->push_back(r.t0);
      else if (std::fabs(view.x_at(r.t0) - view.x_at(r.t0 - t0 < t1 - r.t0 ? t0 : t1, true)) > tol)
        near->push_back(r.t0);
    }
    prev = r.sign;
  }
  return true;
}

// The parameters at which a straight span of a curve that is not straight
// turns back along its line, for the copy to be cut there, ascending (at
// most room of them). The turning points searched by Newton from the poles
// where the polygon turns back (BSfndcvtrns) are taken when they name the
// span's reversals: as many, once each, as the sign search of the span's
// motion finds inside it (more than knot_tol from its ends), each between
// the midpoints to its neighbours there. A search that ends on a
// neighbouring turn, finds one turn twice or misses one beside the span's
// start (which would leave a piece running down and back up to be paired
// with one running one way), or finds none, gives way to the sign search.
// The Newton search stops where the tangent's product with a leg of the
// polygon falls below a fixed bound, which a span short in space or slow
// meets while it still moves: on a span whose poles lie on its line (within
// a thousandth of dist_tol, the bound below which the line view takes a
// span for standing still, or within a millionth of the length of line
// they cover, where its legs meet at an angle below what that bound on the
// product resolves and it stops up to many dist_tol short of the turn),
// the two legs of a turn lie along each other, and a cut short of the turn
// would leave a piece that runs back along the other before it runs on;
// such a turn is taken from the sign search where the curve moves by more
// than a thousandth of dist_tol between the two. A span whose poles stray
// farther from the line keeps its Newton turns: its legs lie apart across
// the line, and a small fold or loop of it (a raw offset's beside a cusp,
// a small curve crossing itself at a small angle) stays in one piece,
// whose meeting with the other branches is a crossing.
// The turns within knot_tol of the span's ends that the sign search keeps
// come from it. False with the code set when a search fails otherwise.
bool straight_span_turnsBScv_slfint(const TRVbsp_curve *span, double knot_tol, double *turns, int room, int *num,
                                    BSrc *rc) {
  TRVpoint pts[BS_MAX_SPAN_ORDER];
  double newton[BS_MAX_SPAN_ORDER];
  int nn = 0;
  BSfndcvtrns(span, &nn, pts, newton, rc);
  if (*rc != 0 && *rc != BSNOSOLUTION) return false;
  const bool found = *rc == 0;
  *rc = 0;
  // A polygon whose legs all run one way along the line (a segment, most
  // straight spans) bounds a span that does not turn back: nothing to cut.
  if (found && nn == 0) {
    double first[3] = {0.0, 0.0, 0.0}, prev[3], next[3];
    bool one_way = true, have = false;
    splinekit::cartesian_pole(span, 0, prev);
    for (TRVlong i = 1; i < span->num_poles && one_way; ++i) {
      splinekit::cartesian_pole(span, i, next);
      double leg[3];
      splinekit::sub3(next, prev, leg);
      splinekit::copy3(next, prev);
      if (!have) {
        splinekit::copy3(leg, first);
        have = splinekit::dot3(leg, leg) > 0.0;
        continue;
      }
      one_way = !(splinekit::dot3(leg, first) < 0.0);
    }
    if (one_way) {
      *num = 0;
      return true;
    }
  }
  std::vector<double> sign, near;
  double stray = 0.0, reach = 0.0;
  if (!span_turnsBScv_slfint(span, knot_tol, &sign, &near, &stray, &reach, rc)) return false;
  const int ns = static_cast<int>(sign.size());
  bool agree = found;
  // The Newton turns inside the span (more than knot_tol from its ends,
  // like those of the sign search), ascending.
  int ni = 0;
  if (found) {
    const double t0 = splinekit::range_start(span), t1 = splinekit::range_end(span);
    for (int i = 0; i < nn; ++i)
      if (newton[i] - t0 > knot_tol && t1 - newton[i] > knot_tol) newton[ni++] = newton[i];
    std::sort(newton, newton + ni);
    agree = ni == ns;
    for (int i = 0; agree && i < ns; ++i) {
      const double lo = i == 0 ? t0 : 0.5 * (sign[i - 1] + sign[i]);
      const double hi = i + 1 == ns ? t1 : 0.5 * (sign[i] + sign[i + 1]);
      agree = newton[i] > lo && newton[i] < hi;
    }
  }
  const double still = 1e-3 * splinekit::dist_tol();
  if (agree && (stray <= still || stray <= 1e-6 * reach)) {
    for (int i = 0; i < ni; ++i) {
      double p[3], q[3];
      splinekit::curve_point(span, newton[i], p, rc);
      if (*rc == 0) splinekit::curve_point(span, sign[static_cast<size_t>(i)], q, rc);
      if (*rc != 0) return false;
      if (!(splinekit::dist3_sq(p, q) > still * still)) sign[static_cast<size_t>(i)] = newton[i];
    }
  } else if (agree) {
    std::copy(newton, newton + ni, sign.begin());
  }
  sign.insert(sign.end(), near.begin(), near.end());
  std::sort(sign.begin(), sign.end());
  *num = std::min(static_cast<int>(sign.size()), room);
  std::copy(sign.begin(), sign.begin() + *num, turns);
  return true;
}

// The parameters inside a span at which it folds back onto itself, for the
// copy to be cut there, ascending (at most room of them). Where points
// spread along the span turn back (a segment between them pointing against
// the one before it), the curve turns at the farthest point it reaches along
// the fold there (the bisector of the incoming segment and the outgoing one
// turned round): where its motion along that direction changes from forward
// to back, taken to rounding. That turn is a fold's tip when
//  - the curve on one side of it, from the tip up to the span's end, lies
//    within dist_tol of the curve on the other side all along and ends
//    farther than dist_tol from the tip (the legs run over each other from
//    the tip on, as the two sides of a straight span's reversal do);
//  - the curve runs on smoothly past that end of the span (no corner, where
//    the branch beyond would leave the fold);
//  - and the legs keep together beyond the reach of the angle at which they
//    part (long_fold).
// Cut there, the legs meet as a span and the rest of the curve, along a
// stretch, rather than as the crossings the halving of one span finds. A
// thin loop (its legs part before the span ends, however close they keep
// about its tip), a turn wider than dist_tol and a sharp tip whose legs
// leave each other at an angle are not cut. whole: the curve the span is
// cut from. False with the code set when an evaluation fails.
bool fold_tipsBScv_slfint(const TRVbsp_curve *span, const TRVbsp_curve *whole, double knot_tol, double *tips, int room,
                          int *num, BSrc *rc) {
  *num = 0;
  const int k = span->order;
  if (k < 3 || k > BS_MAX_SPAN_ORDER || span->num_poles != k) return true;
  const double t0 = splinekit::range_start(span), t1 = splinekit::range_end(span);
  const double tol = splinekit::dist_tol();
  double p[BS_MAX_SPAN_ORDER][3];
  for (int i = 0; i < k; ++i) splinekit::cartesian_pole(span, i, p[i]);
  // The span's points and derivatives are BScveval's, taken by its path for
  // one Bezier span without its checks of the record (eval_span): the search
  // evaluates the span some tens of times for every span it looks at.
  auto point_at = [&](double t, double *out) {
    double e[1][3];
    splinekit::eval_span(span, t, 0, e, rc);
    splinekit::copy3(e[0], out);
  };
  // The slope of the motion along dir at t.
  auto slope = [&](double t, const double *dir, double *g) {
    double e[2][3];
    splinekit::eval_span(span, t, 1, e, rc);
    *g = splinekit::dot3(e[1], dir);
    return *rc == 0;
  };
  // Points spread along the span (filled below, before any foot is sought).
  const int samples = 8 * (k - 1);
  double pts[8 * (BS_MAX_SPAN_ORDER - 1) + 1][3], ends[2][3];
  auto par = [&](int m) { return m <= 0 ? t0 : m >= samples ? t1 : t0 + (t1 - t0) * m / samples; };
  // The foot of the point at u on the leg [lo, hi] by Newton's iteration,
  // from *v, or with scan from near the least distance between the
  // neighbours of the nearest of the spread points on the leg (taken there
  // by golden sections: Newton's iteration does not move from the tip,
  // where the curve may stand still); its distance in *gap.
  auto foot = [&](double u, double lo, double hi, bool scan, double *v, double *gap) {
    if (scan) {
      double at[3], q[3];
      point_at(u, at);
      if (*rc != 0) return false;
      auto dist_sq = [&](double t) {
        point_at(t, q);
        return splinekit::dist3_sq(at, q);
      };
      // The spread points on the leg, its ends among them.
      const int first = static_cast<int>(std::ceil((lo - t0) / (t1 - t0) * samples));
      const int last = static_cast<int>(std::floor((hi - t0) / (t1 - t0) * samples));
      double best = dist_sq(lo), near = lo, before = lo, after = hi, prev = lo;
      for (int m = std::max(first, 0); m <= std::min(last, samples) + 1 && *rc == 0; ++m) {
        const bool end = m > std::min(last, samples);
        const double t = end ? hi : par(m);
        if (!(t > prev) && !end) continue;
        const double d = end ? dist_sq(hi) : splinekit::dist3_sq(at, pts[m]);
        if (d < best) {
          best = d;
          near = t;
          before = prev;
          after = hi;
        } else if (near == prev) {
          after = t;
        }
        prev = t;
      }
      if (*rc != 0) return false;
      double a = before, b = after;
      constexpr double kGold = 0.3819660112501051;
      double x1 = a + kGold * (b - a), x2 = b - kGold * (b - a);
      double f1 = dist_sq(x1), f2 = dist_sq(x2);
      for (int it = 0; it < 16 && *rc == 0; ++it) {
        if (f1 < f2) {
          b = x2;
          x2 = x1;
          f2 = f1;
          x1 = a + kGold * (b - a);
          f1 = dist_sq(x1);
        } else {
          a = x1;
          x1 = x2;
          f1 = f2;
          x2 = b - kGold * (b - a);
          f2 = dist_sq(x2);
        }
      }
      if (*rc != 0) return false;
      *v = f1 < f2 ? x1 : x2;
    }
    double g = 0.0;
    return splinekit::approach_slope(span, span, lo, hi, u, v, &g, gap, rc);
  };
  // Whether the curve runs on smoothly through the span's end at end (the
  // end of a leg that lies along the other): the curve's end, or a knot at
  // which the tangent keeps its way (within a thousandth of a radian). At a
  // corner the fold ends, and the branch beyond it leaves the other leg: a
  // thin hairpin that leaves a corner and comes back through it is a loop
  // whose return crosses the branch before the corner there.
  auto run_on = [&](double end) {
    const double ws = splinekit::range_start(whole), we = splinekit::range_end(whole);
    if (!(end > ws) || !(end < we)) return true;
    const double into = end == t0 ? -1.0 : 1.0;  // from the span into its neighbour
    const double step = 1e-9 * std::max({std::fabs(ws), std::fabs(we), we - ws});
    double inside[2][3], beyond[2][3];
    splinekit::eval_span(span, end, 1, inside, rc);
    if (*rc == 0) BScveval(whole, end + into * step, 1, beyond, rc);
    if (*rc != 0) return false;
    const double li = splinekit::norm3(inside[1]), lb = splinekit::norm3(beyond[1]);
    if (!(li > 0.0) || !(lb > 0.0)) return false;
    double c[3];
    splinekit::cross3(inside[1], beyond[1], c);
    return splinekit::dot3(inside[1], beyond[1]) > 0.0 && splinekit::norm3(c) <= 1e-3 * li * lb;
  };
  // Whether the legs, together from the tip up to the span's end at end
  // (its foot on the other leg at foot_par), are a fold rather than two
  // branches leaving a sharp tip at a small angle (a thin hairpin, a cusp
  // of a raw offset): the stretch over which they keep within dist_tol,
  // traced along the whole curve from there (approach_stretch), runs up to
  // an end of the curve, or the legs part at an angle the cosine tolerance
  // takes for none (they part by drifting apart), or the stretch is longer
  // than four times the reach of the angle at which they part (dist_tol
  // over its sine). Two branches meeting at a tip at an angle keep within
  // dist_tol up to that reach and no farther: such a meeting is a pair, as
  // a crossing at a small angle is; legs that run along each other well
  // beyond it are a stretch the curve runs over twice.
  std::vector<std::array<double, 2>> places;
  auto long_fold = [&](double tau, double end, double foot_par, bool *yes) {
    *yes = false;
    const double ws = splinekit::range_start(whole), we = splinekit::range_end(whole);
    const bool down = end < tau;  // the leg ends below the tip
    double least = 0.0;
    bool closes = false;
    if (!splinekit::approach_stretch(whole, down ? ws : tau, down ? tau : we, whole, down ? tau : ws,
                                     down ? we : tau, end, foot_par, tol, &places, &least, &closes, rc))
      return false;
    if (places.empty()) return true;
    auto away = [&](const std::array<double, 2> &x) { return std::fabs(x[0] - tau) + std::fabs(x[1] - tau); };
    const std::array<double, 2> far = away(places.front()) > away(places.back()) ? places.front() : places.back();
    if (far[0] == ws || far[0] == we || far[1] == ws || far[1] == we) {
      *yes = true;
      return true;
    }
    double x[2][3], y[2][3], tip[3], c[3];
    BScveval(whole, far[0], 1, x, rc);
    if (*rc == 0) BScveval(whole, far[1], 1, y, rc);
    if (*rc == 0) point_at(tau, tip);
    if (*rc != 0) return false;
    const double lx = splinekit::norm3(x[1]), ly = splinekit::norm3(y[1]);
    if (!(lx > 0.0) || !(ly > 0.0)) return true;
    splinekit::cross3(x[1], y[1], c);
    const double sine = splinekit::norm3(c) / (lx * ly);
    const double cosine = std::fabs(splinekit::dot3(x[1], y[1])) / (lx * ly);
    const double len = std::sqrt(splinekit::dist3_sq(tip, x[0]));
    *yes = 1.0 - cosine <= BSparameters[BSTOLORTHOVEC] || len * sine > 4.0 * tol;
    return true;
  };
  // Whether the leg from tau to end lies within dist_tol of the leg from tau
  // to other all along: its far end (where most turns that are no fold
  // fail), then points along it from there to the tip, each foot sought from
  // the last (the legs run along each other) and, where that finds none
  // within dist_tol, along the whole other leg.
  auto covered = [&](double tau, double end, double other, bool *yes) {
    *yes = false;
    double tip[3], far[3];
    point_at(tau, tip);
    if (*rc == 0) point_at(end, far);
    if (*rc != 0) return false;
    if (!(splinekit::dist3_sq(tip, far) > tol * tol)) return true;
    const double lo = std::min(tau, other), hi = std::max(tau, other);
    double v = other, gap = 0.0;
    if (!foot(end, lo, hi, true, &v, &gap)) return false;
    if (!(gap <= tol)) return true;
    const double end_foot = v;
    constexpr int kSamples = 16;
    for (int j = kSamples - 1; j >= 1; --j) {
      const double u = tau + (end - tau) * j / kSamples;
      const double last = v;
      if (!foot(u, lo, hi, false, &v, &gap)) return false;
      if (!(gap <= tol)) {
        v = last;
        if (!foot(u, lo, hi, true, &v, &gap)) return false;
      }
      if (!(gap <= tol)) return true;
    }
    if (!run_on(end)) return *rc == 0;
    return long_fold(tau, end, end_foot, yes);
  };
  // A span whose polygon has no two legs pointing against each other turns
  // by less than a right angle: no fold.
  bool turns = false;
  for (int i = 1; i < k && !turns; ++i)
    for (int j = i + 1; j < k && !turns; ++j) {
      double a[3], b[3];
      splinekit::sub3(p[i], p[i - 1], a);
      splinekit::sub3(p[j], p[j - 1], b);
      turns = splinekit::dot3(a, b) < 0.0;
    }
  if (!turns) return true;
  // The span as a Bezier piece, for the test below that a turn is no fold
  // before its tip is sought; the margin over dist_tol holds the rounding of
  // the pieces cut from it and of the points the feet are measured between.
  splinekit::BezierPiece piece;
  const bool have_piece = splinekit::load_bezier(span, &piece);
  double scale = 0.0;
  for (int i = 0; i < k; ++i)
    for (int c = 0; c < 3; ++c) scale = std::max(scale, std::fabs(p[i][c]));
  const double clear = tol * (1.0 + 1e-9) + 1e-12 * scale;
  // Whether a turn whose tip lies in [lo, hi] is shown to be no fold for
  // any tip there: the far end of each leg (the span's end) lies farther
  // than dist_tol from all of the other leg, taken from the far side of the
  // bracket on, so that covered() finds the foot of that end beyond
  // dist_tol (or the end within dist_tol of the tip) on both sides. The
  // search for the tip to the last bit and for the feet along the legs is
  // then not made: most turns of a looping curve are no folds.
  auto no_fold = [&](double lo, double hi) {
    if (!have_piece) return false;
    splinekit::BezierPiece before, after;
    splinekit::split_piece(piece, lo, nullptr, &after);
    if (!splinekit::farther_than(after.h, k, pts[0], clear, 8)) return false;
    splinekit::split_piece(piece, hi, &before, &after);
    return splinekit::farther_than(before.h, k, pts[samples], clear, 8);
  };
  // The spread points: a fold's tip lies where two segments between them,
  // one after the other, point against each other (the tangent at an end of
  // the span standing for a segment beyond it, for a tip between the last
  // two points).
  auto sample = [&](int m) {
    double e[2][3];
    splinekit::eval_span(span, par(m), m == 0 || m == samples ? 1 : 0, e, rc);
    if (*rc != 0) return false;
    splinekit::copy3(e[0], pts[m]);
    if (m == 0 || m == samples) splinekit::copy3(e[1], ends[m == 0 ? 0 : 1]);
    return true;
  };
  // The ends first: where every turn inside the end intervals is shown to
  // be no fold at once (no_fold over the inner points' whole stretch), only
  // the turns about the end intervals (q = 0, 1 and their mirrors, the only
  // ones whose brackets reach into them) are looked at, on the points they
  // use; the other points are taken when a turn is searched along its legs.
  if (!sample(0) || !sample(samples)) return false;
  const bool inner_clear = no_fold(par(1), par(samples - 1));
  bool all = !inner_clear;
  for (int m = 1; m < samples; ++m)
    if ((all || m <= 2 || m >= samples - 2) && !sample(m)) return false;
  for (int q = 0; q <= samples && *num < room; ++q) {
    if (inner_clear && q > 1 && q < samples - 1) continue;
    double prev[3], next[3];
    if (q == 0) {
      splinekit::copy3(ends[0], prev);
    } else {
      splinekit::sub3(pts[q], pts[q - 1], prev);
    }
    if (q == samples) {
      splinekit::copy3(ends[1], next);
    } else {
      splinekit::sub3(pts[q + 1], pts[q], next);
    }
    if (!(splinekit::dot3(prev, next) < 0.0)) continue;
    const double lp = splinekit::norm3(prev), ln = splinekit::norm3(next);
    double dir[3];
    for (int c = 0; c < 3; ++c) dir[c] = prev[c] / lp - next[c] / ln;
    const double ld = splinekit::norm3(dir);
    if (!(ld > 0.0) || !std::isfinite(ld)) continue;
    for (double &c : dir) c /= ld;
    // The change from forward to back along dir about the point.
    const double at[3] = {par(q - 1), par(q), par(q + 1)};
    double g[3];
    for (int r = 0; r < 3; ++r)
      if (!slope(at[r], dir, &g[r])) return false;
    double lo = 0.0, hi = 0.0;
    if (g[0] > 0.0 && !(g[1] > 0.0) && at[0] < at[1]) {
      lo = at[0];
      hi = at[1];
    } else if (g[1] > 0.0 && !(g[2] > 0.0) && at[1] < at[2]) {
      lo = at[1];
      hi = at[2];
    } else {
      continue;
    }
    if (no_fold(lo, hi)) continue;
    for (int m = 3; m < samples - 2 && !all; ++m)
      if (!sample(m)) return false;
    all = true;
    for (int it = 0; it < 200; ++it) {
      const double mid = 0.5 * (lo + hi);
      if (!(mid > lo && mid < hi)) break;
      double gm = 0.0;
      if (!slope(mid, dir, &gm)) return false;
      (gm > 0.0 ? lo : hi) = mid;
    }
    const double tau = 0.5 * (lo + hi);
    if (!(tau > t0) || !(tau < t1)) continue;
    bool known = false;
    for (int j = 0; j < *num && !known; ++j) known = std::fabs(tips[j] - tau) <= knot_tol;
    if (known) continue;
    bool fold = false;
    if (!covered(tau, t0, t1, &fold)) return false;
    if (!fold && !covered(tau, t1, t0, &fold)) return false;
    if (fold) tips[(*num)++] = tau;
  }
  std::sort(tips, tips + *num);
  return true;
}

void collinearBScv_slfint(TRVbsp_curve *cv, double knot_tol, Results &res, BSrc *rc) {
  // The line: its direction through the poles; all poles in one point give
  // a curve that stands still throughout, with nothing to report.
  int code = 0;
  double through[3], dir[3], err = 0.0;
  BSlsqptlnpl(static_cast<int>(cv->num_poles), cv->poles, cv->weights, 2, &code, through, dir, &err, rc);
  if (*rc != 0 || code != 2) return;
  double origin[3];
  splinekit::cartesian_pole(cv, 0, origin);
  LineView view;
  view.build(cv, knot_tol, origin, dir);
  const std::vector<LinePiece> pieces = line_piecesBScv_slfint(view, knot_tol);
  const int kept = static_cast<int>(pieces.size());
  if (kept < 2) return;
  const std::vector<std::pair<double, double>> still = view.still_stretches();

  // Room for every stretch and every pair of pieces, up to a bound beyond
  // which the arrays grow as records come.
  const std::int64_t most = static_cast<std::int64_t>(still.size()) + static_cast<std::int64_t>(kept) * (kept - 1) / 2;
  if (!res.over_room_for(static_cast<int>(std::min<std::int64_t>(most, 4096)))) {
    *rc = BSNOMEMORY;
    return;
  }
  for (const auto &s : still)
    if (!res.add_overlap(view.start_name(s.first), s.second, s.second, s.second)) {
      *rc = BSNOMEMORY;
      return;
    }

  // Two pieces share the stretch of the line where their ranges of x meet;
  // one longer than dist_tol is an overlap, however short in parameter a
  // fast piece runs over it. Its ends on each piece are the parameters at
  // which the piece reaches them (a piece's own end where the stretch ends
  // there, its start named on its own side of a jump): the first range
  // runs forward over the earlier piece, the second range over the later
  // piece from the point matching c to the point matching d. Where the
  // poles stray from the line by more than half of dist_tol, two pieces at
  // one place of the line may lie farther apart than that: the stretch is
  // an overlap only along its parts longer than dist_tol where the two keep
  // within dist_tol of each other.
  const double tol = splinekit::dist_tol();
  double stray_sq = 0.0;
  for (TRVlong i = 0; i < cv->num_poles; ++i) {
    double q[3], v[3], c[3];
    splinekit::cartesian_pole(cv, i, q);
    splinekit::sub3(q, origin, v);
    splinekit::cross3(v, dir, c);
    stray_sq = std::max(stray_sq, splinekit::dot3(c, c));
  }
  std::optional<splinekit::LineOffsets> offsets;
  if (!(2.0 * std::sqrt(stray_sq) <= tol)) offsets.emplace(cv, origin, dir);
  std::vector<splinekit::NearPart> parts;
  auto stretch = [](const LinePiece &p) {
    return splinekit::LineStretch{p.t0, p.t1, p.sign, p.x0, p.x1, std::min(p.x0, p.x1), std::max(p.x0, p.x1)};
  };
  auto param = [&](const LinePiece &p, double v) {
    if (v == p.x0) return view.start_name(p.t0);
    if (v == p.x1) return p.t1;
    const double t = view.param_at(p.t0, p.t1, p.sign, v);
    return t == p.t0 ? view.start_name(t) : t;
  };
  for (int i = 0; i < kept; ++i)
    for (int j = i + 1; j < kept; ++j) {
      const LinePiece &a = pieces[static_cast<size_t>(i)], &b = pieces[static_cast<size_t>(j)];
      const double lo = std::max(std::min(a.x0, a.x1), std::min(b.x0, b.x1));
      const double hi = std::min(std::max(a.x0, a.x1), std::max(b.x0, b.x1));
      if (!(hi - lo > tol)) continue;
      if (offsets) {
        splinekit::near_parts(view, *offsets, stretch(a), view, *offsets, stretch(b), lo, hi, &parts);
      } else {
        parts.assign(1, {lo, hi, lo});
      }
      // The parameters at which the pieces reach x, the last few kept: the
      // ends of a part are named after they are tested.
      struct Named {
        double x, ta, tb;
      };
      Named named[4];
      int num_named = 0, next_named = 0;
      auto params = [&](double x, double *ta, double *tb) {
        for (int k = 0; k < num_named; ++k)
          if (named[k].x == x) {
            *ta = named[k].ta;
            *tb = named[k].tb;
            return;
          }
        *ta = param(a, x);
        *tb = param(b, x);
        named[next_named] = {x, *ta, *tb};
        next_named = (next_named + 1) % 4;
        num_named = std::min(num_named + 1, 4);
      };
      // Whether the pieces' points where they reach x lie within dist_tol
      // of each other (a failed evaluation answers yes).
      auto together = [&](double x) {
        double p[3], q[3], ta = 0.0, tb = 0.0;
        BSrc own = 0;
        params(x, &ta, &tb);
        splinekit::curve_point(cv, ta, p, &own);
        splinekit::curve_point(cv, tb, q, &own);
        return own != 0 || splinekit::dist3_sq(p, q) <= tol * tol;
      };
      // An end of a part where the pieces' points lie apart (beside a turn
      // of a piece, where its parameter moves fast along the line, the
      // offsets met at one x may not give the points that the parameters
      // at x name) is taken in, by halving, to where they lie together.
      auto inward = [&](double end, double in) {
        if (together(end) || !together(in)) return end;
        for (int it = 0; it < 60; ++it) {
          const double mid = 0.5 * (end + in);
          (together(mid) ? in : end) = mid;
        }
        return in;
      };
      for (splinekit::NearPart part : parts) {
        if (!(part.x1 - part.x0 > tol)) continue;
        const double mid = std::clamp(part.closest, part.x0, part.x1);
        part.x0 = inward(part.x0, mid);
        part.x1 = inward(part.x1, mid);
        if (!(part.x1 - part.x0 > tol)) continue;
        const double from = a.sign > 0 ? part.x0 : part.x1, to = a.sign > 0 ? part.x1 : part.x0;
        double c = 0.0, d = 0.0, e = 0.0, f = 0.0;
        params(from, &c, &e);
        params(to, &d, &f);
        if (!(d > c) || !(f != e)) continue;
        if (!res.add_overlap(c, d, e, f)) {
          *rc = BSNOMEMORY;
          return;
        }
      }
    }
}

// ---- the span path -----------------------------------------------------------------------------------

// A record whose arrays BScvsplit allocated; freed on scope exit.
struct SplitCurve {
  TRVbsp_curve cv{};
  void release() {
    for (double *p : {cv.poles, cv.knots, cv.weights})
      if (p) BSdbgfree(p);
    cv = TRVbsp_curve{};
  }
  ~SplitCurve() { release(); }
};

// The arrays BScvcvint hands out, freed on scope exit.
struct CvcvArrays {
  TRVpoint *xp = nullptr, *xe = nullptr;
  double *x0 = nullptr, *x1 = nullptr, *y0 = nullptr, *y1 = nullptr;
  ~CvcvArrays() {
    for (void *p : {static_cast<void *>(xp), static_cast<void *>(xe), static_cast<void *>(x0),
                    static_cast<void *>(x1), static_cast<void *>(y0), static_cast<void *>(y1)})
      if (p) BSdbgfree(p);
  }
};

// Appends the self-intersections of one span. A piece of the walk holds
// more than one knot interval where copies of its end knot lie a few
// rounding steps apart (the cut takes knots within the curve's knot
// tolerance for one, and that tolerance only passes over intervals of
// zero_tol and less): such an interval is no span (its points cannot be
// evaluated apart from its ends), and the loops are those of the piece's
// longer intervals, each taken as a Bezier span.
bool span_loopsBScv_slfint(TRVbsp_curve *span, Results &res, BSrc *rc) {
  res.own_first = *res.n_int;
  res.own_end = *res.n_int;
  auto add_loops = [&](TRVbsp_curve *bezier) {
    int n = 0;
    double *p1 = nullptr, *p2 = nullptr;
    const bool ok = BSspnslfint(rc, bezier, &n, &p1, &p2) != 0;
    for (int i = 0; ok && i < n; ++i)
      if (!res.add_pair(p1[i], p2[i])) {
        *rc = BSNOMEMORY;
        break;
      }
    if (p1) BSdbgfree(p1);
    if (p2) BSdbgfree(p2);
    return *rc == 0;
  };
  bool ok = true;
  if (span->num_poles == span->order) {
    ok = add_loops(span);
  } else {
    const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
    splinekit::BSbezier_info piece;
    for (TRVlong j = span->order - 1; ok && j < span->num_poles; ++j) {
      if (!(span->knots[j + 1] - span->knots[j] > zero_tol)) continue;
      ok = piece.extract(span, static_cast<int>(j), rc) && add_loops(&piece.curve);
    }
  }
  res.own_end = *res.n_int;
  return ok;
}

// The current span (ending at t) against the rest of the curve, less the
// contact where the two join.
bool span_restBScv_slfint(TRVbsp_curve *span, TRVbsp_curve *rest, double t, double knot_tol, Results &res,
                          BSrc *rc, const splinekit::NearRest *near = nullptr) {
  static constexpr int kRoom = 256;
  TRVpoint ip[kRoom], ep[2 * kRoom];
  double p0[kRoom], p1[kRoom], o0[2 * kRoom], o1[2 * kRoom];
  int n = 0, m = 0;
  TRVboolean pa = FALSE, oa = FALSE;
  CvcvArrays x;
  splinekit::cvcvint_near(span, rest, near, TRUE, kRoom, kRoom, ip, p0, p1, ep, o0, o1, &n, &m, &pa, &oa, &x.xp,
                          &x.x0, &x.x1, &x.xe, &x.y0, &x.y1, rc);
  if (*rc != 0) return false;
  const double *s0 = pa ? x.x0 : p0, *s1 = pa ? x.x1 : p1;
  const double *v0 = oa ? x.y0 : o0, *v1 = oa ? x.y1 : o1;
  // The points whose span parameter lies at t and whose point lies at the
  // span's end, where it meets the rest's start: that junction, and the
  // span's end met by other branches of the rest (the merge keeps such
  // meetings of different branches apart), which the next span meets with
  // its start: every crossing is kept once, by the span that holds its
  // smaller parameter after t. Across a gap (an inner knot of multiplicity
  // order where the curve jumps) there is no such contact, and a point there
  // is a crossing; only a point at which both parameters lie at t is the
  // span's end meeting the rest's start across the gap, the break itself.
  double span_end[3], rest_start[3];
  splinekit::last_point(span, span_end);
  splinekit::first_point(rest, rest_start);
  const bool joined = splinekit::dist3_sq(span_end, rest_start) < splinekit::dist_sqtol();
  const TRVpoint *pts = pa ? x.xp : ip;
  // A pair of the span's own search whose second parameter lies at the
  // span's end names a branch of the span meeting that end, where the rest
  // begins. The rest's start, or a point just beyond it, met by that same
  // branch is that meeting found again: the span from the own pair's first
  // parameter to the point's, and the rest from its start to the point's
  // parameter on it, stay within dist_tol of the own pair's point (points a
  // quarter, half and three quarters along each). A span whose two ends meet
  // (a small loop closing at its end) meets the rest's start with its own
  // start exactly so. False with the code set when an evaluation fails.
  const double span_start = splinekit::range_start(span), rest_t0 = splinekit::range_start(rest);
  auto named_by_span = [&](double u, double v, const double *pt, bool *named) {
    *named = false;
    for (int k = res.own_first; k < res.own_end && k < *res.n_int && !*named; ++k) {
      const double a = (*res.a)[k], b = (*res.b)[k];
      if (!(a >= span_start - knot_tol) || !(std::fabs(b - t) <= knot_tol)) continue;
      double own[3];
      splinekit::curve_point(span, a, own, rc);
      if (*rc != 0) return false;
      *named = splinekit::dist3_sq(own, pt) < splinekit::dist_sqtol();
      for (int q = 1; q <= 3 && *named; ++q) {
        double x[3], y[3];
        splinekit::curve_point(span, a + 0.25 * q * (u - a), x, rc);
        if (*rc == 0) splinekit::curve_point(rest, rest_t0 + 0.25 * q * (v - rest_t0), y, rc);
        if (*rc != 0) return false;
        *named = splinekit::dist3_sq(x, own) < splinekit::dist_sqtol() &&
                 splinekit::dist3_sq(y, own) < splinekit::dist_sqtol();
      }
    }
    return true;
  };
  for (int i = 0; i < n; ++i) {
    if (std::fabs(s0[i] - t) <= knot_tol &&
        (joined ? splinekit::dist3_sq(pts[i], span_end) < splinekit::dist_sqtol() : std::fabs(s1[i] - t) <= knot_tol))
      continue;
    bool named = false;
    if (res.own_end > res.own_first && !named_by_span(s0[i], s1[i], pts[i], &named)) return false;
    if (named) continue;
    if (!res.add_pair(s0[i], s1[i])) {
      *rc = BSNOMEMORY;
      return false;
    }
    if (joined && splinekit::dist3_sq(pts[i], span_end) < splinekit::dist_sqtol())
      res.beside_junction.insert(res.beside_junction.end(), {s0[i], s1[i], t});
  }
  for (int k = 0; k < m; ++k)
    if (!res.add_overlap(v0[2 * k], v0[2 * k + 1], v1[2 * k], v1[2 * k + 1])) {
      *rc = BSNOMEMORY;
      return false;
    }
  return true;
}

// Whether a piece of the walk stands at one point: its poles within
// dist_tol of their mean and its ends within dist_tol of each other (a fold
// cut off between a turn and its span's end runs back over the curve
// however close its poles lie).
bool degenerate(const TRVbsp_curve *cv, bool *degen, BSrc *rc) {
  TRVboolean d = FALSE;
  BStstcvdegn(cv, &d, rc);
  *degen = d != 0 && !splinekit::ends_apart(cv);
  return *rc == 0;
}

// The pole boxes of the non-empty spans of a curve (in order; knot index of
// each span's end in ends), each enlarged by tol, in a tree built once: each
// node holds the box of a run of spans, halved at the middle of its longest
// side into two nodes until a run holds at most kLeafSpans. For each span in
// turn the walk asks which spans at least two further on its box meets (a
// span that meets none can cross only the span after it); a query enters
// only the nodes whose box meets the span's, so it costs about the spans it
// meets rather than the spans there are, and a curve crowded into itself
// costs what its meeting spans cost rather than a tree of the rest and a
// pass over it at every span.
class SpanBoxTree {
 public:
  void build(const TRVbsp_curve *cv, const std::vector<int> &ends, double tol) {
    const size_t m = ends.size();
    const int k = cv->order;
    boxes_.assign(m, Box{});
    for (size_t s = 0; s < m; ++s) {
      Box &b = boxes_[s];
      for (int i = ends[s] - k; i < ends[s]; ++i) {
        const double w = cv->rational && cv->weights ? cv->weights[i] : 1.0;
        for (int c = 0; c < 3; ++c) {
          const double x = cv->poles[3 * i + c] / w;
          if (i == ends[s] - k || x < b.lo[c]) b.lo[c] = x;
          if (i == ends[s] - k || x > b.hi[c]) b.hi[c] = x;
        }
      }
      for (int c = 0; c < 3; ++c) {
        b.lo[c] -= tol;
        b.hi[c] += tol;
      }
    }
    spans_.resize(m);
    for (size_t s = 0; s < m; ++s) spans_[s] = static_cast<int>(s);
    nodes_.clear();
    if (m > 0) split(0, static_cast<int>(m));
    in_order_.resize(m);
    for (size_t i = 0; i < m; ++i) in_order_[i] = boxes_[static_cast<size_t>(spans_[i])];
  }

  // The enlarged box of span s: least and largest coordinates.
  const double *lo(int s) const { return boxes_[static_cast<size_t>(s)].lo; }
  const double *hi(int s) const { return boxes_[static_cast<size_t>(s)].hi; }

  // The spans r >= s + 2 whose boxes meet the box of span s, ascending.
  void far_spans(int s, std::vector<int> *out) {
    out->clear();
    if (nodes_.empty()) return;
    const Box &q = boxes_[static_cast<size_t>(s)];
    const int from = s + 2;
    stack_.clear();
    stack_.push_back(0);
    while (!stack_.empty()) {
      const Node &n = nodes_[static_cast<size_t>(stack_.back())];
      stack_.pop_back();
      if (n.top < from || !meet(q, n.box)) continue;
      if (n.left < 0) {
        for (int i = n.first; i < n.last; ++i) {
          const int r = spans_[static_cast<size_t>(i)];
          if (r >= from && meet(q, in_order_[static_cast<size_t>(i)])) out->push_back(r);
        }
      } else {
        stack_.push_back(n.right);
        stack_.push_back(n.left);
      }
    }
    std::sort(out->begin(), out->end());
  }

 private:
  static constexpr int kLeafSpans = 4;
  struct Box {
    double lo[3], hi[3];
  };
  // The spans spans_[first .. last - 1], the largest of their numbers
  // (a query for the spans from some number on passes over a node below
  // it); the two halves, or -1 in a leaf.
  struct Node {
    Box box;
    int first, last, top, left, right;
  };

  static bool meet(const Box &a, const Box &b) {
    return !(b.lo[0] > a.hi[0] || a.lo[0] > b.hi[0] || b.lo[1] > a.hi[1] || a.lo[1] > b.hi[1] ||
             b.lo[2] > a.hi[2] || a.lo[2] > b.hi[2]);
  }
  // The node of spans_[first .. last - 1] and those below it; its index.
  int split(int first, int last) {
    Box box = boxes_[static_cast<size_t>(spans_[static_cast<size_t>(first)])];
    int top = spans_[static_cast<size_t>(first)];
    for (int i = first + 1; i < last; ++i) {
      const Box &b = boxes_[static_cast<size_t>(spans_[static_cast<size_t>(i)])];
      for (int c = 0; c < 3; ++c) {
        box.lo[c] = std::min(box.lo[c], b.lo[c]);
        box.hi[c] = std::max(box.hi[c], b.hi[c]);
      }
      top = std::max(top, spans_[static_cast<size_t>(i)]);
    }
    const int id = static_cast<int>(nodes_.size());
    nodes_.push_back(Node{box, first, last, top, -1, -1});
    if (last - first <= kLeafSpans) return id;
    int axis = 0;
    for (int c = 1; c < 3; ++c)
      if (box.hi[c] - box.lo[c] > box.hi[axis] - box.lo[axis]) axis = c;
    // Halved by the low sides of the boxes along that axis (never NaN).
    const int mid = first + (last - first) / 2;
    std::nth_element(spans_.begin() + first, spans_.begin() + mid, spans_.begin() + last, [&](int a, int b) {
      const double la = boxes_[static_cast<size_t>(a)].lo[axis], lb = boxes_[static_cast<size_t>(b)].lo[axis];
      return la < lb || (la == lb && a < b);
    });
    const int left = split(first, mid);
    const int right = split(mid, last);
    nodes_[static_cast<size_t>(id)].left = left;
    nodes_[static_cast<size_t>(id)].right = right;
    return id;
  }

  std::vector<Box> boxes_;     // by span
  std::vector<int> spans_;     // the spans in the order of the nodes
  std::vector<Box> in_order_;  // their boxes in that order
  std::vector<Node> nodes_;    // nodes_[0] the whole curve
  std::vector<int> stack_;     // of the query
};

// ---- the span walk without copies of the rest ----------------------------------------------------

// The walk cuts the curve at each knot in turn and looks at the part after
// the cut. Cutting off the first span of that rest changes only the poles
// and knots at its head (the tail is copied as it is), so the rests are
// kept as views into one working copy of the curve whose head is rewritten
// at each cut: the cut itself is made on a window of the rest's first spans
// and its new head written back. The cut of the window and the cut of the
// whole rest make the same decisions (they compare knot differences with a
// knot tolerance that lies below every non-zero difference of the curve's
// knots) as long as no two knots of the curve differ by a non-zero amount
// within zero_tol; such curves, and the rare cut whose whole right piece
// closes on itself, take the copying walk. (A window's right piece may
// close on itself where the whole one does not: the window then grows.)
class RestViewsBScv_slfint {
 public:
  bool init(const TRVbsp_curve *cv) {
    const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
    for (TRVlong i = 1; i < cv->num_knots; ++i) {
      const double d = cv->knots[i] - cv->knots[i - 1];
      if (d != 0.0 && !(d > zero_tol)) return false;
    }
    if (cv->order > 16 || cv->num_poles < cv->order) return false;
    const std::int64_t n = cv->num_poles;
    poles_.resize(static_cast<size_t>(3 * n));
    knots_.resize(static_cast<size_t>(cv->num_knots));
    std::copy(cv->poles, cv->poles + 3 * n, poles_.begin());
    std::copy(cv->knots, cv->knots + cv->num_knots, knots_.begin());
    if (cv->rational) {
      weights_.resize(static_cast<size_t>(n));
      std::copy(cv->weights, cv->weights + n, weights_.begin());
    }
    whole_ = *cv;
    whole_.poles = poles_.data();
    whole_.knots = knots_.data();
    whole_.weights = cv->rational ? weights_.data() : nullptr;
    whole_.num_boundaries = 0;
    whole_.bdrys = nullptr;
    // Room for the right piece of a window's cut: at most the window's
    // 2 k + 2 poles and their knots.
    const size_t room = static_cast<size_t>(2 * cv->order + 2);
    right_poles_.resize(3 * room);
    right_knots_.resize(room + static_cast<size_t>(cv->order));
    if (cv->rational) right_weights_.resize(room);
    return true;
  }
  TRVbsp_curve *whole() { return &whole_; }

  // rest cut at x: *near the piece before x (its arrays from BScvsplit),
  // *beyond a view of the piece after it. False with *rc 0 when the cut
  // has to be made on a copy instead.
  bool split_head(const TRVbsp_curve *rest, double x, TRVbsp_curve *near, TRVbsp_curve *beyond, BSrc *rc) {
    const int k = rest->order;
    const TRVlong n = rest->num_poles;
    TRVlong w = std::min<TRVlong>(n, 2 * k + 2);
    TRVbsp_curve right{};
    for (;;) {
      TRVbsp_curve win = *rest;
      win.num_poles = w;
      win.num_knots = w + k;
      // The right piece in arrays of the walk's own: it lives until its
      // head is written back below. It has at most w poles.
      if (right_knots_.size() < static_cast<size_t>(w + k)) {
        right_poles_.resize(static_cast<size_t>(3 * w));
        right_knots_.resize(static_cast<size_t>(w + k));
        if (rest->rational) right_weights_.resize(static_cast<size_t>(w));
      }
      right = TRVbsp_curve{};
      right.poles = right_poles_.data();
      right.knots = right_knots_.data();
      right.weights = rest->rational ? right_weights_.data() : nullptr;
      if (!splinekit::curves::split_curve(rc, &win, x, near, &right, false, true)) return false;
      // A window whose right piece ends where it starts gets it closed
      // (its ends moved together) where the whole rest, ending elsewhere,
      // would not: the cut is made again on a window twice as long, up to
      // the whole rest. The left piece is the same for every window (it
      // is written again into its arrays).
      if (!right.phy_closed || w == n) break;
      w = std::min<TRVlong>(n, 2 * w);
    }
    const TRVlong rn = right.num_poles;
    if (near->num_poles == 0 || rn == 0 || right.phy_closed) return false;
    // The new head: rn - (w - index - 1) - 1 = deg poles before the old
    // pole index, deg + 1 knots u.
    const TRVlong shift = w - rn;  // index - deg
    if (shift < 0 || (w < n && rn < k + 1)) return false;
    if (w < n && !(rest->knots[w] > x)) return false;
    const TRVlong off = (rest->poles - poles_.data()) / 3 + shift;
    // Everything the window's right piece holds is the whole right piece's
    // head: poles and weights, and its knots up to the window's end.
    for (TRVlong j = 0; j < rn; ++j) {
      for (int c = 0; c < 3; ++c) poles_[static_cast<size_t>(3 * (off + j) + c)] = right.poles[3 * j + c];
      if (rest->rational) weights_[static_cast<size_t>(off + j)] = right.weights[j];
    }
    for (TRVlong j = 0; j < right.num_knots; ++j) knots_[static_cast<size_t>(off + j)] = right.knots[j];
    *beyond = right;
    beyond->poles = poles_.data() + 3 * off;
    beyond->knots = knots_.data() + off;
    beyond->weights = rest->rational ? weights_.data() + off : nullptr;
    beyond->num_poles = n - shift;
    beyond->num_knots = n - shift + k;
    if (w < n) {
      if (rest->non_uniform) beyond->non_uniform = beyond->num_poles == k ? 0 : 1;
      double a[3], b[3];
      splinekit::curves::cart_pole(beyond, 0, a);
      splinekit::curves::cart_pole(beyond, beyond->num_poles - 1, b);
      if (splinekit::dist3_sq(a, b) <= BSparameters[BSTOLSQDIST]) return false;
      beyond->phy_closed = 0;
    }
    return true;
  }

 private:
  std::vector<double> poles_, knots_, weights_;
  std::vector<double> right_poles_, right_knots_, right_weights_;
  TRVbsp_curve whole_{};
};

// Of the poles and knots of cv from each index on to the end: the box of
// the poles (as BSbx2 gives it for any run of poles that ends with them),
// and whether they pass the tests of check_curve. A rest of the walk ends
// with such a tail of cv, so its box and check need a pass over its first
// poles alone.
struct CurveTails {
  std::vector<std::array<double, 6>> box;  // min x, y, z, max x, y, z from pole i on
  std::vector<char> poles_ok;              // poles (and weights) from i on
  std::vector<char> knots_ok;              // knots from i on finite and ascending

  void build(const TRVbsp_curve *cv) {
    const TRVlong n = cv->num_poles;
    box.resize(static_cast<size_t>(n));
    poles_ok.resize(static_cast<size_t>(n) + 1);
    knots_ok.resize(static_cast<size_t>(cv->num_knots) + 1);
    poles_ok[static_cast<size_t>(n)] = 1;
    for (TRVlong i = n - 1; i >= 0; --i) {
      const size_t u = static_cast<size_t>(i);
      double v[3];
      splinekit::cartesian_pole(cv, i, v);
      // BSbx2 keeps the first of equal values: a later minimum replaces an
      // earlier one only when it is smaller.
      for (int c = 0; c < 3; ++c) {
        box[u][c] = i + 1 < n && box[u + 1][c] < v[c] ? box[u + 1][c] : v[c];
        box[u][3 + c] = i + 1 < n && box[u + 1][3 + c] > v[c] ? box[u + 1][3 + c] : v[c];
      }
      poles_ok[u] = poles_ok[u + 1] && splinekit::pole_passes_check(cv, i);
    }
    const TRVlong nk = cv->num_knots;
    knots_ok[static_cast<size_t>(nk)] = 1;
    for (TRVlong i = nk - 1; i >= 0; --i)
      knots_ok[static_cast<size_t>(i)] = knots_ok[static_cast<size_t>(i) + 1] && std::isfinite(cv->knots[i]) &&
                                         (i + 1 == nk || !(cv->knots[i + 1] < cv->knots[i]));
  }
};

// The spans of a curve to walk: the indices i of its nonempty knot
// intervals, the tree of their boxes, which tells for each the spans beyond
// the next that it may meet, the tails of the curve, and the Bezier spans
// extracted from the rests (a span of cv far enough beyond a cut is the same
// in every rest that holds it, and is extracted once while the store keeps
// it).
struct SpanPlan {
  std::vector<int> ends;
  SpanBoxTree boxes;
  CurveTails tails;
  splinekit::SpanStore spans;
  // Whether the boxes' enlargement dwarfs what rounding can move a pole by
  // at the curve's size (the cut's knot insertion computes the rest's first
  // spans anew): then those spans are listed by their boxes in the plan
  // too, and a span whose box meets none beyond the next one meets the
  // next one alone.
  bool boxes_hold_cut_spans = false;
  // What the rests share with cv for their knot tolerances (filled on
  // first use).
  splinekit::WholeSums sums;
};

inline SpanPlan span_planBScv_slfint(const TRVbsp_curve *cv) {
  SpanPlan plan;
  for (int i = cv->order; i <= cv->num_poles; ++i)
    if (cv->knots[i - 1] != cv->knots[i]) plan.ends.push_back(i);
  const double enlarge = 10.0 * std::max(splinekit::dist_tol(), splinekit::overlap_tol());
  plan.boxes.build(cv, plan.ends, enlarge);
  plan.tails.build(cv);
  plan.spans.size_for(cv->num_poles);
  if (!plan.tails.box.empty()) {
    double size = 0.0;
    for (double v : plan.tails.box.front()) size = std::max(size, std::fabs(v));
    plan.boxes_hold_cut_spans = std::isfinite(size) && enlarge >= 1e-12 * size;
  }
  return plan;
}

// Box and check of a rest whose poles from index k - 1 on are the poles of cv
// from last on and whose knots from index k on are those of cv from last + 1
// on (what a cut at a knot leaves in place): its first poles and knots are
// looked at, the tail is taken from the plan. A cut whose rest closes on
// itself moves the rest's last pole (and clamps an open end), and the rests
// cut from it keep that end: a rest whose last order poles and knots are not
// those of cv gets no summary. False when there is none or the rest fails
// the check (BScvcvint then finds the code itself).
bool rest_summary(const TRVbsp_curve *cv, const SpanPlan &plan, TRVlong last, const TRVbsp_curve *rest,
                  splinekit::NearRest *near) {
  const int k = rest->order;
  const TRVlong np = rest->num_poles;
  if (!rest->poles || !rest->knots || (rest->rational && !rest->weights) || rest->rational != cv->rational ||
      k < 2 || k > BS_MAX_SPAN_ORDER || np < k || rest->num_knots != np + k ||
      last + 1 >= cv->num_knots || np - (k - 1) != cv->num_poles - last)
    return false;
  const TRVlong n = cv->num_poles;
  if (std::memcmp(rest->poles + 3 * (np - k), cv->poles + 3 * (n - k), sizeof(double) * 3 * k) != 0 ||
      std::memcmp(rest->knots + np, cv->knots + n, sizeof(double) * k) != 0 ||
      (rest->rational && std::memcmp(rest->weights + np - k, cv->weights + n - k, sizeof(double) * k) != 0))
    return false;
  const CurveTails &tails = plan.tails;
  if (!tails.poles_ok[static_cast<size_t>(last)] || !tails.knots_ok[static_cast<size_t>(last + 1)]) return false;
  for (TRVlong i = 0; i < k - 1; ++i)
    if (!splinekit::pole_passes_check(rest, i)) return false;
  for (TRVlong i = 0; i <= k; ++i)
    if (!std::isfinite(rest->knots[i]) || (i > 0 && rest->knots[i] < rest->knots[i - 1])) return false;
  if (!(splinekit::range_end(rest) > splinekit::range_start(rest))) return false;
  BSrc rc = 0;
  const TRVlong head = k - 1;
  BSbx2(&rc, &head, rest->poles, rest->rational ? rest->weights : nullptr, near->min, near->max);
  if (rc != 0) return false;
  const auto &b = tails.box[static_cast<size_t>(last)];
  for (int c = 0; c < 3; ++c) {
    if (b[c] < near->min[c]) near->min[c] = b[c];
    if (b[3 + c] > near->max[c]) near->max[c] = b[3 + c];
  }
  near->known = true;
  return true;
}

// The spans of the rest after span span_no (cut from cv at t, the end of that
// span) that may come near the span, for BScvcvint in place of its range
// tree: the rest's first span, which meets the span where they join, and
// each span further on whose box (its poles in cv) meets the span's box in
// the plan (far, ascending plan numbers). Rest span c is the knot interval
// of cv that starts at its last knot t plus c. Every such box holds the
// span's Bezier poles (the weights are positive), also for the first
// order spans of the rest, whose B-spline poles the cut rewrote: they are
// the same pieces of the same curve. The boxes are enlarged by ten times
// the tolerances; where that does not dwarf the rounding of the cut at the
// curve's size, the first order spans are all listed. So a rest span whose
// Bezier box comes within dist_tol of the span's is listed. False when the rest is not laid out so. The rest's box
// and check come with the list (rest_summary) when it passes the check.
bool rest_near_spans(const TRVbsp_curve *cv, SpanPlan &plan, int span_no, const std::vector<int> &far,
                     double t, const TRVbsp_curve *rest, splinekit::NearRest *near) {
  const int k = cv->order;
  const TRVlong n = cv->num_poles;
  TRVlong last = plan.ends[static_cast<size_t>(span_no)];
  if (cv->knots[last] != t) return false;
  while (last + 1 < n && cv->knots[last + 1] == t) ++last;
  const TRVlong rest_spans = rest->num_poles - k + 1;
  if (rest->order != k || rest_spans != n - last || rest->knots[k - 1] != t) return false;
  std::vector<int> &spans = near->spans;
  spans.clear();
  const TRVlong listed = plan.boxes_hold_cut_spans ? 1 : k;
  for (TRVlong c = 0; c < listed && c < rest_spans; ++c) spans.push_back(static_cast<int>(c));
  // With the boxes holding every listed span, each listed span's box goes
  // with it: the intersection passes over a span whose box the current
  // span's comes nowhere near without extracting it.
  // (Written in place: this runs once per span for every span it lists.)
  std::vector<double> &boxes = near->boxes;
  boxes.resize(6 * (far.size() + 1));
  size_t num_boxed = 0;
  auto add_box = [&](int r) {
    double *out = boxes.data() + 6 * num_boxed++;
    std::copy_n(plan.boxes.lo(r), 3, out);
    std::copy_n(plan.boxes.hi(r), 3, out + 3);
  };
  const bool boxed = plan.boxes_hold_cut_spans && static_cast<size_t>(span_no) + 1 < plan.ends.size();
  if (boxed && !spans.empty()) add_box(span_no + 1);
  for (int r : far) {
    const TRVlong c = plan.ends[static_cast<size_t>(r)] - 1 - last;
    if (c >= listed && c < rest_spans) {
      spans.push_back(static_cast<int>(c));
      if (boxed) add_box(r);
    }
  }
  boxes.resize(6 * num_boxed);
  if (!boxed || num_boxed != spans.size()) boxes.clear();
  near->known = false;
  rest_summary(cv, plan, last, rest, near);
  // Rest span c is the knot interval of cv that starts at knot last + c.
  near->store = &plan.spans;
  near->key_base = last;
  near->whole = cv;
  near->whole_sums = &plan.sums;
  return true;
}

// One step of the walk, with the span cut from the remaining curve as current
// and what follows it as rest: the span's own loops and its meetings with the
// rest. When only the next span can be met, split_ahead(rest, t2, near) cuts
// the rest at the next knot t2 (the next step takes that cut as it is) and the
// span meets the near piece alone; *ahead says a cut is waiting. far and
// near_rest are work space of the walk, kept from step to step for their room.
template <class SplitAhead>
inline bool span_stepBScv_slfint(const TRVbsp_curve *cv, SpanPlan &plan, int span_no, double t,
                                 double knot_tol, TRVbsp_curve *current, TRVbsp_curve *rest, bool *ahead,
                                 SplitAhead split_ahead, std::vector<int> &far, splinekit::NearRest &near_rest,
                                 Results &res, BSrc *rc) {
  const int k = cv->order;
  bool degen = false;
  if (current->num_poles > 0 && !degenerate(current, &degen, rc)) return false;
  if (current->num_poles > 0 && rest->num_poles > 0 && !degen) {
    // The planar flag of the span. The rest's flag is read by nothing the
    // intersection calls, and setting it would be a fit through all its
    // poles at every span: it stays unset.
    if (!splinekit::curves::planar_flag(current, &current->planar, rc)) return false;
    if (k >= 3 && !span_loopsBScv_slfint(current, res, rc)) return false;
    const size_t next = static_cast<size_t>(span_no) + 1;
    plan.boxes.far_spans(span_no, &far);
    if (far.empty() && plan.boxes_hold_cut_spans && next + 1 < plan.ends.size()) {
      // Only the next span can be met (the boxes hold the rest's first
      // spans too): the current span against it alone, cut from the rest
      // as the next step cuts it.
      const double t2 = cv->knots[plan.ends[next]];
      TRVbsp_curve *near = nullptr;
      if (!split_ahead(rest, t2, &near)) return false;
      *ahead = true;
      // (The next step sets the planar flag of this piece again.)
      if (near->num_poles > 0) {
        if (!splinekit::curves::planar_flag(near, &near->planar, rc)) return false;
        if (!span_restBScv_slfint(current, near, t, knot_tol, res, rc)) return false;
      }
    } else {
      const bool listed = rest_near_spans(cv, plan, span_no, far, t, rest, &near_rest);
      if (!span_restBScv_slfint(current, rest, t, knot_tol, res, rc, listed ? &near_rest : nullptr)) return false;
    }
  }
  return true;
}

// The step past the last cut: the remaining curve's own loops (for order
// k of 3 and more).
inline bool last_spanBScv_slfint(TRVbsp_curve *remaining, int k, Results &res, BSrc *rc) {
  bool degen = false;
  if (!degenerate(remaining, &degen, rc)) return false;
  return degen || k < 3 || span_loopsBScv_slfint(remaining, res, rc);
}

// The walk over the spans on copies: each cut of the remaining curve
// copies its rest.
bool copy_walkBScv_slfint(TRVbsp_curve *cv, double ts, double te, double knot_tol, Results &res, BSrc *rc) {
  SplitCurve remaining_store;
  TRVbsp_curve *remaining = cv;
  bool first = true;
  const int k = cv->order;
  SpanPlan plan = span_planBScv_slfint(cv);
  // The cut of the remaining curve at the next knot when the step before
  // made it already (the same split of the same curve).
  SplitCurve ahead_near, ahead_beyond;
  bool ahead = false;
  std::vector<int> far;
  splinekit::NearRest near_rest;
  for (int span_no = 0; span_no < static_cast<int>(plan.ends.size()); ++span_no) {
    const double t = cv->knots[plan.ends[static_cast<size_t>(span_no)]];
    if (t < te) {
      SplitCurve current, rest;
      if (ahead) {
        current.cv = ahead_near.cv;
        rest.cv = ahead_beyond.cv;
        ahead_near.cv = TRVbsp_curve{};
        ahead_beyond.cv = TRVbsp_curve{};
        ahead = false;
      } else if (!splinekit::curves::split_curve(rc, remaining, t, &current.cv, &rest.cv, false, true)) {
        return false;
      }
      auto split_ahead = [&](TRVbsp_curve *from, double t2, TRVbsp_curve **near) {
        *near = &ahead_near.cv;
        return splinekit::curves::split_curve(rc, from, t2, &ahead_near.cv, &ahead_beyond.cv, false, true);
      };
      if (!span_stepBScv_slfint(cv, plan, span_no, t, knot_tol, &current.cv, &rest.cv, &ahead, split_ahead, far,
                                near_rest, res, rc))
        return false;
      // The rest becomes the remaining curve.
      if (rest.cv.num_poles > 0) {
        remaining_store.release();
        remaining_store.cv = rest.cv;
        rest.cv = TRVbsp_curve{};
        remaining = &remaining_store.cv;
      }
    } else if (!last_spanBScv_slfint(remaining, k, res, rc)) {
      return false;
    }
    if (first && cv->phy_closed) res.drop_closing(ts, te, knot_tol);
    first = false;
  }
  return true;
}

// The same walk over views of the rests (RestViewsBScv_slfint); false, whatever was
// found so far, when a cut has to be made on a copy or a step fails.
bool view_walkBScv_slfint(TRVbsp_curve *cv, RestViewsBScv_slfint &views, double ts, double te, double knot_tol, Results &res,
                          BSrc *rc) {
  TRVbsp_curve remaining = *views.whole();
  bool first = true;
  const int k = cv->order;
  SpanPlan plan = span_planBScv_slfint(cv);
  // A cut made ahead, as in the walk on copies.
  SplitCurve ahead_near;
  TRVbsp_curve ahead_beyond{};
  bool ahead = false;
  std::vector<int> far;
  splinekit::NearRest near_rest;
  for (int span_no = 0; span_no < static_cast<int>(plan.ends.size()); ++span_no) {
    const double t = cv->knots[plan.ends[static_cast<size_t>(span_no)]];
    if (t < te) {
      SplitCurve current;
      TRVbsp_curve rest{};
      if (ahead) {
        current.cv = ahead_near.cv;
        rest = ahead_beyond;
        ahead_near.cv = TRVbsp_curve{};
        ahead = false;
      } else if (!views.split_head(&remaining, t, &current.cv, &rest, rc)) {
        return false;
      }
      auto split_ahead = [&](TRVbsp_curve *from, double t2, TRVbsp_curve **near) {
        *near = &ahead_near.cv;
        return views.split_head(from, t2, &ahead_near.cv, &ahead_beyond, rc);
      };
      if (!span_stepBScv_slfint(cv, plan, span_no, t, knot_tol, &current.cv, &rest, &ahead, split_ahead, far,
                                near_rest, res, rc))
        return false;
      // The rest becomes the remaining curve.
      if (rest.num_poles > 0) remaining = rest;
    } else if (!last_spanBScv_slfint(&remaining, k, res, rc)) {
      return false;
    }
    if (first && cv->phy_closed) res.drop_closing(ts, te, knot_tol);
    first = false;
  }
  return true;
}

// ---- clean-up -------------------------------------------------------------------------------------------

// Each pair, and each overlap's two pairs of matching ends, names its point
// on the side of a break it lies on (see name_break_pair): the rest of the
// walk starts at a break with the knot value, which BScveval takes for the
// end of the piece before it.
void name_sidesBScv_slfint(const TRVbsp_curve *cv, Results &res) {
  for (int k = 0; k < *res.n_int; ++k) {
    splinekit::name_break_pair(cv, &(*res.a)[k], &(*res.b)[k]);
    if ((*res.b)[k] < (*res.a)[k]) std::swap((*res.a)[k], (*res.b)[k]);
  }
  for (int k = 0; k < *res.nover; ++k) {
    splinekit::name_break_pair(cv, &(*res.c)[k], &(*res.e)[k]);
    splinekit::name_break_pair(cv, &(*res.d)[k], &(*res.f)[k]);
  }
}

// The overlaps of a straight curve named at the curve's breaks as those of
// the span path are; a renaming that would turn a first range around (its
// ends within a cluster of knots where the curve jumps) is not taken.
void name_line_sidesBScv_slfint(const TRVbsp_curve *cv, Results &res) {
  for (int k = 0; k < *res.nover; ++k) {
    double c = (*res.c)[k], d = (*res.d)[k], e = (*res.e)[k], f = (*res.f)[k];
    splinekit::name_break_pair(cv, &c, &e);
    splinekit::name_break_pair(cv, &d, &f);
    if (!(c < d)) continue;
    (*res.c)[k] = c;
    (*res.d)[k] = d;
    (*res.e)[k] = e;
    (*res.f)[k] = f;
  }
}

// A crossing of two branches within dist_tol of the point where two spans
// join lies within dist_tol of the ends of both: a branch of the span before
// the junction that passes there is also a loop of that span, closing at
// its end, and one of the span after it a loop of that span, closing at its
// start. Each such loop the span's own search found (a pair with one
// parameter at the junction's knot, the other on the same branch as the
// pair met between the span and the rest: their points within dist_tol and
// the branch between them too) already stands for the crossing, and the
// pair met between span and rest goes. False with the code set when an
// evaluation fails.
bool drop_found_twiceBScv_slfint(const TRVbsp_curve *cv, Results &res, double knot_tol, BSrc *rc) {
  const std::vector<double> &bj = res.beside_junction;
  const double dist_sqtol = splinekit::dist_sqtol();
  for (size_t j = 0; j + 2 < bj.size(); j += 3) {
    const double a = bj[j], b = bj[j + 1], t = bj[j + 2];
    const double branch = std::fabs(a - t) > std::fabs(b - t) ? a : b;
    int self = -1, twin = -1;
    for (int k = 0; k < *res.n_int && twin < 0; ++k) {
      const double p = (*res.a)[k], q = (*res.b)[k];
      if (p == a && q == b) {
        self = k;
        continue;
      }
      const bool at_p = std::fabs(p - t) <= knot_tol, at_q = std::fabs(q - t) <= knot_tol;
      if (at_p == at_q) continue;
      const double other = at_p ? q : p;
      double x[3], y[3], m[3];
      splinekit::curve_point(cv, branch, x, rc);
      splinekit::curve_point(cv, other, y, rc);
      splinekit::curve_point(cv, 0.5 * (branch + other), m, rc);
      if (*rc != 0) return false;
      if (splinekit::dist3_sq(x, y) < dist_sqtol && splinekit::dist3_sq(m, x) < dist_sqtol) twin = k;
    }
    if (twin < 0) continue;
    for (int k = self < 0 ? 0 : self; k < *res.n_int; ++k)
      if ((*res.a)[k] == a && (*res.b)[k] == b) {
        res.remove_pair(k);
        break;
      }
  }
  return true;
}

// Whether a pair found already, its smaller parameter on the span before
// the joint t (from lo_a) and its larger on the span after it (up to hi_b),
// names the crossing of those spans at (u, v): the two branches run
// together (within dist_tol) from the pair to the crossing, so that the two
// are one meeting at this tolerance. A pair of another branch that passes
// close by names another crossing. False with the code set when an
// evaluation fails.
bool named_alreadyBScv_slfint(const TRVbsp_curve *cv, const Results &res, double u, double v, double lo_a,
                              double t, double hi_b, bool *named, BSrc *rc) {
  *named = false;
  for (int p = 0; p < *res.n_int && !*named; ++p) {
    const double a = std::min((*res.a)[p], (*res.b)[p]), b = std::max((*res.a)[p], (*res.b)[p]);
    if (a < lo_a || a > t || b < t || b > hi_b) continue;
    *named = !splinekit::stretches_part(cv, a, u, cv, b, v, rc);
    if (*rc != 0) return false;
  }
  return true;
}

// Whether the two spans at a joint (left knot indices j before it and i
// after it) are shown to leave the joint advancing together, with room to
// spare, before either is extracted: where each span has order - 1 equal
// knots at both of its ends its poles are its Bezier poles, and where the
// cones of their tangents pass the first test of the search beside the
// joint (join_crossings) by a margin wider than rounding, the search stops
// there and finds nothing. False where that is not shown.
bool advance_at_jointBScv_slfint(const TRVbsp_curve *cv, int j, int i) {
  const int k = cv->order;
  splinekit::BezierPiece pieces[2];
  for (int s = 0; s < 2; ++s) {
    const int left = s == 0 ? j : i;
    const double t0 = cv->knots[left], t1 = cv->knots[left + 1];
    for (int m = left - k + 2; m <= left; ++m)
      if (cv->knots[m] != t0) return false;
    for (int m = left + 1; m <= left + k - 1; ++m)
      if (cv->knots[m] != t1) return false;
    double knots[2 * BS_MAX_SPAN_ORDER];
    for (int m = 0; m < k; ++m) {
      knots[m] = t0;
      knots[k + m] = t1;
    }
    TRVbsp_curve span = *cv;
    span.num_poles = k;
    span.num_knots = 2 * k;
    span.poles = cv->poles + 3 * (left - k + 1);
    span.weights = cv->rational && cv->weights ? cv->weights + (left - k + 1) : nullptr;
    span.knots = knots;
    span.num_boundaries = 0;
    span.bdrys = nullptr;
    if (!splinekit::load_bezier(&span, &pieces[s])) return false;
  }
  double axis[2][3], half[2];
  for (int s = 0; s < 2; ++s)
    if (!splinekit::tangent_cone(pieces[s], axis[s], &half[s])) return false;
  return splinekit::advance_from_join(axis[0], half[0], axis[1], half[1], 1.001 * splinekit::kJoinAdvanceMargin);
}

// Crossings of two neighbouring spans beside the knot where they join: the
// end of one span and the start of the next cross again close to their
// common point (a small loop through the joint). The span-pair intersection
// starts one iteration per pair of polyline segments, and the segments at
// the joint hold both the joint contact and the crossing: the iteration
// ends on the contact, which the walk drops, and the crossing is lost. The
// two spans are searched about their joint as the halves of one span are
// (join_crossings); a crossing is added unless a pair found already names
// it (named_alreadyBScv_slfint) or it lies inside an overlap. False with the code set when an extraction or evaluation fails.
bool joint_loopsBScv_slfint(const TRVbsp_curve *cv, Results &res, BSrc *rc) {
  const int k = cv->order;
  if (k < 3) return true;
  // The two spans at a joint. The span after one joint is the span before
  // the next where no smooth knot lies between them: it is taken over, not
  // extracted again (held: the left knot index of the span each record
  // holds, -1 for none).
  splinekit::BSbezier_info spans[2];
  int held[2] = {-1, -1};
  auto span_at = [&](int j, int avoid, int *slot) {
    for (int s = 0; s < 2; ++s)
      if (held[s] == j) {
        *slot = s;
        return true;
      }
    *slot = avoid == 0 ? 1 : 0;
    held[*slot] = -1;
    if (!spans[*slot].extract(cv, j, rc)) return false;
    held[*slot] = j;
    return true;
  };
  // Room for the crossings of one search (most curves have no joint that
  // is searched).
  splinekit::PieceCrossingRoom room;
  splinekit::PieceCrossing *found = room.get();
  int before = -1;  // left knot index of the span before the joint
  for (int i = k; i <= cv->num_poles; ++i) {
    if (cv->knots[i - 1] == cv->knots[i]) continue;
    const int j = before;
    before = i - 1;
    // Only where the tangent may turn at the joint (a knot of multiplicity
    // order - 1 or more) do the two spans come back to cross beside it;
    // where the curve runs on smoothly through the joint, the polyline
    // segments at it hold no such loop.
    if (j < 0 || i - 1 - j < k - 1) continue;
    if (advance_at_jointBScv_slfint(cv, j, i - 1)) continue;
    int sa = 0, sb = 0;
    if (!span_at(j, -1, &sa) || !span_at(i - 1, sa, &sb)) return false;
    TRVbsp_curve *a = &spans[sa].curve, *b = &spans[sb].curve;
    const double lo_a = splinekit::range_start(a), t = splinekit::range_end(a), hi_b = splinekit::range_end(b);
    // No proof that the two spans meet only where they join goes first: the
    // search finds nothing there either, and stops soon where the spans
    // advance together from their joint, while the proof costs more at the
    // joints where it fails (hairpins, sharp corners) than the search costs
    // where it holds.
    int n = 0;
    if (!splinekit::join_crossings(a, b, nullptr, 0, found, BS_SPAN_PAIR_POINTS, &n, rc)) return false;
    for (int x = 0; x < n; ++x) {
      const double u = found[x].u, v = found[x].v;
      bool named = false;
      for (int o = 0; o < *res.nover && !named; ++o) {
        const double c = (*res.c)[o], d = (*res.d)[o];
        const double e = std::min((*res.e)[o], (*res.f)[o]), f = std::max((*res.e)[o], (*res.f)[o]);
        named = (u >= c && u <= d && v >= e && v <= f) || (v >= c && v <= d && u >= e && u <= f);
      }
      if (!named && !named_alreadyBScv_slfint(cv, res, u, v, lo_a, t, hi_b, &named, rc)) return false;
      if (!named && !res.add_pair(u, v)) {
        *rc = BSNOMEMORY;
        return false;
      }
    }
  }
  return true;
}

// A pair that names a joint of the copy and a branch passing it within
// dist_tol (the end of a span touching another branch) stands for a
// crossing of the two branches beside the joint: the search of the span
// pair that holds the crossing may drop the crossing for the touch (the
// spans run together up to it), and the junction then drops the touch. Such
// a pair whose points are not on one point is taken by Newton's iteration
// to the nearest place where its two branches cross, where the pair lies
// within that crossing's reach (dist_tol over the sine of its angle), a
// loop lies between the two branches there and they run together (within
// dist_tol) from the pair up to it; it is dropped where another pair
// already names that crossing (its points within dist_tol of it, on
// branches that run together with these). Two crossings on the two sides
// of a joint, farther apart than dist_tol, both stay; so does a pair whose
// branches part before a crossing (a loop between them).
bool joint_pairsBScv_slfint(TRVbsp_curve *cv, Results &res, double knot_tol, BSrc *rc) {
  const double tol = splinekit::dist_tol(), on = 0.01 * tol;
  const double ts = splinekit::range_start(cv), te = splinekit::range_end(cv);
  const double *first = cv->knots + cv->order, *last = cv->knots + cv->num_poles;
  // The joint within knot_tol of t, or nullptr.
  auto joint_at = [&](double t) -> const double * {
    const double *k = std::lower_bound(first, last, t - knot_tol);
    return k != last && *k <= t + knot_tol ? k : nullptr;
  };
  // The points at u and v, their distance and the sine of their angle.
  struct Meet {
    double p[3], q[3], gap, sine;
    double reach() const { return splinekit::dist_tol() / std::max(sine, 1.0e-3); }
  };
  auto meet = [&](double u, double v, Meet *m) {
    double cu[2][3], cw[2][3];
    BScveval(cv, u, 1, cu, rc);
    if (*rc != 0) return false;
    BScveval(cv, v, 1, cw, rc);
    if (*rc != 0) return false;
    splinekit::copy3(cu[0], m->p);
    splinekit::copy3(cw[0], m->q);
    m->gap = std::sqrt(splinekit::dist3_sq(cu[0], cw[0]));
    double c[3];
    splinekit::cross3(cu[1], cw[1], c);
    const double n = splinekit::norm3(cu[1]) * splinekit::norm3(cw[1]);
    m->sine = n > 0.0 ? splinekit::norm3(c) / n : 0.0;
    return true;
  };
  // How far the points of one meeting lie from the crossing of another.
  auto off = [](const Meet &m, const Meet &at) {
    return std::sqrt(std::max(splinekit::dist3_sq(m.p, at.p), splinekit::dist3_sq(m.q, at.p)));
  };
  for (int k = *res.n_int - 1; k >= 0 && k < *res.n_int; --k) {
    const double a = (*res.a)[k], b = (*res.b)[k];
    const double *ja = joint_at(a), *jb = joint_at(b);
    if (!ja && !jb) continue;
    Meet pair;
    if (!meet(a, b, &pair)) return false;
    if (!(pair.gap > on)) continue;
    double first_du = 0.0, first_dv = 0.0;
    // Gauss-Newton on C(u) - C(v) = 0 from (u, v); the crossing it ends
    // on, where that has a loop between its branches (the curve gets
    // farther than dist_tol from it half-way), lies within its reach of
    // the pair and its branches run together with the pair's up to it.
    auto polish = [&](double u, double v, double *pu, double *pv, Meet *x, bool *found) {
      *found = false;
      for (int it = 0; it < 8; ++it) {
        double cu[2][3], cw[2][3];
        BScveval(cv, u, 1, cu, rc);
        if (*rc != 0) return false;
        BScveval(cv, v, 1, cw, rc);
        if (*rc != 0) return false;
        double f[3];
        splinekit::sub3(cu[0], cw[0], f);
        const double a11 = splinekit::dot3(cu[1], cu[1]), a12 = -splinekit::dot3(cu[1], cw[1]);
        const double a22 = splinekit::dot3(cw[1], cw[1]);
        const double g1 = splinekit::dot3(cu[1], f), g2 = -splinekit::dot3(cw[1], f);
        const double det = a11 * a22 - a12 * a12;
        if (!(det > 1e-12 * a11 * a22)) break;
        const double du = -(a22 * g1 - a12 * g2) / det, dv = -(a11 * g2 - a12 * g1) / det;
        if (it == 0) {
          first_du = du;
          first_dv = dv;
        }
        u = std::clamp(u + du, ts, te);
        v = std::clamp(v + dv, ts, te);
        if (!(std::fabs(du) > 1e-15 * (te - ts)) && !(std::fabs(dv) > 1e-15 * (te - ts))) break;
      }
      if (!meet(u, v, x)) return false;
      if (!(x->gap < on) || !(std::fabs(u - v) > knot_tol) || !(off(pair, *x) < x->reach())) return true;
      double mid[3];
      splinekit::curve_point(cv, 0.5 * (u + v), mid, rc);
      if (*rc != 0) return false;
      if (!(splinekit::dist3_sq(mid, x->p) > splinekit::dist_sqtol())) return true;
      *found = !splinekit::stretches_part(cv, a, u, cv, b, v, rc);
      *pu = u;
      *pv = v;
      return *rc == 0;
    };
    // From the pair with the joint's parameter just before and just after
    // the joint (each side's branch may be the one that crosses), the
    // nearest crossing found; where the branches close in on one point
    // between the pair's (a fold, where they meet with no loop between),
    // from the step the other way.
    double u = a, v = b;
    Meet x;
    bool found = false;
    const double step = 0.01 * knot_tol;
    for (int side = 0; side < 2; ++side) {
      double su = a, sv = b;
      if (ja) su = *ja + (side == 0 ? -step : step);
      if (!ja && jb) sv = *jb + (side == 0 ? -step : step);
      double fu = 0.0, fv = 0.0;
      Meet fx;
      bool f = false;
      if (!polish(std::clamp(su, ts, te), std::clamp(sv, ts, te), &fu, &fv, &fx, &f)) return false;
      if (f && (!found || off(pair, fx) < off(pair, x))) {
        found = true;
        u = fu;
        v = fv;
        x = fx;
      }
    }
    if (!found && (first_du != 0.0 || first_dv != 0.0) &&
        !polish(std::clamp(a - first_du, ts, te), std::clamp(b - first_dv, ts, te), &u, &v, &x, &found))
      return false;
    if (!found) continue;
    // Dropped where another pair already names that crossing (its points
    // within dist_tol of it, on branches that run together with these).
    bool named = false;
    for (int j = 0; j < *res.n_int && !named; ++j) {
      if (j == k) continue;
      Meet y;
      if (!meet((*res.a)[j], (*res.b)[j], &y)) return false;
      if (!(off(y, x) < tol)) continue;
      const double uj = std::fabs((*res.a)[j] - u) < std::fabs((*res.a)[j] - v) ? u : v;
      named = !splinekit::stretches_part(cv, (*res.a)[j], uj, cv, (*res.b)[j], uj == u ? v : u, rc);
      if (*rc != 0) return false;
    }
    if (named) {
      res.remove_pair(k);
      continue;
    }
    (*res.a)[k] = std::min(u, v);
    (*res.b)[k] = std::max(u, v);
  }
  return true;
}

// Whether the points of cv at s and t lie within dist_tol of each other
// (false when an evaluation fails).
bool meetBScv_slfint(const TRVbsp_curve *cv, double s, double t) {
  double p[3], q[3];
  BSrc rc = 0;
  splinekit::curve_point(cv, s, p, &rc);
  splinekit::curve_point(cv, t, q, &rc);
  return rc == 0 && splinekit::dist3_sq(p, q) <= splinekit::dist_sqtol();
}

// Whether cv stands within dist_tol of its point at s all the way to t:
// the points at t and a quarter, half and three quarters of the way there
// (false when an evaluation fails). Two parameters a fast piece of the
// curve or a fold lies between may name points that meet while the curve
// runs away and back between them.
bool still_betweenBScv_slfint(const TRVbsp_curve *cv, double s, double t) {
  if (!meetBScv_slfint(cv, s, t)) return false;
  for (int q = 1; q <= 3; ++q)
    if (!meetBScv_slfint(cv, s, s + 0.25 * q * (t - s))) return false;
  return true;
}

void cleanBScv_slfint(const TRVbsp_curve *cv, Results &res, double knot_tol) {
  double *a = *res.a, *b = *res.b;
  for (int k = 0; k < *res.n_int; ++k)
    if (b[k] < a[k]) std::swap(a[k], b[k]);
  // The ends of an overlap are not points: a pair that names an end of an
  // overlap on its first range and, on its second, a place the curve
  // reaches from the matching end while it stays within dist_tol of the
  // pair's first point goes. A pair at an overlap's end whose second point
  // lies on another branch (a third branch passing the end of a fold, say,
  // the curve running away between the two) is a meeting of its own and
  // stays.
  auto end_branch = [&](double a, double b, double end) {
    if (std::fabs(b - end) < knot_tol) return true;
    for (int q = 0; q <= 8; ++q)
      if (!meetBScv_slfint(cv, a, end + 0.125 * q * (b - end))) return false;
    return true;
  };
  for (int k = *res.n_int - 1; k >= 0; --k)
    for (int o = 0; o < *res.nover; ++o) {
      const double ak = (*res.a)[k], bk = (*res.b)[k];
      if ((std::fabs(ak - (*res.c)[o]) < knot_tol && end_branch(ak, bk, (*res.e)[o])) ||
          (std::fabs(ak - (*res.d)[o]) < knot_tol && end_branch(ak, bk, (*res.f)[o]))) {
        res.remove_pair(k);
        break;
      }
    }
  // Overlaps whose first ranges follow on (and whose second ranges join on
  // the same way).
  const double tol = splinekit::overlap_tol();
  int i = 0;
  while (i + 1 < *res.nover) {
    double *c = *res.c, *d = *res.d, *e = *res.e, *f = *res.f;
    const int j = i + 1;
    if (std::fabs(c[i] - c[j]) < tol && std::fabs(d[i] - d[j]) < tol) {
      ++i;
      continue;
    }
    // Joined, the two must run the same way along their second ranges too:
    // where one runs up the curve and the next back down it (a branch laid
    // along both legs of a fold), the joined second range would end where
    // it began and no longer follow the first. A second range shorter than
    // the tolerance over which the curve stands still has no way of its own
    // (a piece the size of a rounding step between two that run one way)
    // and joins either; one short in parameter over which the curve moves
    // (a fast piece, running over both legs of a fold) has its way. Ends
    // that lie within the tolerance of each other follow on only where the
    // curve stands still between them: across a fast piece, a jump or a
    // fold there the join would pair stretches that lie apart.
    auto no_way = [&](int r) { return std::fabs(f[r] - e[r]) < tol && still_betweenBScv_slfint(cv, e[r], f[r]); };
    const bool same_way = (f[i] - e[i]) * (f[j] - e[j]) > 0.0 || no_way(i) || no_way(j);
    if (same_way && std::fabs(d[i] - c[j]) < tol && still_betweenBScv_slfint(cv, d[i], c[j])) {
      if ((std::fabs(e[j] - f[i]) < tol && still_betweenBScv_slfint(cv, f[i], e[j])) || (e[i] < e[j] && e[j] < f[i])) {
        d[i] = d[j];
        f[i] = f[j];
        res.remove_overlap(j);
        continue;
      }
      // Here the joined record matches c with e of the later overlap and d
      // with f of the earlier one, pairs that neither overlap gives: the
      // join is taken only where their points meet (where the two second
      // ranges lie the other way round along a fold, the joined record's
      // ends would name different places).
      if (((std::fabs(e[i] - f[j]) < tol && still_betweenBScv_slfint(cv, f[j], e[i])) || (e[i] < f[j] && f[j] < f[i])) &&
          meetBScv_slfint(cv, c[i], e[j]) &&
          meetBScv_slfint(cv, d[j], f[i])) {
        d[i] = d[j];
        e[i] = e[j];
        res.remove_overlap(j);
        continue;
      }
    }
    ++i;
  }
}

// Two branches of the curve that pass each other within dist_tol without
// crossing meet at this tolerance once, where they come closest. The pairs
// whose points lie apart by more than the rounding of a crossing
// (crossing_gap), and the closest approaches the span-pair searches
// gathered (near), are each walked along their branches to the closest
// approach there (closest_approach) and the stretch over which the
// branches stay within dist_tol is traced through it (approach_stretch).
// On each such stretch one pair stands, at the closest of its approaches:
// a pair found there takes that place and the others found there go; where
// none was found, the pair is added. A stretch that holds a crossing found
// (a pair whose points coincide) is that crossing's: nothing is added there
// and the pairs found on it stay as they were (the end of the curve
// within dist_tol of a branch it goes on to cross, say). A stretch that dips below its closest
// approach found (it holds a meeting not found, or its walk lost its way),
// that runs up to the tip of a fold (its legs stay together, the fold's
// own contact) or into an overlap found (the branches run together there)
// is left as it was found, and so are pairs whose walk runs onto a crossing
// or off their stretch. False with the code set when an
// evaluation fails.
bool settle_approachesBScv_slfint(const TRVbsp_curve *cv, Results &res, const splinekit::NearApproaches &near_found,
                                  BSrc *rc) {
  const int n = *res.n_int;
  const double ts = splinekit::range_start(cv), te = splinekit::range_end(cv), tol = splinekit::dist_tol();
  double scale = 0.0;
  for (TRVlong i = 0; i < cv->num_poles; ++i) {
    double p[3];
    splinekit::cartesian_pole(cv, i, p);
    for (int c = 0; c < 3; ++c) scale = std::max(scale, std::fabs(p[c]));
  }
  const double exact = splinekit::crossing_gap(scale);
  // A closest approach (from pair k, or gathered when k is -1) with the
  // stretch it lies on: the places passed along it (a on the first
  // branch, b on the second), the least distance passed and whether it
  // runs up to a fold's tip.
  struct Near {
    int k;
    double u, v, gap;
    std::vector<std::array<double, 2>> places;
    double least;
    bool closes;
    int group;  // the first member of its stretch
    // Whether the pair (x, y) lies on the stretch, either way round: between
    // two places passed one after the other in both parameters. With wide,
    // each parameter may stray by a tenth of the larger move of the two
    // between those places (a branch that turns back there keeps its
    // parameter nearly still, and the turn lies beyond both places).
    bool holds(double x, double y, bool wide = false) const {
      for (size_t i = 0; i + 1 < places.size(); ++i) {
        const auto &p = places[i], &q = places[i + 1];
        const double move = wide ? std::max(std::fabs(q[0] - p[0]), std::fabs(q[1] - p[1])) : 0.0;
        auto between = [move](double t, double r, double s) {
          const double slack = 0.1 * std::max(std::fabs(s - r), move) + 1e-12 * (1.0 + std::fabs(r));
          return t >= std::min(r, s) - slack && t <= std::max(r, s) + slack;
        };
        if ((between(x, p[0], q[0]) && between(y, p[1], q[1])) || (between(y, p[0], q[0]) && between(x, p[1], q[1])))
          return true;
      }
      return false;
    }
  };
  std::vector<Near> near;
  std::vector<int> crossings;
  // The closest approach from the pair (a, b) with its stretch, if any.
  auto walk = [&](int k, double a, double b) {
    splinekit::Approach ap;
    if (!splinekit::closest_approach(cv, ts, te, cv, ts, te, a, b, exact, &ap, rc)) return false;
    // A least distance inside the curve, or one held at its ends (an end of
    // the curve passing another branch).
    if (!ap.least) return true;
    Near x{k, ap.u, ap.v, ap.gap, {}, 0.0, false, static_cast<int>(near.size())};
    if (!splinekit::approach_stretch(cv, ts, te, cv, ts, te, ap.u, ap.v, tol, &x.places, &x.least, &x.closes, rc))
      return false;
    // The walk kept to the pair's stretch: the pair lies on it (where b's
    // branch turns back, b lies beyond the places passed on either side).
    if (x.holds(a, b, true)) near.push_back(std::move(x));
    return true;
  };
  for (int k = 0; k < n; ++k) {
    const double a = (*res.a)[k], b = (*res.b)[k];
    double p[3], q[3];
    splinekit::curve_point(cv, a, p, rc);
    if (*rc != 0) return false;
    splinekit::curve_point(cv, b, q, rc);
    if (*rc != 0) return false;
    const double gap = std::sqrt(splinekit::dist3_sq(p, q));
    if (!(gap > exact)) {
      crossings.push_back(k);
    } else if (gap < tol && !walk(k, a, b)) {
      return false;
    }
  }
  for (const auto &f : near_found.found()) {
    // One on the stretch of a pair found already is that stretch's.
    bool known = false;
    for (size_t i = 0; i < near.size() && !known; ++i) known = near[i].holds(f[0], f[1]);
    if (!known && !walk(-1, f[0], f[1])) return false;
  }
  if (near.empty()) return true;
  for (size_t j = 1; j < near.size(); ++j)
    for (size_t i = 0; i < j && near[j].group == static_cast<int>(j); ++i)
      if (near[i].holds(near[j].u, near[j].v) || near[j].holds(near[i].u, near[i].v)) near[j].group = near[i].group;
  std::vector<int> drop;
  std::vector<std::array<double, 2>> add;
  for (size_t i = 0; i < near.size(); ++i) {
    if (near[i].group != static_cast<int>(i)) continue;
    auto members = [&](auto &&f) {
      for (size_t j = i; j < near.size(); ++j)
        if (near[j].group == static_cast<int>(i)) f(near[j]);
    };
    bool crossed = false, closes = false;
    size_t best = i;
    double least = near[i].least;
    members([&](const Near &x) {
      for (size_t c = 0; c < crossings.size() && !crossed; ++c)
        crossed = x.holds((*res.a)[crossings[c]], (*res.b)[crossings[c]]);
      closes = closes || x.closes;
      least = std::min(least, x.least);
      if (x.gap < near[best].gap) best = static_cast<size_t>(&x - near.data());
    });
    // A stretch that runs into an overlap found is the overlap's.
    bool overlap = false;
    members([&](const Near &x) {
      for (int o = 0; o < *res.nover && !overlap; ++o) {
        const double c = (*res.c)[o], d = (*res.d)[o];
        const double e = std::min((*res.e)[o], (*res.f)[o]), f = std::max((*res.e)[o], (*res.f)[o]);
        for (const auto &pl : x.places)
          overlap = overlap || (pl[0] >= c && pl[0] <= d && pl[1] >= e && pl[1] <= f) ||
                    (pl[1] >= c && pl[1] <= d && pl[0] >= e && pl[0] <= f);
      }
    });
    if (overlap || crossed) continue;
    if (closes || !(near[best].gap < tol) || least < near[best].gap - 1e-3 * tol) continue;
    const double u = std::min(near[best].u, near[best].v), v = std::max(near[best].u, near[best].v);
    int keep = -1;
    members([&](const Near &x) {
      if (x.k < 0) return;
      if (keep < 0) {
        keep = x.k;
      } else {
        drop.push_back(x.k);
      }
    });
    if (keep >= 0) {
      (*res.a)[keep] = u;
      (*res.b)[keep] = v;
    } else {
      add.push_back({u, v});
    }
  }
  std::sort(drop.begin(), drop.end());
  for (auto it = drop.rbegin(); it != drop.rend(); ++it) res.remove_pair(*it);
  for (const auto &x : add)
    if (!res.add_pair(x[0], x[1])) {
      *rc = BSNOMEMORY;
      return false;
    }
  return true;
}

// Copies of a knot a few rounding steps apart (a valid curve may hold them)
// made the knot they round to, the first of them, where the knot then keeps
// at most order copies: the work evaluates the curve at parameters about
// the knot, and the copies' intervals are too short for the basis there.
// The curve moves by rounding alone.
void merge_knot_copiesBScv_slfint(TRVbsp_curve *cv) {
  double *k = cv->knots;
  for (TRVlong i = 1; i < cv->num_knots; ++i) {
    if (k[i] == k[i - 1] || !splinekit::knot_copies(k[i - 1], k[i])) continue;
    TRVlong mult = 1;
    for (TRVlong j = i - 1; j >= 0 && k[j] == k[i - 1]; --j) ++mult;
    for (TRVlong j = i + 1; j < cv->num_knots && k[j] == k[i]; ++j) ++mult;
    if (mult <= cv->order) k[i] = k[i - 1];
  }
}

}  // namespace

extern "C" TRVboolean BScv_slfint(BSrc *rc, TRVbsp_curve *in_cur, int *n_int, double **a_par, double **b_par,
                                  int *nover, double **c_over, double **d_over, double **e_over, double **f_over) {
  RcScope status(rc, "BScv_slfint");
  for (double **p : {a_par, b_par, c_over, d_over, e_over, f_over})
    if (p) *p = nullptr;
  if (n_int) *n_int = 0;
  if (nover) *nover = 0;
  if (!in_cur || !n_int || !a_par || !b_par || !nover || !c_over || !d_over || !e_over || !f_over)
    return status.fail(BSNULL);
  splinekit::null_weights(in_cur);
  const BSrc bad = splinekit::check_curve(in_cur, BS_MAX_SPAN_ORDER);
  if (bad != BSSUCCESS) return status.fail(bad);
  const double knot_tol = splinekit::knot_tolerance(in_cur, status.ptr());
  if (status.failed()) return FALSE;
  Results res{n_int, nover, a_par, b_par, c_over, d_over, e_over, f_over};
  struct Finish {
    Results &r;
    ~Finish() { r.finish(); }
  } finish{res};
  const double ts = splinekit::range_start(in_cur), te = splinekit::range_end(in_cur);

  TRVboolean collinear = FALSE;
  BScollinmn2(static_cast<int>(in_cur->num_poles), in_cur->poles, in_cur->weights, &collinear, status.ptr());
  if (status.failed()) return FALSE;
  if (collinear) {
    collinearBScv_slfint(in_cur, knot_tol, res, status.ptr());
    if (status.ok()) name_line_sidesBScv_slfint(in_cur, res);
    return status.ok();
  }

  // A copy cut at the reversals of its straight spans.
  splinekit::curves::HeapCurve copy;
  BSalloccv(in_cur->order, in_cur->num_poles, in_cur->rational, 0, &copy.cv, status.ptr());
  if (status.failed()) return FALSE;
  if (!BScv_copy(status.ptr(), in_cur, copy.cv)) return FALSE;
  copy.cv->num_boundaries = 0;
  merge_knot_copiesBScv_slfint(copy.cv);
  // Clamped at both ends: a span cut at its turn keeps the curve's end
  // (an open end's last span runs on beyond the range to its last pole).
  if (!BScnvtomkt(status.ptr(), copy.cv)) return FALSE;
  splinekit::null_weights(copy.cv);
  // The knot tolerance of the work on the copy.
  double walk_tol = knot_tol;
  {
    splinekit::BSbezier_info span;
    double turn_pars[2 * BS_MAX_SPAN_ORDER], fold_pars[2 * BS_MAX_SPAN_ORDER];
    const int spans = static_cast<int>(in_cur->num_poles) - in_cur->order + 1;
    // The copy's arrays grow in doublings ahead of the knots, which are then
    // inserted in place: BSadd_kt would move the whole curve to new arrays
    // at every knot, and a long curve of many straight reversals would cost
    // the square of its length.
    TRVlong room = copy.cv->num_poles;
    auto room_for_one_more = [&]() {
      TRVbsp_curve *c = copy.cv;
      if (c->num_poles < room) return true;
      const TRVlong want = 2 * room;
      const int pb = splinekit::alloc_bytes(3 * want, sizeof(double));
      const int kb = splinekit::alloc_bytes(want + c->order, sizeof(double));
      const int wb = splinekit::alloc_bytes(want, sizeof(double));
      if (pb <= 0 || kb <= 0 || wb <= 0) return false;
      void *g = BSdbgralloc(c->poles, pb);
      if (!g) return false;
      c->poles = static_cast<double *>(g);
      if (!(g = BSdbgralloc(c->knots, kb))) return false;
      c->knots = static_cast<double *>(g);
      if (c->rational && c->weights) {
        if (!(g = BSdbgralloc(c->weights, wb))) return false;
        c->weights = static_cast<double *>(g);
      }
      room = want;
      return true;
    };
    for (int s = 0; s < spans; ++s) {
      const int j = in_cur->order - 1 + s;
      // A knot interval shorter than the knot tolerance (copies of one knot
      // a few rounding steps apart) is no span: it has no reversal, and its
      // points cannot be evaluated apart from its ends.
      if (!(in_cur->knots[j + 1] - in_cur->knots[j] >= knot_tol)) continue;
      if (!span.extract(in_cur, j, status.ptr())) return FALSE;
      TRVboolean straight = FALSE;
      if (!splinekit::clearly_not_collinear(&span.curve)) {
        BScollinmn2(span.curve.order, span.curve.poles, span.curve.weights, &straight, status.ptr());
        if (status.failed()) return FALSE;
      }
      int nt = 0, nf = 0;
      if (straight && !straight_span_turnsBScv_slfint(&span.curve, knot_tol, turn_pars, 2 * BS_MAX_SPAN_ORDER, &nt,
                                                      status.ptr()))
        return FALSE;
      if (!fold_tipsBScv_slfint(&span.curve, in_cur, knot_tol, fold_pars, 2 * BS_MAX_SPAN_ORDER, &nf, status.ptr()))
        return FALSE;
      // A fold's tip stands for the turn of a straight span found nearest
      // to it where the two lie farther than dist_tol apart: the search
      // along the span's line stops short of a tip where the curve stands
      // nearly still as it turns (a curved fold's tip, in a span that keeps
      // within dist_tol of its line but not of a straight one), and a cut
      // there leaves a piece that runs out to the tip and back. A turn
      // within dist_tol of the tip is that turn, and is kept.
      for (int f = 0; f < nf; ++f) {
        int near = -1;
        for (int q = 0; q < nt; ++q)
          if (near < 0 || std::fabs(turn_pars[q] - fold_pars[f]) < std::fabs(turn_pars[near] - fold_pars[f])) near = q;
        if (near < 0) {
          if (nt < 2 * BS_MAX_SPAN_ORDER) turn_pars[nt++] = fold_pars[f];
          continue;
        }
        double p[3], q[3];
        splinekit::curve_point(&span.curve, turn_pars[near], p, status.ptr());
        if (status.ok()) splinekit::curve_point(&span.curve, fold_pars[f], q, status.ptr());
        if (status.failed()) return FALSE;
        if (splinekit::dist3_sq(p, q) > splinekit::dist_sqtol()) turn_pars[near] = fold_pars[f];
      }
      std::sort(turn_pars, turn_pars + nt);
      if (nt == 0) continue;
      const int mult = 1;
      const TRVshort enough = 1;
      // The insertion compares the new knot with the curve's knots by the
      // knot tolerance of the table, 1e-6 by default: it takes a turn within
      // that of a knot for a copy of the knot (inserting nothing) and refuses
      // one that near the curve's ends, so a turn inside a span short in
      // parameter (a fast piece, a short last piece) would stay uncut or
      // fail the call. It compares by the curve's own knot tolerance here,
      // or by less where a turn lies closer to its neighbours (the span's
      // ends, the other turns); the parameters of the work after the cut
      // are then told apart by a tenth of the shortest interval cut, as the
      // knot tolerance of a curve with such a knot interval is.
      double ins_tol = knot_tol;
      const double t0 = span.curve.knots[span.curve.order - 1], t1 = span.curve.knots[span.curve.num_poles];
      for (int i = 0; i < nt; ++i) {
        const double gap = std::min(turn_pars[i] - (i == 0 ? t0 : turn_pars[i - 1]),
                                    (i + 1 == nt ? t1 : turn_pars[i + 1]) - turn_pars[i]);
        ins_tol = std::min(ins_tol, 0.5 * gap);
        if (gap < walk_tol) walk_tol = 0.1 * gap;
      }
      splinekit::ScopedParameter insertion_tol(BSTOLKNOT, ins_tol);
      for (int i = 0; i < nt; ++i) {
        if (!room_for_one_more()) return status.fail(BSNOMEMORY);
        // Logged as the insertion with its own growth would be.
        splinekit::RcScope insert(status.ptr(), "BSadd_kt");
        if (!BSadd_ktr(insert.ptr(), copy.cv, &turn_pars[i], &mult, &enough)) return FALSE;
      }
    }
  }
  TRVbsp_curve *cv = copy.cv;
  bool may = false;
  if (!splinekit::may_cross_itself(cv, &may, status.ptr())) return FALSE;
  if (!may) return TRUE;
  if (!res.pair_room_for(20) || !res.over_room_for(10)) return status.fail(BSNOMEMORY);
  splinekit::NearApproaches near_found(ts, te);

  if (cv->order == cv->num_poles) {
    if (!span_loopsBScv_slfint(cv, res, status.ptr())) return FALSE;
    if (cv->phy_closed) res.drop_closing(ts, te, walk_tol);
  } else {
    // The walk over views of the rests; when it cannot finish, the walk over
    // copies from the start.
    bool walked = false;
    {
      RestViewsBScv_slfint views;
      if (views.init(cv)) {
        BSrc wrc = 0;
        walked = view_walkBScv_slfint(cv, views, ts, te, walk_tol, res, &wrc);
        if (!walked) {
          *res.n_int = 0;
          *res.nover = 0;
        }
      }
    }
    if (!walked && !copy_walkBScv_slfint(cv, ts, te, walk_tol, res, status.ptr())) return FALSE;
    if (!res.beside_junction.empty() && !drop_found_twiceBScv_slfint(cv, res, walk_tol, status.ptr())) return FALSE;
    if (!joint_loopsBScv_slfint(cv, res, status.ptr())) return FALSE;
    if (!joint_pairsBScv_slfint(cv, res, walk_tol, status.ptr())) return FALSE;
  }
  cleanBScv_slfint(cv, res, walk_tol);
  if (!settle_approachesBScv_slfint(cv, res, near_found, status.ptr())) return FALSE;
  name_sidesBScv_slfint(in_cur, res);
  return TRUE;
}
