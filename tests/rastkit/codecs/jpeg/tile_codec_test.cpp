// JPEG coding of caller-held tiles: argument refusals, quality of the round
// trip (PSNR against the source), the one-direction calls with their kept
// record, the room for the end mark, and the driver check.
#include "rastkit.h"
#include "rastkit/src/codecs/jpeg/jpeg_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace jpeg_tile_codec_test {

namespace {

using Bytes = std::vector<unsigned char>;
// Word number 9 is what the tile calls give for several refusals: a bad width or height, dtype 32,
// or a missing colour plane.
constexpr int kWord9 = RKL_ERROR_WORD(9);

// The product of sine and cosine lies in -1..1, so samples stay within 28..228 and the cast to a
// byte cannot wrap. The phase shifts the pattern along x, which lets a test build planes that
// differ from one another.
Bytes gradient(int w, int h, int phase) {
    Bytes b(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b[static_cast<size_t>(y * w + x)] =
                static_cast<unsigned char>(128 + 100 * std::sin((x + phase) / 9.0) * std::cos(y / 13.0));
    return b;
}

// Takes the mean squared error over the bytes of a and returns 10 * log10(255^2 / error). An error
// of 65.025 gives a quotient of 1000, so 30 dB. The loop runs to a.size(), so b must be at least
// as long.
double psnr(const Bytes &a, const Bytes &b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    // Equal buffers would divide by zero below, so they get a fixed 99, above the limits the tests
    // ask for. An empty a ends here too.
    if (se == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (se / a.size()));
}

// Feeds the same bad arguments to the two-way call and to the compress-only call, which must agree
// on the result 1 and on the error word.
TEST(RastkitTileCodec, ArgumentsAreCheckedBeforeTheDriver) {
    Bytes in(32 * 32, 1), out(32 * 32), in2(in), in3(in), out2(out), out3(out);
    double ratio = 0;
    struct Case {
        int dtype, quality, width, height;
        bool all_planes;
        int word;
    };
    // Width 20 and height 12 are not multiples of 8, and width 0 is refused as well. The later
    // rows have a good 16 x 16 size, so their word comes from the dtype, from quality 0, or from
    // the absent second plane.
    const Case cases[] = {{2, 15, 20, 16, true, kWord9},  {2, 15, 16, 12, true, kWord9},
                          {2, 15, 0, 16, true, kWord9},   {32, 15, 16, 16, true, kWord9},
                          {3, 15, 16, 16, true, RKL_BADFORMAT}, {2, 0, 16, 16, true, RKL_BADVALUE},
                          {25, 15, 16, 16, false, kWord9}};
    for (const Case &c : cases) {
        // Just the second plane is dropped, so the last row shows that one missing plane is enough
        // to refuse dtype 25.
        unsigned char *p2 = c.all_planes ? in2.data() : nullptr;
        EXPECT_EQ(rkl_compress_tile(c.dtype, c.quality, in.data(), p2, in3.data(), out.data(), out2.data(),
                                    out3.data(), c.width, c.height, &ratio),
                  1);
        EXPECT_EQ(rkl_int_error, c.word) << c.dtype << " " << c.width;
        // Starts null and must still be null afterwards: a refused call leaves no record behind
        // that the caller would have to close.
        void *state = nullptr;
        Bytes packed(8 + 32 * 32 * 3 + 16);
        EXPECT_EQ(rkl_comp_only_tile(0x2, c.dtype, c.quality, in.data(), p2, in3.data(), packed.data(), c.width,
                                     c.height, &ratio, &state),
                  1);
        EXPECT_EQ(rkl_int_error, c.word);
        EXPECT_EQ(state, nullptr);
    }
}

// Runs one plane (dtype 2) and three planes (dtype 31) through compression and back, judging the
// result by PSNR because JPEG does not return the exact bytes.
TEST(RastkitTileCodec, CompressTileRoundTripsGreyAndColour) {
    ASSERT_EQ(rkl_JPEG_check(), 1);
    const Bytes grey = gradient(64, 64, 0);
    Bytes out(grey.size(), 0);
    double ratio = 0;
    // With dtype 2 the second and third planes may be null on input and output, unlike dtype 25 in
    // the refusal test. The cast is needed because the input parameter is not const.
    ASSERT_EQ(rkl_compress_tile(2, 15, const_cast<unsigned char *>(grey.data()), nullptr, nullptr, out.data(), nullptr,
                                nullptr, 64, 64, &ratio),
              0);
    EXPECT_GT(ratio, 1.0);
    EXPECT_GT(psnr(grey, out), 30.0);

    // Different phases make the planes distinct, so planes swapped on the way would lower the
    // PSNR. The 32 x 24 size is not square, which also shows up exchanged width and height.
    Bytes r = gradient(32, 24, 0), g = gradient(32, 24, 7), b = gradient(32, 24, 21);
    Bytes ro(r.size()), go(g.size()), bo(b.size());
    ASSERT_EQ(rkl_compress_tile(31, 15, r.data(), g.data(), b.data(), ro.data(), go.data(), bo.data(), 32, 24, &ratio), 0);
    EXPECT_GT(ratio, 1.0);
    // The colour limit is looser than the grey one: 25 dB allows a mean squared error of about
    // 205, against about 65 for 30 dB.
    EXPECT_GT(psnr(r, ro), 25.0);
    EXPECT_GT(psnr(g, go), 25.0);
    EXPECT_GT(psnr(b, bo), 25.0);
}

// The first argument steers the life of the record: 0x1 opens it and leaves it with the caller,
// 0x4 uses it a last time and clears the pointer, and 0x2 does one tile with nothing left over.
TEST(RastkitTileCodec, OneDirectionCallsKeepTheirRecordUntilClosed) {
    // The output room is 8 + pixels + 16 bytes: the codec's stream headers
    // need a tile of some size to fit.
    const Bytes tile = gradient(32, 32, 3);
    Bytes packed(8 + 32 * 32 + 16, 0);
    void *cstate = nullptr;
    double ratio = 0;
    ASSERT_EQ(rkl_comp_only_tile(0x1, 2, 20, const_cast<unsigned char *>(tile.data()), nullptr, nullptr,
                                 packed.data(), 32, 32, &ratio, &cstate),
              0);
    EXPECT_NE(cstate, nullptr);
    // The first four bytes hold the compressed length, lowest byte first. The top byte is widened
    // to uint32_t before the shift, since a value of 128 or more shifted by 24 would not fit in an
    // int.
    const uint32_t length = packed[0] | (packed[1] << 8) | (packed[2] << 16) | (uint32_t(packed[3]) << 24);
    EXPECT_GT(length, 0u);
    // The limit is the buffer size less the 8 bytes in front of the data: 1048 - 8 = 1040.
    EXPECT_LE(length, 32u * 32u + 16u);
    // The ratio is source bytes over the length word, without the 8 leading bytes. A length of 512
    // would give 2.0.
    EXPECT_NEAR(ratio, 1024.0 / length, 1e-9);
    // The compressed data is a JPEG stream.
    EXPECT_EQ(packed[8], 0xFF);
    EXPECT_EQ(packed[9], 0xD8);
    // A second tile on the same connection, then close.
    Bytes packed2(packed.size(), 0);
    // Passes the record from the first call again. The result goes to a separate buffer, so the
    // first tile in packed stays intact for the decoding below.
    ASSERT_EQ(rkl_comp_only_tile(0x4, 2, 20, const_cast<unsigned char *>(tile.data()), nullptr, nullptr,
                                 packed2.data(), 32, 32, &ratio, &cstate),
              0);
    EXPECT_EQ(cstate, nullptr);

    void *dstate = nullptr;
    Bytes back(32 * 32, 0);
    // Decoding needs no record from the compressing side: it starts from a null state and reads
    // what it needs from packed.
    ASSERT_EQ(rkl_decomp_only_tile(0x2, 2, 20, back.data(), nullptr, nullptr, packed.data(), 32, 32, &dstate), 0);
    EXPECT_EQ(dstate, nullptr);
    EXPECT_GT(psnr(tile, back), 28.0);

    // A width that is not a multiple of 8 is refused.
    EXPECT_EQ(rkl_comp_only_tile(0x2, 2, 20, const_cast<unsigned char *>(tile.data()), nullptr, nullptr,
                                 packed.data(), 20, 32, &ratio, &cstate),
              1);
    EXPECT_EQ(rkl_int_error, kWord9);

    // Hostile length word in the caller's data.
    Bytes bad(packed);
    // Sets the top byte of the length word, making the length at least 0x7F000000. It is still
    // positive as a signed 32-bit number, so a test for negative lengths would not catch it.
    bad[3] = 0x7F;
    EXPECT_EQ(rkl_decomp_only_tile(0x2, 2, 20, back.data(), nullptr, nullptr, bad.data(), 32, 32, &dstate), 1);
    EXPECT_EQ(dstate, nullptr);
}

// A driver that fills all the room it is given and reports `extra` bytes more.
int g_extra = 0;
// The output room offered in the latest compress call, kept in a global because the test has no
// pointer to the driver object.
uint32_t g_room = 0;
// Stands in for a real codec so that the caller's handling of sizes can be tested. Compression
// writes 0x11 and decompression writes 0x22 without reading its input, so 0x22 in the output shows
// that the second step ran.
class FillingDriver final : public rastkit::CodecDriver {
public:
    int compress(const rastkit::CodecCompressRequest &r, uint32_t *count) override {
        std::memset(r.output, 0x11, r.output_size);
        g_room = r.output_size;
        *count = r.output_size + static_cast<uint32_t>(g_extra);
        // Reports success even when the count is too large, so the caller has to compare the count
        // with the room itself.
        return 0;
    }
    int decompress(const rastkit::CodecDecompressRequest &r, uint32_t *produced) override {
        // An 8 x 8 tile of 8 bits gives 64 bytes. The division is in whole bytes, so a depth below
        // 8 would give 0.
        const uint32_t n = r.width * r.height * (r.bits / 8);
        std::memset(r.pixels, 0x22, n);
        *produced = n;
        return 0;
    }
    int start() override { return 0; }
    int stop() override { return 0; }
    int set_tables(const int16_t *) override { return 0; }
};

// Makes a new driver for each call and keeps no pointer to it, so the object belongs to whoever
// called the factory.
rastkit::CodecDriver *filling_factory(const char16_t *, const RasterCodecOpenBlock &) { return new FillingDriver; }
rastkit::CodecDriver *absent_factory(const char16_t *, const RasterCodecOpenBlock &) { return nullptr; }

// Installs a factory for the length of a block. The destructor puts the former one back even when
// a failed ASSERT leaves the test early; otherwise later tests would run on the fake driver.
class FactoryScope {
public:
    explicit FactoryScope(rastkit::CodecDriverFactory f) : old_(rastkit::set_codec_driver_factory(f)) {}
    ~FactoryScope() { rastkit::set_codec_driver_factory(old_); }

private:
    rastkit::CodecDriverFactory old_;
};

TEST(RastkitTileCodec, TheEndMarkAlwaysHasRoom) {
    FactoryScope scope(filling_factory);
    Bytes in(8 * 8, 5), out(8 * 8, 0);
    double ratio = 0;
    g_extra = 0;
    // The driver may fill everything it is offered; the four 0xFF bytes
    // still fit in the 8 x 8 x 3 buffer.
    ASSERT_EQ(rkl_compress_tile(2, 15, in.data(), nullptr, nullptr, out.data(), nullptr, nullptr, 8, 8, &ratio), 0);
    // The buffer has 8 * 8 * 3 = 192 bytes, and the driver is offered 188 so that the four mark
    // bytes fit behind a full output.
    EXPECT_EQ(g_room, 8u * 8u * 3u - 4u);
    EXPECT_EQ(out, Bytes(64, 0x22));
    // A driver that claims more than it was given is not believed.
    g_extra = 100;
    // The driver now reports 188 + 100 = 288 bytes, more than the whole buffer holds. The call
    // must fail although the driver returned 0.
    EXPECT_EQ(rkl_compress_tile(2, 15, in.data(), nullptr, nullptr, out.data(), nullptr, nullptr, 8, 8, &ratio), 1);
    EXPECT_EQ(rkl_int_error, RKL_JPEGHW2);
    void *state = nullptr;
    Bytes packed(8 + 64 + 16);
    EXPECT_EQ(rkl_comp_only_tile(0x2, 2, 15, in.data(), nullptr, nullptr, packed.data(), 8, 8, &ratio, &state), 1);
    EXPECT_EQ(rkl_int_error, RKL_JPEGHW2);
    EXPECT_EQ(state, nullptr);
    // The global outlives this test, so it goes back to 0 for later users of the driver.
    g_extra = 0;
}

// Compares the check under the normal factory with one that yields no driver. The compress call
// has good arguments, so its refusal must carry the missing-driver word and not an argument word.
TEST(RastkitTileCodec, TheCheckReportsAMissingDriver) {
    EXPECT_EQ(rkl_JPEG_check(), 1);
    FactoryScope scope(absent_factory);
    EXPECT_EQ(rkl_JPEG_check(), 0);
    Bytes in(64, 1), out(64);
    double ratio = 0;
    EXPECT_EQ(rkl_compress_tile(2, 15, in.data(), nullptr, nullptr, out.data(), nullptr, nullptr, 8, 8, &ratio), 1);
    EXPECT_EQ(rkl_int_error, RKL_JPEGHW);
}

}  // namespace

namespace {

// The compressed length word of a caller's buffer never reaches past the
// buffer rkl_comp_only_tile fills: 8 + width x height x bands + 16 bytes.
TEST(RastkitTileCodec, TheLengthWordIsCheckedAgainstTheBuffer) {
    // Without a driver the calls below would fail for a reason that has nothing to do with the
    // length word.
    if (rkl_JPEG_check() == 0) GTEST_SKIP() << "no JPEG driver";
    const int w = 64, h = 64;
    const Bytes in = gradient(w, h, 3);
    Bytes packed(static_cast<size_t>(8 + w * h + 16), 0);
    double ratio = 0;
    void *state = nullptr;
    ASSERT_EQ(rkl_comp_only_tile(0x2, 2, 15, const_cast<unsigned char *>(in.data()), nullptr, nullptr, packed.data(),
                                 w, h, &ratio, &state), 0);
    const uint32_t length = packed[0] | (packed[1] << 8) | (packed[2] << 16) | (static_cast<uint32_t>(packed[3]) << 24);
    ASSERT_GT(length, 0u);
    // The largest length that fits is 64 * 64 + 16 = 4112, the buffer of 4120 bytes less its 8
    // leading bytes.
    ASSERT_LE(length, static_cast<uint32_t>(w * h + 16));
    Bytes out(static_cast<size_t>(w * h));
    ASSERT_EQ(rkl_decomp_only_tile(0x2, 2, 15, out.data(), nullptr, nullptr, packed.data(), w, h, &state), 0)
        << std::hex << rkl_int_error;
    EXPECT_GT(psnr(out, in), 30.0);
    // The first value, 4113, is one more than the limit and catches a check that is off by one.
    // The other two are far beyond the buffer.
    for (uint32_t bad : {uint32_t(w * h + 17), uint32_t(1) << 20, uint32_t(1) << 27}) {
        // A fresh copy of a stream that has just decoded well. Since nothing but the length word
        // changes, the failure must come from it.
        Bytes hostile = packed;
        // Stores the value lowest byte first, as the reader above expects: 4113 is 0x1011 and
        // becomes 0x11, 0x10, 0, 0.
        hostile[0] = static_cast<unsigned char>(bad);
        hostile[1] = static_cast<unsigned char>(bad >> 8);
        hostile[2] = static_cast<unsigned char>(bad >> 16);
        hostile[3] = static_cast<unsigned char>(bad >> 24);
        EXPECT_EQ(rkl_decomp_only_tile(0x2, 2, 15, out.data(), nullptr, nullptr, hostile.data(), w, h, &state), 1) << bad;
        EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_READFAIL)) << bad;
        EXPECT_EQ(state, nullptr);
    }
}

}  // namespace

}  // namespace jpeg_tile_codec_test
