// The stretches of an offset that lie nearer its base curve than the offset
// distance: where a part of the offset runs inside the distance band of
// another part of the curve without crossing the rest of the offset, loop
// removal has nothing to cut, and such a stretch is no part of the offset.
// A gentle open curve (its tangent turning less than a right angle, its
// radii of curvature large beside the distance) is proven to have none
// from bounds on its spans alone (offset_clear_of_curve).
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "splinekit/internal/intersect.h"
#include "splinekit/internal/offset.h"

namespace splinekit::off {

namespace {

// Bisection steps that place the end of a near stretch between two samples.
constexpr int kNearBisections = 52;
// A piece left between near stretches shorter than this many slacks is a
// speck where the offset only grazes the distance, no piece of the offset.
constexpr double kNearSpeckSlacks = 10.0;
// Share of the slack by which a point of an offset may lie nearer the curve
// than the distance and still lie at the full distance (a tenth of the
// tolerance).
constexpr double kFullDistanceSlacks = 0.05;
// Depth, in slacks below the distance, of the shallowest near stretch the
// samples must hold a point of (deeper ones are longer).
constexpr double kNearDepthSlacks = 3.0;
// Most times a span's samples are multiplied to meet that.
constexpr int kNearMostSplit = 8;

}  // namespace

namespace {
thread_local CornerConics *recording = nullptr;
}  // namespace

CornerConics::CornerConics() : before_(recording) { recording = this; }

CornerConics::~CornerConics() { recording = before_; }

void CornerConics::note(const TRVbsp_curve *conic, const double *corner) {
  CornerConics *to = recording;
  if (!to || !conic) return;
  auto c = std::make_unique<Conic>();
  BSrc rc = 0;
  if (!copy_new(conic, &c->cv, &rc)) return;
  zero_heights(c->cv.cv);
  copy3(corner, c->corner);
  c->corner[2] = 0.0;
  to->conics_.push_back(std::move(c));
}

bool CornerConics::rounds_corner(const double *p, double tol, BaseDistance &judge, double slack,
                                 bool *on, BSrc *rc) const {
  *on = false;
  const double q[3] = {p[0], p[1], 0.0};
  for (const auto &c : conics_) {
    double t = 0.0, foot[3], dist = 0.0;
    BSmdstptcv(c->cv.cv, q, &t, foot, &dist, rc);
    if (*rc != 0) return false;
    if (!(dist <= tol)) continue;
    const double from_corner = std::hypot(q[0] - c->corner[0], q[1] - c->corner[1]);
    if (!judge.at_least(q, from_corner - slack, on, rc)) return false;
    if (*on) return true;
  }
  return true;
}

bool stretches_at_distance(TRVbsp_curve *off, double tmat[3][3], BaseDistance &judge, double ad,
                           std::vector<KeptStretch> *kept, bool *cut, BSrc *rc, bool keep_reaching,
                           const std::vector<double> *also) {
  kept->clear();
  *cut = false;
  OwnedCurve local;
  const double origin[3] = {0, 0, 0}, scale = 1.0;
  if (!alloc_like(off, &local, rc)) return false;
  if (!BScvoton(rc, origin, tmat, &scale, off, local.cv)) return false;
  const double slack = distance_slack(), mark = ad - slack;
  auto at = [&](double t, double *p, bool *yes) {
    if (!eval0(local.cv, t, p, rc)) return false;
    return judge.at_least(p, mark, yes, rc);
  };
  // On an open offset, a near stretch as deep as kNearDepthSlacks slacks
  // is as long as a chord of a circle of radius mark about the nearest
  // point of the curve, at that depth: samples no farther apart than that
  // chord hold one of its points (a long span, as on a polyline's offset,
  // can pass through the band about another part of the curve, such as its
  // end, between the span's own samples). A closed offset, and the parts
  // of cut loops searched for stretches that reach the distance (many long
  // spans of the raw offset, where more samples would cost up to half as
  // much again), keep the span's own samples.
  const double room = 2.0 * ad - (1.0 + kNearDepthSlacks) * slack;
  const double chord = room > 0.0 && !off->phy_closed && !keep_reaching
                           ? 2.0 * std::sqrt((kNearDepthSlacks - 1.0) * slack * room)
                           : HUGE_VAL;
  std::vector<JudgedSample> s;
  for (TRVlong k = local.cv->order - 1; k < local.cv->num_poles; ++k) {
    const double a = local.cv->knots[k], b = local.cv->knots[k + 1];
    if (!(b > a)) continue;
    // The span's own samples, and how many more each gap between them
    // takes (the same for every gap of the span).
    double pts[kNearSamplesPerSpan + 1][3];
    double widest = 0.0;
    for (int i = 0; i <= kNearSamplesPerSpan; ++i) {
      // (The span's start is the last span's end, judged already.)
      if (i == 0 && !s.empty()) {
        copy3(s.back().p, pts[0]);
      } else if (!eval0(local.cv, i == kNearSamplesPerSpan ? b : a + (b - a) * i / kNearSamplesPerSpan, pts[i],
                        rc)) {
        return false;
      }
      if (i > 0 && chord < HUGE_VAL)
        widest = std::max(widest, std::hypot(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]));
    }
    int f = 1;
    if (widest > chord) f = static_cast<int>(std::min<double>(kNearMostSplit, std::ceil(widest / chord)));
    const int n = kNearSamplesPerSpan * f;
    for (int j = s.empty() ? 0 : 1; j <= n; ++j) {
      JudgedSample x{};
      const bool own = j % f == 0;
      const int i = j / f;
      x.t = j == n ? b : own ? a + (b - a) * i / kNearSamplesPerSpan : a + (b - a) * j / n;
      if (own) {
        copy3(pts[i], x.p);
        if (!judge.at_least(x.p, mark, &x.at, rc)) return false;
      } else if (!at(x.t, x.p, &x.at)) {
        return false;
      }
      if (keep_reaching && x.at && !judge.at_least(x.p, ad - 0.25 * slack, &x.reach, rc)) return false;
      s.push_back(x);
    }
  }
  if (s.empty()) return true;
  if (also) {
    for (const double t : *also) {
      if (!(t > s.front().t && t < s.back().t)) continue;
      const auto after = std::lower_bound(s.begin(), s.end(), t,
                                          [](const JudgedSample &x, double u) { return x.t < u; });
      if (after->t == t) continue;
      JudgedSample x{};
      x.t = t;
      if (!at(x.t, x.p, &x.at)) return false;
      if (keep_reaching && x.at && !judge.at_least(x.p, ad - 0.25 * slack, &x.reach, rc)) return false;
      s.insert(after, x);
    }
  }
  // The end of a run between samples i and i + 1 of which one lies at the
  // distance: the last parameter found at the distance, and its point.
  const RunBoundary boundary = [&](const JudgedSample &in, const JudgedSample &out, double *t, double *p) {
    double a = in.t, b = out.t;
    copy3(in.p, p);
    for (int it = 0; it < kNearBisections; ++it) {
      const double m = 0.5 * (a + b);
      if (!(m != a && m != b)) break;
      double q[3];
      bool yes = false;
      if (!at(m, q, &yes)) return false;
      if (yes) {
        a = m;
        copy3(q, p);
      } else {
        b = m;
      }
    }
    *t = a;
    return true;
  };
  // Specks left between near stretches go too. A piece at an end of an
  // open offset that reaches the full distance at one of its samples does
  // not merely graze it: it goes only when shorter than the slack.
  const double speck = kNearSpeckSlacks * slack;
  const bool open = !off->phy_closed;
  if (!runs_at_distance(s, boundary, speck, kept, cut, open ? slack : speck, open ? slack : speck,
                        keep_reaching)) return false;
  if (!open || !*cut) return true;
  for (int e = 0; e < 2 && !kept->empty(); ++e) {
    const KeptStretch &k = e == 0 ? kept->front() : kept->back();
    if ((e == 0 ? k.cut_before : k.cut_after) || !(k.length < speck)) continue;
    if (keep_reaching && k.reaches) continue;
    bool full = false;
    for (size_t q = 0; q < s.size() && !full; ++q) {
      const JudgedSample &x = s[e == 0 ? q : s.size() - 1 - q];
      if (!x.at) break;
      if (!judge.at_least(x.p, ad - kFullDistanceSlacks * slack, &full, rc)) return false;
    }
    if (!full) kept->erase(e == 0 ? kept->begin() : kept->end() - 1);
  }
  return true;
}

