// A judged survey of chain offsets (BScmpcvoffl with loops removed) over the
// random chains of chain_generator.h: open and closed chains, one distance
// and one per curve, to the side asked for and (a negative distance) to the
// other side, splines of every order 2 to 8, corners and sharp spikes.
//
// Build and run (not built by default, not run by CI):
//   JOBS=3 tools/build plain splinekit_chain_survey
//   build/bin/splinekit_chain_survey [first_seed last_seed [sets]] > survey.txt
// (sets: names or their beginnings, comma-separated, e.g. "uni,spk" or "ord";
// seeds 0 to 399 and every set when not given). SURVEY_DUMP=file writes
// samples of the chain, the result and the loops of each call (the last call
// made stays) with the pieces' table entries on stderr; SURVEY_SHOW=1 lists
// the exact offset points missed and where the least near and largest far
// samples lie on stderr; SURVEY_SIGN=+ or - makes only the calls of that
// sign; SURVEY_ROTATE=k makes only the calls on closed chains, each chain
// started at its curve k (modulo its number of curves: the same offset with
// the seam elsewhere; k = 0, the closed chains as drawn);
// SURVEY_CALLS_ONLY=1 makes the calls without judging them, the verdict
// column holding a hash of the result's and the loops' poles and table (to
// compare the answers of two builds quickly; the "-" call's flip is not
// made).
//
// Sets, per seed: "uni" one distance, "per" a distance per curve, "spk" one
// distance with a sharp spike on every chain, "ordK" one distance
// with every spline edge of order K (K = 2..8, seeds below 60 only); each
// with the distances as drawn ("+") and negated ("-": the other side). The
// "-" call is also made with the other right_side, whose answer must be the
// "+" call's piece for piece ("flip" says where it is not).
//
// What is judged, independently of the routines under test (the chain's own
// curves sampled densely and refined by golden-section searches):
//  - rc: 0 wanted; BSNOTCONNECTED or any other code is reported;
//  - gap: the largest distance between consecutive pieces and, for a closed
//    chain, at the closing joint; wrong above 2 dist_tol (whether the offset
//    keeps a closed run at all is not judged: such rows are looked at by
//    hand);
//  - near: the least (distance to curve j) - min(d_j, the piece's own d)
//    over samples of the result (chain_generator.h's judge), wrong below
//    -slack; far: the largest (distance - own d) of a sample whose nearest
//    curve is its own piece's, wrong above slack;
//  - cover (judged with one distance, shown with a distance per curve):
//    points of each curve's exact offset (the curve's points moved by its
//    distance along its normal) that lie farther than every curve's
//    distance from it by 1e-4 must lie on the result within slack
//    (chain_generator.h's cover_miss); a point found only on a run handed
//    back with the loops is counted apart ("elsewhere"), not as wrong; with
//    sharp corners, a point in the corner that extended offsets fill about
//    a joint (the result beyond it seen from the joint, nothing of the
//    chain nearer than its distance on the way) is covered;
//  - elsewhere (judged with every distance): a result holding none of
//    those points while some lie on what came back with the loops is the
//    wrong run, the offset handed back as loops;
//  - the time of the call.
// slack = max(2 offset_tol, dist_tol), offset_tol 1e-6.
// One line per call, then a summary per set.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "tests/splinekit/composite/chain_generator.h"

#include "bs_offset.h"

