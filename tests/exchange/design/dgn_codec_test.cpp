// The DGN components against themselves and against the file's bytes:
// round trips in units of resolution, complex elements past 101 points,
// element ranges, seeds, options, refusals and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/design/dgn/dgn_format.h"
#include "exchange/design/translator.h"
#include "tests/exchange/design/design_test_support.h"

namespace {

using design_test::ReadDesign;
using design_test::WriteDesign;

// 10 units per mm times 1000 mm gives 10000 units per metre, so one unit is 0.0001 m. Rounding to
// the nearest unit can move a coordinate by at most half of that.
constexpr double kDgnUor = 1e-4;  // default units: 10 per mm, 1000 mm per m

// Unsigned bytes matter: with a signed char, 0xFF would compare as -1 and the shifts that build
// 16-bit values would carry the sign along.
std::vector<std::uint8_t> DgnBytes(const std::string& path) {
  const std::string t = design_test::ReadText(path);
  return std::vector<std::uint8_t>(t.begin(), t.end());
}

// An element header as found in the raw bytes, decoded here without the reader, so that a mistake
// shared by reader and writer can still show.
struct DgnRawElement {
  std::size_t offset;
  int type;
  int level;
  bool complex;
  std::size_t size;
};

// Walks the file from header to header until the FF FF end marker. Bytes 2 and 3 hold, low byte
// first, the number of 16-bit words after the first four bytes: 0x02FE is 766 words, so the size
// is 4 + 2 * 766 = 1536.
std::vector<DgnRawElement> DgnElements(const std::vector<std::uint8_t>& d) {
  std::vector<DgnRawElement> out;
  std::size_t at = 0;
  while (at + 4 <= d.size() && !(d[at] == 0xFF && d[at + 1] == 0xFF)) {
    const std::size_t size = 4 + 2 * static_cast<std::size_t>(d[at + 2] | (d[at + 3] << 8));
    // Byte 0 holds the level in its low six bits and the complex flag in its top bit; the type is
    // the low seven bits of byte 1.
    out.push_back({at, d[at + 1] & 0x7F, d[at] & 0x3F, (d[at] & 0x80) != 0, size});
    // The size is at least 4, so the walk always advances, and a length that runs past the end
    // simply stops the loop.
    at += size;
  }
  return out;
}

TEST(DgnCodecFormat, VaxDoublesAndMiddleEndianIntegers) {
  // VAX D has an 8-bit exponent, so 1e30 and 3.0e-38 lie towards the ends of its range, while its
  // fraction is longer than an IEEE double's and loses no digits.
  const double values[] = {0.0, 1.0, -1.0, 0.5, 123456.789, -2.5e-7, 1e30, 3.0e-38};
  for (double v : values) {
    std::uint8_t b[8];
    dgn::PutDouble(b, v);
    EXPECT_DOUBLE_EQ(dgn::GetDouble(b), v) << v;
  }
  // 1.0 in VAX D form: exponent 129, fraction 0 (0.1b x 2^1).
  std::uint8_t one[8];
  dgn::PutDouble(one, 1.0);
  // Exponent 129 shifted left by 7 is the word 0x4080, stored low byte first as 80 40.
  EXPECT_EQ(one[0], 0x80);
  EXPECT_EQ(one[1], 0x40);
  for (int k = 2; k < 8; ++k) EXPECT_EQ(one[k], 0);
  std::uint8_t i[4];
  // The high 16-bit word comes first, but each word has its low byte first: 0x0102 becomes 02 01
  // and 0x0304 becomes 04 03.
  dgn::PutInt32(i, 0x01020304);
  EXPECT_EQ(i[0], 0x02);
  EXPECT_EQ(i[1], 0x01);
  EXPECT_EQ(i[2], 0x04);
  EXPECT_EQ(i[3], 0x03);
  EXPECT_EQ(dgn::GetInt32(i), 0x01020304);
  // A negative number checks that the sign survives being split into two words.
  dgn::PutInt32(i, -5);
  EXPECT_EQ(dgn::GetInt32(i), -5);
}

TEST(DgnCodecRoundTrip, LineStringsAndShapesComeBackWithinOneUnitOfResolution) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  const std::string path = dir.File("a.dgn");
  std::vector<TranslatorElement> in;
  // Several coordinates have more digits than the file can keep, so the comparison below really
  // exercises the rounding.
  in.push_back(design_test::LineString({{1.23456, -2.5, 3.00004}, {4, 5, 6}, {-7.77777, 8, 9}}, 5, 0x020000FF));
  in.push_back(design_test::Triangle({0, 0, 0}, {10, 0, 0}, {10, 10, 1}, 7, 0x0200FF00, true));
  in.push_back(design_test::Triangle({0, 0, 0}, {10, 0, 0}, {10, 10, 1}, 63, 0x02FF0000, false));
  TranslatorElement line;
  line.type = 3;
  line.geometry = DesignLine{{1, 2, 3}, {4, 5, 6}};
  line.level = 1;
  in.push_back(line);
  const auto w = WriteDesign(kDesignKindDgn, path, in);
  ASSERT_EQ(w.create, 0) << w.error;
  ASSERT_EQ(w.write, 0) << w.error;
  ASSERT_EQ(w.close, 1) << w.error;
  const auto r = ReadDesign(kDesignKindDgn, path);
  ASSERT_EQ(r.open, 0) << r.error;
  ASSERT_EQ(r.read, 0) << r.error;
  ASSERT_EQ(r.elements.size(), 4u);
  EXPECT_EQ(r.unit_count, 1);
  // The unit names come back as two characters, so the one-letter "m" carries a trailing blank.
  EXPECT_STREQ(r.header.master_unit, "m ");
  EXPECT_STREQ(r.header.sub_unit, "mm");
  // The triangles go in as type 4 and come back as 6, because the writer turns closed records into
  // shapes; the open string and the line keep their types.
  const int types[] = {4, 6, 6, 3};
  const int levels[] = {5, 7, 63, 1};
  const ColorWord colors[] = {0x020000FF, 0x0200FF00, 0x02FF0000};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r.elements[i].type, types[i]) << i;
    EXPECT_EQ(r.elements[i].level, levels[i]) << i;
    // The plain line was given no colour, so only the first three elements are compared.
    if (i < 3) {
      EXPECT_EQ(r.elements[i].color, colors[i]) << i;
    }
  }
  const auto& a = std::get<DesignPointList>(in[0].geometry).points;
  const auto& b = std::get<DesignPointList>(r.elements[0].geometry).points;
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].x, b[i].x, kDgnUor / 2 + 1e-12);
    EXPECT_NEAR(a[i].y, b[i].y, kDgnUor / 2 + 1e-12);
    EXPECT_NEAR(a[i].z, b[i].z, kDgnUor / 2 + 1e-12);
  }
  // Rounded, not truncated: 1.23456 m is 12345.6 units, written as 12346.
  EXPECT_NEAR(b[0].x, 1.2346, 1e-12);
  // The negative side as well: -77777.7 units goes to -77778, where cutting towards zero would
  // give -77777.
  EXPECT_NEAR(b[2].x, -7.7778, 1e-12);
  // The filled shape carries its fill colour; the outline none.
  const auto& filled = std::get<DesignPointList>(r.elements[1].geometry);
  EXPECT_EQ(filled.form, 2);
  EXPECT_EQ(r.elements[1].fill_color, 0x0200FF00);
  EXPECT_EQ(std::get<DesignPointList>(r.elements[2].geometry).form, 1);
  EXPECT_EQ(r.elements[2].fill_color, 0);
  const auto& l = std::get<DesignLine>(r.elements[3].geometry);
  EXPECT_DOUBLE_EQ(l.end.z, 6.0);
}