bool runs_at_distance(const std::vector<JudgedSample> &s, const RunBoundary &boundary, double speck,
                      std::vector<KeptStretch> *kept, bool *cut, double first_speck, double last_speck,
                      bool keep_reaching) {
  kept->clear();
  *cut = false;
  bool inside = false;
  KeptStretch cur{};
  double prev[3];
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i].at && !inside) {
      inside = true;
      cur = {s[i].t, s[i].t, 0.0, i > 0, false};
      if (i > 0 && !boundary(s[i], s[i - 1], &cur.t0, prev)) return false;
      if (i == 0) copy3(s[i].p, prev);
    }
    if (!inside) continue;
    if (s[i].at) {
      cur.reaches = cur.reaches || s[i].reach;
      cur.length += std::hypot(s[i].p[0] - prev[0], s[i].p[1] - prev[1]);
      copy3(s[i].p, prev);
      cur.t1 = s[i].t;
      if (i + 1 < s.size()) continue;
      kept->push_back(cur);
      break;
    }
    double p[3];
    if (!boundary(s[i - 1], s[i], &cur.t1, p)) return false;
    cur.length += std::hypot(p[0] - prev[0], p[1] - prev[1]);
    cur.cut_after = true;
    kept->push_back(cur);
    inside = false;
  }
  *cut = kept->size() != 1 || kept->front().cut_before || kept->front().cut_after;
  if (!*cut) return true;
  if (first_speck < 0.0) first_speck = speck;
  if (last_speck < 0.0) last_speck = speck;
  kept->erase(std::remove_if(kept->begin(), kept->end(),
                             [&](const KeptStretch &k) {
                               double least = speck;
                               if (!k.cut_before) least = std::min(least, first_speck);
                               if (!k.cut_after) least = std::min(least, last_speck);
                               return k.length < least && !(keep_reaching && k.reaches);
                             }),
              kept->end());
  return true;
}