namespace {

using chainfx::P3;

struct Row {
  std::string set;
  unsigned seed = 0;
  char sign = '+';
  bool closed = false, spike = false, uniform = false;
  int rc = 0, num = 0, num_loops = 0;
  double gap = 0, near = 0, far = 0, cover = 0;
  int elsewhere = 0, points = 0, found = 0;
  bool flip_differs = false;
  double ms = 0;
  std::string wrong;
};

void run_call(const chaingen::GenChain &g, const std::string &set, unsigned seed, bool negate, Row *row) {
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
  chainfx::Chain ch(g.segs);
  chainfx::CmpResult r(ch.n());
  const auto t0 = std::chrono::steady_clock::now();
  chaingen::offset_generated(g, ch, r, negate);
  row->ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  row->set = set;
  row->seed = seed;
  row->sign = negate ? '-' : '+';
  row->closed = g.closed;
  row->spike = g.spike;
  row->uniform = g.dist.size() == 1;
  row->rc = r.rc;
  row->num = r.num;
  row->num_loops = r.num_loops;
  if (std::getenv("SURVEY_CALLS_ONLY")) {
    unsigned long long h = 1469598103934665603ULL;
    for (double x : chainfx::signature(r)) {
      unsigned long long b;
      std::memcpy(&b, &x, 8);
      h = (h ^ b) * 1099511628211ULL;
    }
    for (int i = 0; i < r.loop_curves(); ++i)
      for (long j = 0; j < 3 * r.loops[i]->num_poles; ++j) {
        unsigned long long b;
        std::memcpy(&b, &r.loops[i]->poles[j], 8);
        h = (h ^ b) * 1099511628211ULL;
      }
    row->wrong = std::to_string(h);
    return;
  }
  if (negate) {
    // The same offset asked for from the other side with the distances as drawn.
    chaingen::GenChain flipped = g;
    flipped.right_side = g.right_side ? 0 : 1;
    chainfx::CmpResult q(ch.n());
    chaingen::offset_generated(flipped, ch, q);
    row->flip_differs = q.rc != r.rc || chainfx::signature(q) != chainfx::signature(r);
  }
  if (r.rc != 0 || r.num < 1) {
    row->wrong = "rc";
    return;
  }
  if (const char *dump = std::getenv("SURVEY_DUMP")) {
    // Samples of the chain (c), the result (r, per piece) and the loops (l)
    // for a picture.
    FILE *f = std::fopen(dump, "w");
    auto put = [&](char tag, int k, const TRVbsp_curve &cv) {
      for (int i = 0; i <= 200; ++i) {
        const P3 q = chainfx::cpoint(cv, chainfx::clo(cv) + (chainfx::chi(cv) - chainfx::clo(cv)) * i / 200);
        std::fprintf(f, "%c %d %.9g %.9g\n", tag, k, q[0], q[1]);
      }
    };
    for (int i = 0; i < ch.n(); ++i) put('c', i, *ch.cvs[i]);
    for (int i = 0; i < r.num; ++i) put('r', i, *r.off[i]);
    for (int i = 0; i < r.num; ++i)
      std::fprintf(stderr, "piece %d table %d order %d poles %ld\n", i, r.table[i], r.off[i]->order,
                   static_cast<long>(r.off[i]->num_poles));
    for (int i = 0; i < ch.n(); ++i)
      std::fprintf(stderr, "curve %d kind %d order %d d %g\n", i, static_cast<int>(g.segs[i].kind), ch.cvs[i]->order,
                   g.dist.size() == 1 ? g.dist[0] : g.dist[i]);
    std::fprintf(stderr, "right_side %d fillet %d closed %d\n", g.right_side, g.fillet, g.closed ? 1 : 0);
    for (int i = 0; i < r.loop_curves(); ++i) put('l', i, *r.loops[i]);
    std::fclose(f);
  }
  std::vector<double> ad = g.dist;  // the judge takes distances' lengths
  const chaingen::Verdict v = chaingen::judge(r, ch, ad, g.closed, 6);
  row->gap = chainfx::worst_joint_gap(r.off, r.num, g.closed);
  row->near = v.near;
  row->far = v.far;
  // The exact offset points: right of the curve (side 1) for right_side 1
  // and a positive distance.
  const double side = (g.right_side ? 1.0 : -1.0) * (negate ? -1.0 : 1.0);
  std::vector<std::pair<int, P3>> missed;
  row->cover = chaingen::cover_miss(r, ch, ad, side, slack * 1.01, &row->elsewhere, &row->points, 8, &missed,
                                  g.fillet == 0, &row->found);
  if (std::getenv("SURVEY_SHOW")) {
    std::fprintf(stderr, "near: piece %d at %.9g %.9g; far: piece %d at %.9g %.9g\n", v.near_piece, v.near_at[0],
                 v.near_at[1], v.far_piece, v.far_at[0], v.far_at[1]);
  }
  if (std::getenv("SURVEY_SHOW"))
    for (const auto &[i, x] : missed) std::fprintf(stderr, "missed: curve %d at %.9g %.9g\n", i, x[0], x[1]);
  std::string w;
  if (row->gap > 2 * BSparameters[BSTOLDIST]) w += "gap,";
  if (row->near < -slack * 1.01) w += "near,";
  if (row->far > slack * 1.01) w += "far,";
  // With a distance per curve the offset is not one curve's band boundary
  // (a piece keeps the smaller of two distances, loop removal chooses
  // between crossing offsets): the miss is shown, not judged.
  if (row->cover > slack * 1.01 && row->uniform) w += "cover,";
  if (row->found == 0 && row->elsewhere > 0) w += "elsewhere,";
  if (!w.empty()) w.pop_back();
  row->wrong = w;
}

}  // namespace

