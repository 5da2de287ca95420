// Open offsets with their loops cut keep only what lies at the distance from
// the whole curve: a part of the offset that runs inside the distance band of
// another part of the curve without crossing the rest of the offset is cut
// off, though loop removal finds nothing to cut there. The pieces that remain
// come back (the longest as the offset, the others after the loops in the
// array); where none remains there is no offset. Results are checked against
// the curve by dense sampling: no sample lies nearer the curve than the
// distance less twice the tolerance, and every point at the distance from the
// whole curve on the offset side lies within the tolerance of the result.
#include "tests/splinekit/offset/offset_fixture.h"
#include "tests/splinekit/offset/offset_record.h"

namespace {

class OpenOffsetNear : public EvalTest {};

TRVbsp_curve open_record_curve(OffsetRecord &rec) { return plane_record(rec.order, rec.knots, rec.poles); }

// Both loop codes: one open curve at the distance that holds every point at
// the distance, and no other curve.
void expect_trimmed(const char *name) {
  OffsetRecord rec;
  ASSERT_TRUE(read_offset_record(offset_record_path(name), &rec)) << name;
  TRVbsp_curve cv = open_record_curve(rec);
  for (int code2 : {1, 2}) {
    OffResult r;
    ASSERT_EQ(offset_at(cv, rec.d, rec.right, rec.code1, code2, rec.tol, &r), 0) << name << " " << code2;
    ASSERT_NE(r.cv, nullptr);
    EXPECT_FALSE(r.cv->phy_closed);
    EXPECT_EQ(r.num, 0) << name << " " << code2;
    const auto range = off_dist_range(*r.cv, cv, 40);
    EXPECT_GE(range.first, std::fabs(rec.d) - 2.0 * rec.tol - 1e-9 * std::fabs(rec.d)) << name << " " << code2;
    double over = 0.0, far = 0.0;
    check_offset(cv, *r.cv, rec.d, rec.right, rec.tol, &over, &far);
    EXPECT_LE(over, rec.tol) << name << " " << code2;
    EXPECT_LE(far, rec.tol) << name << " " << code2;
  }
  // With the loops kept the raw offset still comes back, near stretch and all.
  OffResult raw;
  ASSERT_EQ(offset_at(cv, rec.d, rec.right, rec.code1, 0, rec.tol, &raw), 0) << name;
  EXPECT_LT(off_dist_range(*raw.cv, cv, 40).first, 0.9 * std::fabs(rec.d)) << name;
}

// An order-3 hairpin with unequal legs offset to its inside by more than half
// its gap: the legs' offsets pass each other without crossing. What is left
// is the start of the first leg's offset, up to (-0.642099, 0.051961).
TEST_F(OpenOffsetNear, HairpinTailInsideTheTubeIsCut) {
  expect_trimmed("offset-open-tail-inside-tube.txt");
  OffsetRecord rec;
  ASSERT_TRUE(read_offset_record(offset_record_path("offset-open-tail-inside-tube.txt"), &rec));
  TRVbsp_curve cv = open_record_curve(rec);
  OffResult r;
  ASSERT_EQ(offset_at(cv, rec.d, rec.right, rec.code1, rec.code2, rec.tol, &r), 0);
  const auto s = off_point(*r.cv, r.start()), e = off_point(*r.cv, r.end());
  EXPECT_NEAR(s[0], -1.0, 1e-12);
  EXPECT_NEAR(s[1], 0.05, 1e-12);
  EXPECT_LE(std::hypot(e[0] + 0.642099, e[1] - 0.051961), 4.0 * rec.tol);
}

// The same hairpin with equal legs: no point of its offset lies at the
// distance. With the loops cut there is no offset; with them kept the raw
// offset comes back.
TEST_F(OpenOffsetNear, HairpinWithEqualLegsHasNoOffset) {
  OffsetRecord rec;
  ASSERT_TRUE(read_offset_record(offset_record_path("offset-open-tail-inside-tube.txt"), &rec));
  rec.poles[12] = -1.0;
  TRVbsp_curve cv = open_record_curve(rec);
  for (int code2 : {1, 2}) {
    OffResult r;
    r.num = 3;
    EXPECT_EQ(offset_at(cv, rec.d, rec.right, rec.code1, code2, rec.tol, &r), BSNOSOLUTION) << code2;
    EXPECT_EQ(r.cv, nullptr);
    EXPECT_EQ(r.num, 0);
  }
  OffResult raw;
  EXPECT_EQ(offset_at(cv, rec.d, rec.right, rec.code1, 0, rec.tol, &raw), 0);
  EXPECT_NE(raw.cv, nullptr);
}

// An order-5 chain of two spans with a corner between them: the offset of
// one span runs inside the distance band of the other (a point 3.5 from the
// curve at the distance 6.48) without crossing the rest of the offset.
TEST_F(OpenOffsetNear, CornerChainKeepsNoStretchInsideTheOtherSpansBand) {
  expect_trimmed("offset-open-c0-corner-nearer.txt");
}

// A polyline whose last leg ends 0.7 below the middle of its first leg,
// offset by 0.5 toward it: the first leg's offset passes within 0.5 of that
// end for |x| < sqrt(0.21) without crossing anything. Two pieces remain:
// the first leg's offset up to x = -sqrt(0.21), and from x = sqrt(0.21) on
// round the corners to the last leg's end, the longer, which is the offset;
// the other follows in the array (after the loops, none here), open.
TEST_F(OpenOffsetNear, PiecesOnEitherSideOfANearStretchComeBackApart) {
  std::vector<double> knots{0, 0, 1, 2, 3, 4, 4};
  std::vector<double> poles{-3, 0, 0, 3, 0, 0, 3, -2, 0, 0, -2, 0, 0, -0.7, 0};
  TRVbsp_curve cv = plane_record(2, knots, poles);
  const double x0 = std::sqrt(0.21), tol = 1e-5;
  for (int code1 : {0, 1})
    for (int code2 : {1, 2}) {
      OffResult r;
      ASSERT_EQ(offset_at(cv, 0.5, 1, code1, code2, tol, &r), 0) << code1 << " " << code2;
      ASSERT_EQ(r.num, 1) << code1 << " " << code2;
      const TRVbsp_curve &first = *r.loops[0], &body = *r.cv;
      EXPECT_FALSE(first.phy_closed);
      EXPECT_FALSE(body.phy_closed);
      for (const TRVbsp_curve *c : {&first, &body}) {
        const auto range = off_dist_range(*c, cv, 40);
        EXPECT_GE(range.first, 0.5 - 2.0 * tol - 1e-9) << code1 << " " << code2;
        EXPECT_LE(range.second, 0.5 + tol) << code1 << " " << code2;
      }
      const auto a = off_point(first, off_range_lo(first)), b = off_point(first, off_range_hi(first));
      EXPECT_LE(std::hypot(a[0] + 3.0, a[1] + 0.5), 1e-12);
      EXPECT_LE(std::hypot(b[0] + x0, b[1] + 0.5), 10.0 * tol);
      const auto c = off_point(body, off_range_lo(body)), e = off_point(body, off_range_hi(body));
      EXPECT_LE(std::hypot(c[0] - x0, c[1] + 0.5), 10.0 * tol);
      EXPECT_LE(std::hypot(e[0] - 0.5, e[1] + 0.7), 1e-9);
    }
}

// An open quintic whose spans wind past each other, offset by about 0.3:
// its polyline at the sampling the trim asks for strays farther from the
// curve than its interval midpoints show, yet no piece that remains may lie
// nearer the curve than the distance less twice the tolerance (a point
// 0.003 nearer than the distance was once kept).
TEST_F(OpenOffsetNear, WindingQuinticKeepsNoPointNearerThanItsPolylineShows) {
  std::vector<double> knots{0, 0, 0, 0, 0, 0.44900831981411521, 1.3310878784921045, 2.3899531347536875,
                            2.737831570445961, 3.3891465179172471, 3.7535513610119624, 4.8945193267377638,
                            5.635806591562404};
  knots.insert(knots.end(), 5, 6.1376277799858485);
  std::vector<double> poles{-0.8602285309384754,  0.38858536598552673,  0, -0.64344254734190898, -0.57513917316679908, 0,
                            -0.055796353701583867, -0.74522303068051521, 0, -0.077597559801891203, -0.91732590840814787, 0,
                            -0.87055093160700514, -0.13249086668446397, 0, -0.59793117615117519, 0.36956520305082896,  0,
                            0.99816685021861162,  0.73158369181899618,  0, -0.47725741015214429, -0.18213059897864925, 0,
                            -0.16492889554337575, -0.48993394800667622, 0, 0.7491650808959287,   -0.78007901815403724, 0,
                            -0.56400697761596852, -0.20072954816330479, 0, -0.24944474259691429, 0.86595973760411815,  0,
                            0.67380581968507336,  0.19672973429707219,  0};
  TRVbsp_curve cv = plane_record(5, knots, poles);
  const double d = 0.2998534102544026, tol = 0.001;
  for (int code2 : {1, 2}) {
    OffResult r;
    ASSERT_EQ(offset_at(cv, d, 1, 0, code2, tol, &r), 0) << code2;
    ASSERT_NE(r.cv, nullptr);
    std::vector<const TRVbsp_curve *> pieces{r.cv};
    for (int i = 0; i < r.num; ++i)
      if (!r.loops[i]->phy_closed) pieces.push_back(r.loops[i]);
    for (const TRVbsp_curve *c : pieces)
      EXPECT_GE(off_dist_range(*c, cv, 60).first, d - 2.0 * tol - 1e-9) << code2;
  }
}

// The offset points of the ends of an open curve: its end points moved by
// the distance along their normals, to the side the call offsets to.
std::array<std::array<double, 3>, 2> end_offset_points(const TRVbsp_curve &cv, double d, int right) {
  const double side = (right ? 1.0 : -1.0) * (d < 0.0 ? -1.0 : 1.0), ad = std::fabs(d);
  std::array<std::array<double, 3>, 2> out{};
  const double ends[2] = {cv.knots[cv.order - 1], cv.knots[cv.num_poles]};
  for (int e = 0; e < 2; ++e) {
    double ev[2][3];
    BSrc rc = 0;
    BScveval(&cv, ends[e], 1, ev, &rc);
    const double len = std::hypot(ev[1][0], ev[1][1]);
    out[e] = {ev[0][0] + side * ad * ev[1][1] / len, ev[0][1] - side * ad * ev[1][0] / len, 0.0};
  }
  return out;
}

// Open curves whose offsets reach the distance only in short pieces at
// their ends (3.8 tolerances at the start of a polyline's offset into its
// bend; 18 tolerances at the end of a rational cubic's with a cusp): such a
// piece runs from the offset's own end and is kept, however short, where a
// piece that short between two near stretches is a speck. The piece at the
// cubic's start, 5 tolerances long, lies within the tolerance of the
// distance but never reaches it: it only grazes the distance and goes. Each
// piece kept starts or ends at its curve end's offset point, no sample of it
// lies nearer the curve than the distance less twice the tolerance, and
// every point at the distance from the whole curve lies within the
// tolerance of a piece.
TEST_F(OpenOffsetNear, PiecesAtTheOffsetsEndsAreKeptHoweverShort) {
  const struct {
    const char *name;
    bool at_start, at_end;
  } cases[] = {{"offset-open-end-piece-polyline.txt", true, false},
               {"offset-open-end-pieces-rational-cubic.txt", false, true}};
  for (const auto &c : cases) {
    OffsetRecord rec;
    ASSERT_TRUE(read_offset_record(offset_record_path(c.name), &rec)) << c.name;
    TRVbsp_curve cv = open_record_curve(rec);
    if (rec.rational) {
      cv.rational = 1;
      cv.weights = rec.weights.data();
    }
    OffResult r;
    ASSERT_EQ(offset_at(cv, rec.d, rec.right, rec.code1, rec.code2, rec.tol, &r), 0) << c.name;
    ASSERT_NE(r.cv, nullptr);
    std::vector<const TRVbsp_curve *> pieces{r.cv};
    for (int i = 0; i < r.num; ++i) pieces.push_back(r.loops[i]);
    ASSERT_EQ(pieces.size(), static_cast<size_t>(c.at_start) + c.at_end) << c.name;
    const double ad = std::fabs(rec.d);
    for (const TRVbsp_curve *p : pieces) {
      EXPECT_FALSE(p->phy_closed) << c.name;
      EXPECT_GE(off_dist_range(*p, cv, 60).first, ad - 2.0 * rec.tol - 1e-9 * ad) << c.name;
    }
    // The pieces' ends at the curve's end offset points.
    const auto ends = end_offset_points(cv, rec.d, rec.right);
    auto reaches = [&](const std::array<double, 3> &q, bool start) {
      double best = HUGE_VAL;
      for (const TRVbsp_curve *p : pieces) {
        const auto e = off_point(*p, start ? off_range_lo(*p) : off_range_hi(*p));
        best = std::min(best, std::hypot(e[0] - q[0], e[1] - q[1]));
      }
      return best;
    };
    if (c.at_start) EXPECT_LE(reaches(ends[0], true), 1e-9 * ad) << c.name;
    if (c.at_end) EXPECT_LE(reaches(ends[1], false), 1e-9 * ad) << c.name;
    // Every point at the distance lies within the tolerance of a piece.
    std::vector<DenseCurve> dense;
    for (const TRVbsp_curve *p : pieces) dense.emplace_back(*p, 8);
    double far = 0.0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      double over = 0.0, piece_far = 0.0;
      // Points nearer another piece are that piece's to hold.
      check_offset(cv, *pieces[i], rec.d, rec.right, rec.tol, &over, &piece_far, [&](const std::array<double, 3> &q) {
        const double mine = dense[i].dist(q);
        for (size_t j = 0; j < dense.size(); ++j)
          if (j != i && dense[j].dist(q) < mine) return false;
        return true;
      });
      far = std::max(far, piece_far);
    }
    EXPECT_LE(far, rec.tol) << c.name;
  }
}