// A simple element holds 101 points and neighbouring pieces share one, so n pieces hold up to 100
// * n + 1 points: 201 fit in two, 202 need three and 1000 need ten. A shape gains a closing point
// first, so 100 points still fit in one element, and 150 become 151 in two pieces.
TEST(DgnCodecRoundTrip, LongLineStringsBecomeComplexElementsSharingEndPoints) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  struct Case {
    std::size_t points;
    bool shape;
    int type;
    // 0 stands for a simple element that holds its points directly.
    std::size_t components;
  } cases[] = {{101, false, 4, 0}, {102, false, 12, 2}, {201, false, 12, 2}, {202, false, 12, 3},
               {100, true, 6, 0}, {150, true, 14, 2}, {1000, false, 12, 10}};
  for (const Case& c : cases) {
    std::vector<DesignPoint> pts;
    for (std::size_t i = 0; i < c.points; ++i) pts.push_back({i * 0.5, std::sin(i * 0.1), i * 0.01});
    std::vector<TranslatorElement> in{design_test::LineString(pts, 3, 0x02808080)};
    if (c.shape) {
      // Marks the record closed without repeating the first point, so the writer has to add the
      // closing point itself.
      std::get<DesignPointList>(in[0].geometry).closure = 1;
      in[0].shape_code = 13;
    }
    const std::string path = dir.File("long.dgn");
    ASSERT_EQ(WriteDesign(kDesignKindDgn, path, in).close, 1);
    const auto r = ReadDesign(kDesignKindDgn, path);
    ASSERT_EQ(r.elements.size(), 1u) << c.points;
    EXPECT_EQ(r.elements[0].type, c.type) << c.points;
    std::vector<DesignPoint> back;
    if (c.components == 0) {
      back = std::get<DesignPointList>(r.elements[0].geometry).points;
    } else {
      const auto& parts = std::get<DesignComplex>(r.elements[0].geometry).components;
      ASSERT_EQ(parts.size(), c.components) << c.points;
      for (const auto& p : parts) {
        EXPECT_EQ(p.type, 4);
        const auto& q = std::get<DesignPointList>(p.geometry).points;
        EXPECT_LE(q.size(), 101u);
        // Each piece starts where the last one ended.
        if (!back.empty()) {
          // Exact equality is right here: both copies of a shared point were decoded from the same
          // whole units.
          EXPECT_EQ(q.front().x, back.back().x);
          // Drops the shared point once, so that back becomes the original list again, without
          // duplicates.
          back.pop_back();
        }
        back.insert(back.end(), q.begin(), q.end());
      }
    }
    // The point added to close a shape is counted here, but only the original points are compared
    // below.
    const std::size_t expected = c.points + (c.shape ? 1 : 0);
    ASSERT_EQ(back.size(), expected) << c.points;
    for (std::size_t i = 0; i < c.points; ++i) EXPECT_NEAR(back[i].y, pts[i].y, kDgnUor / 2 + 1e-12);
  }
}

