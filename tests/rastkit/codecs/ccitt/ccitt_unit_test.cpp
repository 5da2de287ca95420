// Closed-form and round-trip tests of the CCITT codec and the run-length
// line conversions.
#include <gtest/gtest.h>

#include <string>

#include "rastkit/src/codecs/ccitt/ccitt_tables.h"
#include "tests/rastkit/codecs/ccitt/ccitt_test_util.h"

namespace ccitt_unit_test {

using namespace ccitt_test;

namespace {

// Bits of a coded stream in transmission order (bit 0 of byte 0 first).
std::string stream_bits(const std::vector<uint8_t>& bytes, size_t nbits) {
  // Stops at the end of the data, so a stream that is too short gives a shorter string and the
  // comparison fails without a read past the end.
  std::string s;
  for (size_t i = 0; i < nbits && i / 8 < bytes.size(); ++i) s += ((bytes[i / 8] >> (i % 8)) & 1) ? '1' : '0';
  return s;
}

// Runs of a row computed pixel by pixel (independent of rkl_packed_to_rle).
std::vector<uint16_t> naive_runs(const uint8_t* row, int w) {
  // A row that starts black gets an empty white run first, because the first pixel already differs
  // from the starting colour. The last run is pushed unconditionally, so width 0 would give {0},
  // whereas rkl_packed_to_rle returns no runs for it.
  std::vector<uint16_t> runs;
  uint8_t colour = 0;
  int len = 0;
  for (int x = 0; x < w; ++x) {
    if (row[x] != colour) {
      runs.push_back(static_cast<uint16_t>(len));
      len = 0;
      colour = row[x];
    }
    ++len;
  }
  runs.push_back(static_cast<uint16_t>(len));
  return runs;
}

}  // namespace

// ---- run-length conversions ------------------------------------------------

TEST(CcittRle, PackedToRleClosedForm) {
  // 0x0FF0 is four clear bits, eight set and four clear, which gives 4, 8, 4.
  const unsigned short mid = 0x0FF0;
  unsigned short runs[20] = {};
  ASSERT_EQ(rkl_packed_to_rle(16, &mid, runs), 3);
  EXPECT_EQ(runs[0], 4);
  EXPECT_EQ(runs[1], 8);
  EXPECT_EQ(runs[2], 4);
  // A line that starts black needs the empty white run to keep the colours in step. No closing
  // zero is added here, so the count is 2.
  const unsigned short black = 0xFFFF;
  ASSERT_EQ(rkl_packed_to_rle(16, &black, runs), 2);
  EXPECT_EQ(runs[0], 0);
  EXPECT_EQ(runs[1], 16);
  // bits beyond the width are ignored
  const unsigned short tail[2] = {0x0000, 0x7FFF};
  // Width 17 takes only the top bit of the second word. In 0x7FFF that bit is clear, so the whole
  // line is one white run and the 15 set bits are not seen.
  ASSERT_EQ(rkl_packed_to_rle(17, tail, runs), 1);
  EXPECT_EQ(runs[0], 17);
  EXPECT_EQ(rkl_packed_to_rle(0, tail, runs), 0);
}

TEST(CcittRle, RleToPackedClosedForm) {
  const unsigned short runs[] = {0, 16};
  unsigned short word = 0;
  EXPECT_EQ(rkl_rle_to_packed(16, runs, &word), 16);
  EXPECT_EQ(word, 0xFFFF);
  // no bit beyond the width is touched, whatever the runs say
  unsigned short two[2] = {0x0000, 0x5555};
  // 3 white and 40 black add up to 43, but only 20 pixels are written: 13 black bits in the first
  // word, then the top four of the second. Its low twelve bits keep 0x555, giving 0xF555.
  const unsigned short long_black[] = {3, 40};
  EXPECT_EQ(rkl_rle_to_packed(20, long_black, two), 20);
  EXPECT_EQ(two[0], 0x1FFF);
  EXPECT_EQ(two[1], 0xF000 | (0x5555 & 0x0FFF));
  // White has to be written too: starting from set bits, the first 20 must be cleared and the last
  // 12 must survive.
  unsigned short ones[2] = {0xFFFF, 0xFFFF};
  const unsigned short white[] = {20};
  EXPECT_EQ(rkl_rle_to_packed(20, white, ones), 20);
  EXPECT_EQ(ones[0], 0x0000);
  EXPECT_EQ(ones[1], 0x0FFF);
}

TEST(CcittRle, UnpackRleSkipsClosingZero) {
  // The first line is 0 white and 4 black, and the zero after it only closes that line. If it were
  // not skipped, the second line would read it as its own empty white run and come out black
  // instead of white.
  const unsigned short runs[] = {0, 4, 0, 4};
  unsigned char out[8] = {};
  EXPECT_EQ(rkl_unpack_rle(runs, out, 4, 2, 0, 255), 0);
  const unsigned char want[8] = {255, 255, 255, 255, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(out, want, 8));
}

TEST(CcittRle, RoundTripRandomLines) {
  // The small widths lie on both sides of the 16-bit and 32-bit boundaries, where a run can end
  // exactly with a word or spill into the next.
  const int widths[] = {1, 2, 7, 15, 16, 17, 31, 32, 33, 100, 1728, 2561, 5000};
  const double densities[] = {0.0, 1.0, 0.5, 0.05, 0.95};
  uint32_t seed = 1;
  for (int w : widths)
    for (double d : densities) {
      const Bitmap b = random_bitmap(w, 3, d, seed++);
      for (int y = 0; y < b.height; ++y) {
        SCOPED_TRACE(testing::Message() << "width " << w << " density " << d << " row " << y);
        std::vector<uint16_t> packed = pack_row(b.row(y), w);
        // w + 1 is the most runs a line can have. The filler makes an entry that is counted but
        // not written show up in the comparison below.
        std::vector<uint16_t> runs(static_cast<size_t>(w) + 1, 0xEEEE);
        const int n = rkl_packed_to_rle(w, packed.data(), runs.data());
        runs.resize(static_cast<size_t>(n));
        ASSERT_EQ(runs, naive_runs(b.row(y), w));
        // the count is odd exactly when the line ends white
        EXPECT_EQ(n % 2 == 1, b.row(y)[w - 1] == 0);
        // back to packed over a pattern: the bits beyond the width survive
        std::vector<uint16_t> back(packed.size(), 0xA5A5);
        ASSERT_EQ(rkl_rle_to_packed(w, runs.data(), back.data()), w);
        for (int x = 0; x < static_cast<int>(back.size()) * 16; ++x) {
          const int bit = (back[x / 16] >> (15 - x % 16)) & 1;
          const int want = x < w ? b.row(y)[x] : ((0xA5A5 >> (15 - x % 16)) & 1);
          ASSERT_EQ(bit, want) << "pixel " << x;
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(w));
        std::vector<uint16_t> padded = runs;
        // rkl_unpack_rle reads lines in the stored form with an odd number of runs, so a line that
        // ends black gets its closing zero first.
        if (n % 2 == 0) padded.push_back(0);
        rkl_unpack_rle(padded.data(), bytes.data(), w, 1, 7, 9);
        for (int x = 0; x < w; ++x) ASSERT_EQ(bytes[static_cast<size_t>(x)], b.row(y)[x] ? 9 : 7);
      }
    }
}

TEST(CcittRle, BitReverseTable) {
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    // Bit b moves to bit 7 - b: 1 becomes 0x80, and 6 (bits 1 and 2) becomes 0x60.
    ASSERT_EQ(cit_bit_reverse_table[i], r) << i;
  }
  RasterDecodeState* st = nullptr;
  ASSERT_EQ(cit_new_decode_state(&st), CIT_OK);
  EXPECT_EQ(0, std::memcmp(st->bit_reverse, cit_bit_reverse_table, 256));
  // A new state still has to be decoded and has no checkpoint interval; the block tests set
  // lines_per_checkpoint themselves before they decode.
  EXPECT_EQ(st->needs_decoding, 1);
  EXPECT_EQ(st->lines_per_checkpoint, -1);
  cit_delete_decode_state(st);
  // Deleting a null state must be harmless.
  cit_delete_decode_state(nullptr);
}