namespace {

// Most coefficients of a product of Bernstein polynomials of a span's
// homogeneous poles and their derivatives (degree 3 (order - 2)).
constexpr int kMostProduct = 3 * BS_MAX_SPAN_ORDER;
// Share of cos(phi) kept back from the bound for the rounding of the
// coefficients the bounds are taken from.
constexpr double kClearMargin = 1e-6;
// Deepest halving of a span whose curvature bound is too large.
constexpr int kClearHalvings = 4;

// Binomial coefficients up to the degree of the products below (exact as
// doubles).
struct Binomials {
  double c[kMostProduct + 1][kMostProduct + 1] = {};
  Binomials() {
    for (int n = 0; n <= kMostProduct; ++n) {
      c[n][0] = c[n][n] = 1.0;
      for (int k = 1; k < n; ++k) c[n][k] = c[n - 1][k - 1] + c[n - 1][k];
    }
  }
};
const Binomials kBinomials;

// The factor by which a_i b_j (of Bernstein polynomials of degrees m and n)
// adds to the coefficient i + j of their product.
double product_factor(int m, int i, int n, int j) {
  const auto &c = kBinomials.c;
  return c[m][i] * c[n][j] / c[m + n][i + j];
}

// The factors of the three products span_bounds takes for a span of degree
// p, looked up rather than formed anew for every span.
struct ProductFactors {
  // derivative (degree p - 1) times poles (degree p)
  double dir[BS_MAX_SPAN_ORDER][BS_MAX_SPAN_ORDER][BS_MAX_SPAN_ORDER] = {};
  // first (degree p - 1) times second derivative (degree p - 2)
  double cross[BS_MAX_SPAN_ORDER][BS_MAX_SPAN_ORDER][BS_MAX_SPAN_ORDER] = {};
  // poles (degree p) times that cross product (degree 2p - 3)
  double det[BS_MAX_SPAN_ORDER][BS_MAX_SPAN_ORDER][2 * BS_MAX_SPAN_ORDER] = {};
  ProductFactors() {
    for (int p = 1; p < BS_MAX_SPAN_ORDER; ++p)
      for (int i = 0; i <= p; ++i) {
        for (int j = 0; j <= p; ++j) dir[p][i][j] = i < p ? product_factor(p - 1, i, p, j) : 0.0;
        for (int j = 0; j + 1 < p; ++j) cross[p][i][j] = i < p ? product_factor(p - 1, i, p - 2, j) : 0.0;
        for (int j = 0; p >= 2 && j < 2 * p - 2; ++j) det[p][i][j] = product_factor(p, i, 2 * p - 3, j);
      }
  }
};
const ProductFactors kProductFactors;

// Bounds of one span of a flat curve: the Bernstein coefficients of the
// direction of its derivative (every tangent direction of the span is a
// combination of them with non-negative factors), and a bound of its
// curvature; false where the span may stand still.
struct SpanBounds {
  SpanBounds() {}  // the arrays are filled as far as nd says
  int nd = 0;
  double dir[kMostProduct][2];
  // Each direction over its length, where the curvature bound took them.
  bool units = false;
  double unit[kMostProduct][2];
  double bend = 0.0;
};

// span_bounds for a span of degree P (0: the degree read from the piece),
// so that the loops of the low degrees unroll.
template <int P>
bool span_bounds_of(const BezierPiece &x, SpanBounds *out) {
  const int p = P > 0 ? P : x.n - 1;
  // Homogeneous poles (w (x - x0), w (y - y0), w), moved to the first pole
  // so that the coefficients below stay near the span's own size.
  double h[BS_MAX_SPAN_ORDER][3], d1[BS_MAX_SPAN_ORDER][3], d2[BS_MAX_SPAN_ORDER][3];
  double wmax = 0.0;
  for (int j = 0; j <= p; ++j) {
    const double w = x.h[j][3];
    if (!(w > 0.0) || !std::isfinite(w)) return false;
    h[j][0] = w * (x.p[j][0] - x.p[0][0]);
    h[j][1] = w * (x.p[j][1] - x.p[0][1]);
    h[j][2] = w;
    wmax = std::max(wmax, w);
  }
  for (int j = 0; j < p; ++j)
    for (int c = 0; c < 3; ++c) d1[j][c] = p * (h[j + 1][c] - h[j][c]);
  for (int j = 0; j + 1 < p; ++j)
    for (int c = 0; c < 3; ++c) d2[j][c] = (p - 1) * (d1[j + 1][c] - d1[j][c]);
  // The derivative of the span is D / w^2 with D = A' w - A w' (A the first
  // two homogeneous coordinates), of degree 2p - 1 as a product.
  out->nd = p == 0 ? 0 : 2 * p;
  for (int k = 0; k < out->nd; ++k) out->dir[k][0] = out->dir[k][1] = 0.0;
  const auto &fdir = kProductFactors.dir[p];
  for (int i = 0; i < p; ++i)
    for (int j = 0; j <= p; ++j) {
      const double f = fdir[i][j];
      for (int c = 0; c < 2; ++c) out->dir[i + j][c] += f * (d1[i][c] * h[j][2] - h[j][c] * d1[i][2]);
    }
  // Its curvature is |det(H, H', H'')| w^3 / |D|^3: det of degree 3p - 3.
  out->bend = 0.0;
  if (p < 2) return true;
  const int nc = 2 * p - 2;  // coefficients of H' x H'' (degree 2p - 3)
  double cr[2 * BS_MAX_SPAN_ORDER][3];
  for (int k = 0; k < nc; ++k) cr[k][0] = cr[k][1] = cr[k][2] = 0.0;
  double mag1 = 0.0, mag2 = 0.0, mag0 = 0.0;
  for (int i = 0; i < p; ++i) mag1 = std::max(mag1, std::fabs(d1[i][0]) + std::fabs(d1[i][1]) + std::fabs(d1[i][2]));
  for (int i = 0; i + 1 < p; ++i)
    mag2 = std::max(mag2, std::fabs(d2[i][0]) + std::fabs(d2[i][1]) + std::fabs(d2[i][2]));
  for (int j = 0; j <= p; ++j) mag0 = std::max(mag0, std::fabs(h[j][0]) + std::fabs(h[j][1]) + std::fabs(h[j][2]));
  const auto &fcross = kProductFactors.cross[p];
  for (int i = 0; i < p; ++i)
    for (int j = 0; j + 1 < p; ++j) {
      const double f = fcross[i][j];
      const double *a = d1[i], *b = d2[j];
      cr[i + j][0] += f * (a[1] * b[2] - a[2] * b[1]);
      cr[i + j][1] += f * (a[2] * b[0] - a[0] * b[2]);
      cr[i + j][2] += f * (a[0] * b[1] - a[1] * b[0]);
    }
  double det[kMostProduct];
  for (int k = 0; k < p + nc; ++k) det[k] = 0.0;
  const auto &fdet = kProductFactors.det[p];
  for (int i = 0; i <= p; ++i)
    for (int j = 0; j < nc; ++j)
      det[i + j] += fdet[i][j] * (h[i][0] * cr[j][0] + h[i][1] * cr[j][1] + h[i][2] * cr[j][2]);
  double top = 0.0;
  for (int k = 0; k < p + nc; ++k) top = std::max(top, std::fabs(det[k]));
  // Rounding of the sums above, far below what they bound.
  top += 1e-12 * mag0 * mag1 * mag2;
  // The least speed |D| along the axis of the span's derivative directions.
  double e[2] = {0.0, 0.0};
  for (int k = 0; k < out->nd; ++k) {
    const double len = std::sqrt(out->dir[k][0] * out->dir[k][0] + out->dir[k][1] * out->dir[k][1]);
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    out->unit[k][0] = out->dir[k][0] / len;
    out->unit[k][1] = out->dir[k][1] / len;
    e[0] += out->unit[k][0];
    e[1] += out->unit[k][1];
  }
  out->units = true;
  const double el = std::hypot(e[0], e[1]);
  if (!(el > 0.0)) return false;
  double least = HUGE_VAL;
  for (int k = 0; k < out->nd; ++k) least = std::min(least, (out->dir[k][0] * e[0] + out->dir[k][1] * e[1]) / el);
  if (!(least > 0.0)) return false;
  out->bend = top * wmax * wmax * wmax / (least * least * least);
  return std::isfinite(out->bend);
}

bool span_bounds(const BezierPiece &x, SpanBounds *out) {
  switch (x.n - 1) {
    case 2: return span_bounds_of<2>(x, out);
    case 3: return span_bounds_of<3>(x, out);
    case 4: return span_bounds_of<4>(x, out);
    case 5: return span_bounds_of<5>(x, out);
    default: return span_bounds_of<0>(x, out);
  }
}

// The Bezier pieces of the non-empty spans of a curve (heights 0), each
// made from the last by inserting its end knot to full multiplicity (one
// pass over the curve) where the curve's end knots are clamped and no
// interior knot is of full multiplicity; span by span otherwise.
void flat_pieces(const TRVbsp_curve *cv, std::vector<BezierPiece> *pieces) {
  const int p = cv->order - 1;
  const TRVlong n = cv->num_poles, m = n + p;
  const double *U = cv->knots;
  bool clamped = true;
  for (int j = 1; j <= p; ++j) clamped = clamped && U[j] == U[0] && U[m - j] == U[m];
  for (TRVlong i = p + 1; i < n && clamped; ++i) clamped = !(U[i] == U[i + p - 1]);
  pieces->clear();
  pieces->reserve(static_cast<size_t>(n - p));
  if (!clamped || p < 1) {
    for (TRVlong s = p; s < n; ++s) {
      if (!(U[s + 1] > U[s])) continue;
      pieces->emplace_back();
      span_piece(cv, static_cast<int>(s), &pieces->back());
      for (int j = 0; j <= p; ++j) pieces->back().h[j][2] = pieces->back().p[j][2] = 0.0;
    }
    return;
  }
  auto pole = [&](TRVlong i, double *h) {
    h[0] = cv->poles[3 * i];
    h[1] = cv->poles[3 * i + 1];
    h[2] = 0.0;
    h[3] = cv->rational ? cv->weights[i] : 1.0;
  };
  // The piece being made and the next one's poles taken over from it, in
  // turn (swapped by pointer: a piece is large).
  BezierPiece two[2];
  BezierPiece *cur = &two[0], *next = &two[1];
  cur->n = next->n = p + 1;
  for (int j = 0; j <= p; ++j) pole(j, cur->h[j]);
  double alphas[BS_MAX_SPAN_ORDER];
  TRVlong a = p, b = p + 1;
  while (b < m) {
    const TRVlong i = b;
    while (b < m && U[b + 1] == U[b]) ++b;
    const int mult = static_cast<int>(b - i + 1);
    if (mult < p) {
      const double numer = U[b] - U[a];
      for (int j = p; j > mult; --j) alphas[j - mult - 1] = numer / (U[a + j] - U[a]);
      const int r = p - mult;
      for (int j = 1; j <= r; ++j) {
        const int save = r - j, s = mult + j;
        for (int q = p; q >= s; --q) {
          const double al = alphas[q - s];
          // x, y and the weight (the heights stay 0).
          double *to = cur->h[q];
          const double *from = cur->h[q - 1];
          to[0] = al * to[0] + (1.0 - al) * from[0];
          to[1] = al * to[1] + (1.0 - al) * from[1];
          to[3] = al * to[3] + (1.0 - al) * from[3];
        }
        if (b < m) std::copy(cur->h[p], cur->h[p] + 4, next->h[save]);
      }
    }
    cur->t0 = U[a];
    cur->t1 = U[b];
    for (int j = 0; j <= p; ++j)
      for (int c = 0; c < 3; ++c) cur->p[j][c] = cur->h[j][3] == 1.0 ? cur->h[j][c] : cur->h[j][c] / cur->h[j][3];
    pieces->push_back(*cur);
    if (b < m) {
      for (int j = p - mult; j <= p; ++j) pole(b - p + j, next->h[j]);
      std::swap(cur, next);
      a = b;
      ++b;
    }
  }
}

// Whether the curvature of a piece is at most `most`: where the bound of
// the whole piece is above it, the bounds of its halves are taken, down to
// a depth (the bound of a piece falls towards the largest curvature on it
// as it is halved).
bool bend_at_most(const BezierPiece &x, const SpanBounds &bounds, double most, int depth) {
  if (bounds.bend <= most) return true;
  if (depth >= kClearHalvings) return false;
  BezierPiece half[2];
  halve(x, &half[0], &half[1]);
  for (const BezierPiece &h : half) {
    SpanBounds b;
    if (!span_bounds(h, &b) || !bend_at_most(h, b, most, depth + 1)) return false;
  }
  return true;
}

}  // namespace

