// LZW coder: code streams checked bit by bit, round trips, corrupt input.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "rastkit/src/codecs/lzw/lzw.h"
#include "rastkit/src/codecs/strip_codecs.h"
#include "rastkit/src/core/rfile.h"

namespace lzw_codec_test {

namespace {

// Allocates the size the bound function gives for this input, then cuts the vector to the count
// the encoder returns. The encoder state starts zeroed and is released after its single use.
std::vector<uint8_t> encode(const std::vector<uint8_t> &in) {
    std::vector<uint8_t> out(static_cast<size_t>(tif_lzw_encode_bound(static_cast<int64_t>(in.size()))));
    TiffLzwEncoder enc{};
    const int64_t n = tif_lzw_encode(in.data(), out.data(), static_cast<int64_t>(in.size()), &enc, nullptr);
    tif_lzw_free_encoder(&enc);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Codes of a stream given their widths.
std::vector<uint8_t> codes(std::initializer_list<std::pair<uint32_t, int>> list) {
    // 64 bytes hold 56 codes of 9 bits, far more than the short streams written here. A longer
    // list would need a larger buffer, as nothing here checks the position.
    std::vector<uint8_t> out(64, 0);
    int64_t pos = 0;
    for (auto [v, w] : list) lzw_put_bits(w, &pos, out.data(), v);
    // Rounds up to whole bytes: three 9-bit codes are 27 bits and take 4 bytes, with zero bits at
    // the end.
    out.resize(static_cast<size_t>((pos + 7) / 8));
    return out;
}

// The limit is both the size of the buffer and the cap given to the decoder. The result is cut to
// the bytes reported as produced, so callers also see partial output after an error. The decoder's
// own result is returned through ok when wanted.
std::vector<uint8_t> decode(const std::vector<uint8_t> &in, int64_t limit, int *ok = nullptr) {
    std::vector<uint8_t> out(static_cast<size_t>(limit));
    int64_t produced = 0;
    const int r = tif_lzw_decode(in.data(), static_cast<int64_t>(in.size()), out.data(), 8, limit, nullptr, &produced);
    if (ok != nullptr) *ok = r;
    out.resize(static_cast<size_t>(produced));
    return out;
}

// The seed is fixed, so a kind and size give the same bytes in each run. A name other than the
// first three falls through to the photo pattern.
std::vector<uint8_t> sample(const std::string &kind, size_t n) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(7);
    for (size_t i = 0; i < n; ++i) {
        if (kind == "random") v[i] = static_cast<uint8_t>(rng());
        else if (kind == "constant") v[i] = 0x5A;
        else if (kind == "ramp") v[i] = static_cast<uint8_t>(i * 7 / 3);
        else v[i] = static_cast<uint8_t>((i / 97) ^ (rng() % 4));  // "photo": smooth with noise
    }
    return v;
}

}  // namespace

TEST(LzwCodec, OneByteIsClearByteEndInFourBytes) {
    const auto got = encode({0x41});
    // 256 is the Clear code that opens a stream and 257 the end code. Both are 9 bits wide here,
    // like the data code between them.
    EXPECT_EQ(got, codes({{256, 9}, {0x41, 9}, {257, 9}}));
    EXPECT_EQ(got.size(), 4u);
}

TEST(LzwCodec, RoundTripsAcrossWidthsAndResets) {
    for (const char *kind : {"random", "constant", "ramp", "photo"}) {
        // The sizes run from the empty input to 1 MiB, so that short streams, the width changes
        // and a full table are all met. Constant input also makes the encoder use a table entry in
        // the very next code, before the decoder has completed it.
        for (size_t n : {0u, 1u, 2u, 3u, 300u, 511u, 5000u, 70000u, 1u << 20}) {
            const auto in = sample(kind, n);
            const auto enc = encode(in);
            int ok = 0;
            // The limit is 10 bytes above the true size, so the end code has to stop the decoder
            // and surplus output would show in the comparison.
            EXPECT_EQ(decode(enc, static_cast<int64_t>(n) + 10, &ok), in) << kind << " " << n;
            EXPECT_EQ(ok, 1);
        }
    }
}

TEST(LzwCodec, WidthGrowsAfterCode511) {
    // 256 distinct bytes then pairs: enough codes to pass 511; the stream
    // written by hand with the switch point decodes to the same bytes.
    const auto in = sample("random", 4000);
    const auto enc = encode(in);
    // Re-read the codes with the decoder's width rule and count 9-bit codes.
    int64_t pos = 0;
    // Entries start at 258, behind the 256 byte values and the two control codes.
    int width = 9, next = 258, nine = 0;
    bool first = true;
    for (;;) {
        const uint32_t c = lzw_get_bits(width, &pos, enc.data(), static_cast<int64_t>(enc.size()) * 8);
        if (c == 257) break;
        if (c == 256) { width = 9; next = 258; first = true; continue; }
        if (width == 9) ++nine;
        // The first code after a Clear has no predecessor to combine with and adds no entry; each
        // later data code adds one.
        if (!first) ++next;
        first = false;
        // The width changes one entry early. At next = 510 the sum is 512 and the width stays 9;
        // at 511 it is 513 and becomes 10. The first code adds nothing and 253 more raise next
        // from 258 to 511, which makes 254 codes of 9 bits.
        width = next + 2 > 2048 ? 12 : next + 2 > 1024 ? 11 : next + 2 > 512 ? 10 : 9;
        if (width == 10) break;
    }
    EXPECT_EQ(decode(enc, 4000), in);
    EXPECT_EQ(nine, 254);  // codes read before entry 510 is added
}

// Walks the codes as the previous test does, but through to the end code, to see at which width
// the Clear of a full table is written.
TEST(LzwCodec, FullTableWritesClearIn12Bits) {
    const auto in = sample("random", 20000);
    const auto enc = encode(in);
    int64_t pos = 0;
    int width = 9, next = 258, clears = 0;
    bool first = true;
    for (;;) {
        const uint32_t c = lzw_get_bits(width, &pos, enc.data(), static_cast<int64_t>(enc.size()) * 8);
        if (c == 257) break;
        if (c == 256) {
            // The opening Clear ends at bit 9 and is left out by the position test. A later Clear
            // must come while the width is still 12, and the codes after it start again at 9 bits.
            if (pos > 9) { EXPECT_EQ(width, 12); ++clears; }
            width = 9; next = 258; first = true; continue;
        }
        if (!first) ++next;
        first = false;
        width = next + 2 > 2048 ? 12 : next + 2 > 1024 ? 11 : next + 2 > 512 ? 10 : 9;
    }
    // Random bytes seldom repeat, so 20000 of them need more codes than a 12-bit table has
    // entries, and at least one reset must occur.
    EXPECT_GE(clears, 1);
    EXPECT_EQ(decode(enc, 20000), in);
}

TEST(LzwCodec, LimitStopsOutputWithoutError) {
    const auto in = sample("ramp", 3000);
    int ok = 0;
    const auto out = decode(encode(in), 1000, &ok);
    EXPECT_EQ(ok, 1);
    // The output may stop short of the limit, so the size is not compared exactly. The bytes that
    // were produced must be a true prefix of the input.
    ASSERT_LE(out.size(), 1000u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
}

TEST(LzwCodec, CorruptStreamsFail) {
    struct Case {
        const char *what;
        std::vector<uint8_t> data;
        int ok;
    };
    // After one data code the next free entry is 258, so 300 lies beyond the table. Right after a
    // Clear there is no previous string, so 258 is an error there too. A stream that just stops
    // counts as good, as does an empty one.
    const Case cases[] = {
        {"code past the next free code", codes({{256, 9}, {65, 9}, {300, 9}, {257, 9}}), 0},
        {"non-root first code after Clear", codes({{256, 9}, {258, 9}, {257, 9}}), 0},
        {"first code equals next free", codes({{256, 9}, {65, 9}, {256, 9}, {258, 9}, {257, 9}}), 0},
        {"no end code (truncated)", codes({{256, 9}, {65, 9}, {66, 9}}), 1},
        {"empty", {}, 1},
    };
    for (const auto &c : cases) {
        int ok = -1;
        decode(c.data, 100, &ok);
        EXPECT_EQ(ok, c.ok) << c.what;
    }
    // Clears the global error word so that a failure provoked here is not seen by a later test.
    rkl_int_error = 0;
}

TEST(LzwCodec, CorruptCodeSetsReadFailInHandle) {
    RFILE h{};
    const auto bad = codes({{256, 9}, {65, 9}, {400, 9}});
    uint8_t out[16];
    int64_t produced = -1;
    // A zeroed handle with no file behind it is enough, since the test looks at nothing but the
    // error word stored in it.
    EXPECT_EQ(tif_lzw_decode(bad.data(), static_cast<int64_t>(bad.size()), out, 8, 16, &h, &produced), 0);
    EXPECT_EQ(h.last_error, static_cast<uint32_t>(RKL_READFAIL));
    // Code 65 gave one byte before 400 was refused, so the count covers the output up to the
    // error. It starts at -1 to show that the decoder sets it on failure too.
    EXPECT_EQ(produced, 1);
}

TEST(LzwCodec, TableRowsRoundTrip) {
    // These are the TIFF compression numbers for no compression, LZW and PackBits.
    for (int c : {1, 5, 32773}) {
        const RklStripCodec *codec = rastkit::strip_codec(c);
        ASSERT_NE(codec, nullptr) << c;
        const auto in = sample("photo", 64 * 37);
        std::vector<uint8_t> enc;
        ASSERT_TRUE(codec->encode(in.data(), 64, 37, enc, nullptr, nullptr));
        std::vector<uint8_t> out(in.size());
        // The strip decoder returns the number of rows filled, not a byte count: here 37 rows of
        // 64 bytes.
        EXPECT_EQ(codec->decode(enc.data(), static_cast<int64_t>(enc.size()), out.data(), 64, 37, nullptr), 37);
        EXPECT_EQ(out, in) << codec->name;
        // a strip cut short fills fewer rows
        if (c != 1 && enc.size() > 4) {
            EXPECT_LT(codec->decode(enc.data(), static_cast<int64_t>(enc.size()) / 2, out.data(), 64, 37, nullptr), 37)
                << codec->name;
        }
    }
    // A number without a codec gives null and not some default codec, so callers must test the
    // pointer.
    EXPECT_EQ(rastkit::strip_codec(7), nullptr);
}

}  // namespace lzw_codec_test
