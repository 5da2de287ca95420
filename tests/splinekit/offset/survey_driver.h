// The parts the judged offset surveys share: their command line, the
// self-crossing test of a drawn curve, and the tally of verdict words.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/splinekit/offset/offset_fixture.h"

namespace survey {

// [first_seed [count]] [--quiet] [--call S C] [--record S C] and the
// survey's own flags. --call and --record run the one call C of seed S.
struct Args {
  unsigned first = 1, count = 0;
  bool quiet = false;
  int one_seed = -1, one_call = -1, record = 0;
  // Whether call `ci` of a seed is left out (another one was asked for).
  bool skip(int ci) const { return one_call >= 0 && ci != one_call; }
};

// `own(flag)` takes the survey's own flags: true when it took one.
template <class Own>
Args parse_args(int argc, char **argv, unsigned count, Own own) {
  Args s;
  s.count = count;
  std::vector<std::string> pos;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quiet") s.quiet = true;
    else if (own(a)) {
    } else if ((a == "--call" || a == "--record") && i + 2 < argc) {
      s.record = a == "--record";
      s.one_seed = std::atoi(argv[++i]);
      s.one_call = std::atoi(argv[++i]);
    } else pos.push_back(a);
  }
  if (!pos.empty()) s.first = static_cast<unsigned>(std::stoul(pos[0]));
  if (pos.size() > 1) s.count = static_cast<unsigned>(std::stoul(pos[1]));
  if (s.one_seed >= 0) s.first = static_cast<unsigned>(s.one_seed), s.count = 1;
  return s;
}

// Whether the polyline `dc` has two segments, not neighbours, that cross.
// `seam`: the first and last segments meet (a closed curve) and are not
// tested against each other; `boxes`: pairs whose boxes are apart are
// passed over before the side tests.
inline bool polyline_crosses(const DenseCurve &dc, bool seam, bool boxes) {
  const size_t n = dc.us.size();
  const double *q = dc.xy.data();
  auto side = [&](size_t a, size_t c, size_t p) {
    return (q[2 * c] - q[2 * a]) * (q[2 * p + 1] - q[2 * a + 1]) - (q[2 * c + 1] - q[2 * a + 1]) * (q[2 * p] - q[2 * a]);
  };
  for (size_t i = 0; i + 1 < n; ++i) {
    const double x0 = std::min(q[2 * i], q[2 * i + 2]), x1 = std::max(q[2 * i], q[2 * i + 2]);
    const double y0 = std::min(q[2 * i + 1], q[2 * i + 3]), y1 = std::max(q[2 * i + 1], q[2 * i + 3]);
    for (size_t j = i + 2; j + 1 < n; ++j) {
      if (seam && i == 0 && j + 2 == n) continue;
      if (boxes && (std::max(q[2 * j], q[2 * j + 2]) < x0 || std::min(q[2 * j], q[2 * j + 2]) > x1 ||
                    std::max(q[2 * j + 1], q[2 * j + 3]) < y0 || std::min(q[2 * j + 1], q[2 * j + 3]) > y1))
        continue;
      const double s1 = side(i, i + 1, j), s2 = side(i, i + 1, j + 1);
      const double s3 = side(j, j + 1, i), s4 = side(j, j + 1, i + 1);
      if (((s1 < 0) != (s2 < 0)) && ((s3 < 0) != (s4 < 0))) return true;
    }
  }
  return false;
}

// The calls and their verdict words: each call counted once under its
// first word, and again under each later word that starts with a capital.
struct Tally {
  int total = 0;
  std::map<std::string, int> words;
  void add(const std::string &w) {
    ++total;
    const std::string ws = w + " ";
    words[ws.substr(0, ws.find(' '))]++;
    for (size_t p = 0, e; (e = ws.find(' ', p)) != std::string::npos; p = e + 1) {
      const std::string t = ws.substr(p, e - p);
      if (!t.empty() && std::isupper(static_cast<unsigned char>(t[0])) && p > 0) words[t]++;
    }
  }
  // The last line of a survey's output.
  void print() const {
    std::printf("# calls %d", total);
    for (const auto &t : words) std::printf(" %s %d", t.first.c_str(), t.second);
    std::printf("\n");
  }
};

}  // namespace survey