namespace {

// The bounds of offset_clear_of_curve from the legs of the Bezier pieces of
// a polynomial curve, cheap beside the products of clear_by_pieces: on a
// piece of degree p with poles P_j, the derivative is a combination with
// non-negative factors of D_j = p (P_j+1 - P_j), so the tangent lies in
// their cone and the speed along an axis is at least their least
// projection on it; the second derivative lies in the hull of
// p (p - 1) (P_j+2 - 2 P_j+1 + P_j), and the curvature |P' x P''| / |P'|^3
// is at most its largest length over the square of that speed.
bool clear_by_legs(const std::vector<BezierPiece> &pieces, double ad) {
  double axis[2] = {0.0, 0.0};
  for (const BezierPiece &x : pieces)
    for (int j = 0; j + 1 < x.n; ++j) {
      const double lx = x.p[j + 1][0] - x.p[j][0], ly = x.p[j + 1][1] - x.p[j][1];
      const double len = std::sqrt(lx * lx + ly * ly);
      if (!(len > 0.0) || !std::isfinite(len)) return false;
      axis[0] += lx / len;
      axis[1] += ly / len;
    }
  const double al = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]);
  if (!(al > 0.0)) return false;
  axis[0] /= al;
  axis[1] /= al;
  double lo = 0.0, hi = 0.0, worst = 0.0;
  for (const BezierPiece &x : pieces) {
    const int p = x.n - 1;
    double least = HUGE_VAL, a2 = 0.0;
    for (int j = 0; j < p; ++j) {
      const double lx = x.p[j + 1][0] - x.p[j][0], ly = x.p[j + 1][1] - x.p[j][1];
      const double along = lx * axis[0] + ly * axis[1], across = axis[0] * ly - axis[1] * lx;
      if (!(along > 0.0)) return false;
      const double a = across / along;
      lo = std::min(lo, a);
      hi = std::max(hi, a);
      least = std::min(least, p * along);
    }
    for (int j = 0; j + 2 <= p; ++j) {
      const double sx = x.p[j + 2][0] - 2.0 * x.p[j + 1][0] + x.p[j][0];
      const double sy = x.p[j + 2][1] - 2.0 * x.p[j + 1][1] + x.p[j][1];
      a2 = std::max(a2, sx * sx + sy * sy);
    }
    a2 = p * (p - 1) * std::sqrt(a2);
    worst = std::max(worst, a2 / (least * least));
  }
  const double phi = std::atan(hi) - std::atan(lo);
  if (!(phi < 0.5 * 3.14159265358979323846) || !std::isfinite(worst)) return false;
  // Rounding of the differences, far below what they bound.
  return ad * worst * (1.0 + 1e-9) <= (1.0 - kClearMargin) * std::cos(phi);
}

