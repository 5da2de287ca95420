// Small helpers shared by the distance and tessellation routines.
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "splinekit.h"
#include "splinekit/internal/cusps.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/roots.h"
#include "splinekit/internal/vec3.h"

namespace splinekit {

// BSperpr and BSperpr1, given what form_perpendicular_factor formed of the
// same rows on [end1, end2] (BSperpr1: [0, 1]), or null; the results and
// codes are the same either way.
TRVboolean perpendicular_feet(BSrc *rc, const TRVshort *num_coeffs, const double (*coeffs)[4], const double *end1,
                              const double *end2, const double *point, TRVshort *num_par, double *parameters,
                              const DoubleDouble *factor);
TRVboolean nearest_perpendicular_foot(BSrc *rc, const TRVshort *num_coeffs, const double (*coeffs)[4],
                                      const double *npoint, const double *qpoint, TRVshort *num_par, double *par,
                                      int *side, const DoubleDouble *factor);

// Point of a span given in power form (rows x, y, z, w) at local u.
inline void power_point(int num_coeffs, const double (*coeffs)[4], double u, double *out) {
  double acc[4] = {0.0, 0.0, 0.0, 0.0};
  for (int m = num_coeffs - 1; m >= 0; --m)
    for (int c = 0; c < 4; ++c) acc[c] = acc[c] * u + coeffs[m][c];
  for (int c = 0; c < 3; ++c) out[c] = acc[c] / acc[3];
}

// Cartesian point of the curve at par (position only).
inline void curve_point(const TRVbsp_curve *cv, double par, double *out, BSrc *rc) {
  double e[1][3];
  BScveval(cv, par, 0, e, rc);
  copy3(e[0], out);
}

// The nearest points of a Bezier span (a rational one where the caller asks)
// to given points, found by sampling the span and Newton steps on its poles
// (de Casteljau, on the homogeneous poles of a rational span): good to
// rounding wherever the search reaches the nearest point, which the callers
// use only to decide comparisons that are clear by margin(), leaving the
// others to the certified projections.
class SpanNearest {
 public:
  // false for a span it does not handle (not one span, order above
  // BS_MAX_SPAN_ORDER, poles not finite; rational unless rational_too, or
  // with a weight that is not positive).
  bool init(const TRVbsp_curve *cv, bool rational_too = false);
  // The least distance from p to the span as far as the search finds it;
  // *interior: whether it lies at a foot inside the span clearly nearer than
  // both ends. With foot, also the parameter in [0, 1] of the nearest foot
  // inside the span (-1 when the search found none).
  double nearest(const double *p, bool *interior, double *foot = nullptr) const;
  // The least distance from p to the span, ends included, as nearest()
  // finds it but for rounding: the steps towards each foot end once they
  // have settled (for a comparison by margin(), not for the feet).
  double distance(const double *p) const;
  // Distances from the ends.
  double from_start(const double *p) const { return std::sqrt(dist3_sq(p, b_[0])); }
  double from_end(const double *p) const { return std::sqrt(dist3_sq(p, b_[n_ - 1])); }
  // How far two such distances may lie from their certified values.
  double margin(double a, double b) const { return 1e-7 * (std::fabs(a) + std::fabs(b)) + 1e-12 * scale_; }