// Decodes ranges and points straight from the bytes and checks that every point lies inside its
// element's range. The coordinates change sign on each axis, so a range that mishandled negative
// numbers would show.
TEST(DgnCodecFile, EveryElementRangeHoldsItsPoints) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  const std::string path = dir.File("range.dgn");
  std::vector<DesignPoint> pts;
  for (int i = 0; i < 333; ++i) pts.push_back({-50.0 + i * 0.3, std::cos(i * 0.05) * 20, -3.0 + i * 0.01});
  std::vector<TranslatorElement> in{design_test::LineString(pts, 2, 0x02000000),
                                    design_test::Triangle({-1, -2, -3}, {4, 5, 6}, {0, 9, -9}, 4, 0x02FFFFFF, true)};
  ASSERT_EQ(WriteDesign(kDesignKindDgn, path, in).close, 1);
  const auto bytes = DgnBytes(path);
  const auto elements = DgnElements(bytes);
  int checked = 0;
  for (const auto& e : elements) {
    if (e.type != 4 && e.type != 6 && e.type != 12) continue;
    const std::uint8_t* p = bytes.data() + e.offset;
    std::int64_t low[3], high[3];
    for (int k = 0; k < 3; ++k) {
      // Range values are stored as unsigned numbers shifted up by 2^31, so a stored 0x80000000
      // means 0. Going through uint32 into 64 bits keeps the subtraction from overflowing. The
      // lows start at byte 4 and the highs at byte 16.
      low[k] = static_cast<std::int64_t>(static_cast<std::uint32_t>(dgn::GetInt32(p + 4 + 4 * k))) - 2147483648LL;
      high[k] = static_cast<std::int64_t>(static_cast<std::uint32_t>(dgn::GetInt32(p + 16 + 4 * k))) - 2147483648LL;
      EXPECT_LE(low[k], high[k]);
    }
    // A complex header has no point list at byte 36, so only the order of its range is checked and
    // it is not counted.
    if (e.type == 12) continue;
    const int n = p[36] | (p[37] << 8);
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k) {
        // Points start at byte 38 and take 12 bytes each, three integers in the order tested
        // above: y of point 2 is at 38 + 24 + 4 = 66.
        const std::int32_t v = dgn::GetInt32(p + 38 + 12 * i + 4 * k);
        EXPECT_GE(v, low[k]);
        EXPECT_LE(v, high[k]);
      }
    ++checked;
  }
  EXPECT_EQ(checked, 5);  // four pieces of the long string and the triangle
  // The control block, the colour table, then the elements.
  ASSERT_GE(elements.size(), 2u);
  EXPECT_EQ(elements[0].type, 9);
  EXPECT_EQ(elements[0].size, 1536u);
  EXPECT_EQ(elements[1].type, 5);
  EXPECT_EQ(elements[1].level, 1);
  // The file has to end with the FF FF marker that DgnElements stops at.
  EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
  EXPECT_EQ(bytes[bytes.size() - 1], 0xFF);
}