// The bounds of offset_clear_of_curve from the Bezier pieces of the spans:
// the Bernstein coefficients of the derivative's direction and of the
// curvature's numerator, for any curve with positive weights.
bool clear_by_pieces(const TRVbsp_curve *base, double ad) {
  std::vector<SpanBounds> spans;
  std::vector<BezierPiece> pieces;
  double axis[2] = {0.0, 0.0};
  flat_pieces(base, &pieces);
  if (!base->rational && clear_by_legs(pieces, ad)) return true;
  spans.reserve(pieces.size());
  for (const BezierPiece &x : pieces) {
    spans.emplace_back();
    if (!span_bounds(x, &spans.back())) return false;
    const SpanBounds &b = spans.back();
    for (int j = 0; j < b.nd && b.units; ++j) {
      axis[0] += b.unit[j][0];
      axis[1] += b.unit[j][1];
    }
    for (int j = 0; j < b.nd && !b.units; ++j) {
      const double len = std::sqrt(b.dir[j][0] * b.dir[j][0] + b.dir[j][1] * b.dir[j][1]);
      axis[0] += b.dir[j][0] / len;
      axis[1] += b.dir[j][1] / len;
    }
  }
  if (spans.empty()) return false;
  // The turn of the tangent over the whole curve: the spread of the angles
  // of all the derivative directions about their common axis.
  double lo = 0.0, hi = 0.0;
  for (const SpanBounds &b : spans)
    for (int j = 0; j < b.nd; ++j) {
      const double along = b.dir[j][0] * axis[0] + b.dir[j][1] * axis[1];
      const double across = axis[0] * b.dir[j][1] - axis[1] * b.dir[j][0];
      if (!(along > 0.0)) return false;
      // The tangent of the angle, which grows with it.
      const double a = across / along;
      lo = std::min(lo, a);
      hi = std::max(hi, a);
    }
  const double phi = std::atan(hi) - std::atan(lo);
  if (!(phi < 0.5 * 3.14159265358979323846)) return false;
  const double most = (1.0 - kClearMargin) * std::cos(phi) / ad;
  for (size_t i = 0; i < spans.size(); ++i)
    if (!bend_at_most(pieces[i], spans[i], most, 0)) return false;
  return true;
}