int main(int argc, char **argv) {
  unsigned first = 0, last = 399;
  if (argc >= 3) first = std::atoi(argv[1]), last = std::atoi(argv[2]);
  // Sets to run: names or their beginnings, separated by commas ("uni,per",
  // "ord"); all when not given.
  const std::string only = argc >= 4 ? argv[3] : "";
  auto wanted = [&](const std::string &name) {
    if (only.empty()) return true;
    size_t at = 0;
    while (at <= only.size()) {
      const size_t comma = std::min(only.find(',', at), only.size());
      const std::string w = only.substr(at, comma - at);
      if (!w.empty() && name.rfind(w, 0) == 0) return true;
      at = comma + 1;
    }
    return false;
  };
  BSparameters[BSTOLOFFSET] = 1e-6;
  // SURVEY_SIGN=+ or - makes only the calls of that sign.
  const char *sign_only = std::getenv("SURVEY_SIGN");
  // SURVEY_ROTATE=k: closed chains only, started at their curve k.
  const bool closed_only = std::getenv("SURVEY_ROTATE") != nullptr;
  const int rotate = closed_only ? std::atoi(std::getenv("SURVEY_ROTATE")) : 0;
  struct SetDef {
    std::string name;
    bool per_curve, spike;
    int order;
  };
  std::vector<SetDef> sets = {{"uni", false, false, 0}, {"per", true, false, 0}, {"spk", false, true, 0}};
  for (int k = 2; k <= 8; ++k) sets.push_back({"ord" + std::to_string(k), false, false, k});
  std::map<std::string, std::array<int, 8>> sum;  // calls, wrong, rc, gap, near, far, cover, flip
  std::map<std::string, double> time_sum, time_max;
  std::printf("# set seed sign closed spike rc num loops gap near far cover points elsewhere flip ms verdict\n");
  for (unsigned seed = first; seed <= last; ++seed) {
    for (const SetDef &sd : sets) {
      if (sd.order > 0 && seed >= 60) continue;
      if (!wanted(sd.name)) continue;
      chaingen::GenChain g = chaingen::generate(seed, sd.per_curve, sd.spike, sd.order);
      if (closed_only && !g.closed) continue;
      if (rotate > 0) {
        const size_t k = static_cast<size_t>(rotate) % g.segs.size();
        std::rotate(g.segs.begin(), g.segs.begin() + k, g.segs.end());
        if (g.dist.size() == g.segs.size()) std::rotate(g.dist.begin(), g.dist.begin() + k, g.dist.end());
      }
      for (bool neg : {false, true}) {
        if (sign_only && *sign_only != (neg ? '-' : '+')) continue;
        Row row;
        run_call(g, sd.name, seed, neg, &row);
        std::printf("%s %u %c %s %d %d %d %d %.3g %.3g %.3g %.3g %d %d %d %.1f %s\n", row.set.c_str(), row.seed,
                    row.sign, row.closed ? "closed" : "open", row.spike ? 1 : 0, row.rc, row.num, row.num_loops,
                    row.gap, row.near, row.far, row.cover, row.points, row.elsewhere, row.flip_differs ? 1 : 0,
                    row.ms, row.wrong.empty() ? "ok" : row.wrong.c_str());
        std::fflush(stdout);
        const std::string key = row.set + row.sign + (row.closed ? "closed" : "open");
        auto &s = sum[key];
        ++s[0];
        if (!row.wrong.empty()) ++s[1];
        if (row.wrong == "rc") ++s[2];
        if (row.wrong.find("gap") != std::string::npos) ++s[3];
        if (row.wrong.find("near") != std::string::npos) ++s[4];
        if (row.wrong.find("far") != std::string::npos) ++s[5];
        if (row.wrong.find("cover") != std::string::npos) ++s[6];
        if (row.flip_differs) ++s[7];
        time_sum[key] += row.ms;
        time_max[key] = std::max(time_max[key], row.ms);
      }
    }
  }
  std::printf("# summary: set calls wrong rc gap near far cover flip mean_ms max_ms\n");
  for (const auto &[k, s] : sum)
    std::printf("# %s %d %d %d %d %d %d %d %d %.1f %.1f\n", k.c_str(), s[0], s[1], s[2], s[3], s[4], s[5], s[6],
                s[7], time_sum[k] / s[0], time_max[k]);
  return 0;
}