 private:
  void point(double t, double (*q)[3]) const;
  // The least squared distance of the feet inside the span and its
  // parameter in *foot (inner_feet), the steps settled where asked.
  double inner(const double *p, double *foot, bool settle) const;
  int n_ = 0, samples_ = 0;
  bool rational_ = false;
  double b_[BS_MAX_SPAN_ORDER][3] = {};  // Cartesian poles
  double h_[BS_MAX_SPAN_ORDER][4];       // homogeneous poles of a rational span
  double at_[8 * BS_MAX_SPAN_ORDER + 1][3][3];  // the span and its derivatives at i / samples_
  double scale_ = 0.0;
};

// BSperpa on one curve for one point after another: what it computes of the
// curve alone (its end points, knot tolerance, spans of non-zero length and
// their pole boxes) is kept from call to call. From the second call on, the
// exact factor of each span's perpendicularity function is formed once and
// kept, and a tree of the pole boxes serves the search (on a rational curve
// with a weight that is not positive, only when it has more than
// kSortedSpans spans; a shorter one is sorted as BSperpa sorts it). On such
// a curve the spans are taken from the tree in BSperpa's order (ascending
// distance of their pole boxes from the reference point, equal distances in
// span order), one after the other as BSperpa visits them. On any other
// curve the spans are taken nearest bound first, the bound of a span
// narrowing from its pole box to the hull of its Cartesian Bezier poles and,
// when it is not rational, to that of its Bezier pieces, and the feet of a
// span are sought only while its bound does not exceed an upper bound of the
// answer's distance; the answer is then the one BSperpa takes from the spans
// whose feet were sought, in its order (a span left out has no point as near
// as the answer, so it could neither be the answer nor end the search before
// it). The answers and codes are BSperpa's. The curve must not change while
// the object is used.
class CurveFeet {
 public:
  explicit CurveFeet(TRVbsp_curve *curve) : curve_(curve) {}
  CurveFeet(const CurveFeet &) = delete;
  CurveFeet &operator=(const CurveFeet &) = delete;
  TRVbsp_curve *curve() const { return curve_; }
  // BSperpa(rc, curve, npoint, qpoint, num_par, par, side).
  TRVboolean perpa(BSrc *rc, const double *npoint, const double *qpoint, TRVshort *num_par, double *par,
                   int *side);
  // Spans whose feet the calls so far sought, or passed over as having none
  // near enough (the measure of their work: such a span costs a root search
  // of its perpendicularity polynomial or the check that rules one out).
  long spans_sought() const { return sought_total_; }

 private:
  struct Order;
  friend struct Order;
  // A rational curve of at most this many spans with a weight that is not
  // positive is always sorted.
  static constexpr int kSortedSpans = 16;
  // Spans in a leaf of the tree.
  static constexpr int kBucket = 4;
  struct Node {
    double box[6];    // min x, y, z, max x, y, z
    int least;        // least position in index_ of its spans
    int left = -1, right = -1;
    int first = 0, count = 0;  // its spans: positions first .. first + count - 1
    double reach = 0.0;        // the largest reach_ of its spans
  };
  struct Entry {
    double key;  // squared distance of the box from the reference point
    int least;
    int node;    // a node, or -1 for the span
    int span;    // a position in index_, or -1 for the node
  };
  static bool after(const Entry &a, const Entry &b) {
    return a.key > b.key || (a.key == b.key && a.least > b.least);
  }
  // The Bezier poles of span i (a position in index_), converted when the
  // bounded search first needs them.
  struct Bezier {
    bool made = false;
    int at = 0;  // its poles from bez_[at]
  };
  // What the bounded search holds for a span or node: its lower bound of
  // the squared distance of any point that can be computed on it (key) and
  // the stage of that bound (0 pole box, 1 Bezier hull, 2 Bezier pieces, or
  // -1 for a node).
  struct Item {
    double key;
    int stage;
    int id;  // a node, or a position in index_
  };
  static bool item_after(const Item &a, const Item &b) { return a.key > b.key; }
  // A span whose feet were sought: its foot (curve parameter, side and
  // squared distance from the reference point) when it has one.
  struct Sought {
    double boxd;
    int pos;
    bool foot;
    double par, dist;
    int side;
  };
  bool spans(BSrc *rc);
  int span_index(int i) const { return (*index_)[static_cast<size_t>(i)]; }
  // How far a point the library computes on span i may lie outside the
  // hull of its poles (and of its Bezier poles); +inf when no bound is made.
  // close: the closer bound that decides whether a span's feet are sought.
  double span_reach(int i, bool close) const;
  const double *bezier(int i);
  bool build_tree(BSrc *rc);
  int build_node(int first, int count);
  void tree_start(const double *q);
  void push(const double *q, int node, int span);
  bool settle(const double *q);
  bool tree_peek(const double *q, double *d);
  bool tree_next(const double *q, int *i, double *d);
  // The bounded search of a non-rational curve; false when it could not
  // finish (a step failed), the error log as it was.
  bool bounded(const double *npoint, const double *qpoint, TRVshort *num_par, double *par, int *side);
  // Seeks the feet of span i; false when a step failed. Given its Bezier
  // poles bez and a finite cap, a span on which no foot can come within cap
  // of qpoint is answered without a foot, its roots not sought; hull is the
  // span's hull bound from qpoint when already made, NaN otherwise.
  bool seek(int i, const double *npoint, const double *qpoint, const double *bez, double cap, double hull,
            Sought *out);