// The poles of the first and second derivatives of the homogeneous curve
// (A, w): x and y, and with Rows 3 the weight row too, Rows doubles a pole.
// The axis is the mean direction of the legs of the Cartesian polygon xy
// (stride xs). False where a knot interval is empty or the legs have no
// mean direction.
template <int Rows>
bool derivative_poles(const TRVbsp_curve *base, const double *xy, int xs, std::vector<double> *q,
                      std::vector<double> *r, double axis[2]) {
  const int p = base->order - 1;
  const TRVlong n = base->num_poles;
  const double *t = base->knots, *H = base->poles, *W = base->rational ? base->weights : nullptr;
  auto weight = [&](TRVlong i) { return W ? W[i] : 1.0; };
  q->assign(static_cast<size_t>(Rows * (n - 1)), 0.0);
  r->assign(p >= 2 ? static_cast<size_t>(Rows * (n - 2)) : 0, 0.0);
  axis[0] = axis[1] = 0.0;
  for (TRVlong i = 0; i + 1 < n; ++i) {
    const double h = t[i + p + 1] - t[i + 1];
    if (!(h > 0.0)) return false;
    for (int c = 0; c < 2; ++c) (*q)[Rows * i + c] = p * (H[3 * (i + 1) + c] - H[3 * i + c]) / h;
    if constexpr (Rows == 3) (*q)[Rows * i + 2] = p * (weight(i + 1) - weight(i)) / h;
    const double lx = xy[xs * (i + 1)] - xy[xs * i], ly = xy[xs * (i + 1) + 1] - xy[xs * i + 1];
    const double len = std::sqrt(lx * lx + ly * ly);
    if (len > 0.0 && std::isfinite(len)) {
      axis[0] += lx / len;
      axis[1] += ly / len;
    }
  }
  for (TRVlong i = 0; i + 2 < n && p >= 2; ++i) {
    const double h = t[i + p + 1] - t[i + 2];
    if (!(h > 0.0)) return false;
    for (int c = 0; c < Rows; ++c) (*r)[Rows * i + c] = (p - 1) * ((*q)[Rows * (i + 1) + c] - (*q)[Rows * i + c]) / h;
  }
  const double al = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]);
  if (!(al > 0.0)) return false;
  axis[0] /= al;
  axis[1] /= al;
  return true;
}