// Recorded curves whose offset runs, inside one long span, through the band
// about another part of the curve (its start or end) between the span's own
// samples: no point of any piece may lie nearer the curve than the distance
// less the slack the trim allows (twice the tolerance or dist_tol, the
// larger), judged by dense samples of the pieces against dense samples of
// the curve.
TEST_F(OpenOffsetNear, LongSpansThroughTheBandAboutAnotherPartAreCut) {
  for (const char *name : {"offset-open-long-span-past-curve-start.txt", "offset-open-polyline-leg-past-curve-end.txt"}) {
    OffsetRecord rec;
    ASSERT_TRUE(read_offset_record(offset_record_path(name), &rec)) << name;
    TRVbsp_curve cv = record_curve(rec);
    OffResult r;
    ASSERT_EQ(offset_at(cv, rec.d, rec.right, rec.code1, rec.code2, rec.tol, &r), 0) << name;
    ASSERT_NE(r.cv, nullptr) << name;
    std::vector<const TRVbsp_curve *> pieces{r.cv};
    for (int i = 0; i < r.num; ++i)
      if (!r.loops[i]->phy_closed) pieces.push_back(r.loops[i]);
    const double ad = std::fabs(rec.d), slack = std::max(2.0 * rec.tol, BSparameters[BSTOLDIST]);
    const DenseCurve base(cv, 200);
    double least = HUGE_VAL;
    for (const TRVbsp_curve *p : pieces) {
      const DenseCurve dense(*p, 64);
      for (size_t i = 0; i < dense.us.size(); ++i)
        least = std::min(least, base.dist({dense.xy[2 * i], dense.xy[2 * i + 1], 0.0}, ad - slack));
    }
    EXPECT_GE(least, ad - slack - 1e-9 * ad) << name << ": " << (ad - least) / rec.tol << " tolerances inside";
  }
}

}  // namespace

