// The stretches of an offset that lie nearer its base curve than the offset
// distance: where a part of the offset runs inside the distance band of
// another part of the curve without crossing the rest of the offset, loop
// removal has nothing to cut, and such a stretch is no part of the offset.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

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
                           std::vector<KeptStretch> *kept, bool *cut, BSrc *rc, bool keep_reaching) {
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
  std::vector<JudgedSample> s;
  for (TRVlong k = local.cv->order - 1; k < local.cv->num_poles; ++k) {
    const double a = local.cv->knots[k], b = local.cv->knots[k + 1];
    if (!(b > a)) continue;
    for (int i = s.empty() ? 0 : 1; i <= kNearSamplesPerSpan; ++i) {
      JudgedSample x{};
      x.t = i == kNearSamplesPerSpan ? b : a + (b - a) * i / kNearSamplesPerSpan;
      if (!at(x.t, x.p, &x.at)) return false;
      if (keep_reaching && x.at && !judge.at_least(x.p, ad - 0.25 * slack, &x.reach, rc)) return false;
      s.push_back(x);
    }
  }
  if (s.empty()) return true;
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

}  // namespace splinekit::off