// The same bounds, cheaper and coarser, from the poles of the derivatives
// of the homogeneous curve H = (A, w), B-splines on the same knots (A the
// weighted coordinates). On a span, with the curve's point P = A / w moved
// to a centre c of the span's poles (|P - c| <= rho, the poles' hull holds
// it): P' = M / w with M = (A' - c w') - (P - c) w', and P' x P'' =
// P' x ((A'' - c w'') - (P - c) w'') / w, so the tangent lies in the cone of
// the poles of A' - c w' widened by rho max |w'|, and the curvature
// |P' x P''| / |P'|^3 is at most (max |A'' - c w''| + rho max |w''|) / w /
// |P'|^2, with |P'| at least the least projection of M on the cone's axis
// over w.
// clear_by_polygon for a polynomial curve, whose weights are all 1: the
// same sums without the terms of the weights' derivatives (zero), the
// centre of each span's poles and the widening by the poles' spread (zero
// times it), in one pass with the derivative poles kept for the spans
// that share them.
bool clear_by_polynomial_polygon(const TRVbsp_curve *base, double ad) {
  const int k = base->order, p = k - 1;
  const TRVlong n = base->num_poles;
  const double *t = base->knots;
  std::vector<double> q, r;
  double axis[2];
  if (!derivative_poles<2>(base, base->poles, 3, &q, &r, axis)) return false;
  // Each derivative pole's projections once; a span takes the extremes of
  // its own.
  std::vector<double> along(n - 1), across(n - 1), acc(p >= 2 ? n - 2 : 0);
  for (TRVlong i = 0; i + 1 < n; ++i) {
    const double mx = q[2 * i], my = q[2 * i + 1];
    along[i] = mx * axis[0] + my * axis[1];
    across[i] = axis[0] * my - axis[1] * mx;
  }
  for (TRVlong i = 0; i + 2 < n && p >= 2; ++i) acc[i] = r[2 * i] * r[2 * i] + r[2 * i + 1] * r[2 * i + 1];
  double lo = 0.0, hi = 0.0, worst = 0.0;
  for (TRVlong s = p; s < n; ++s) {
    if (!(t[s + 1] > t[s])) continue;
    double a2 = 0.0;
    double along_lo = HUGE_VAL, along_hi = -HUGE_VAL, across_lo = HUGE_VAL, across_hi = -HUGE_VAL;
    for (TRVlong i = s - p; i < s; ++i) {
      along_lo = std::min(along_lo, along[i]);
      along_hi = std::max(along_hi, along[i]);
      across_lo = std::min(across_lo, across[i]);
      across_hi = std::max(across_hi, across[i]);
    }
    for (TRVlong i = s - p; i + 1 < s; ++i) a2 = std::max(a2, acc[i]);
    a2 = std::sqrt(a2);
    const double least = along_lo;
    if (!(least > 0.0) || !std::isfinite(least)) return false;
    const double top = across_hi, bottom = across_lo;
    hi = std::max(hi, top / (top >= 0.0 ? least : along_hi));
    lo = std::min(lo, bottom / (bottom <= 0.0 ? least : along_hi));
    worst = std::max(worst, a2 / (least * least));
  }
  const double phi = std::atan(hi) - std::atan(lo);
  if (!(phi < 0.5 * 3.14159265358979323846) || !std::isfinite(worst)) return false;
  // Rounding of the differences, far below what they bound.
  return ad * worst * (1.0 + 1e-9) <= (1.0 - kClearMargin) * std::cos(phi);
}