  TRVbsp_curve *curve_;
  bool have_ends_ = false, have_spans_ = false;
  double start_[3] = {0.0, 0.0, 0.0}, end_[3] = {0.0, 0.0, 0.0};
  double knot_tol_ = 0.0;
  // The left knot index of each span of non-zero length (num_spans_ of
  // them), in BSperpa's scratch array; the pole boxes of those spans, their
  // reach and Bezier poles are kept only from the second call on.
  std::optional<ScratchArray<int, 85>> index_;
  int num_spans_ = 0;
  std::vector<std::array<double, 6>> boxes_;
  std::vector<double> reach_;
  std::vector<double> close_reach_;  // span_reach(i, true), made when first needed (-1 before)
  std::vector<Bezier> beziers_;
  std::vector<double> bez_;
  int queries_ = 0;
  long sought_total_ = 0;
  bool tree_built_ = false, tree_ok_ = false;
  std::vector<Node> nodes_;
  std::vector<Entry> heap_;
  std::vector<Item> items_;
  std::vector<Sought> sought_;
  // The perpendicularity factor of each span whose feet were sought, formed
  // at its first root search (factor_at_: its place in factors_, -1 before),
  // up to kFactorBudget numbers in all.
  static constexpr size_t kFactorBudget = size_t{1} << 20;
  const DoubleDouble *factor(int i, int num_coeffs, const double (*rows)[4]);
  // Whether the bounded search serves the curve: not rational, or every
  // weight positive (the curve then lies in the hull of its Cartesian
  // poles, and each span in that of its Cartesian Bezier poles).
  bool bounded_ok();
  int weights_checked_ = -1;  // bounded_ok: -1 before it is known
  // The factor of span i kept from the second call on (a single call keeps
  // none), nullptr otherwise.
  const DoubleDouble *kept_factor(int i, int num_coeffs, const double (*rows)[4]);
  std::vector<long> factor_at_;
  std::vector<DoubleDouble> factors_;
};

// BSmdstptscv on one curve of order 3 or more for one point after another:
// what it computes of the curve alone (its knot tolerance, end points and
// multiple knots, and what BSperpa needs, CurveFeet) is kept from call to
// call. The answers and codes are BSmdstptscv's for each point by itself.
// The curve must not change while the object is used.
class CurveNearest {
 public:
  explicit CurveNearest(TRVbsp_curve *curve) : feet_(curve) {}
  // What BSmdstptscv computes before its first point, the knot tolerance
  // given; false with the code set on failure.
  bool prepare(double knot_tol, BSrc *rc);
  // The nearest curve point to p: its parameter, the point and its distance.
  bool nearest(const double *p, double *par, double *base, double *dist, BSrc *rc);
  // Spans whose feet the calls so far have sought.
  long spans_sought() const { return feet_.spans_sought(); }
  // The knot tolerance prepare took.
  double knot_tol() const { return knot_tol_; }

 private:
  CurveFeet feet_;
  double knot_tol_ = 0.0;
  double sp_[3] = {0.0, 0.0, 0.0}, ep_[3] = {0.0, 0.0, 0.0};
  std::vector<double> tmul_;  // parameters of the multiple knots
};

// BSmdstptscv(1, p, curve, ...) with the curve's work kept in *cache from
// call to call (made on the first call; the curve must stay unchanged while
// the cache lives), for a curve of order 3 or more.
bool nearest_point(TRVbsp_curve *curve, std::unique_ptr<CurveNearest> *cache, const double *p, double *par,
                   double *base, double *dist, BSrc *rc);

// BSmdstptcv(curve, p, ...) itself, parameter check and codes included, with
// the curve's work kept in *cache from call to call (made on the first call
// of a curve of order 3 or more; the curve must stay unchanged while the
// cache lives). False with the code set on failure.
bool nearest_point_kept(TRVbsp_curve *curve, std::unique_ptr<CurveNearest> *cache, const double *p, double *par,
                        double *base, double *dist, BSrc *rc);

}  // namespace splinekit