TEST(DgnCodecSeed, ASeedKeepsItsElementsUnitsAndOrigin) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  const std::string settings = dir.File("dgn.ini");
  // 12 inches of 1000 units give 12000 units per foot, unlike the default 10000 per metre, so
  // values taken from the defaults would show up below.
  design_test::WriteText(settings,
                         "# our DGN settings\nmaster_unit = ft\nsub_unit = in\nsubunits_per_master = 12\n"
                         "uor_per_subunit = 1000\norigin = 100, 200, 5\n");
  const std::string seed = dir.File("seed.dgn");
  std::vector<TranslatorElement> first{design_test::LineString({{1, 2, 3}, {4, 5, 6}}, 9, 0x020000FF)};
  ASSERT_EQ(WriteDesign(kDesignKindDgn, seed, first, nullptr, settings).close, 1);
  auto r = ReadDesign(kDesignKindDgn, seed);
  EXPECT_STREQ(r.header.master_unit, "ft");
  EXPECT_STREQ(r.header.sub_unit, "in");
  EXPECT_EQ(r.header.subunits_per_master, 12);
  EXPECT_EQ(r.header.uor_per_subunit, 1000);
  EXPECT_DOUBLE_EQ(r.header.origin[0], 100.0);
  EXPECT_DOUBLE_EQ(r.header.origin[2], 5.0);
  // Extending the file through itself as seed keeps what it held.
  std::vector<TranslatorElement> second{design_test::Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4, 0x0200FF00, false)};
  // Seed and target are the same path, so the seed has to be taken in before the target is
  // replaced. No settings are passed this time, so the feet checked below can only come from the
  // seed.
  const auto w = WriteDesign(kDesignKindDgn, seed, second, seed.c_str());
  ASSERT_EQ(w.close, 1) << w.error;
  r = ReadDesign(kDesignKindDgn, seed);
  ASSERT_EQ(r.elements.size(), 2u);
  // The seed's element comes first and the new one is appended after it.
  EXPECT_EQ(r.elements[0].type, 4);
  EXPECT_EQ(r.elements[0].level, 9);
  EXPECT_EQ(r.elements[1].type, 6);
  EXPECT_STREQ(r.header.master_unit, "ft");
  const auto& p = std::get<DesignPointList>(r.elements[0].geometry).points;
  // The tolerance is one unit of resolution in the seed's own units, 1/12000 ft.
  EXPECT_NEAR(p[1].y, 5.0, 1.0 / 12000);
}