// ---- code tables and bit layout ---------------------------------------------

TEST(CcittCodes, TablesArePrefixFree) { EXPECT_TRUE(rastkit::cit::tables().consistent); }

TEST(CcittCodes, LongWhiteRunUsesExtendedMakeUp) {
  // 3000 white = make-up 2560 + make-up 384 + terminating 56
  Bitmap b = make_bitmap(3000, 1);
  const Encoded e = encode(b, Scheme::MH);
  ASSERT_EQ(e.status, CIT_OK);
  // The three codes take 12 + 8 + 8 = 28 bits, so zero bits must follow to fill up the last 32-bit
  // unit.
  const std::string want = std::string("000000011111") + "00110111" + "01011001";
  EXPECT_EQ(stream_bits(e.bytes, want.size()), want);
  // the rest of the 32-bit padded stream is zero
  EXPECT_EQ(e.bytes.size() % 4, 0u);
  EXPECT_EQ(stream_bits(e.bytes, e.bytes.size() * 8).substr(want.size()),
            std::string(e.bytes.size() * 8 - want.size(), '0'));
}

TEST(CcittCodes, Group3LineStartsWithEolAndEndsWithRtc) {
  Bitmap b = make_bitmap(8, 1);  // 8 white: 10011
  const Encoded e = encode(b, Scheme::G3_1D);
  ASSERT_EQ(e.status, CIT_OK);
  // One end-of-line code, the white run of 8, then six end-of-line codes in a row as the end of
  // the page: 12 + 5 + 72 = 89 bits before padding.
  std::string want = "000000000001" + std::string("10011");
  for (int i = 0; i < 6; ++i) want += "000000000001";
  EXPECT_EQ(stream_bits(e.bytes, want.size()), want);
  EXPECT_EQ(e.bytes.size() % 4, 0u);

  const Encoded e2 = encode(b, Scheme::G3_2D, 2);
  ASSERT_EQ(e2.status, CIT_OK);
  // With two-dimensional coding each end-of-line code carries a tag bit. 1 announces a
  // one-dimensional line, which the first line has to be because it has no line before it to refer
  // to. The six closing codes carry the tag as well, so the stream is 13 + 5 + 78 = 96 bits.
  std::string want2 = "0000000000011" + std::string("10011");
  for (int i = 0; i < 6; ++i) want2 += "0000000000011";
  EXPECT_EQ(stream_bits(e2.bytes, want2.size()), want2);
}

TEST(CcittCodes, Group4WhiteLinesAndEofb) {
  Bitmap b = make_bitmap(40, 2);  // all white: V0 per line against the white reference
  const Encoded e = encode(b, Scheme::G4);
  ASSERT_EQ(e.status, CIT_OK);
  // Each white line is the single bit 1, because its only changing element lies right below that
  // of the reference line. With two end-of-line codes as the end-of-block mark that makes 26 bits,
  // padded to 4 bytes.
  const std::string want = std::string("11") + "000000000001" + "000000000001";
  EXPECT_EQ(stream_bits(e.bytes, want.size()), want);
  EXPECT_EQ(e.bytes.size(), 4u);
}

TEST(CcittCodes, MinimumWordsPerLinePadsWithFill) {
  const Bitmap b = random_bitmap(50, 20, 0.3, 77);
  const Encoded plain = encode(b, Scheme::G3_1D, 0, 0);
  const Encoded padded = encode(b, Scheme::G3_1D, 0, 8);
  ASSERT_EQ(plain.status, CIT_OK);
  ASSERT_EQ(padded.status, CIT_OK);
  // 8 words are 16 bytes, so 20 lines take at least 320 bytes. The decode below shows that the
  // added fill is skipped and changes no pixel.
  EXPECT_GE(padded.bytes.size(), 20u * 16);
  const Decoded d = decode(padded.bytes, 50, 20, Scheme::G3_1D);
  EXPECT_EQ(d.status, CIT_OK);
  EXPECT_EQ(d.bitmap, b);
}

// ---- codec round trips ------------------------------------------------------

struct RoundTripCase {
  Scheme scheme;
  // Matters only for G3_2D: the helpers pass fixed values for the other schemes, where it just
  // appears in the trace and in the test name.
  int k;
};

class CcittRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(CcittRoundTrip, RandomAndStructuredImages) {
  const RoundTripCase c = GetParam();
  // 2560 is the longest run that one make-up code can express, so 2560 and 2561 test both sides of
  // that limit, while 3000 and 6000 need further codes.
  const int widths[] = {1, 5, 16, 17, 63, 64, 65, 100, 1728, 2560, 2561, 3000, 6000};
  uint32_t seed = 100;
  for (int w : widths)
    for (double d : {0.0, 1.0, 0.02, 0.5, 0.9}) {
      const int h = w > 2000 ? 6 : 24;
      const Bitmap b = random_bitmap(w, h, d, seed++);
      SCOPED_TRACE(testing::Message() << scheme_name(c.scheme) << " K " << c.k << " width " << w << " density " << d);
      const Encoded e = encode(b, c.scheme, c.k);
      ASSERT_EQ(e.status, CIT_OK);
      const Decoded r = decode(e.bytes, w, h, c.scheme, c.k);
      ASSERT_EQ(r.status, CIT_OK);
      ASSERT_EQ(r.lines, h);
      // Padding after the end of the page may be left unread, so the count may be smaller than the
      // stream but not larger.
      EXPECT_LE(r.bytes_used, static_cast<int32_t>(e.bytes.size()));
      ASSERT_EQ(r.bitmap, b);
      // decode() takes the closing zero along for lines that end black, so an even count here
      // means that the store left it out.
      for (const auto& runs : r.runs) EXPECT_EQ(runs.size() % 2, 1u);  // odd-count rule
    }
  const Bitmap page = page_bitmap(1728, 400, 5);
  const Encoded e = encode(page, c.scheme, c.k);
  ASSERT_EQ(e.status, CIT_OK);
  const Decoded r = decode(e.bytes, 1728, 400, c.scheme, c.k);
  ASSERT_EQ(r.status, CIT_OK);
  EXPECT_EQ(r.bitmap, page);
}