bool clear_by_polygon(const TRVbsp_curve *base, double ad) {
  const int k = base->order, p = k - 1;
  const TRVlong n = base->num_poles;
  const double *t = base->knots, *H = base->poles, *W = base->rational ? base->weights : nullptr;
  if (p < 1) return false;
  // A polynomial curve whose poles lie well within the range of doubles
  // (so that no square of a span's pole spread overflows): the same bound,
  // cheaper.
  if (!W) {
    bool modest = true;
    for (TRVlong i = 0; i < n && modest; ++i)
      modest = std::fabs(H[3 * i]) < 1e150 && std::fabs(H[3 * i + 1]) < 1e150;
    if (modest) return clear_by_polynomial_polygon(base, ad);
  }
  auto weight = [&](TRVlong i) { return W ? W[i] : 1.0; };
  // The Cartesian poles.
  std::vector<double> xy(2 * n);
  for (TRVlong i = 0; i < n; ++i) {
    const double w = weight(i);
    xy[2 * i] = W ? H[3 * i] / w : H[3 * i];
    xy[2 * i + 1] = W ? H[3 * i + 1] / w : H[3 * i + 1];
  }
  // First and second derivative poles (x, y, w).
  std::vector<double> q, r;
  double axis[2];
  if (!derivative_poles<3>(base, xy.data(), 2, &q, &r, axis)) return false;
  // The least speed and the largest second derivative bound of each span,
  // and the spread of the tangents' angles (as tangents of the angle about
  // the axis, which grow with it).
  double lo = 0.0, hi = 0.0, worst = 0.0;
  for (TRVlong s = p; s < n; ++s) {
    if (!(t[s + 1] > t[s])) continue;
    double blo[2] = {HUGE_VAL, HUGE_VAL}, bhi[2] = {-HUGE_VAL, -HUGE_VAL}, wlo = HUGE_VAL, whi = 0.0;
    for (TRVlong i = s - p; i <= s; ++i) {
      const double w = weight(i);
      wlo = std::min(wlo, w);
      whi = std::max(whi, w);
      for (int c = 0; c < 2; ++c) {
        blo[c] = std::min(blo[c], xy[2 * i + c]);
        bhi[c] = std::max(bhi[c], xy[2 * i + c]);
      }
    }
    const double cx = 0.5 * (blo[0] + bhi[0]), cy = 0.5 * (blo[1] + bhi[1]);
    const double bx = bhi[0] - blo[0], by = bhi[1] - blo[1];
    const double rho = 0.5 * std::sqrt(bx * bx + by * by) * (1.0 + 1e-12);
    double w1 = 0.0, w2 = 0.0, a2 = 0.0;
    double along_lo = HUGE_VAL, along_hi = -HUGE_VAL, across_lo = HUGE_VAL, across_hi = -HUGE_VAL;
    for (TRVlong i = s - p; i < s; ++i) {
      const double *d = &q[3 * i];
      const double mx = d[0] - cx * d[2], my = d[1] - cy * d[2];
      const double along = mx * axis[0] + my * axis[1], across = axis[0] * my - axis[1] * mx;
      along_lo = std::min(along_lo, along);
      along_hi = std::max(along_hi, along);
      across_lo = std::min(across_lo, across);
      across_hi = std::max(across_hi, across);
      w1 = std::max(w1, std::fabs(d[2]));
    }
    for (TRVlong i = s - p; i + 1 < s; ++i) {
      const double *d = &r[3 * i];
      const double ax = d[0] - cx * d[2], ay = d[1] - cy * d[2];
      a2 = std::max(a2, ax * ax + ay * ay);
      w2 = std::max(w2, std::fabs(d[2]));
    }
    a2 = std::sqrt(a2);
    const double widen = rho * w1, least = along_lo - widen;
    if (!(least > 0.0) || !std::isfinite(least)) return false;
    const double top = across_hi + widen, bottom = across_lo - widen;
    hi = std::max(hi, top / (top >= 0.0 ? least : along_hi + widen));
    lo = std::min(lo, bottom / (bottom <= 0.0 ? least : along_hi + widen));
    worst = std::max(worst, (a2 + rho * w2) * whi * whi / (wlo * least * least));
  }
  const double phi = std::atan(hi) - std::atan(lo);
  if (!(phi < 0.5 * 3.14159265358979323846) || !std::isfinite(worst)) return false;
  // Rounding of the differences, far below what they bound.
  return ad * worst * (1.0 + 1e-9) <= (1.0 - kClearMargin) * std::cos(phi);
}

}  // namespace

bool offset_clear_of_curve(const TRVbsp_curve *base, double ad) {
  if (!base || base->phy_closed || !(ad > 0.0) || !std::isfinite(ad)) return false;
  const int k = base->order;
  const TRVlong n = base->num_poles;
  if (k < 2 || k > BS_MAX_SPAN_ORDER || n < k) return false;
  for (TRVlong i = 0; i < n; ++i) {
    if (base->rational && !(base->weights[i] > 0.0 && std::isfinite(base->weights[i]))) return false;
    for (int c = 0; c < 2; ++c)
      if (!std::isfinite(base->poles[3 * i + c])) return false;
  }
  // The curve must have a continuous tangent: no interior knot of
  // multiplicity above order - 2.
  for (TRVlong i = k; i < n;) {
    TRVlong j = i;
    while (j + 1 < n && base->knots[j + 1] == base->knots[i]) ++j;
    if (j - i + 1 > k - 2) return false;
    i = j + 1;
  }
  return clear_by_polygon(base, ad) || clear_by_pieces(base, ad);
}

}  // namespace splinekit::off