TEST(DgnCodecSeed, UnreadableSeedsAreRefusedAndNothingIsMade) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  const std::string target = dir.File("out.dgn");
  design_test::WriteText(target, "keep me");
  const std::string text_seed = dir.File("seed.txt");
  design_test::WriteText(text_seed, "not a design file at all, just text");
  std::string two_d(1536, '\0');
  // Gives the block a plausible header: type 9 and 0x02FE, or 766, words, which is 1536 bytes. The
  // refusal therefore has to come from what the block says, not from a wrong length.
  two_d[0] = 8, two_d[1] = 9, two_d[2] = static_cast<char>(0xFE), two_d[3] = 2;
  const std::string flat_seed = dir.File("flat.dgn");
  design_test::WriteText(flat_seed, two_d + "\xff\xff");
  const std::string cut_seed = dir.File("cut.dgn");
  // The header still promises 1536 bytes but only 700 follow.
  design_test::WriteText(cut_seed, two_d.substr(0, 700));
  for (const std::string& seed : {text_seed, flat_seed, cut_seed, dir.File("missing.dgn")}) {
    std::vector<TranslatorElement> none;
    const auto w = WriteDesign(kDesignKindDgn, target, none, seed.c_str());
    // The seed is judged in Create, before any element is offered.
    EXPECT_EQ(w.create, kDesignErrorSeed) << seed;
    EXPECT_FALSE(w.error.empty());
    EXPECT_EQ(design_test::ReadText(target), "keep me");
  }
  // The target and the three seeds that exist; the fourth seed path was never created.
  EXPECT_EQ(dir.Files().size(), 4u);  // no temporary left
}

TEST(DgnCodecWrite, RefusalsLeaveTheTargetAndNoTemporary) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  const std::string target = dir.File("t.dgn");
  design_test::WriteText(target, "old");
  struct Case {
    const char* what;
    TranslatorElement element;
  };
  TranslatorElement arc;
  arc.type = 16;
  arc.geometry = DesignEllipse{};
  // 1e9 m is 1e13 units, far beyond the 2^31 that a 32-bit coordinate reaches.
  TranslatorElement far_away = design_test::LineString({{0, 0, 0}, {1e9, 0, 0}}, 1, 0);
  // NaN is false in every ordered comparison, so a check that only asks "too low or too high"
  // would let it through.
  TranslatorElement nan = design_test::LineString({{0, 0, 0}, {std::nan(""), 0, 0}}, 1, 0);
  // The level field has six bits, in which 64 would wrap to 0, so 63 is the highest level the
  // writer accepts.
  TranslatorElement bad_level = design_test::LineString({{0, 0, 0}, {1, 0, 0}}, 64, 0);
  Case cases[] = {{"arc", arc}, {"outside the plane", far_away}, {"not a number", nan}, {"level 64", bad_level}};
  for (Case& c : cases) {
    // A good element goes first, so the refusal comes in a batch that starts out valid and still
    // nothing of it may reach the target.
    std::vector<TranslatorElement> in{design_test::LineString({{0, 0, 0}, {1, 1, 1}}, 1, 0), c.element};
    const auto w = WriteDesign(kDesignKindDgn, target, in);
    EXPECT_EQ(w.create, 0) << c.what;
    EXPECT_EQ(w.write, kDesignErrorArgument) << c.what;
    // After a refused write, Close returns 0 and the target is not replaced.
    EXPECT_EQ(w.close, 0) << c.what;
    EXPECT_FALSE(w.error.empty()) << c.what;
    EXPECT_EQ(design_test::ReadText(target), "old") << c.what;
    EXPECT_EQ(dir.Files().size(), 1u) << c.what;
  }
  // A folder that does not exist: the create is refused.
  std::vector<TranslatorElement> none;
  EXPECT_EQ(WriteDesign(kDesignKindDgn, dir.File("no/such/folder/x.dgn"), none).create, kDesignErrorOpen);
  // Operations out of order.
  DesignWriter* w = nullptr;
  ASSERT_EQ(CreateDesignWriter(kDesignKindDgn, 1, &w), kDesignCreated);
  // A writer that was never given a file answers each call with a failure value instead of
  // crashing.
  EXPECT_EQ(w->Close(), 0);
  EXPECT_EQ(w->WriteElements(kDesignSelector3d, 0, nullptr, 0, 0), kDesignErrorState);
  EXPECT_EQ(w->SetRange(kDesignSelector3d, DesignRange{}), kDesignErrorState);
  EXPECT_EQ(w->GetHeader(), nullptr);
  EXPECT_EQ(w->GetUnitCount(), 0);
  ASSERT_EQ(w->Create(dir.File("r.dgn"), 0, nullptr), 0);
  EXPECT_EQ(w->GetUnitCount(), 1);
  DesignRange inverted;
  // Only low is raised, so it lies above the default high and the range is inverted.
  inverted.low[0] = 5;
  EXPECT_EQ(w->SetRange(kDesignSelector3d, inverted), kDesignErrorArgument);
  // The 3D selector is the one accepted here; another value is an argument error even with a valid
  // range.
  EXPECT_EQ(w->SetRange(0x0100, DesignRange{}), kDesignErrorArgument);
  EXPECT_EQ(w->SetRange(kDesignSelector3d, DesignRange{}), 0);
  // Released while open: nothing is left behind.
  w->Release();
  EXPECT_FALSE(design_test::Exists(dir.File("r.dgn")));
  EXPECT_EQ(dir.Files().size(), 1u);
}