TEST_P(CcittRoundTrip, RunsLongerThan2560) {
  const RoundTripCase c = GetParam();
  // white 3000, black 5500, white 500, then the same shifted on the next line
  Bitmap b = make_bitmap(9000, 4);
  // A black run of 5500 does not fit one make-up code: it is 2560 + 2560 + 320 + 60.
  for (int x = 3000; x < 8500; ++x) b.at(x, 0) = 1;
  // The edges move by 200 and 500 pixels against the line above. Vertical modes reach three pixels
  // at most, so two-dimensional coding has to write these long runs out in horizontal mode.
  for (int x = 2800; x < 8000; ++x) b.at(x, 1) = 1;
  for (int x = 0; x < 9000; ++x) b.at(x, 2) = 1;
  const Encoded e = encode(b, c.scheme, c.k);
  ASSERT_EQ(e.status, CIT_OK);
  const Decoded r = decode(e.bytes, 9000, 4, c.scheme, c.k);
  ASSERT_EQ(r.status, CIT_OK);
  EXPECT_EQ(r.bitmap, b);
  ASSERT_EQ(r.runs.size(), 4u);
  EXPECT_EQ(r.runs[0], (std::vector<uint16_t>{3000, 5500, 500}));
  // An all-black line has an empty white run at the start and the closing zero at the end, which
  // keeps the count odd.
  EXPECT_EQ(r.runs[2], (std::vector<uint16_t>{0, 9000, 0}));
  // Row 3 was never painted; it must come back as one white run although the line it refers to is
  // all black.
  EXPECT_EQ(r.runs[3], (std::vector<uint16_t>{9000}));
}

// K 1000 is larger than the height of the images used here, so the two-dimensional lines run on to
// the end without a second one-dimensional line in between.
INSTANTIATE_TEST_SUITE_P(Schemes, CcittRoundTrip,
                         testing::Values(RoundTripCase{Scheme::G3_1D, -1}, RoundTripCase{Scheme::G3_2D, 0},
                                         RoundTripCase{Scheme::G3_2D, 2}, RoundTripCase{Scheme::G3_2D, 4},
                                         RoundTripCase{Scheme::G3_2D, 1000}, RoundTripCase{Scheme::MH, -2},
                                         RoundTripCase{Scheme::G4, 0}),
                         [](const testing::TestParamInfo<RoundTripCase>& i) {
                           // Test names may not contain a minus sign, so a negative k is written
                           // as 0. The names stay distinct because the schemes with a negative k
                           // occur only once.
                           return std::string(scheme_name(i.param.scheme)) + "_K" +
                                  std::to_string(i.param.k < 0 ? 0 : i.param.k);
                         });

TEST(CcittDecode, SwapColoursOption) {
  const Bitmap b = random_bitmap(70, 10, 0.4, 9);
  const Encoded e = encode(b, Scheme::G4);
  ASSERT_EQ(e.status, CIT_OK);
  const Decoded r = decode(e.bytes, 70, 10, Scheme::G4, 0, CIT_OPT_SWAP_COLOURS);
  ASSERT_EQ(r.status, CIT_OK);
  // The pixels are 0 or 1, so XOR with 1 gives the opposite colour; each of the 700 pixels must be
  // flipped.
  for (size_t i = 0; i < b.px.size(); ++i) ASSERT_EQ(r.bitmap.px[i], b.px[i] ^ 1) << i;
}

// ---- invalid data -------------------------------------------------------------

TEST(CcittDecode, TwoDimensionalGroup3NeedsLeadingEolWithTag) {
  const Bitmap b = random_bitmap(30, 4, 0.3, 3);
  const Encoded one_d = encode(b, Scheme::G3_1D);  // EOLs without tag bits
  ASSERT_EQ(one_d.status, CIT_OK);
  const Decoded r = decode(one_d.bytes, 30, 4, Scheme::G3_2D, 2);
  EXPECT_EQ(r.status, CIT_BADDATA);
  // The fault lies in the first line, so no line may be reported.
  EXPECT_EQ(r.lines, 0);
  // Modified Huffman data has no end-of-line codes at all, so the required leading one is absent.
  const Decoded mh = decode(encode(b, Scheme::MH).bytes, 30, 4, Scheme::G3_2D, 2);
  EXPECT_EQ(mh.status, CIT_BADDATA);
  EXPECT_EQ(mh.lines, 0);
}

TEST(CcittDecode, StreamsOfAnotherCodingAreRefused) {
  // A stream read as a coding it was not written with must never come back
  // as success: Group 3 needs its end-of-line codes (and tag bits when
  // two-dimensional), and after the last line only fill or the end-of-page
  // code may follow.
  const std::vector<Bitmap> pages = {page_bitmap(1728, 120, 5), page_bitmap(300, 64, 6),
                                     random_bitmap(97, 40, 0.2, 7), random_bitmap(64, 16, 0.5, 8),
                                     make_bitmap(200, 10)};
  // Four codings read as each of the three others give 12 pairs for each page, 60 refusals in all.
  const Scheme all[] = {Scheme::G3_1D, Scheme::G3_2D, Scheme::MH, Scheme::G4};
  for (size_t p = 0; p < pages.size(); ++p)
    for (Scheme written : all)
      for (Scheme read : all) {
        if (written == read) continue;
        SCOPED_TRACE(testing::Message() << "page " << p << " written " << scheme_name(written) << " read "
                                        << scheme_name(read));
        const Bitmap &b = pages[p];
        const Encoded e = encode(b, written, 4);
        ASSERT_EQ(e.status, CIT_OK);
        const Decoded r = decode(e.bytes, b.width, b.height, read, 4);
        EXPECT_EQ(r.status, CIT_BADDATA);
      }
}