// The judge itself: a corner at (1, 0) whose pole repeats (order 2: a span
// shrunk to a point; order 3: a leg of zero length before the corner) takes
// its legs to the poles apart from it, so that a result cut straight across
// the corner (the legs' offsets joined by a chord instead of the arc about
// the corner) is found 0.1 (1 - cos 45°) from the arc's middle. Normals of
// the zero-length leg would leave the arc out, and the chord would pass.
TEST_F(OpenOffsetNear, JudgeFindsAChordAcrossACornerOfEqualPoles) {
  struct Row {
    const char *name;
    int order;
    std::vector<double> knots, poles;
  };
  const std::vector<Row> rows = {
      {"order 2", 2, {0, 0, 1, 2, 3, 3}, {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0}},
      {"order 3", 3, {0, 0, 0, 1, 2, 2, 3, 3, 3}, {0, 0, 0, 0.5, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0.5, 0, 1, 1, 0}},
  };
  // To the right of the walker at 0.1: below the first leg, right of the
  // second; the chord joins (1, -0.1) and (1.1, 0).
  std::vector<double> cknots{0, 0, 1, 2, 3, 3}, cpoles{0, -0.1, 0, 1, -0.1, 0, 1.1, 0, 0, 1.1, 1, 0};
  TRVbsp_curve chord = plane_record(2, cknots, cpoles);
  // The offset rounded by hand: the arc as a polygon of 64 legs.
  std::vector<double> rknots{0, 0, 1}, rpoles{0, -0.1, 0, 1, -0.1, 0};
  for (int j = 1; j <= 64; ++j) {
    const double t = -0.5 * kPi + 0.5 * kPi * j / 64.0;
    rpoles.insert(rpoles.end(), {1 + 0.1 * std::cos(t), 0.1 * std::sin(t), 0.0});
    rknots.push_back(1 + j / 64.0);
  }
  rpoles.insert(rpoles.end(), {1.1, 1, 0});
  rknots.insert(rknots.end(), {3, 3});
  TRVbsp_curve round = plane_record(2, rknots, rpoles);
  for (Row row : rows) {
    TRVbsp_curve cv = plane_record(row.order, row.knots, row.poles);
    double over = 0.0, far = 0.0;
    check_offset(cv, chord, 0.1, 1, 1e-6, &over, &far);
    EXPECT_NEAR(far, 0.1 * (1.0 - std::sqrt(0.5)), 2e-3) << row.name;
    EXPECT_LE(over, 1e-6) << row.name;
    check_offset(cv, round, 0.1, 1, 1e-4, &over, &far);
    EXPECT_LE(far, 1e-4) << row.name;
  }
  // A corner with no pole apart from it on one side cannot be judged.
  std::vector<double> sknots{0, 0, 1, 2, 2}, spoles{0, 0, 0, 1, 0, 0, 1, 0, 0};
  TRVbsp_curve stub = plane_record(2, sknots, spoles);
  double over = 0.0, far = 0.0;
  check_offset(stub, chord, 0.1, 1, 1e-6, &over, &far);
  EXPECT_EQ(far, HUGE_VAL);
}