// A DGN file keeps 32-bit units of resolution around its global origin:
// with the default units (a tenth of a millimetre) the plane reaches about
// 214748 m from it. A file made without a seed whose range lies farther
// out (a UTM-like place) takes the range's centre, in whole metres, as its
// global origin along the axes where it lies beyond the plane (z, a
// thousand metres up, keeps 0), and its elements come back within half a
// unit of resolution; a range within the plane keeps the settings' origin. A
// seed's origin is kept: an element beyond its plane is refused with the
// plane's reach, and the target stays as it was.
TEST(DgnCodecWrite, AFileWithoutASeedCentresItsOriginOnAFarRange) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  struct Case {
    const char* what;
    double at[3];
    // As the header gives it, this is the negated centre in whole metres: x runs from 500000.04 to
    // 500020.04, the centre is 500010.04, and the header holds -500010.
    double origin[3];  // the file's global origin
  } cases[] = {{"near", {100, 200, 3}, {0, 0, 0}},
               {"at a UTM-like place", {500000.04, 4500000.04, 1000}, {-500010, -4500010, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("far.dgn");
    // The second y ends 0.00004 beyond a whole unit, so the far case tests rounding as well as the
    // shifted origin.
    std::vector<TranslatorElement> in{design_test::LineString(
        {{c.at[0], c.at[1], c.at[2]}, {c.at[0] + 20, c.at[1] + 20.00004, c.at[2] + 5}}, 1, 0)};
    DesignWriter* w = nullptr;
    ASSERT_EQ(CreateDesignWriter(kDesignKindDgn, 1, &w), kDesignCreated);
    ASSERT_EQ(w->Create(path, 0, nullptr), 0);
    DesignRange range;
    for (int k = 0; k < 3; ++k) range.low[k] = c.at[k], range.high[k] = c.at[k] + (k == 2 ? 5 : 20);
    // The range is announced after Create, which it needs, and before the first element, so the
    // origin can be settled before any coordinate is written.
    EXPECT_EQ(w->SetRange(kDesignSelector3d, range), 0);
    TranslatorElement* e = &in[0];
    EXPECT_EQ(w->WriteElements(kDesignSelector3d, 1, &e, 0, 0), 0) << w->LastError();
    EXPECT_EQ(w->Close(), 1) << w->LastError();
    w->Release();
    const auto r = ReadDesign(kDesignKindDgn, path);
    ASSERT_EQ(r.read, 0) << r.error;
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(r.header.origin[k], c.origin[k]) << k;
    const auto& a = std::get<DesignPointList>(in[0].geometry).points;
    const auto& b = std::get<DesignPointList>(r.elements.at(0).geometry).points;
    ASSERT_EQ(b.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      // The allowance is wider than the 1e-12 used elsewhere because neighbouring doubles near 4.5
      // million are already about 9e-10 apart.
      EXPECT_NEAR(b[i].x, a[i].x, kDgnUor / 2 + 1e-9);
      EXPECT_NEAR(b[i].y, a[i].y, kDgnUor / 2 + 1e-9);
      EXPECT_NEAR(b[i].z, a[i].z, kDgnUor / 2 + 1e-9);
    }
  }
  // Through a seed made near the origin, the far element is refused.
  const std::string seed = dir.File("seed.dgn");
  std::vector<TranslatorElement> near{design_test::LineString({{0, 0, 0}, {1, 1, 1}}, 1, 0)};
  ASSERT_EQ(WriteDesign(kDesignKindDgn, seed, near).close, 1);
  const std::string target = dir.File("seeded.dgn");
  design_test::WriteText(target, "old");
  std::vector<TranslatorElement> far{design_test::LineString({{500000, 4500000, 0}, {500001, 4500001, 0}}, 1, 0)};
  // The seed's origin stays at 0, so x = 500000 and y = 4500000 both lie outside its plane.
  const auto w = WriteDesign(kDesignKindDgn, target, far, seed.c_str());
  EXPECT_EQ(w.write, kDesignErrorArgument);
  EXPECT_EQ(w.close, 0);
  // 2^31 - 1 units at 10000 per metre is 214748.3647.
  EXPECT_NE(w.error.find("they reach 214748.3647 master units"), std::string::npos) << w.error;
  EXPECT_EQ(design_test::ReadText(target), "old");
}

TEST(DgnCodecRead, OptionsSelectLevelsAndTypes) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  const std::string path = dir.File("levels.dgn");
  std::vector<TranslatorElement> in;
  for (int level = 1; level <= 6; ++level)
    in.push_back(design_test::LineString({{0, 0, 0}, {1.0 * level, 0, 0}}, level, 0x02FFFFFF));
  in.push_back(design_test::Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 0x02FFFFFF, false));
  ASSERT_EQ(WriteDesign(kDesignKindDgn, path, in).close, 1);
  DesignReadOptions o;
  // Level 2 is bit 1 and level 5 is bit 4 of the first word. The triangle is on level 2 too, hence
  // three elements.
  o.level_mask[0] = 0x0002 | 0x0010;  // levels 2 and 5
  auto r = ReadDesign(kDesignKindDgn, path, &o);
  ASSERT_EQ(r.elements.size(), 3u);
  EXPECT_EQ(r.elements[0].level, 2);
  EXPECT_EQ(r.elements[1].level, 5);
  EXPECT_EQ(r.elements[2].type, 6);
  // The level mask stays in force and both conditions have to hold, so the triangle drops out and
  // two strings remain.
  o.element_types = 1u << 4;  // line strings only
  r = ReadDesign(kDesignKindDgn, path, &o);
  ASSERT_EQ(r.elements.size(), 2u);
  // An empty type mask selects nothing; it does not mean "no filter".
  o.element_types = 0;
  EXPECT_EQ(ReadDesign(kDesignKindDgn, path, &o).elements.size(), 0u);
}