TEST(CcittDecode, MoreLinesThanDeclaredAreRefused) {
  const Bitmap b = random_bitmap(120, 12, 0.3, 31);
  for (Scheme s : {Scheme::G3_1D, Scheme::G3_2D, Scheme::MH, Scheme::G4}) {
    SCOPED_TRACE(scheme_name(s));
    const Encoded e = encode(b, s, 3);
    ASSERT_EQ(e.status, CIT_OK);
    EXPECT_EQ(decode(e.bytes, 120, 12, s, 3).status, CIT_OK);
    // Declaring 9 of the 12 lines leaves three coded lines where only fill or the end-of-page code
    // may stand.
    const Decoded r = decode(e.bytes, 120, 9, s, 3);
    EXPECT_EQ(r.status, CIT_BADDATA);
    // This differs from a stream that ends early, where the good lines before the fault are kept.
    EXPECT_EQ(r.lines, 0);  // lines decoded out of step are not kept
  }
}

TEST(CcittDecode, RunsOverTheWidthAreRefused) {
  // lines coded for 20 pixels read as 16-pixel lines: the runs add up to more
  Bitmap b = make_bitmap(20, 3);
  // Row 0 is 12 white and 8 black: the black run begins inside a 16-pixel line and ends 4 pixels
  // past it.
  for (int x = 12; x < 20; ++x) b.at(x, 0) = 1;
  for (Scheme s : {Scheme::G3_1D, Scheme::G3_2D, Scheme::MH, Scheme::G4}) {
    SCOPED_TRACE(scheme_name(s));
    const Encoded e = encode(b, s, 2);
    ASSERT_EQ(e.status, CIT_OK);
    const Decoded r = decode(e.bytes, 16, 3, s, 2);
    EXPECT_EQ(r.status, CIT_BADDATA);
    EXPECT_EQ(r.lines, 0);
    // and lines that fall short of a wider width are refused as well
    const Decoded wide = decode(e.bytes, 24, 3, s, 2);
    EXPECT_EQ(wide.status, CIT_BADDATA);
  }
}

TEST(CcittDecode, TruncatedStreamsNeverSucceedWithMissingLines) {
  const Bitmap b = random_bitmap(97, 12, 0.3, 21);
  for (Scheme s : {Scheme::G3_1D, Scheme::G3_2D, Scheme::MH, Scheme::G4}) {
    SCOPED_TRACE(scheme_name(s));
    const Encoded e = encode(b, s, 3);
    ASSERT_EQ(e.status, CIT_OK);
    // Tries each proper prefix, from no bytes up to all but the last one, so cuts fall inside
    // lines as well as inside the trailer and its padding.
    for (size_t len = 0; len < e.bytes.size(); ++len) {
      const std::vector<uint8_t> cut(e.bytes.begin(), e.bytes.begin() + static_cast<long>(len));
      const Decoded r = decode(cut, 97, 12, s, 3);
      if (r.status == CIT_OK) {
        // only the trailer was cut: every line is there and right
        ASSERT_EQ(r.lines, 12) << "length " << len;
        ASSERT_EQ(r.bitmap, b) << "length " << len;
      } else {
        ASSERT_EQ(r.status, CIT_BADDATA) << "length " << len;
        // A line that was cut in the middle must not be counted, so lines has to stay below 12
        // whenever the status is an error.
        ASSERT_LT(r.lines, 12) << "length " << len;
        // the lines decoded before the fault are right
        for (int y = 0; y < r.lines; ++y)
          ASSERT_EQ(0, std::memcmp(r.bitmap.row(y), b.row(y), 97)) << "length " << len << " line " << y;
      }
    }
  }
}

TEST(CcittDecode, GarbageIsRefusedOrDecodedWithinBounds) {
  // The fixed seed gives the same 400 streams on each run, which lets the number of refusals be
  // checked below.
  std::mt19937 rng(4242);
  int refused = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<uint8_t> junk(1 + rng() % 300);
    for (auto& x : junk) x = static_cast<uint8_t>(rng());
    // Each of the four schemes gets 100 of the trials.
    const Scheme s = static_cast<Scheme>(trial % 4);
    const int w = 1 + static_cast<int>(rng() % 200);
    const Decoded r = decode(junk, w, 8, s, 2);
    ASSERT_TRUE(r.status == CIT_OK || r.status == CIT_BADDATA) << r.status;
    // Noise may happen to form a valid page, but success is allowed only with all 8 declared lines
    // present.
    if (r.status == CIT_OK)
      ASSERT_EQ(r.lines, 8);
    else
      ++refused;
  }
  EXPECT_GT(refused, 300);
  // an all-zero stream is never a page
  const std::vector<uint8_t> zeros(64, 0);
  for (Scheme s : {Scheme::G3_1D, Scheme::G3_2D, Scheme::MH, Scheme::G4})
    EXPECT_EQ(decode(zeros, 100, 2, s, 2).status, CIT_BADDATA) << scheme_name(s);
  // and no data at all neither
  for (Scheme s : {Scheme::G3_1D, Scheme::G3_2D, Scheme::MH, Scheme::G4})
    EXPECT_EQ(decode({}, 100, 2, s, 2).status, CIT_BADDATA) << scheme_name(s);
}

TEST(CcittDecode, PrematureEndOfPageIsAnError) {
  const Bitmap b = random_bitmap(40, 5, 0.3, 8);
  // Modified Huffman is left out because it has no end-of-page code that could come early.
  for (Scheme s : {Scheme::G3_1D, Scheme::G3_2D, Scheme::G4}) {
    const Encoded e = encode(b, s, 2);
    ASSERT_EQ(e.status, CIT_OK);
    // the stream holds 5 lines; the caller expects 6: the RTC / EOFB comes early
    const Decoded r = decode(e.bytes, 40, 6, s, 2);
    EXPECT_EQ(r.status, CIT_BADDATA) << scheme_name(s);
    // The five lines before the early end of page are complete and in step, so they are kept
    // although the call fails.
    EXPECT_EQ(r.lines, 5) << scheme_name(s);
  }
}

TEST(CcittDecode, BadArguments) {
  CitRunStore store{};
  // The width is 0 here and the data pointer is null; the call has to return an error status for
  // it.
  CitInput in{nullptr, 0, 0, 1, -1, 0, 0, 0};
  EXPECT_EQ(cit_g4_decode(&in, &store, cit_grow_runs), CIT_BADDATA);
  // Runs are stored in 16 bits, so a line of 70000 pixels could not be held as a single run.
  in.width = 70000;
  EXPECT_EQ(cit_mh_decode(&in, &store, cit_grow_runs), CIT_BADDATA);
  EXPECT_EQ(cit_g3_decode(nullptr, &store, cit_grow_runs), CIT_BADDATA);
}

