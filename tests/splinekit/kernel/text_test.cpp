/*
 * Checks the text form of curve and surface records, both what the writers produce and what the
 * readers accept or refuse. Typically a test builds a small valid Curve or Surface, writes it to a
 * temporary stream, swaps a piece of the text and compares the result code of reading it back. The
 * read helpers free the record unless the caller asks to keep it. Further tests drive the number
 * and hex-byte readers directly, and the functions that ask on stdin for a file name.
 */
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "kernel_fixture.h"
#include "tests/support/decimal_comma.h"

namespace {

using TextForm = KernelTest;

// A stream holding the given text, positioned at its start.
FILE *stream_of(const std::string &text) {
  // The caller closes the stream; a file from tmpfile disappears when it is closed.
  FILE *fp = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), fp);
  std::rewind(fp);
  return fp;
}

// Rewinds first, so it returns the whole content wherever the stream stood, and leaves the stream
// open at its end.
std::string text_of(FILE *fp) {
  std::rewind(fp);
  std::string out;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, got);
  return out;
}

// A record with caller-owned arrays.
struct Curve {
  // The record points into these vectors, so they must not be resized after construction; the
  // tests assign only lists of the same length. A copied Curve would still point at the arrays of
  // the one it came from.
  std::vector<double> poles, knots, weights, bdrys;
  TRVbsp_curve cv{};
  // bdrys has room for two boundaries of two doubles each but is not attached; a test that wants
  // boundaries sets the pointer and the count itself.
  Curve(int order, int n, bool rational) : poles(3 * n), knots(n + order), weights(n), bdrys(4) {
    cv.order = static_cast<TRVshort>(order);
    cv.num_poles = n;
    cv.num_knots = n + order;
    cv.poles = poles.data();
    cv.knots = knots.data();
    cv.non_uniform = 1;
    for (int i = 0; i < order; ++i) knots[i] = 0.0;
    // The inner knots are evenly spaced between order zeros and order ones: order 4 with 7 poles
    // gives 1/4, 2/4 and 3/4.
    for (int i = order; i < n; ++i) knots[i] = static_cast<double>(i - order + 1) / (n - order + 1);
    for (int i = n; i < n + order; ++i) knots[i] = 1.0;
    for (int i = 0; i < n; ++i) {
      // Weights cycle through 1, 1.25 and 1.5, which decimal text carries exactly. Poles are
      // stored already multiplied by their weight: pole 1 has x = 4/3 * 1.25.
      const double w = rational ? 1.0 + 0.25 * (i % 3) : 1.0;
      weights[i] = w;
      poles[3 * i] = (i + 1.0 / 3.0) * w;
      poles[3 * i + 1] = std::sin(i) * w;
      poles[3 * i + 2] = -0.1 * i * w;
    }
    if (rational) {
      cv.rational = 1;
      cv.weights = weights.data();
    }
  }
};

// Option 0 gives the plain form the reader accepts, option 1 the annotated one. A failed write
// marks the test as failed but still returns whatever text was written.
std::string write_curve(const TRVbsp_curve &cv, int option = 0) {
  FILE *fp = std::tmpfile();
  EXPECT_TRUE(BSwrbscvwhx(fp, "test curve", &cv, static_cast<TRVshort>(option), 0));
  std::string text = text_of(fp);
  std::fclose(fp);
  return text;
}

// Reads a curve from text; returns rc and frees the record.
BSrc read_curve_rc(const std::string &text, TRVbsp_curve **keep = nullptr) {
  FILE *fp = stream_of(text);
  TRVbsp_curve *cv = nullptr;
  // A value the reader should not return, so a result code that was never set shows up.
  BSrc rc = 12345;
  BSreadcv(fp, &cv, &rc);
  std::fclose(fp);
  // The reader hands back a record even when it fails, so there is something to free in either
  // case.
  EXPECT_NE(cv, nullptr);
  if (keep) {
    *keep = cv;
  } else {
    // Freeing reports into its own variable, because rc still has to carry the reader's result to
    // the caller.
    BSrc frc;
    BSfreecv(&frc, cv);
  }
  return rc;
}

// Follows the same ownership rule as read_curve_rc: with keep the caller must free the record,
// whatever the result code.
BSrc read_surface_rc(const std::string &text, TRVbsp_surface **keep = nullptr) {
  FILE *fp = stream_of(text);
  TRVbsp_surface *sf = nullptr;
  BSrc rc = 12345;
  BSreadsf(fp, &sf, &rc);
  std::fclose(fp);
  EXPECT_NE(sf, nullptr);
  if (keep) {
    *keep = sf;
  } else {
    BSrc frc;
    BSfreesf(&frc, sf);
  }
  return rc;
}