TEST(DgnCodecRead, DamagedFilesAreRefusedWithAReason) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  const std::string good = dir.File("good.dgn");
  std::vector<TranslatorElement> in{design_test::LineString({{0, 0, 0}, {1, 2, 3}, {4, 5, 6}}, 1, 0)};
  ASSERT_EQ(WriteDesign(kDesignKindDgn, good, in).close, 1);
  const std::string bytes = design_test::ReadText(good);
  // The line string follows the 1536-byte control block and the colour table; the edits below are
  // offsets from its start.
  const std::size_t string_at = 1536 + dgn::kColorTableBytes;
  struct Case {
    const char* what;
    std::string data;
    int open;
    int read;
  };
  std::string short_count = bytes;
  // Byte 36 is the low byte of the point count. Fifty points would need 38 + 50 * 12 = 638 bytes,
  // far more than three points take up.
  short_count[string_at + 36] = 50;  // 50 points in an element of three
  std::string one_point = bytes;
  one_point[string_at + 36] = 1;
  // Cuts off just the FF FF marker. The end of the data then serves as the end of the file, and
  // this case is expected to read without error.
  std::string no_end = bytes.substr(0, bytes.size() - 2);
  // A read of -1 means that ReadDesign never got that far. Broken framing is caught by Open, while
  // a wrong count inside an intact element shows only when its points are decoded.
  Case cases[] = {
      {"empty", "", kDesignErrorFormat, -1},
      {"text", "hello world, this is not DGN", kDesignErrorFormat, -1},
      {"cut in the control block", bytes.substr(0, 1000), kDesignErrorFormat, -1},
      {"cut in an element", bytes.substr(0, string_at + 20), kDesignErrorFormat, -1},
      {"point count past the element", short_count, 0, kDesignErrorFormat},
      {"one point", one_point, 0, kDesignErrorFormat},
      {"no end marker", no_end, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File("bad.dgn");
    design_test::WriteText(path, c.data);
    const auto r = ReadDesign(kDesignKindDgn, path);
    EXPECT_EQ(r.open, c.open) << c.what;
    if (c.open == 0) {
      EXPECT_EQ(r.read, c.read) << c.what;
    }
    if (r.open != 0 || r.read != 0) {
      EXPECT_FALSE(r.error.empty()) << c.what;
    }
  }
  EXPECT_EQ(ReadDesign(kDesignKindDgn, dir.File("missing.dgn")).open, kDesignErrorOpen);
  // On Linux a folder can often be opened for reading and fails only at the first read, yet it has
  // to be reported as an open error.
  EXPECT_EQ(ReadDesign(kDesignKindDgn, dir.path()).open, kDesignErrorOpen);
}