// ---- encoder errors -----------------------------------------------------------

TEST(CcittEncode, ErrorStatuses) {
  CitEncoder* enc = nullptr;
  ASSERT_EQ(cit_alloc_encoder(&enc, nullptr), CIT_OK);
  uint16_t out[4];
  // The refused mode must leave the encoder usable, as the next line initialises the same one
  // again.
  EXPECT_EQ(cit_g4_init_encoder(enc, 100, 10, out, 4, 1), CIT_BADMODE);  // totals mode
  ASSERT_EQ(cit_g4_init_encoder(enc, 100, 10, out, 4, 0), CIT_OK);
  // The runs of a line must add up to the width exactly: 90 is too few, and 40 + 70 = 110 below is
  // too many.
  const uint16_t short_runs[] = {40, 50};  // 90 of 100 pixels
  EXPECT_EQ(cit_encode_2d_line(enc, short_runs, 2), CIT_BADDATA);
  const uint16_t long_runs[] = {40, 70};
  EXPECT_EQ(cit_encode_1d_line(enc, long_runs, 2), CIT_BADDATA);
  // a busy line does not fit 4 words
  std::vector<uint16_t> busy(100, 1);
  EXPECT_EQ(cit_encode_2d_line(enc, busy.data(), 100), CIT_FULL);
  cit_free_encoder(enc, nullptr);
}

TEST(CcittEncode, OutputBufferCanBeEnlarged) {
  const Bitmap b = random_bitmap(300, 40, 0.4, 12);
  CitEncoder* enc = nullptr;
  ASSERT_EQ(cit_alloc_encoder(&enc, nullptr), CIT_OK);
  std::vector<uint16_t> buf(64);
  ASSERT_EQ(cit_g4_init_encoder(enc, 300, 40, buf.data(), 64, 0), CIT_OK);
  for (int y = 0; y < 40; ++y) {
    // The check comes before the line because a line that meets a full buffer fails with CIT_FULL.
    // The 64 words at the start are only 128 bytes, so the first line already doubles the buffer.
    if (enc->words_free * 2 < 300) {  // fewer than a line's width of bytes left
      buf.resize(buf.size() * 2);
      // resize may move the storage, so the encoder must get the new address and size before it
      // writes again. The words written so far were copied along by the vector.
      cit_encoder_rebase(enc, buf.data(), static_cast<int32_t>(buf.size()));
    }
    const auto runs = row_runs(b.row(y), 300);
    ASSERT_EQ(cit_encode_2d_line(enc, runs.data(), static_cast<int32_t>(runs.size())), CIT_OK);
  }
  int32_t words = 0;
  ASSERT_EQ(cit_g4_finish(enc, &words), CIT_OK);
  cit_free_encoder(enc, nullptr);
  std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(buf.data()),
                             reinterpret_cast<uint8_t*>(buf.data()) + words * 2);
  // A word lost or written twice when the buffer moved would upset the lines after it, so
  // comparing the whole image covers each move.
  EXPECT_EQ(decode(bytes, 300, 40, Scheme::G4).bitmap, b);
}

TEST(CcittEncode, EncoderIsReusableAfterFinish) {
  const Bitmap a = random_bitmap(60, 6, 0.3, 1);
  const Bitmap b = random_bitmap(60, 6, 0.3, 2);
  CitEncoder* enc = nullptr;
  ASSERT_EQ(cit_alloc_encoder(&enc, nullptr), CIT_OK);
  std::vector<uint16_t> buf(4096);
  ASSERT_EQ(cit_g4_init_encoder(enc, 60, 6, buf.data(), 4096, 0), CIT_OK);
  // There is no new init call between the images, so finish has to leave the encoder at the start
  // of the buffer with a white reference line. If the last line of the first image stayed as the
  // reference, the second stream would decode to something else.
  for (const Bitmap* img : {&a, &b}) {
    for (int y = 0; y < 6; ++y) {
      const auto runs = row_runs(img->row(y), 60);
      ASSERT_EQ(cit_encode_2d_line(enc, runs.data(), static_cast<int32_t>(runs.size())), CIT_OK);
    }
    int32_t words = 0;
    ASSERT_EQ(cit_g4_finish(enc, &words), CIT_OK);
    // The stream is copied out and checked before the next image overwrites the same buffer.
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(buf.data()),
                               reinterpret_cast<uint8_t*>(buf.data()) + words * 2);
    EXPECT_EQ(decode(bytes, 60, 6, Scheme::G4).bitmap, *img);
  }
  cit_free_encoder(enc, nullptr);
}

// ---- run store -----------------------------------------------------------------

TEST(CcittRunStore, OddCountRuleAndFixedStore) {
  std::vector<int32_t> index(3, -1);
  uint16_t buffer[6];
  // The capacity is in bytes, 12 for these six runs, and the final 0 forbids growing.
  CitRunStore s{buffer, sizeof buffer, 0, index.data(), 0, 3, 3, 16, 0};
  const uint16_t ends_black[] = {3, 13};
  const uint16_t white_then_zero[] = {16, 0};
  ASSERT_EQ(cit_grow_runs(&s, ends_black, 2, 1), CIT_OK);
  // This line ends white, so its trailing zero is dropped and only the 16 is stored: 3 + 1 = 4
  // runs used, with the second line at offset 3.
  ASSERT_EQ(cit_grow_runs(&s, white_then_zero, 2, 2), CIT_OK);
  EXPECT_EQ(s.used, 4);
  EXPECT_EQ(buffer[0], 3);
  EXPECT_EQ(buffer[1], 13);
  EXPECT_EQ(buffer[2], 0);
  EXPECT_EQ(buffer[3], 16);
  EXPECT_EQ(index[0], 0);
  EXPECT_EQ(index[1], 3);
  // a store that may not grow is full
  const uint16_t busy[] = {1, 1, 1, 13};
  // These four runs end black and need a fifth entry for the closing zero, but only two are free.
  EXPECT_EQ(cit_grow_runs(&s, busy, 4, 3), CIT_NOMEM);
  // a line number outside the store
  EXPECT_EQ(cit_grow_runs(&s, white_then_zero, 2, 4), CIT_BADDATA);
}

TEST(CcittRunStore, GrowsFromNothing) {
  std::vector<int32_t> index(500, -1);
  CitRunStore s{nullptr, 0, 0, index.data(), 0, 500, 500, 64, 1};
  std::vector<uint16_t> line(64, 1);
  // 64 runs of one pixel end black, so each line takes 65 entries with its closing zero. The store
  // has to grow from no memory to 32500 runs, which are 65000 bytes.
  for (int i = 1; i <= 500; ++i) ASSERT_EQ(cit_grow_runs(&s, line.data(), 64, i), CIT_OK);
  EXPECT_EQ(s.used, 500 * 65);
  EXPECT_GE(s.capacity, s.used * 2);
  // The last line starts after 499 lines of 65 entries, at 32435, so growing must not disturb the
  // offsets.
  EXPECT_EQ(index[499], 499 * 65);
  std::free(s.runs);
}