// Changes the first occurrence only, which matters for values such as zero that appear several
// times. If the text is absent the assertion leaves just this function, and the calling test goes
// on with the text unchanged.
void replace(std::string &text, const std::string &from, const std::string &to) {
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

TEST_F(TextForm, PlainCurveLayout) {
  Curve c(2, 2, false);
  c.cv.num_boundaries = 1;
  c.cv.bdrys = c.bdrys.data();
  c.bdrys[0] = 0.25;
  c.bdrys[1] = 0.5;
  c.poles = {1, 2, 3, 4, 5, 6};
  // Each number stands on its own line, with an empty line between the two poles.
  EXPECT_EQ(write_curve(c.cv),
            "BScurve\norder 2\nperiodic 0\nnon_uniform 1\nnum_poles 2\n"
            " 1.000000000000000e+00\n 2.000000000000000e+00\n 3.000000000000000e+00\n"
            "\n 4.000000000000000e+00\n 5.000000000000000e+00\n 6.000000000000000e+00\n"
            "rational 0\nnum_knots 4\n"
            " 0.000000000000000e+00\n 0.000000000000000e+00\n 1.000000000000000e+00\n 1.000000000000000e+00\n"
            "planar 0\nphy_closed 0\nnum_boundaries 1\n 2.500000000000000e-01\n 5.000000000000000e-01\n");
}

// A calling program's decimal-comma locale changes neither the text written
// nor the numbers read back.
TEST_F(TextForm, NumbersKeepTheirPointUnderADecimalCommaLocale) {
  Curve c(2, 2, false);
  c.poles = {1.5, 2, 3, 4, 5, 6.25};
  // Stays in force until the end of the test, so it covers the writing as well as the reading.
  quandor::test::DecimalCommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no German locale is installed";
  const std::string text = write_curve(c.cv);
  EXPECT_NE(text.find(" 1.500000000000000e+00\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(','), std::string::npos) << text;
  TRVbsp_curve *back = nullptr;
  ASSERT_EQ(read_curve_rc(text, &back), 0);
  // 1.5 and 6.25 are exact in binary and in 16 digits, so they can be compared without a
  // tolerance.
  EXPECT_EQ(back->poles[0], 1.5);
  EXPECT_EQ(back->poles[5], 6.25);
  BSrc rc;
  BSfreecv(&rc, back);
}

TEST_F(TextForm, RationalCurveRoundTrip) {
  Curve c(4, 7, true);
  c.cv.num_boundaries = 2;
  c.cv.bdrys = c.bdrys.data();
  c.cv.planar = 1;
  c.cv.periodic = 1;
  TRVbsp_curve *back = nullptr;
  ASSERT_EQ(read_curve_rc(write_curve(c.cv), &back), 0);
  EXPECT_EQ(back->order, 4);
  EXPECT_EQ(back->num_poles, 7);
  EXPECT_EQ(back->num_knots, 11);
  EXPECT_EQ(back->rational, 1);
  EXPECT_EQ(back->planar, 1);
  EXPECT_EQ(back->periodic, 1);
  // The text holds two boundaries, but the reader does not keep them in the record.
  EXPECT_EQ(back->num_boundaries, 0);
  EXPECT_EQ(back->bdrys, nullptr);
  // Poles pass through 16-digit text and may lose their last bits, hence a tolerance relative to
  // their size.
  for (int i = 0; i < 21; ++i) EXPECT_NEAR(back->poles[i], c.poles[i], 1e-14 * (1 + std::fabs(c.poles[i])));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(back->weights[i], c.weights[i]);
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(back->knots[i], c.knots[i], 1e-15);
  BSrc rc;
  BSfreecv(&rc, back);
}

TEST_F(TextForm, WithoutUnweightedBlockPolesAreMultiplied) {
  Curve c(3, 3, true);
  std::string text = write_curve(c.cv);
  const auto from = text.find("unweighted poles\n");
  const auto to = text.find("rational 1\n");
  ASSERT_NE(from, std::string::npos);
  // Put the unweighted poles where the stored ones were.
  std::string head = text.substr(0, text.find("num_poles 3\n") + 12);
  // 17 is the length of "unweighted poles\n", and the 12 above that of "num_poles 3\n". With the
  // stored poles and the block's heading gone, the reader must multiply by the weights to arrive
  // at the original poles.
  std::string unweighted = text.substr(from + 17, to - from - 17);
  std::string rewritten = head + unweighted + text.substr(to);
  TRVbsp_curve *back = nullptr;
  ASSERT_EQ(read_curve_rc(rewritten, &back), 0);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(back->poles[i], c.poles[i], 1e-14 * (1 + std::fabs(c.poles[i])));
  BSrc rc;
  BSfreecv(&rc, back);
}

TEST_F(TextForm, AnnotatedFormLayoutAndRefusal) {
  Curve c(2, 2, true);
  const std::string text = write_curve(c.cv, 1);
  // rfind with position 0 tests that the text begins with this string.
  EXPECT_EQ(text.rfind("\n\n\"test curve\":\nBScurve\norder 2\nperiodic FALSE\n", 0), 0u);
  EXPECT_NE(text.find("pole[0] ( "), std::string::npos);
  EXPECT_NE(text.find(")\npole[1] ( "), std::string::npos);
  EXPECT_NE(text.find(")unweighted poles\n"), std::string::npos);
  EXPECT_NE(text.find(")rational TRUE\nweight[0] 1.0"), std::string::npos);
  EXPECT_NE(text.find("knot[3] 1.0"), std::string::npos);
  EXPECT_NE(text.find("\n\nEnd of curve \"test curve\"\n"), std::string::npos);
  // The annotated form cannot be read back: here periodic is a word instead of a number, and the
  // values carry labels.
  EXPECT_EQ(read_curve_rc(text), BSNOSOLUTION);
  Curve plain(2, 2, false);
  EXPECT_NE(write_curve(plain.cv, 1).find(")rational FALSE\n"), std::string::npos);
}

TEST_F(TextForm, WriterRefusals) {
  Curve c(2, 3, false);
  c.cv.order = 1;
  EXPECT_FALSE(BSwrbscvwhx(nullptr, "", &c.cv, 0, 0));
  c.cv.order = 4;  // above the pole count
  EXPECT_FALSE(BSwrbscvwhx(nullptr, "", &c.cv, 0, 0));
  c.cv.order = 2;
  // Three poles of order 2 need 5 knots, so a count of 4 is refused.
  c.cv.num_knots = 4;
  EXPECT_FALSE(BSwrbscvwhx(nullptr, "", &c.cv, 0, 0));
  c.cv.num_knots = 5;
  // The flag is set while the weights pointer is still null; further down the same is done with a
  // boundary count that has no array.
  c.cv.rational = 1;
  EXPECT_FALSE(BSwrbscvwhx(nullptr, "", &c.cv, 0, 0));
  c.cv.rational = 0;
  c.cv.num_boundaries = 2;
  EXPECT_FALSE(BSwrbscvwhx(nullptr, "", &c.cv, 0, 0));
  EXPECT_FALSE(BSwrbscvwhx(nullptr, "", nullptr, 0, 0));
}

TEST_F(TextForm, OrdersOutsideTheSupportedRange) {
  Curve c(2, 3, false);
  std::string text = write_curve(c.cv);
  std::string one = text;
  replace(one, "order 2\n", "order 1\n");
  // Three poles of order 1 take 4 knots, so one knot value goes along with the count. The order is
  // then the only thing left to refuse.
  replace(one, "num_knots 5\n 0.000000000000000e+00\n", "num_knots 4\n");
  TRVbsp_curve *back = nullptr;
  EXPECT_EQ(read_curve_rc(one, &back), BSOUTOFDESN);
  EXPECT_EQ(back->num_knots, 4);  // read completely
  EXPECT_NE(back->knots, nullptr);
  BSrc rc;
  BSfreecv(&rc, back);

  // The writer accepts order 17 while the reader refuses it, though only after reading the arrays.
  Curve c17(17, 17, false);
  EXPECT_EQ(read_curve_rc(write_curve(c17.cv), &back), BSOUTOFDESN);
  EXPECT_NE(back->knots, nullptr);
  BSfreecv(&rc, back);

  std::string big = text;
  replace(big, "order 2\n", "order 1001\n");
  EXPECT_EQ(read_curve_rc(big, &back), BSOUTOFDESN);
  EXPECT_EQ(back->poles, nullptr);  // stopped at once
  BSfreecv(&rc, back);
  // More than one entry may have been logged on the way; the last one comes from BSreadcv.
  ASSERT_GE(BSerrcount, 1);
  EXPECT_EQ(log_name(BSerrcount - 1), "BSreadcv");
}

TEST_F(TextForm, AllPolesAreWrittenAndTooManyAreRefusedOnReading) {
  Curve c(2, 10001, false);
  const std::string text = write_curve(c.cv);
  // 10001 poles of three lines each, all of them present.
  std::istringstream in(text);
  std::string line;
  int numbers = 0;
  bool in_poles = false;
  // The headings switch counting on and off and are not counted themselves; the empty lines
  // between poles are passed over.
  while (std::getline(in, line)) {
    if (line.rfind("num_poles", 0) == 0) in_poles = true;
    else if (line.rfind("rational", 0) == 0) in_poles = false;
    else if (in_poles && !line.empty()) ++numbers;
  }
  EXPECT_EQ(numbers, 3 * 10001);
  EXPECT_NE(text.find("num_knots 10003\n"), std::string::npos);
  EXPECT_EQ(read_curve_rc(text), BSTOOMANYPOLES);

  // 10000 poles are read and 10001 refused, which pins the limit from both sides.
  Curve fits(2, 10000, false);
  TRVbsp_curve *back = nullptr;
  ASSERT_EQ(read_curve_rc(write_curve(fits.cv), &back), 0);
  // The value is about 9999.33, where 16 digits leave a rounding error of up to 5e-13, so the
  // tolerance is wider than for small poles.
  EXPECT_NEAR(back->poles[3 * 9999], fits.poles[3 * 9999], 1e-10);
  BSrc rc;
  BSfreecv(&rc, back);
}

TEST_F(TextForm, WrongRecordKind) {
  Curve c(2, 2, false);
  EXPECT_EQ(read_surface_rc(write_curve(c.cv)), BSNOSOLUTION);
}

struct Surface {
  // As in Curve, the record and its boundaries point into these vectors, so their sizes must stay
  // as constructed.
  std::vector<double> poles, uk, vk, weights, b0, b1;
  TRVbsp_bdry_pts bd[2]{};
  TRVbsp_surface sf{};
  Surface(int uo, int vo, int nu, int nv, bool rational) : poles(3 * nu * nv), uk(nu + uo), vk(nv + vo), weights(nu * nv) {
    sf.u_order = static_cast<TRVshort>(uo);
    sf.v_order = static_cast<TRVshort>(vo);
    sf.u_num_poles = nu;
    sf.v_num_poles = nv;
    sf.u_num_knots = nu + uo;
    sf.v_num_knots = nv + vo;
    sf.poles = poles.data();
    sf.u_knots = uk.data();
    sf.v_knots = vk.data();
    sf.on_off = 1;
    // Clamped like the knots of Curve: uo zeros, evenly spaced inner values, then uo ones.
    for (int i = 0; i < nu + uo; ++i) uk[i] = i < uo ? 0.0 : (i >= nu ? 1.0 : double(i - uo + 1) / (nu - uo + 1));
    for (int i = 0; i < nv + vo; ++i) vk[i] = i < vo ? 0.0 : (i >= nv ? 1.0 : double(i - vo + 1) / (nv - vo + 1));
    for (int k = 0; k < nu * nv; ++k) {
      const double w = rational ? 0.5 + 0.125 * (k % 4) : 1.0;
      weights[k] = w;
      // The u index runs fastest: pole k lies at column k % nu and row k / nu, and is stored
      // multiplied by its weight.
      poles[3 * k] = (k % nu) * w;
      poles[3 * k + 1] = (k / nu) * w;
      poles[3 * k + 2] = std::cos(k) * w;
    }
    if (rational) {
      sf.rational = 1;
      sf.weights = weights.data();
    }
    b0 = {0.1, 0.1, 0.9, 0.1, 0.5, 0.9};
    b1 = {0.2, 0.2};
    bd[0] = {3, b0.data()};
    bd[1] = {1, b1.data()};
    // Two boundaries, of 3 points and 1 point, are attached to every Surface; a test that wants
    // none has to clear the count.
    sf.num_boundaries = 2;
    sf.bdrys = bd;
  }
};

std::string write_surface(const TRVbsp_surface &sf, int option = 0) {
  FILE *fp = std::tmpfile();
  EXPECT_TRUE(BSwrbssfwhx(fp, "s", &sf, static_cast<TRVshort>(option), 0));
  std::string text = text_of(fp);
  std::fclose(fp);
  return text;
}

TEST_F(TextForm, SurfaceRoundTrip) {
  Surface s(3, 2, 4, 3, true);
  const std::string text = write_surface(s.sf);
  EXPECT_NE(text.find("boundary 0 num_points 3\n"), std::string::npos);
  EXPECT_NE(text.find("boundary 1 num_points 1\n"), std::string::npos);
  TRVbsp_surface *back = nullptr;
  ASSERT_EQ(read_surface_rc(text, &back), 0);
  EXPECT_EQ(back->u_order, 3);
  EXPECT_EQ(back->v_num_poles, 3);
  // The boundaries in the text have to be well formed, as SurfaceCountsAreChecked shows, but they
  // are not kept in the record.
  EXPECT_EQ(back->num_boundaries, 0);
  EXPECT_EQ(back->on_off, 1);
  // 4 * 3 poles of three coordinates make 36 values.
  for (int i = 0; i < 36; ++i) EXPECT_NEAR(back->poles[i], s.poles[i], 1e-14 * (1 + std::fabs(s.poles[i])));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(back->weights[i], s.weights[i]);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(back->v_knots[i], s.vk[i]);
  BSrc rc;
  BSfreesf(&rc, back);
  // And a curve reader finds no "order" in it.
  EXPECT_EQ(read_curve_rc(text), BSNOSOLUTION);
  const std::string annotated = write_surface(s.sf, 1);
  EXPECT_NE(annotated.find("boundary[1] ( "), std::string::npos);
  EXPECT_NE(annotated.find("End of surface \"s\""), std::string::npos);
}

TEST_F(TextForm, SurfaceCountsAreChecked) {
  Surface s(2, 2, 2, 2, false);
  const std::string text = write_surface(s.sf);
  // The knot count must equal poles plus order, here 2 + 2 = 4, so 5 is refused. The two largest
  // pole counts fit 32 bits singly but their product does not, and must still be reported as too
  // many poles. Repeating boundary 0 breaks the numbering, and a count of 3 announces a boundary
  // that never comes.
  struct Case {
    const char *from, *to;
    BSrc rc;
  } cases[] = {
      {"u_order 2\n", "u_order 17\n", BSOUTOFDESN},
      {"v_order 2\n", "v_order 1\n", BSOUTOFDESN},
      {"u_num_poles 2\n", "u_num_poles 1\n", BSOUTOFDESN},
      {"u_num_poles 2\nv_num_poles 2\n", "u_num_poles 1001\nv_num_poles 1000\n", BSTOOMANYPOLES},
      {"u_num_poles 2\nv_num_poles 2\n", "u_num_poles 2147483647\nv_num_poles 2147483647\n", BSTOOMANYPOLES},
      {"u_num_knots 4\n", "u_num_knots 5\n", BSNOSOLUTION},
      {"boundary 1 num_points", "boundary 0 num_points", BSNOSOLUTION},
      {"u_periodic 0", "u_periodic TRUE", BSNOSOLUTION},
      {"num_boundaries 2", "num_boundaries 3", BSNOSOLUTION},
  };
  for (const Case &c : cases) {
    std::string broken = text;
    replace(broken, c.from, c.to);
    // The replacement text is printed on failure, since it tells the cases apart.
    EXPECT_EQ(read_surface_rc(broken), c.rc) << c.to;
  }
}

TEST_F(TextForm, CurveBrokenInputs) {
  Curve c(3, 4, true);
  const std::string text = write_curve(c.cv);
  // The code depends on how a count is wrong. 2147483647 poles is a readable number over the limit
  // and gives BSTOOMANYPOLES, while 99999999999999 gives BSNOSOLUTION. Likewise order 70000 is
  // BSNOSOLUTION, though order 1001 elsewhere gives BSOUTOFDESN. The weight 0.0009 is too small,
  // whereas ExtremeValuesReadBackAsWritten has 0.001 accepted.
  struct Case {
    const char *from, *to;
    BSrc rc;
  } cases[] = {
      {"periodic 0", "periodic TRUE", BSNOSOLUTION},
      {"periodic 0", "periodik 0", BSNOSOLUTION},
      {"num_poles 4", "num_poles 2", BSNOSOLUTION},
      {"num_poles 4", "num_poles -7", BSNOSOLUTION},
      {"num_poles 4", "num_poles 99999999999999", BSNOSOLUTION},
      {"num_poles 4", "num_poles 2147483647", BSTOOMANYPOLES},
      {"num_knots 7", "num_knots 8", BSNOSOLUTION},
      {"num_knots 7", "num_knots -2147483648", BSNOSOLUTION},
      {"unweighted poles", "weighted poles", BSNOSOLUTION},
      {"rational 1\n 1.000", "rational 1\n 0.0009", BSWEIGHTTOOSMALL},
      {"rational 1\n 1.000", "rational 1\n nan", BSNOSOLUTION},
      {" 0.000000000000000e+00\n", " inf\n", BSNOSOLUTION},
      {" 0.000000000000000e+00\n", " zero\n", BSNOSOLUTION},
      {"order 3", "order 70000", BSNOSOLUTION},
      {"num_boundaries 0", "num_boundaries 2", BSNOSOLUTION},
  };
  for (const Case &k : cases) {
    std::string broken = text;
    replace(broken, k.from, k.to);
    EXPECT_EQ(read_curve_rc(broken), k.rc) << k.to;
  }
  // A word longer than any buffer fails cleanly instead of being cut.
  std::string long_word = text;
  replace(long_word, "periodic 0", "periodic " + std::string(5000, '1'));
  EXPECT_EQ(read_curve_rc(long_word), BSNOSOLUTION);
  std::string long_number = text;
  // The value would be an ordinary 0.555...; it is refused for its length alone.
  replace(long_number, " 0.000000000000000e+00\n", " 0." + std::string(2000, '5') + "\n");
  EXPECT_EQ(read_curve_rc(long_number), BSNOSOLUTION);
}

// Records the writers could not write back or the evaluators could not use:
// poles that overflow when multiplied by their weights, decreasing knots.
TEST_F(TextForm, OverflowingPolesAndDecreasingKnotsAreRefused) {
  Curve c(3, 4, true);
  const std::string text = write_curve(c.cv);
  // Without the unweighted block the reader multiplies the poles itself.
  const auto from = text.find("unweighted poles\n");
  const auto to = text.find("rational 1\n");
  ASSERT_NE(from, std::string::npos);
  std::string head = text.substr(0, text.find("num_poles 4\n") + 12);
  std::string unweighted = text.substr(from + 17, to - from - 17);
  std::string multiplied = head + unweighted + text.substr(to);
  // Confirms that the rearranged text reads well before anything in it is changed, so the refusals
  // below come from the replaced pole.
  ASSERT_EQ(read_curve_rc(multiplied), 0);
  std::string huge = multiplied;
  // 1.333... is x of pole 1. Multiplied by its weight, 1.7e308 * 1.25 = 2.125e308, which is beyond
  // the largest double of about 1.798e308.
  replace(huge, " 1.333333333333333e+00\n", " 1.700000000000000e+308\n");  // weight 1.25
  EXPECT_EQ(read_curve_rc(huge), BSNOSOLUTION);
  std::string huge_negative = multiplied;
  replace(huge_negative, " 1.333333333333333e+00\n", " -1.700000000000000e+308\n");
  EXPECT_EQ(read_curve_rc(huge_negative), BSNOSOLUTION);
  // The largest pole that stays finite is accepted.
  std::string largest = multiplied;
  // 1.4e308 * 1.25 = 1.75e308 still fits.
  replace(largest, " 1.333333333333333e+00\n", " 1.400000000000000e+308\n");
  EXPECT_EQ(read_curve_rc(largest), 0);

  // The knots are 0 0 0 0.5 1 1 1. A first knot of 9 exceeds its successor, 2 exceeds the 1 after
  // it, and -0.5 falls below the 0 before it.
  struct Case {
    const char *from, *to;
  } knots[] = {
      {"num_knots 7\n 0.000000000000000e+00", "num_knots 7\n 9.000000000000000e+00"},
      {" 5.000000000000000e-01\n", " 2.000000000000000e+00\n"},
      {" 5.000000000000000e-01\n", " -5.000000000000000e-01\n"},
  };
  for (const Case &k : knots) {
    std::string broken = text;
    replace(broken, k.from, k.to);
    EXPECT_EQ(read_curve_rc(broken), BSNOSOLUTION) << k.to;
  }
  // Equal neighbours are fine (a knot of full multiplicity).
  std::string repeated = text;
  replace(repeated, " 5.000000000000000e-01\n", " 0.000000000000000e+00\n");
  EXPECT_EQ(read_curve_rc(repeated), 0);

  Surface s(2, 2, 2, 2, false);
  const std::string st = write_surface(s.sf);
  // Raising the first knot to 9 in one direction at a time shows that u and v are both tested for
  // order.
  for (const char *which : {"u_num_knots 4\n", "v_num_knots 4\n"}) {
    std::string broken = st;
    replace(broken, std::string(which) + " 0.000000000000000e+00", std::string(which) + " 9.000000000000000e+00");
    EXPECT_EQ(read_surface_rc(broken), BSNOSOLUTION) << which;
  }
}

// The writers give every number 16 significant digits, which round the
// largest double up beyond it ("1.797693134862316e+308"): whatever they
// write of a record reads back, the largest double as itself and every
// other value to the writers' precision; a number genuinely beyond the
// largest double stays refused.
constexpr double kMax = std::numeric_limits<double>::max();
// The smallest positive double, about 4.94e-324.
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// Read back as written: the boundary values exactly, others to 16 digits.
void expect_read_back(double back, double was, const std::string &what) {
  // Values at or below the smallest normal double, zero included, must match exactly: denormals
  // carry fewer significant bits, so 16 digits are enough to restore them.
  if (std::fabs(was) == kMax || std::fabs(was) <= std::numeric_limits<double>::min())
    EXPECT_EQ(back, was) << what;
  else
    EXPECT_NEAR(back, was, 1e-15 * std::fabs(was)) << what;
}

TEST_F(TextForm, ExtremeValuesReadBackAsWritten) {
  // The neighbour just below the largest double is about 1.7976931348623155e308, which 16 digits
  // round up to ...316e+308; it therefore comes back as kMax. under is written as ...315e+308 and
  // stays below it.
  const double below_max = std::nextafter(kMax, 0.0);            // written as the largest double
  const double under = 1.7976931348623150e308;                    // written below it
  const double largest_denormal = std::nextafter(std::numeric_limits<double>::min(), 0.0);
  // Poles are given as stored, that is, already weighted. With weight 0.5 the unweighted value of
  // kMax would be twice the largest double, yet the stored pole has to come back unchanged.
  struct Case {
    const char *what;
    std::vector<double> poles, knots, weights;  // weights empty: not rational
    std::vector<double> want_poles;              // empty: the poles written
  } cases[] = {
      {"poles at the largest doubles", {kMax, -kMax, 0, 1, 2, 3}, {0, 0, 1, 1}, {}, {}},
      {"poles at the smallest denormals", {kTiny, -kTiny, largest_denormal, 0, -0.0, 1}, {0, 0, 1, 1}, {}, {}},
      {"poles rounded up to the largest double",
       {below_max, -below_max, under, 1, 2, 3}, {0, 0, 1, 1}, {}, {kMax, -kMax, under, 1, 2, 3}},
      {"knots at the extremes", {0, 0, 0, 1, 1, 1}, {-kMax, -kTiny, kTiny, kMax}, {}, {}},
      {"knots rounded up to the largest double", {0, 0, 0, 1, 1, 1}, {-below_max, 0, 1, below_max}, {}, {}},
      {"weight at the largest double", {1, 2, 3, kMax, 0, -kMax}, {0, 0, 1, 1}, {kMax, 1}, {}},
      {"unweighted poles beyond the largest double", {kMax, -kMax, 1, 1, 1, 1}, {0, 0, 1, 1}, {0.5, 0.001}, {}},
      {"weights rounded up to the largest double", {1, 2, 3, 4, 5, 6}, {0, 0, 1, 1}, {below_max, 0.001}, {}},
  };
  for (const Case &c : cases) {
    // An empty weights list makes the curve non-rational, so the vector of ones built by the
    // constructor is never attached.
    Curve cv(2, 2, !c.weights.empty());
    cv.poles = c.poles;
    cv.knots = c.knots;
    if (!c.weights.empty()) cv.weights = c.weights;
    TRVbsp_curve *back = nullptr;
    const std::string text = write_curve(cv.cv);
    ASSERT_EQ(read_curve_rc(text, &back), 0) << c.what << "\n" << text;
    const std::vector<double> &want = c.want_poles.empty() ? c.poles : c.want_poles;
    for (int i = 0; i < 6; ++i) expect_read_back(back->poles[i], want[i], std::string(c.what) + " pole");
    for (int i = 0; i < 4; ++i) {
      const double k = c.knots[i];
      // A knot one step inside the largest double is expected as the largest double, with its sign
      // kept.
      expect_read_back(back->knots[i], std::fabs(k) == below_max ? std::copysign(kMax, k) : k,
                       std::string(c.what) + " knot");
    }
    for (size_t i = 0; i < c.weights.size(); ++i) {
      const double w = c.weights[i];
      expect_read_back(back->weights[i], w == below_max ? kMax : w, std::string(c.what) + " weight");
    }
    BSrc rc;
    BSfreecv(&rc, back);
  }

  // A surface with its poles, knots and weights at the extremes.
  Surface s(2, 2, 2, 2, true);
  s.poles[0] = kMax;
  s.poles[4] = -below_max;
  s.poles[8] = kTiny;
  s.uk = {-kMax, -kMax, kMax, kMax};
  // The knots must not decrease even after below_max has been rounded up, or the reader would
  // refuse them.
  s.vk = {-kTiny, 0, below_max, below_max};
  s.weights[1] = below_max;
  TRVbsp_surface *back = nullptr;
  ASSERT_EQ(read_surface_rc(write_surface(s.sf), &back), 0);
  EXPECT_EQ(back->poles[0], kMax);
  EXPECT_EQ(back->poles[4], -kMax);
  EXPECT_EQ(back->poles[8], kTiny);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(back->u_knots[i], s.uk[i]) << i;
  EXPECT_EQ(back->v_knots[0], -kTiny);
  EXPECT_EQ(back->v_knots[3], kMax);
  EXPECT_EQ(back->weights[1], kMax);
  BSrc rc;
  BSfreesf(&rc, back);
}

TEST_F(TextForm, NumbersBeyondTheLargestDouble) {
  Curve c(2, 2, false);
  const std::string text = write_curve(c.cv);
  const std::string first_pole = " 3.333333333333333e-01\n";
  // kMax itself is about 1.7976931348623157e308. The words just above it, up to the writers'
  // 1.797693134862316e+308, would convert to infinity but are taken as kMax; a single digit
  // further, at ...3161, the word is refused.
  struct Case {
    const char *word;
    BSrc rc;
    double want;
  } cases[] = {
      {"1.797693134862316e+308", 0, kMax},  // the writers' largest double
      {"-1.797693134862316e308", 0, -kMax},
      {"179769313486231.6e294", 0, kMax},
      {"1.7976931348623159e+308", 0, kMax},
      {"1.7976931348623157e+308", 0, kMax},
      {"1.7976931348623161e+308", BSNOSOLUTION, 0},  // beyond the writers' rounding
      {"-1.79769313486232e+308", BSNOSOLUTION, 0},
      {"1e309", BSNOSOLUTION, 0},
      {"inf", BSNOSOLUTION, 0},
      {"-inf", BSNOSOLUTION, 0},
      {"4.940656458412465e-324", 0, kTiny},
      {"1e-330", 0, 0.0},  // below the smallest denormal: zero, as before
  };
  for (const Case &k : cases) {
    std::string changed = text;
    replace(changed, first_pole, std::string(" ") + k.word + "\n");
    TRVbsp_curve *back = nullptr;
    EXPECT_EQ(read_curve_rc(changed, &back), k.rc) << k.word;
    // The pole is looked at only on success; after a refusal the record exists just to be freed.
    if (k.rc == 0) EXPECT_EQ(back->poles[0], k.want) << k.word;
    BSrc rc;
    BSfreecv(&rc, back);
  }
  // BSreadd itself converts a word as it stands.
  FILE *fp = stream_of("1.797693134862316e+308");
  double d = 0;
  EXPECT_TRUE(BSreadd(fp, &d));
  // The conversion succeeds and yields infinity, so drawing such a word back to kMax is not the
  // work of BSreadd but is seen only when a record is read.
  EXPECT_TRUE(std::isinf(d));
  std::fclose(fp);
}

// A curve found by fuzzing: a pole at the largest double that is read, but
// whose written form did not read back.
TEST_F(TextForm, PoleAtTheLargestDoubleReadsBack) {
  // Several numbers share a line here, so the reader does not depend on the writer's one number
  // per line.
  const std::string found =
      "order 2\nperiodic 0\nnon_uniform 0\nnum_poles 2\n1.7976931348623157e308 0 0\n1 0 0\n"
      "rational 0\nnum_knots 4\n0 0 1 1\nplanar 0\nphy_closed 0\nnum_boundaries 0\n\n";
  TRVbsp_curve *cv = nullptr;
  ASSERT_EQ(read_curve_rc(found, &cv), 0);
  TRVbsp_curve *back = nullptr;
  ASSERT_EQ(read_curve_rc(write_curve(*cv), &back), 0);
  EXPECT_EQ(back->poles[0], kMax);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(back->poles[i], cv->poles[i]);
  BSrc rc;
  BSfreecv(&rc, back);
  BSfreecv(&rc, cv);
}

TEST_F(TextForm, EveryTruncationFailsCleanly) {
  Curve c(3, 4, true);
  const std::string text = write_curve(c.cv);
  // Up to the last knot every prefix misses something the reader needs.
  const size_t needed = text.find("planar");
  // read_curve_rc frees the record after each attempt, so arrays that were only partly read have
  // to be released as well.
  for (size_t len = 0; len < needed; ++len) EXPECT_NE(read_curve_rc(text.substr(0, len)), 0) << len;
  Surface s(2, 3, 3, 3, true);
  const std::string st = write_surface(s.sf);
  for (size_t len = 0; len < st.size() - 60; len += 7) EXPECT_NE(read_surface_rc(st.substr(0, len)), 0) << len;
}

TEST_F(TextForm, WriteHexOfOne) {
  FILE *fp = std::tmpfile();
  const double one = 1.0;
  const int n = BSwritehex(fp, &one, 8);
  // The eight bytes of 1.0 appear lowest address first, as a little-endian machine stores them,
  // without padding to two digits.
  EXPECT_EQ(text_of(fp), std::string(12, ' ') + " 0x0 0x0 0x0 0x0 0x0 0x0 0xf0 0x3f\n");
  // The result counts only the byte words, six of 4 characters and two of 5, which makes 34; the
  // 12 leading spaces and the newline are left out.
  EXPECT_EQ(n, 6 * 4 + 2 * 5);
  std::fclose(fp);
}

// A curve file in the hex variant: every number followed by its bytes.
std::string hex_curve(const char *word, const std::vector<double> &poles, const std::vector<double> &knots,
                      bool bytes_on_poles = true) {
  FILE *fp = std::tmpfile();
  // The word after HEX decides whether the bytes or the decimal text count on reading.
  std::fprintf(fp, "BScurve\nHEX %s\norder 2\nperiodic 0\nnon_uniform 0\nnum_poles %zu\n", word, poles.size() / 3);
  for (double p : poles) {
    std::fprintf(fp, " %20.15le", p);
    // BSwritehex ends the line itself, so a newline is written here only when the bytes are left
    // out.
    if (bytes_on_poles) BSwritehex(fp, &p, 8);
    else std::fputs("\n", fp);
  }
  std::fprintf(fp, "rational 0\nnum_knots %zu\n", knots.size());
  // Knots carry their bytes even when the poles do not, which gives a file that mixes both kinds
  // of line.
  for (double k : knots) {
    std::fprintf(fp, " %20.15le", k);
    BSwritehex(fp, &k, 8);
  }
  std::fputs("planar 0\nphy_closed 0\nnum_boundaries 0\n", fp);
  std::string text = text_of(fp);
  std::fclose(fp);
  return text;
}

TEST_F(TextForm, HexVariant) {
  const double third = 1.0 / 3.0;
  // Values such as 1/3 lose bits in 16 digits, so an exact match can only come from the bytes.
  const std::vector<double> poles = {third, 2 * third, 0.1, 1e-300, -7.0, third / 7};
  const std::vector<double> knots = {0, 0, 1, 1};
  TRVbsp_curve *back = nullptr;
  BSrc rc;
  // "nt": the bytes are taken, exactly.
  ASSERT_EQ(read_curve_rc(hex_curve("nt", poles, knots), &back), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back->poles[i], poles[i]);
  BSfreecv(&rc, back);
  // Any other word: the decimal text is taken and the bytes skipped.
  ASSERT_EQ(read_curve_rc(hex_curve("ieee", poles, knots), &back), 0);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(back->poles[i], poles[i], 1e-14 * std::fabs(poles[i]));
  EXPECT_EQ(back->knots[2], 1.0);
  BSfreecv(&rc, back);
  // Mode 1 with no bytes on the pole lines: the decimal text counts.
  ASSERT_EQ(read_curve_rc(hex_curve("nt", poles, knots, false), &back), 0);
  EXPECT_NEAR(back->poles[0], third, 1e-15);
  BSfreecv(&rc, back);
  // Bytes cut short.
  std::string cut = hex_curve("nt", poles, knots);
  // The first pole, 1/3, has 0x3f as its highest byte, so the cut leaves it with seven bytes out
  // of eight.
  cut = cut.substr(0, cut.find(" 0x3f"));
  EXPECT_NE(read_curve_rc(cut), 0);
}

TEST_F(TextForm, SurfaceWriterRefusals) {
  Surface s(2, 2, 2, 2, false);
  FILE *fp = std::tmpfile();
  // The unchanged surface is written first, so the refusals that follow are due to the single
  // field changed each time.
  EXPECT_TRUE(BSprintbsps(fp, "s", &s.sf, 0));
  s.sf.v_order = 1;
  EXPECT_FALSE(BSwrbssfwhx(fp, "s", &s.sf, 0, 0));
  s.sf.v_order = 3;  // above the pole count
  EXPECT_FALSE(BSwrbssfwhx(fp, "s", &s.sf, 0, 0));
  s.sf.v_order = 2;
  s.sf.u_num_knots = 5;
  EXPECT_FALSE(BSwrbssfwhx(fp, "s", &s.sf, 0, 0));
  s.sf.u_num_knots = 4;
  // The record still counts two boundaries, which now have no array.
  s.sf.bdrys = nullptr;
  EXPECT_FALSE(BSwrbssfwhx(fp, "s", &s.sf, 0, 0));
  // Clears the boundary fault, so that the missing weights are the only reason left to refuse.
  s.sf.num_boundaries = 0;
  s.sf.rational = 1;
  EXPECT_FALSE(BSwrbssfwhx(fp, "s", &s.sf, 0, 0));
  std::fclose(fp);
}

TEST_F(TextForm, BytesAreSkippedOrTaken) {
  // Mode 2: the decimal text counts and the bytes after it are skipped, so
  // the next read starts at the next number.
  const double third = 1.0 / 3.0;
  FILE *fp = std::tmpfile();
  // The text says 0.3 and the bytes say 1/3, so the value read tells which of the two was used.
  std::fprintf(fp, " 0.3");
  BSwritehex(fp, &third, 8);
  std::fputs(" 7\n", fp);
  std::rewind(fp);
  double got = 0, next = 0;
  EXPECT_TRUE(BSreadhexd(fp, 2, 1, &got));
  EXPECT_EQ(got, 0.3);
  EXPECT_TRUE(BSreadhexd(fp, 2, 1, &next));
  EXPECT_EQ(next, 7);
  // Mode 1: the word is skipped and the bytes taken.
  std::rewind(fp);
  EXPECT_TRUE(BSreadhexd(fp, 1, 1, &got));
  EXPECT_EQ(got, third);
  // No bytes follow the 7, so even mode 1 falls back on the decimal text.
  EXPECT_TRUE(BSreadhexd(fp, 1, 1, &next));
  EXPECT_EQ(next, 7);
  std::fclose(fp);
}

TEST_F(TextForm, ReadhexAndReadd) {
  FILE *fp = stream_of("junk 0x1ff 0xzz");
  unsigned char bytes[3] = {};
  // Skips the word without a 0x prefix, takes one byte and stops at 0xzz, so 1 of the 3 requested
  // bytes is reported.
  EXPECT_EQ(BSreadhex(fp, bytes, 3), 1);
  EXPECT_EQ(bytes[0], 0xFF);  // the low byte
  std::fclose(fp);
  fp = stream_of("2.5e1 17 x");
  double d = 0;
  EXPECT_TRUE(BSreadd(fp, &d));
  EXPECT_EQ(d, 25.0);
  EXPECT_TRUE(BSreadd(fp, &d));
  EXPECT_EQ(d, 17.0);
  // A word that is no number returns false and sets the value to 0, so the 17 read before does not
  // linger.
  EXPECT_FALSE(BSreadd(fp, &d));
  EXPECT_EQ(d, 0.0);
  EXPECT_FALSE(BSreadd(fp, &d));
  std::fclose(fp);
  fp = stream_of("abc\ndef");
  // Passes over the rest of the line including its newline, so the next character is the d.
  BSreadln(fp);
  EXPECT_EQ(std::fgetc(fp), 'd');
  BSreadln(fp);
  BSreadln(fp);  // at the end: nothing happens
  std::fclose(fp);
}

// Changes into a directory for the life of the object and back in the destructor, so relative file
// names given at the prompt land there even if an assertion leaves the test early.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string &dir) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : ".";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~WorkingDirectory() { (void)chdir(old_.c_str()); }

 private:
  std::string old_;
};

void set_stdin(const std::string &text) {
  const std::string path = testing::TempDir() + "bsprt_input.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before freopen opens it.
  std::ofstream(path) << text;
  // Redirects stdin for the whole process and does not restore it; each test that reads from the
  // prompt has to call this again.
  ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
}

TEST_F(TextForm, PrintToNamedFile) {
  Curve c(2, 2, false);
  WorkingDirectory wd(testing::TempDir());
  // Removes what an earlier run may have left, so the content compared below was written by this
  // call.
  std::remove("bsprt_curve.txt");
  set_stdin("bsprt_curve.txt\n");
  testing::internal::CaptureStdout();
  BSprtbspcv(&c.cv);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "file name?\n");
  std::ifstream in("bsprt_curve.txt");
  std::stringstream got;
  got << in.rdbuf();
  // The named file holds the same plain form as write_curve; the title passed there does not
  // appear in that form.
  EXPECT_EQ(got.str(), write_curve(c.cv));
  EXPECT_EQ(BSerrcount, 0);
}

TEST_F(TextForm, PrintToUnopenableFileReportsAndReturns) {
  Curve c(2, 2, false);
  Surface s(2, 2, 2, 2, false);
  // One line for each of the two calls, since both ask for a name.
  set_stdin("no/such/dir/x\nno/such/dir/y\n");
  testing::internal::CaptureStdout();
  BSprtbspcv(&c.cv);
  BSprtbspsf(&s.sf);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(BSerrcount, 2);
  EXPECT_EQ(log_name(0), "BSprtbspcv");
  EXPECT_EQ(log_name(1), "BSprtbspsf");
  EXPECT_NE(BSfile_name[0].rc, 0);
  // A refused record leaves no file behind.
  WorkingDirectory wd(testing::TempDir());
  set_stdin("bsprt_bad.txt\n");
  // An order of 1 is refused by the writer, so this reaches the case where the file name is good
  // but the record is not.
  c.cv.order = 1;
  testing::internal::CaptureStdout();
  BSprtbspcv(&c.cv);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(access("bsprt_bad.txt", F_OK), 0);
  EXPECT_EQ(BSerrcount, 3);
}

}  // namespace