TEST(DgnCodecRead, CallsOutOfOrderAreRefused) {
  design_test::CacheScope cache;
  DesignReader* r = nullptr;
  ASSERT_EQ(CreateDesignReader(kDesignKindDgn, 1, &r), kDesignCreated);
  // Starts at 5 to prove that a refused read sets the count to 0, so a caller's loop over the
  // result does nothing.
  int count = 5;
  TranslatorElement** array = nullptr;
  EXPECT_EQ(r->ReadElements(kDesignSelector3d, &count, &array), kDesignErrorState);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(r->SetOptions(DesignReadOptions{}), kDesignOptionsRefused);
  EXPECT_NE(r->Prepare(0), 0);
  EXPECT_EQ(r->Close(), 0);
  EXPECT_EQ(r->GetHeader(), nullptr);
  std::uint16_t word = 0;
  EXPECT_NE(r->GetFormatWord(&word), 0);
  // The call reports failure with no file open but still fills in the 3D format word.
  EXPECT_EQ(word, kDesignFormat3d);
  EXPECT_EQ(r->LoadSettings("/no/such/settings.ini"), 0);
  r->Release();
}

TEST(DgnCodecSettings, SettingsFilesAreCheckedLineByLine) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  // Empty files, both comment signs and CRLF line ends are accepted, and the origin may be
  // separated by blanks or commas but needs three numbers. Unknown keys and lines without "=" are
  // refused, and so is 100000 * 100000, whose 1e10 units per master unit do not fit in 32 bits.
  // "feet" is refused although GetUnitId knows that name.
  struct Case {
    const char* text;
    int loaded;
  } cases[] = {{"", 1},
               {"# nothing\n\n; still nothing\n", 1},
               {"master_unit = ft\r\nsub_unit = in\r\n", 1},
               {"origin = 1 2 3\n", 1},
               {"origin = 1 2\n", 0},
               {"subunits_per_master = 0\n", 0},
               {"uor_per_subunit = 100000\nsubunits_per_master = 100000\n", 0},
               {"master_unit = feet\n", 0},
               {"colour = red\n", 0},
               {"just text\n", 0}};
  for (const Case& c : cases) {
    const std::string path = dir.File("s.ini");
    design_test::WriteText(path, c.text);
    DesignWriter* w = nullptr;
    ASSERT_EQ(CreateDesignWriter(kDesignKindDgn, 1, &w), kDesignCreated);
    // The same file goes to a writer and then to a reader, because both have to accept and refuse
    // the same settings.
    EXPECT_EQ(w->LoadSettings(path), c.loaded) << c.text;
    if (!c.loaded) {
      EXPECT_FALSE(w->LastError().empty());
    }
    w->Release();
    DesignReader* r = nullptr;
    ASSERT_EQ(CreateDesignReader(kDesignKindDgn, 1, &r), kDesignCreated);
    EXPECT_EQ(r->LoadSettings(path), c.loaded) << c.text;
    r->Release();
  }
}

}  // namespace