// ---- decode state: whole images and checkpoint blocks --------------------------

namespace {
// Puts a malloc copy of the stream into a new state; from then on the buffer belongs to the state,
// and the tests delete only that. Returns null when no state can be made.
RasterDecodeState* state_with(const std::vector<uint8_t>& bytes, bool reversed) {
  RasterDecodeState* st = nullptr;
  if (cit_new_decode_state(&st) != CIT_OK) return nullptr;
  // The extra byte keeps the request above zero when the stream is empty.
  st->compressed = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
  std::memcpy(st->compressed, bytes.data(), bytes.size());
  st->compressed_length = static_cast<int32_t>(bytes.size());
  if (reversed) cit_reverse_bits(st->compressed, bytes.size());
  return st;
}

// The ASSERT macros need a void function, and a failure leaves only this helper, so the calling
// test goes on with its next line.
void expect_line(const RasterDecodeState* st, const Bitmap& b, int y) {
  int32_t count = 0;
  const uint16_t* runs = cit_line_runs(st, b.width, y, &count);
  ASSERT_NE(runs, nullptr) << "line " << y;
  EXPECT_EQ(count % 2, 1);
  // The words start at zero because rkl_rle_to_packed leaves the bits past the width as they are,
  // and pack_row has zeros there.
  std::vector<uint16_t> packed(static_cast<size_t>((b.width + 15) / 16), 0);
  ASSERT_EQ(rkl_rle_to_packed(b.width, runs, packed.data()), b.width);
  EXPECT_EQ(packed, pack_row(b.row(y), b.width)) << "line " << y;
}
}  // namespace

TEST(CcittDecodeState, WholeImageFromMsbFirstData) {
  const Bitmap b = page_bitmap(800, 300, 3);
  const Encoded e = encode(b, Scheme::G4);
  ASSERT_EQ(e.status, CIT_OK);
  // stored with the opposite fill order, as a file without flag 0x10000 has it
  std::vector<uint8_t> msb = e.bytes;
  // state_with(msb, true) turns the bits round again, so the decoder gets them in the order in
  // which the encoder wrote them.
  cit_reverse_bits(msb.data(), msb.size());
  RasterDecodeState* st = state_with(msb, true);
  ASSERT_NE(st, nullptr);
  int32_t rle = 0;
  ASSERT_EQ(cit_decode_image(st, CIT_KIND_G4, 800, 300, 0, &rle), CIT_OK);
  EXPECT_EQ(st->needs_decoding, 0);
  // runs_used counts 16-bit entries, while rle and run_capacity are in bytes.
  EXPECT_EQ(rle, st->runs_used * 2);
  EXPECT_EQ(st->run_capacity, rle);  // shrunk to the runs used
  for (int y = 0; y < 300; y += 7) expect_line(st, b, y);
  expect_line(st, b, 299);
  EXPECT_EQ(cit_line_runs(st, 800, 300, nullptr), nullptr);
  EXPECT_EQ(cit_line_runs(st, 800, -1, nullptr), nullptr);
  cit_delete_decode_state(st);
}

TEST(CcittDecodeState, FaultKeepsEarlierLines) {
  const Bitmap b = random_bitmap(120, 50, 0.3, 6);
  const Encoded e = encode(b, Scheme::G3_1D);
  std::vector<uint8_t> bad = e.bytes;
  // Half of the stream ends somewhere among the lines, so some must decode and some must be
  // missing.
  bad.resize(bad.size() / 2);
  RasterDecodeState* st = state_with(bad, false);
  int32_t rle = 0;
  EXPECT_EQ(cit_decode_image(st, CIT_KIND_G3, 120, 50, -1, &rle), CIT_BADDATA);
  ASSERT_GT(st->lines_decoded, 0);
  ASSERT_LT(st->lines_decoded, 50);
  for (int y = 0; y < st->lines_decoded; ++y) expect_line(st, b, y);
  // The first line that was not decoded has to give null, so that no caller reads an unfinished
  // line.
  EXPECT_EQ(cit_line_runs(st, 120, st->lines_decoded, nullptr), nullptr);
  cit_delete_decode_state(st);
}

TEST(CcittDecodeState, CheckpointBlocksInAnyOrder) {
  const Bitmap b = page_bitmap(640, 230, 11);
  const Encoded e = encode(b, Scheme::G4);
  ASSERT_EQ(e.status, CIT_OK);
  RasterDecodeState* st = state_with(e.bytes, false);
  // 230 lines make seven full blocks of 32 and a last one, block 7, with 230 - 224 = 6 lines.
  st->lines_per_checkpoint = 32;
  // last block first, then backwards, then a middle one again
  for (int block : {7, 3, 0, 5, 4, 7, 1}) {
    SCOPED_TRACE(block);
    int32_t rle = 0;
    ASSERT_EQ(cit_decode_block(st, 640, 230, block * 32 + 5 < 230 ? block * 32 + 5 : 229, &rle), CIT_OK);
    EXPECT_EQ(st->block_first_line, block * 32);
    const int n = std::min(32, 230 - block * 32);
    EXPECT_EQ(st->lines_decoded, n);
    for (int y = block * 32; y < block * 32 + n; ++y) expect_line(st, b, y);
    // Only the current block is held, so the line just before it gives null. For block 0 this asks
    // for line -1.
    EXPECT_EQ(cit_line_runs(st, 640, block * 32 - 1, nullptr), nullptr);
  }
  cit_delete_decode_state(st);
}

TEST(CcittDecodeState, FixedRunBufferReportsSizeNeeded) {
  const Bitmap b = random_bitmap(500, 64, 0.5, 13);
  const Encoded e = encode(b, Scheme::G4);
  RasterDecodeState* st = state_with(e.bytes, false);
  st->lines_per_checkpoint = 64;
  // With growing switched off the decoder has to stay inside the 200 bytes given, room for 100
  // runs, and report the size it needs instead.
  st->growable_runs = 0;
  st->run_buffer = static_cast<uint16_t*>(std::malloc(200));
  st->run_capacity = 200;
  int32_t need = 0;
  ASSERT_EQ(cit_decode_block(st, 500, 64, 0, &need), CIT_NOMEM);
  EXPECT_GT(need, 200);
  // with the estimated size it fits (or at least asks again for more)
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::free(st->run_buffer);
    st->run_buffer = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(need)));
    st->run_capacity = need;
    const int32_t rc = cit_decode_block(st, 500, 64, 0, &need);
    if (rc == CIT_OK) break;
    ASSERT_EQ(rc, CIT_NOMEM);
  }
  ASSERT_EQ(st->lines_decoded, 64);
  for (int y = 0; y < 64; ++y) expect_line(st, b, y);
  cit_delete_decode_state(st);
}

// Streams of lines in the fewest bits each coding allows (white lines of
// width 2: a 4-bit white code after each Group 3 end-of-line code, two-
// dimensional lines a tag bit and one V0 code, Modified Huffman lines one
// byte, Group 4 lines one V0 code), cut right after the last line. Decoded
// with their own line count they are whole images: the bound on the lines
// a stream can hold never cuts a real image short. Decoded with ten million
// lines declared, the lines of the stream stay readable, the missing lines
// are an error, and the run index and the checkpoints are sized by the
// stream, not by the lines it claims.
TEST(CcittDecodeState, DeclaredLinesBeyondTheDataSizeNothing) {
  struct Case {
    Scheme scheme;
    int32_t kind;
    int k;
    int32_t lines_per_checkpoint;  // > 0: decoded by checkpoint blocks
    int64_t first_bits, line_bits;  // of the first line, of every later one
  };
  const Case cases[] = {
      {Scheme::G3_1D, CIT_KIND_G3, -1, -1, 16, 16}, {Scheme::G3_2D, CIT_KIND_G3, 1000, -1, 17, 14},
      {Scheme::MH, CIT_KIND_MH, -2, -1, 8, 8},      {Scheme::G4, CIT_KIND_G4, 0, -1, 1, 1},
      {Scheme::G4, CIT_KIND_G4, 0, 1 << 20, 1, 1},  {Scheme::G4, CIT_KIND_G4, 0, 7, 1, 1},
  };
  // 45 lines make 720 bits in one-dimensional Group 3, 17 + 44 * 14 = 633 in two-dimensional, 360
  // in Modified Huffman and 45 in Group 4. The second and the last do not end on a byte boundary.
  constexpr int kLines = 45;
  constexpr int32_t kDeclared = 10'000'000;
  const Bitmap white = make_bitmap(2, kLines);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << scheme_name(c.scheme) << " checkpoint lines " << c.lines_per_checkpoint);
    const Encoded e = encode(white, c.scheme, c.k);
    ASSERT_EQ(e.status, CIT_OK);
    const int64_t bits = c.first_bits + (kLines - 1) * c.line_bits;
    // Rounded up to whole bytes: the 45 bits of the Group 4 stream become 6 bytes with 3 bits left
    // over.
    std::vector<uint8_t> cut(e.bytes.begin(), e.bytes.begin() + (bits + 7) / 8);
    // the bits after the last line in its byte are the zeros that begin the
    // end-of-page code (or the fill of a Modified Huffman line)
    if (bits % 8 != 0) {
      // Bits are sent from the lowest of each byte upwards, so the shift leaves just those behind
      // the last line.
      ASSERT_EQ(cut.back() >> (bits % 8), 0);
    }
    // K 1000 was used for encoding, but the decoder gets 0 for two-dimensional Group 3: the tag
    // bits tell it how each line is coded.
    const int32_t k = c.scheme == Scheme::G3_2D ? 0 : -1;
    for (const int32_t declared : {kLines, kDeclared}) {
      SCOPED_TRACE(declared);
      RasterDecodeState* st = state_with(cut, false);
      ASSERT_NE(st, nullptr);
      st->lines_per_checkpoint = c.lines_per_checkpoint;
      int32_t rle = 0;
      int32_t rc = CIT_OK;
      int32_t read = 0;
      for (int y = 0; y < kLines; ++y) {
        if (c.lines_per_checkpoint > 0 && (cit_line_runs(st, 2, y, nullptr) == nullptr || y == 0))
          rc = cit_decode_block(st, 2, declared, y, &rle);
        else if (y == 0)
          rc = cit_decode_image(st, c.kind, 2, declared, k, &rle);
        int32_t count = 0;
        const uint16_t* runs = cit_line_runs(st, 2, y, &count);
        // rc is not checked yet, because with ten million lines declared the call may fail and
        // still have to leave the lines it read.
        ASSERT_NE(runs, nullptr) << "line " << y;
        ASSERT_EQ(count, 1);
        EXPECT_EQ(runs[0], 2);
        ++read;
      }
      EXPECT_EQ(read, kLines);
      if (declared == kLines) {
        EXPECT_EQ(rc, CIT_OK);
      } else {
        // the missing lines are refused
        if (c.lines_per_checkpoint > 0) EXPECT_NE(cit_decode_block(st, 2, declared, kLines, &rle), CIT_OK);
        else EXPECT_EQ(rc, CIT_BADDATA);
        EXPECT_EQ(cit_line_runs(st, 2, kLines, nullptr), nullptr);
        // one more line than the bits can hold, rounded up to whole bytes
        EXPECT_LE(st->run_index_lines, kLines + 8);
        // For blocks of 7 lines the bound is 45 / 7 + 3 = 9 checkpoints, where the declared lines
        // would ask for more than a million. max() avoids dividing by -1 when there are no
        // checkpoints.
        EXPECT_LE(st->checkpoint_count, kLines / std::max(c.lines_per_checkpoint, 1) + 1 + 2);
      }
      cit_delete_decode_state(st);
    }
  }
}

TEST(CcittDecodeState, DecodeLinesContinuesFromSavedPosition) {
  const Bitmap b = random_bitmap(90, 40, 0.35, 17);
  const Encoded e = encode(b, Scheme::G4);
  CitInput in{e.bytes.data(), static_cast<int32_t>(e.bytes.size()), 90, 40, 0, 0, 0, 0};
  std::vector<uint16_t> ref(93, 0);
  // A single white run of 90 is the white line that the first Group 4 line refers to.
  ref[0] = 90;
  // pos, acc and bits carry the read position and the bits already fetched from one call to the
  // next. They must be handed on unchanged, since a chunk may end in the middle of a byte.
  int32_t pos = 0, bits = 0;
  uint32_t acc = 0;
  std::vector<int32_t> index(40, -1);
  CitRunStore store{nullptr, 0, 0, index.data(), 0, 40, 40, 90, 1};
  // in chunks of 13 lines, each continuing where the last stopped
  for (int first = 0; first < 40; first += 13) {
    CitInput part = in;
    CitRunStore chunk = store;
    chunk.lines = std::min(13, 40 - first);
    chunk.first_line = 0;
    chunk.lines = 40;
    // This is the line at which the chunk ends, counted from the top of the image, not its length:
    // 13, 26, 39 and then 40. lines_decoded counts only the lines of the call, so the last chunk
    // reports 1.
    part.lines = std::min(first + 13, 40);
    ASSERT_EQ(cit_g4_decode_lines(&part, &chunk, cit_grow_runs, ref.data(), nullptr, first, &pos, &acc, &bits, first),
              CIT_OK);
    EXPECT_EQ(part.lines_decoded, part.lines - first);
    // The store may have moved while it grew, and only the copy knows the new address and fill
    // level. Without this the next chunk would start from outdated values.
    store = chunk;
    // the reference now holds the last decoded line
    std::vector<uint16_t> packed(6, 0);
    rkl_rle_to_packed(90, ref.data(), packed.data());
    EXPECT_EQ(packed, pack_row(b.row(part.lines - 1), 90));
  }
  for (int y = 0; y < 40; ++y) {
    std::vector<uint16_t> packed(6, 0);
    // The index holds offsets from the start of the store, so lines from earlier chunks are still
    // found after it has moved.
    rkl_rle_to_packed(90, store.runs + index[static_cast<size_t>(y)], packed.data());
    EXPECT_EQ(packed, pack_row(b.row(y), 90)) << y;
  }
  std::free(store.runs);
}

// ---- line writer -----------------------------------------------------------------

TEST(CcittLineWriter, OutputBufferSizes) {
  // The quotient 3456000 / 115 is rounded down.
  EXPECT_EQ(cit_initial_output_bytes(1728, 2000, 0), 30052);  // 1728 x 2000 / 115
  EXPECT_EQ(cit_initial_output_bytes(1728, 2000, 1), 1728 * 2000);
  EXPECT_EQ(cit_initial_output_bytes(100, 79, 0), 7900);  // below 8000: not divided
  EXPECT_GE(cit_initial_output_bytes(1, 1, 0), 17);       // room for a line and the trailer
  // An image without pixels needs no buffer.
  EXPECT_EQ(cit_initial_output_bytes(0, 5, 0), 0);
  for (int done : {1, 10, 500, 1999}) {
    const int32_t grown = cit_grown_output_bytes(1728, 2000, done, 30052);
    // Each growth must add at least two bytes per pixel of a line, here 30052 + 3456 = 33508, even
    // when only the last line is missing.
    EXPECT_GE(grown, 30052 + 2 * 1728) << done;
  }
  // The image has 3.6 thousand million pixels, more than a signed 32-bit size can express; 0 says
  // that the buffer cannot grow.
  EXPECT_EQ(cit_grown_output_bytes(60000, 60000, 0, 2000000000), 0);  // past 32 bits
}

TEST(CcittLineWriter, WritesTheSameStreamAsTheEncoder) {
  // dense enough that the output buffer has to grow several times
  const Bitmap b = random_bitmap(1728, 300, 0.45, 31);
  struct Case {
    int32_t kind;
    Scheme scheme;
  };
  for (const Case c : {Case{CIT_KIND_G4, Scheme::G4}, Case{CIT_KIND_G3, Scheme::G3_1D}, Case{CIT_KIND_MH, Scheme::MH}}) {
    SCOPED_TRACE(scheme_name(c.scheme));
    RasterDecodeState* st = nullptr;
    ASSERT_EQ(cit_new_decode_state(&st), CIT_OK);
    const uint8_t* data = nullptr;
    int32_t bytes = 0;
    for (int y = 0; y < 300; ++y) {
      const auto packed = pack_row(b.row(y), 1728);
      ASSERT_EQ(cit_encode_packed_line(st, c.kind, packed.data(), 1728, 300, y, 0, 1, &data, &bytes), CIT_OK);
      if (y < 299) {
        // The stream is handed out only with the last line, so data has to stay null until then.
        ASSERT_EQ(data, nullptr);
      }
    }
    ASSERT_NE(data, nullptr);
    EXPECT_GT(st->output_size, cit_initial_output_bytes(1728, 300, 0));  // it grew past the first guess
    std::vector<uint8_t> stream(data, data + bytes);
    // encode() gives the lowest bit first, so the order is turned round in a copy before the two
    // are compared.
    cit_reverse_bits(stream.data(), stream.size());  // written most significant bit first
    EXPECT_EQ(stream, encode(b, c.scheme, -1).bytes);
    // The encoder is released with the last line, while the finished stream stays in the state.
    EXPECT_EQ(st->encoder, nullptr);
    // read back through the same state
    cit_reverse_bits(st->compressed, static_cast<size_t>(st->compressed_length));
    int32_t rle = 0;
    ASSERT_EQ(cit_decode_image(st, c.kind, 1728, 300, -1, &rle), CIT_OK);
    // 23 * 13 is 299, so the last line is among those checked.
    for (int y = 0; y < 300; y += 13) expect_line(st, b, y);
    cit_delete_decode_state(st);
  }
}

TEST(CcittLineWriter, LinesMustComeInOrder) {
  RasterDecodeState* st = nullptr;
  ASSERT_EQ(cit_new_decode_state(&st), CIT_OK);
  const std::vector<uint16_t> white(4, 0);
  const uint8_t* data = nullptr;
  int32_t bytes = 0;
  ASSERT_EQ(cit_encode_packed_line(st, CIT_KIND_G4, white.data(), 64, 3, 0, 0, 0, &data, &bytes), CIT_OK);
  EXPECT_EQ(cit_encode_packed_line(st, CIT_KIND_G4, white.data(), 64, 3, 2, 0, 0, &data, &bytes), CIT_BADDATA);
  EXPECT_EQ(cit_encode_packed_line(st, CIT_KIND_G4, white.data(), 64, 3, 3, 0, 0, &data, &bytes), CIT_BADDATA);
  EXPECT_EQ(cit_encode_packed_line(st, 9, white.data(), 64, 3, 1, 0, 0, &data, &bytes), CIT_BADMODE);
  ASSERT_EQ(cit_encode_packed_line(st, CIT_KIND_G4, white.data(), 64, 3, 1, 0, 0, &data, &bytes), CIT_OK);
  ASSERT_EQ(cit_encode_packed_line(st, CIT_KIND_G4, white.data(), 64, 3, 2, 0, 0, &data, &bytes), CIT_OK);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(bytes % 4, 0);
  // a tiny image fits as well
  ASSERT_EQ(cit_encode_packed_line(st, CIT_KIND_G3, white.data(), 1, 1, 0, 0, 0, &data, &bytes), CIT_OK);
  // The same state starts a new image after the finished one. With a height of 1 the first line is
  // also the last, so the stream is there at once.
  EXPECT_NE(data, nullptr);
  cit_delete_decode_state(st);
}

}  // namespace ccitt_unit_test
